#include "journal/journal.h"

#include "base/csv.h"
#include "journal/journalreader.h"
#include "journal/localzone.h"
#include "settings/inifile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray kLineEnd("\r\n");
constexpr qint64 kLimitsEvery = qint64(3600) * 1000;
constexpr qint64 kDayMs = qint64(24) * 3600 * 1000;
// Comments of clock step rows about removing old files.
const QString kAgeHeld = QStringLiteral("old files kept until the clock agrees with the journal");
const QString kAgeResumed = QStringLiteral("the clock agrees with the journal again");

// station07-2026-12-16.csv, station07-2026-12-16-2.csv …
struct FileName
{
    int station;
    QDate date;
    int part;
};

std::optional<FileName> parseFileName(const QString &name)
{
    static const QRegularExpression pattern(
        QStringLiteral("^station(\\d{2,})-(\\d{4}-\\d{2}-\\d{2})(?:-(\\d+))?\\.csv$"));
    const QRegularExpressionMatch m = pattern.match(name);
    if (!m.hasMatch()) return std::nullopt;
    const QDate date = QDate::fromString(m.captured(2), Qt::ISODate);
    if (!date.isValid()) return std::nullopt;
    return FileName{m.captured(1).toInt(), date, m.captured(3).isEmpty() ? 1 : m.captured(3).toInt()};
}

QString fileNameOf(int station, const QDate &date, int part)
{
    QString name =
        QStringLiteral("station%1-%2").arg(station, 2, 10, QChar(u'0')).arg(date.toString(Qt::ISODate));
    if (part > 1) name += u'-' + QString::number(part);
    return name + QStringLiteral(".csv");
}

bool olderFile(const FileName &a, const FileName &b)
{
    return std::tie(a.date, a.part, a.station) < std::tie(b.date, b.part, b.station);
}

// The journal files of the folder, oldest first. Only regular files: a link or a FIFO is no journal file.
std::vector<std::pair<FileName, QFileInfo>> journalFiles(const QString &folder)
{
    std::vector<std::pair<FileName, QFileInfo>> files;
    const QDir dir(folder);
    for (const QFileInfo &info :
         dir.entryInfoList({QStringLiteral("station*.csv")}, QDir::Files | QDir::NoSymLinks))
        if (const auto name = parseFileName(info.fileName())) files.emplace_back(*name, info);
    std::sort(files.begin(), files.end(),
              [](const auto &a, const auto &b) { return olderFile(a.first, b.first); });
    return files;
}

qint64 quotesBetween(int fd, qint64 from, qint64 to)
{
    qint64 quotes = 0;
    QByteArray block(64 * 1024, Qt::Uninitialized);
    while (from < to) {
        const ssize_t n = ::pread(fd, block.data(), size_t(std::min<qint64>(block.size(), to - from)), from);
        if (n <= 0) break;
        quotes += QByteArrayView(block.constData(), n).count('"');
        from += n;
    }
    return quotes;
}

// The highest number of the last rows of the files: a file of a day the clock was set wrong may be
// dated after the newest rows.
qint64 lastSequence(const QStringList &files)
{
    qint64 last = 0;
    for (const QString &path : files) {
        const int fd = openJournalFile(path, O_RDONLY, nullptr);
        if (fd < 0) continue;
        struct stat status
        {
        };
        if (::fstat(fd, &status) == 0) {
            BackwardScan scan(fd, qint64(status.st_size), 4096);
            while (const auto record = scan.next())
                if (const auto row = parseJournalRecord(record->bytes)) {
                    last = std::max(last, row->sequence);
                    break;
                }
        }
        ::close(fd);
    }
    return last;
}

qint64 posixWrite(int fd, const char *data, qint64 size)
{
    return qint64(::write(fd, data, size_t(size)));
}

} // namespace

Journal::Journal(const QString &folder, WallClock wall, Monotonic mono)
    : m_folder(folder), m_wall(std::move(wall)), m_mono(std::move(mono)), m_writeFile(posixWrite)
{
    if (!m_wall) m_wall = [] { return QDateTime::currentDateTimeUtc(); };
    if (!m_mono) {
        auto timer = std::make_shared<QElapsedTimer>();
        timer->start();
        m_mono = [timer] { return timer->elapsed(); };
    }
    m_clockWall = m_wall();
    m_clockMono = m_mono();
    m_sync = std::make_unique<JournalSync>();
}

Journal::~Journal() = default;

QString Journal::defaultFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/corvessa/journal");
}

void Journal::setLimits(const Limits &limits)
{
    m_limits = limits;
    m_limits.keepDays = std::max(1, m_limits.keepDays);
    m_limits.maxBytes = std::max<qint64>(64 * 1024, m_limits.maxBytes);
}

