#pragma once

#include "journal/journalrow.h"
#include "journal/journalsync.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class IniFile;

// The append-only change journal: one CSV file per station and day (and more parts of a day when a
// day outgrows a quarter of the size cap), UTF-8 with a byte-order mark so spreadsheets open it. A row
// is handed to the kernel as it is recorded, so a crash of the program loses none, and made durable on
// the disk within a second on a thread of its own. Rows are numbered per station, in order even when the
// clock jumps. The journal never stops the monitor: a file that cannot be written is reported once, and
// the rows lost meanwhile are counted and recorded as a gap once writing works again.
class Journal
{
public:
    using WallClock = std::function<QDateTime()>; // now, in UTC
    using Monotonic = std::function<qint64()>;    // milliseconds that never jump
    // As write(2): the bytes written, or -1 with errno.
    using FileWrite = std::function<qint64(int fd, const char *data, qint64 size)>;

    struct Limits
    {
        int keepDays = 90;
        qint64 maxBytes = qint64(200) << 20;
    };

    // A wall clock that moves this much more or less than the monotonic clock has been set.
    static constexpr qint64 kClockStepMs = 2000;
    // A step this large puts off removing files for their age until the clock agrees with the journal.
    static constexpr qint64 kClockDoubtMs = qint64(24) * 3600 * 1000;

    explicit Journal(const QString &folder, WallClock wall = {}, Monotonic mono = {});
    ~Journal();
    Journal(const Journal &) = delete;
    Journal &operator=(const Journal &) = delete;

    // $XDG_DATA_HOME/corvessa/journal (~/.local/share/corvessa/journal).
    static QString defaultFolder();

    void setLimits(const Limits &limits);
    // Rows go to this station's files from now on. Nothing is read until the first row is written.
    void setStation(int station);
    int station() const { return m_station; }

    void record(const QString &device, const QString &oldValue, const QString &newValue,
                const QString &source, const QString &cause, const QString &comment = {});
    void record(const JournalEntry &entry)
    {
        record(entry.device, entry.oldValue, entry.newValue, entry.source, entry.cause, entry.comment);
    }
    // Notices clock steps and drops files beyond the limits; at least once a second.
    void tick();

    QString folder() const { return m_folder; }
    // The file rows go to, or went to last.
    QString currentPath() const { return m_path; }

    // Every row as it is written, for a view of the journal.
    std::function<void(const JournalRow &)> onRow;
    // A file that cannot be written: once, until writing works again.
    std::function<void(const QString &message)> onError;

    // The files of a station, oldest first.
    QStringList stationFiles(int station) const { return stationFiles(m_folder, station); }
    static QStringList stationFiles(const QString &folder, int station);
    // Every row of those files, read from the first to the last.
    static QList<JournalRow> readRows(const QStringList &files);

    // How rows reach the disk: write(2) and fdatasync(2) unless a test fills the disk.
    void setFileAccess(FileWrite write, JournalSync::SyncFile sync = {});

private:
    struct Gap
    {
        qint64 rows = 0;
        QDateTime from, to;
    };

    void write(const QString &device, const QString &oldValue, const QString &newValue, const QString &source,
               const QString &cause, const QString &comment);
    bool openFileFor(const QDateTime &utc);
    bool append(JournalRow row);
    bool writeAll(const QByteArray &bytes, QString *problem);
    void closeFile();
    void checkClock();
    void applyLimits();
    void failed(const QString &message);
    QDate localDate(const QDateTime &utc) const;

    QString m_folder;
    WallClock m_wall;
    Monotonic m_mono;
    FileWrite m_writeFile;
    Limits m_limits;
    int m_station = -1;
    std::optional<qint64> m_sequence; // the station's last row, once its files were looked at
    std::shared_ptr<OpenFd> m_file;
    QString m_path;
    qint64 m_fileSize = 0;
    QDate m_fileDate;
    int m_filePart = 1;
    qint64 m_lastLimits = 0;
    bool m_failing = false;
    QHash<int, Gap> m_gaps; // rows lost per station
    // The wall clock as last looked at, to see it step.
    QDateTime m_clockWall;
    qint64 m_clockMono = 0;
    // The journal's own time for removing old files: the newest file's day when the first file was
    // opened, moved on by the monotonic clock; no setting of the wall clock moves it.
    std::optional<QDate> m_anchorDate;
    qint64 m_anchorMono = 0;
    // After a large clock step: no file goes for its age until the wall clock agrees with the time
    // before the step, moved on by the monotonic clock.
    bool m_ageHeld = false;
    QDateTime m_trustedWall;
    qint64 m_trustedMono = 0;
    QSet<QString> m_writtenThisRun;
    std::unique_ptr<JournalSync> m_sync;
};

// [Journal] KeepDays (days of files to keep, default 90) and MaxSizeMB (megabytes all files may take,
// default 200) of the settings file; a value that is no positive number gives the default.
Journal::Limits journalLimits(const IniFile &ini);
