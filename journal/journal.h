#pragma once

#include "journal/journalrow.h"

#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QString>

#include <functional>
#include <memory>

class IniFile;

// The append-only change journal: one CSV file per station and day (and more parts of a day when a
// day outgrows a quarter of the size cap), UTF-8 with a byte-order mark so spreadsheets open it. A row
// is handed to the system as it is recorded, so a crash of the program loses none, and made durable on
// disk at least once a second. Rows are numbered per station, in order even when the clock jumps.
// The journal never stops the monitor: a file that cannot be written is reported once and the rows
// are dropped until writing works again.
class Journal
{
public:
    using WallClock = std::function<QDateTime()>; // now, in UTC
    using Monotonic = std::function<qint64()>;    // milliseconds that never jump

    struct Limits
    {
        int keepDays = 90;
        qint64 maxBytes = qint64(200) << 20;
    };

    // A wall clock that moves this much more or less than the monotonic clock has been set.
    static constexpr qint64 kClockStepMs = 2000;

    explicit Journal(const QString &folder, WallClock wall = {}, Monotonic mono = {});
    ~Journal();
    Journal(const Journal &) = delete;
    Journal &operator=(const Journal &) = delete;

    // $XDG_DATA_HOME/corvessa/journal (~/.local/share/corvessa/journal).
    static QString defaultFolder();

    void setLimits(const Limits &limits);
    // Rows go to this station's files from now on.
    void setStation(int station);
    int station() const { return m_station; }

    void record(const QString &device, const QString &oldValue, const QString &newValue,
                const QString &source, const QString &cause, const QString &comment = {});
    void record(const JournalEntry &entry)
    {
        record(entry.device, entry.oldValue, entry.newValue, entry.source, entry.cause, entry.comment);
    }
    // Notices clock steps, makes the rows durable and drops files beyond the limits; at least once a
    // second.
    void tick();

    QString folder() const { return m_folder; }
    QString currentPath() const { return m_file.fileName(); }

    // Every row as it is written, for a view of the journal.
    std::function<void(const JournalRow &)> onRow;
    // A file that cannot be written: once, until writing works again.
    std::function<void(const QString &message)> onError;

    // The files of a station, oldest first.
    QStringList stationFiles(int station) const;
    // Every row of those files.
    static QList<JournalRow> readRows(const QStringList &files);

private:
    void write(const QString &device, const QString &oldValue, const QString &newValue, const QString &source,
               const QString &cause, const QString &comment);
    bool openFileFor(const QDateTime &utc);
    void checkClock();
    void sync();
    void applyLimits();
    void failed(const QString &message);

    QString m_folder;
    WallClock m_wall;
    Monotonic m_mono;
    Limits m_limits;
    int m_station = -1;
    qint64 m_sequence = 0;
    QFile m_file;
    QDate m_fileDate;
    int m_filePart = 1;
    bool m_dirty = false;
    qint64 m_lastSync = 0;
    qint64 m_lastLimits = 0;
    bool m_failing = false;
    QDateTime m_clockWall;
    qint64 m_clockMono = 0;
};

// [Journal] KeepDays (days of files to keep, default 90) and MaxSizeMB (megabytes all files may take,
// default 200) of the settings file; a value that is no positive number gives the default.
Journal::Limits journalLimits(const IniFile &ini);
