#pragma once

#include <QByteArrayView>
#include <QSaveFile>
#include <QString>

// Replaces a file as a whole: the new content goes to a temporary file beside it, which takes the
// file's place only when all of it has been written, so that an interrupted or failed write leaves
// the old file whole. The new file keeps the owner, group and mode of the one it replaces, as far as
// this user may set them; a root who replaces an operator's file leaves it the operator's.
class FileReplacement
{
public:
    explicit FileReplacement(const QString &path);
    ~FileReplacement();

    // Each step gives false on failure; errorText() then says why.
    bool open();
    bool write(QByteArrayView bytes);
    bool commit();
    // Throws the new content away; the old file stays as it was.
    void cancel();

    // Why the last step failed, in a few words: "no space left on the disk", "Permission denied".
    QString errorText() const { return m_error; }

    // Tests only: every write fails with this errno value from now on (ENOSPC for a full disk); 0 ends it.
    static void failWritesForTesting(int error);

private:
    bool fail(int error);

    QSaveFile m_file;
    QString m_error;
};

// Whether a path that exists names a regular file, symbolic links followed; a missing path counts as
// one, since writing it makes one. Otherwise what it is instead, in a few words ("a FIFO").
QString notARegularFile(const QString &path);

class QFile;
// Opens a file for reading without waiting on it: what is not a regular file is refused, not read, as
// a FIFO would block and a device would never end. Empty when open, otherwise why not ("it is a FIFO,
// not a regular file", "Permission denied"); missing tells a file that is not there.
QString openRegularFile(const QString &path, QFile &file, bool *missing = nullptr);