void Journal::setFileAccess(FileWrite write, JournalSync::SyncFile sync)
{
    m_writeFile = write ? std::move(write) : FileWrite(posixWrite);
    m_sync.reset(); // syncs what was written so far
    m_sync = std::make_unique<JournalSync>(std::chrono::seconds(1), std::move(sync));
}

void Journal::setStation(int station)
{
    if (station == m_station) return;
    closeFile();
    m_fileDate = {};
    m_station = station;
    m_sequence.reset();
}

QStringList Journal::stationFiles(const QString &folder, int station)
{
    QStringList files;
    for (const auto &[name, info] : journalFiles(folder))
        if (name.station == station) files.append(info.filePath());
    return files;
}

QList<JournalRow> Journal::readRows(const QStringList &files)
{
    QList<JournalRow> rows;
    forEachJournalRecord(files, [&rows](QByteArrayView record) {
        if (auto row = parseJournalRecord(record)) rows.append(std::move(*row));
        return true;
    });
    return rows;
}

void Journal::record(const QString &device, const QString &oldValue, const QString &newValue,
                     const QString &source, const QString &cause, const QString &comment)
{
    checkClock();
    write(device, oldValue, newValue, source, cause, comment);
}

void Journal::tick()
{
    checkClock();
    if (m_mono() - m_lastLimits >= kLimitsEvery) applyLimits();
}

void Journal::checkClock()
{
    const QDateTime wall = m_wall();
    const qint64 mono = m_mono();
    const qint64 step = m_clockWall.addMSecs(mono - m_clockMono).msecsTo(wall);
    QString note;
    if (std::abs(step) > kClockDoubtMs && !m_ageHeld) {
        m_ageHeld = true;
        m_trustedWall = m_clockWall;
        m_trustedMono = m_clockMono;
        note = kAgeHeld;
    } else if (m_ageHeld &&
               std::abs(m_trustedWall.addMSecs(mono - m_trustedMono).msecsTo(wall)) <= kClockDoubtMs) {
        m_ageHeld = false;
        note = kAgeResumed;
    }
    const QDateTime expected = m_clockWall.addMSecs(mono - m_clockMono);
    m_clockWall = wall;
    m_clockMono = mono;
    if (std::abs(step) > kClockStepMs)
        write(QString(), expected.toString(Qt::ISODateWithMs), wall.toString(Qt::ISODateWithMs),
              JournalSource::kPc, JournalCause::kClockStep, note);
}

void Journal::write(const QString &device, const QString &oldValue, const QString &newValue,
                    const QString &source, const QString &cause, const QString &comment)
{
    if (m_station < 0) return;
    const QDateTime utc = m_wall();
    const auto lose = [this, &utc] {
        Gap &gap = m_gaps[m_station];
        if (gap.rows++ == 0) gap.from = utc;
        gap.to = utc;
    };
    if (!openFileFor(utc)) return lose();
    if (const auto gap = m_gaps.constFind(m_station); gap != m_gaps.cend()) {
        const QString span =
            gap->from.toString(Qt::ISODateWithMs) + u'/' + gap->to.toString(Qt::ISODateWithMs);
        if (!append({0, utc, m_station, QString(), QString(), QString::number(gap->rows), JournalSource::kPc,
                     JournalCause::kJournalGap, span}))
            return lose();
        m_gaps.remove(m_station);
    }
    if (!append({0, utc, m_station, device, oldValue, newValue, source, cause, comment})) lose();
}

bool Journal::append(JournalRow row)
{
    row.sequence = m_sequence.value_or(0) + 1;
    QString problem;
    if (!writeAll(journalLine(row).toUtf8() + kLineEnd, &problem)) {
        failed(QStringLiteral("ジャーナルに書き込めません: %1: %2").arg(m_path, problem));
        closeFile();
        return false;
    }
    m_failing = false;
    m_sequence = row.sequence;
    m_sync->written(m_file);
    // The next row starts a new part, so the oldest parts can go while the day goes on.
    if (m_fileSize > m_limits.maxBytes / 4) {
        closeFile();
        ++m_filePart;
    }
    if (onRow) onRow(row);
    return true;
}

bool Journal::writeAll(const QByteArray &bytes, QString *problem)
{
    qint64 done = 0;
    while (done < bytes.size()) {
        const qint64 n = m_writeFile(m_file->fd(), bytes.constData() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            *problem = QString::fromLocal8Bit(std::strerror(n < 0 ? errno : ENOSPC));
            // A row cut short is taken back, so the file ends with a whole row.
            if (done > 0 && ::ftruncate(m_file->fd(), m_fileSize) != 0) m_fileSize += done;
            return false;
        }
        done += n;
    }
    m_fileSize += done;
    return true;
}

