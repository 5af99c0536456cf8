#pragma once

#include "session/checksession.h"

#include <QFile>
#include <QJsonObject>
#include <QString>

#include <functional>
#include <memory>

// A check's file: one JSON line to begin with (what the check is and its points), then one line for
// every change as it happens, so that a crash loses no more than what was happening. The last state of
// each point wins. Lines reach the system as they are written and the disk at least once a second; a
// line cut short by a crash is dropped when the check is read again.
class CheckFile
{
public:
    static constexpr qint64 kSyncMs = 1000;
    // Far beyond any check (128 points and every change of a long day fit in a few MB): a file past it
    // is refused before a byte of it is read, and a check stops growing there.
    static constexpr qint64 kMaxBytes = 128 * 1024 * 1024;

    // Writes a new file for session and records its changes from now on. Throws Error when it
    // cannot be written.
    CheckFile(const QString &path, CheckSession &session);
    // Goes on writing an open check read from path: a line cut short is cut off first.
    static std::unique_ptr<CheckFile> resume(const QString &path, CheckSession &session);
    ~CheckFile();
    CheckFile(const CheckFile &) = delete;
    CheckFile &operator=(const CheckFile &) = delete;

    // Reads a check. Throws Error naming the file when it is no check's file, no regular file (a
    // symbolic link is followed to a regular file only) or larger than kMaxBytes.
    static std::unique_ptr<CheckSession> load(const QString &path);
    // Reads a check from device; name names it in errors.
    static std::unique_ptr<CheckSession> read(QIODevice &device, const QString &name);
    // Only the first line of a check: what it is and its points as they were at its start.
    struct Header
    {
        CheckInfo info;
        QList<CheckPoint> points; // only when asked for
        int pointCount = 0;
        int expected = -1;
    };
    static Header readHeader(QIODevice &device, const QString &name, bool points = true);
    // Opens path for reading as a check's file would be read: without waiting on a FIFO, a regular
    // file only, at most kMaxBytes. Throws Error saying what is wrong.
    static void openForReading(QFile &file, const QString &path);

    static QJsonObject infoToJson(const CheckInfo &info);
    static CheckInfo infoFromJson(const QJsonObject &o);

    // Makes what was written durable, at most once every kSyncMs unless forced.
    void sync(qint64 ms, bool force = false);
    QString path() const { return m_path; }

    // A file that cannot be written: once, until writing works again.
    std::function<void(const QString &message)> onError;

    // $XDG_DATA_HOME/corvessa/checks (~/.local/share/corvessa/checks).
    static QString defaultFolder();
    // A new file's name in folder for a check of station started at a time.
    static QString newPath(const QString &folder, int station, const QDateTime &started);
    // The files in folder of checks that were never closed, newest first (see CheckIndex).
    static QStringList openChecks(const QString &folder);

private:
    struct Resume
    {
    };
    CheckFile(Resume, const QString &path, CheckSession &session);
    void attach();
    void writeLine(const QByteArray &line);
    void failed(const QString &message);

    QString m_path;
    QFile m_file;
    CheckSession &m_session;
    bool m_dirty = false;
    bool m_failing = false;
    qint64 m_lastSync = 0;
};