bool Journal::openFileFor(const QDateTime &utc)
{
    const QDate date = localDate(utc);
    if (m_file && date == m_fileDate) return true;
    closeFile();
    if (!m_anchorDate) {
        // Before this run writes anything: the newest day the journal knows.
        const auto files = journalFiles(m_folder);
        m_anchorDate = files.empty() ? QDate() : files.back().first.date;
        m_anchorMono = m_mono();
    }
    if (date != m_fileDate) {
        m_fileDate = date;
        m_filePart = 1;
        for (const auto &[name, info] : journalFiles(m_folder))
            if (name.station == m_station && name.date == date) m_filePart = std::max(m_filePart, name.part);
    }
    if (!QDir().mkpath(m_folder)) {
        failed(QStringLiteral("ジャーナルのフォルダを作れません: %1").arg(m_folder));
        return false;
    }
    m_path = QDir(m_folder).filePath(fileNameOf(m_station, date, m_filePart));
    QString problem;
    const int fd = openJournalFile(m_path, O_RDWR | O_APPEND | O_CREAT, &problem);
    if (fd < 0) {
        failed(QStringLiteral("ジャーナルを開けません: %1: %2").arg(m_path, problem));
        return false;
    }
    m_file = std::make_shared<OpenFd>(fd);
    struct stat status
    {
    };
    m_fileSize = ::fstat(fd, &status) == 0 ? qint64(status.st_size) : 0;
    QByteArray start;
    if (m_fileSize == 0) {
        start = csv::kByteOrderMark + journalHeader().toUtf8() + kLineEnd;
    } else if (const qint64 whole = endOfLastWholeLine(fd, m_fileSize); whole < m_fileSize) {
        // A row cut short by a crash is closed, so that it cannot swallow the rows after it.
        start = (quotesBetween(fd, whole, m_fileSize) % 2 ? QByteArray("\"") : QByteArray()) + kLineEnd;
    }
    if (!start.isEmpty() && !writeAll(start, &problem)) {
        failed(QStringLiteral("ジャーナルに書き込めません: %1: %2").arg(m_path, problem));
        closeFile();
        return false;
    }
    if (!m_sequence) m_sequence = lastSequence(stationFiles(m_station));
    m_writtenThisRun.insert(QFileInfo(m_path).absoluteFilePath());
    applyLimits();
    return true;
}

void Journal::closeFile()
{
    // The sync thread keeps the file open until what was written is on the disk.
    m_file.reset();
}

QDate Journal::localDate(const QDateTime &utc) const
{
    return LocalZone::ofThisThread().local(utc).date();
}

void Journal::applyLimits()
{
    m_lastLimits = m_mono();
    const auto files = journalFiles(m_folder);
    if (files.empty()) return;
    // A file goes for its age only when both the wall clock and the journal's own time say it is old,
    // so a clock set wrong, before the start or while running, removes nothing.
    const QDate wallDate = localDate(m_wall());
    QDate journalDate = wallDate;
    if (m_anchorDate && m_anchorDate->isValid())
        journalDate = m_anchorDate->addDays((m_mono() - m_anchorMono) / kDayMs);
    const QDate keepFrom = std::min(wallDate, journalDate).addDays(-m_limits.keepDays + 1);
    qint64 total = 0;
    for (const auto &[name, info] : files)
        total += info.size();
    const QString current = m_file ? QFileInfo(m_path).absoluteFilePath() : QString();
    const QString newest = files.back().second.absoluteFilePath();
    for (const auto &[name, info] : files) {
        const QString path = info.absoluteFilePath();
        if (path == current) continue;
        const bool old =
            !m_ageHeld && name.date < keepFrom && path != newest && !m_writtenThisRun.contains(path);
        if (!old && total <= m_limits.maxBytes) continue;
        if (QFile::remove(path)) total -= info.size();
    }
}

void Journal::failed(const QString &message)
{
    if (m_failing) return;
    m_failing = true;
    if (onError) onError(message);
}

Journal::Limits journalLimits(const IniFile &ini)
{
    Journal::Limits limits;
    const auto positive = [&ini](const char *key) {
        bool ok = false;
        const qint64 value =
            ini.readString(QStringLiteral("Journal"), QLatin1String(key)).trimmed().toLongLong(&ok);
        return ok && value > 0 ? value : 0;
    };
    if (const qint64 days = positive("KeepDays")) limits.keepDays = int(std::min<qint64>(days, 36500));
    if (const qint64 megabytes = positive("MaxSizeMB"))
        limits.maxBytes = std::min<qint64>(megabytes, 1 << 20) << 20;
    return limits;
}
