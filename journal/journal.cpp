#include "journal/journal.h"

#include "base/csv.h"
#include "settings/inifile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>
#include <cstdlib>

#include <unistd.h>

namespace {

const QByteArray kLineEnd("\r\n");
constexpr qint64 kSecond = 1000;
constexpr qint64 kLimitsEvery = 3600 * kSecond;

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

// The last row of a file: read from its end, it may be long.
std::optional<JournalRow> lastRowOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const qint64 tail = std::min<qint64>(file.size(), 64 * 1024);
    file.seek(file.size() - tail);
    const QStringList lines = QString::fromUtf8(file.read(tail)).split(u'\n', Qt::SkipEmptyParts);
    for (auto it = lines.crbegin(); it != lines.crend(); ++it)
        if (auto row = parseJournalLine(QStringView(*it).trimmed())) return row;
    return std::nullopt;
}

} // namespace

Journal::Journal(const QString &folder, WallClock wall, Monotonic mono)
    : m_folder(folder), m_wall(std::move(wall)), m_mono(std::move(mono))
{
    if (!m_wall) m_wall = [] { return QDateTime::currentDateTimeUtc(); };
    if (!m_mono) {
        auto timer = std::make_shared<QElapsedTimer>();
        timer->start();
        m_mono = [timer] { return timer->elapsed(); };
    }
    m_clockWall = m_wall();
    m_clockMono = m_mono();
}

Journal::~Journal()
{
    sync();
}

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

void Journal::setStation(int station)
{
    if (station == m_station) return;
    sync();
    m_file.close();
    m_fileDate = {};
    m_station = station;
    m_sequence = 0;
    const QStringList files = stationFiles(station);
    if (!files.isEmpty())
        if (const auto last = lastRowOf(files.last())) m_sequence = last->sequence;
}

QStringList Journal::stationFiles(int station) const
{
    std::vector<std::pair<FileName, QString>> found;
    const QDir dir(m_folder);
    for (const QString &name : dir.entryList({QStringLiteral("station*.csv")}, QDir::Files))
        if (const auto parsed = parseFileName(name); parsed && parsed->station == station)
            found.emplace_back(*parsed, dir.filePath(name));
    std::sort(found.begin(), found.end(),
              [](const auto &a, const auto &b) { return olderFile(a.first, b.first); });
    QStringList files;
    for (const auto &[name, path] : found)
        files.append(path);
    return files;
}

QList<JournalRow> Journal::readRows(const QStringList &files)
{
    QList<JournalRow> rows;
    for (const QString &path : files) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) continue;
        csv::forEachRecord(csv::decodeUtf8(file.readAll()), [&rows](QStringView line) {
            if (auto row = parseJournalLine(line)) rows.append(std::move(*row));
            return true;
        });
    }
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
    const qint64 now = m_mono();
    sync();
    if (now - m_lastLimits >= kLimitsEvery) applyLimits();
}

void Journal::checkClock()
{
    const QDateTime wall = m_wall();
    const qint64 mono = m_mono();
    const QDateTime expected = m_clockWall.addMSecs(mono - m_clockMono);
    m_clockWall = wall;
    m_clockMono = mono;
    if (std::abs(expected.msecsTo(wall)) > kClockStepMs)
        write(QString(), expected.toString(Qt::ISODateWithMs), wall.toString(Qt::ISODateWithMs),
              JournalSource::kPc, JournalCause::kClockStep, QString());
}

void Journal::write(const QString &device, const QString &oldValue, const QString &newValue,
                    const QString &source, const QString &cause, const QString &comment)
{
    if (m_station < 0) return;
    const QDateTime utc = m_wall();
    if (!openFileFor(utc)) return;
    const JournalRow row{m_sequence + 1, utc, m_station, device, oldValue, newValue, source, cause, comment};
    const QByteArray line = journalLine(row).toUtf8() + kLineEnd;
    if (m_file.write(line) != line.size()) {
        failed(QStringLiteral("ジャーナルに書き込めません: %1: %2")
                   .arg(m_file.fileName(), m_file.errorString()));
        m_file.close();
        return;
    }
    m_failing = false;
    m_sequence = row.sequence;
    m_dirty = true;
    if (m_mono() - m_lastSync >= kSecond) sync();
    // The next row starts a new part, so the oldest parts can go while the day goes on.
    if (m_file.size() > m_limits.maxBytes / 4) {
        sync();
        m_file.close();
        ++m_filePart;
    }
    if (onRow) onRow(row);
}

bool Journal::openFileFor(const QDateTime &utc)
{
    const QDate date = utc.toLocalTime().date();
    if (m_file.isOpen() && date == m_fileDate) return true;
    if (m_file.isOpen()) {
        sync();
        m_file.close();
    }
    if (date != m_fileDate) {
        m_fileDate = date;
        m_filePart = 1;
        for (const QString &path : stationFiles(m_station))
            if (const auto name = parseFileName(QFileInfo(path).fileName()); name && name->date == date)
                m_filePart = std::max(m_filePart, name->part);
    }
    if (!QDir().mkpath(m_folder)) {
        failed(QStringLiteral("ジャーナルのフォルダを作れません: %1").arg(m_folder));
        return false;
    }
    m_file.setFileName(QDir(m_folder).filePath(fileNameOf(m_station, date, m_filePart)));
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        failed(QStringLiteral("ジャーナルを開けません: %1: %2").arg(m_file.fileName(), m_file.errorString()));
        return false;
    }
    if (m_file.size() == 0) m_file.write(csv::kByteOrderMark + journalHeader().toUtf8() + kLineEnd);
    applyLimits();
    return true;
}

void Journal::sync()
{
    if (m_dirty && m_file.isOpen()) ::fdatasync(m_file.handle());
    m_dirty = false;
    m_lastSync = m_mono();
}

void Journal::applyLimits()
{
    m_lastLimits = m_mono();
    const QDir dir(m_folder);
    const QDate oldest = m_wall().toLocalTime().date().addDays(-m_limits.keepDays + 1);
    std::vector<std::pair<FileName, QFileInfo>> files;
    for (const QFileInfo &info : dir.entryInfoList({QStringLiteral("station*.csv")}, QDir::Files))
        if (const auto name = parseFileName(info.fileName())) files.emplace_back(*name, info);
    std::sort(files.begin(), files.end(),
              [](const auto &a, const auto &b) { return olderFile(a.first, b.first); });
    qint64 total = 0;
    for (const auto &[name, info] : files)
        total += info.size();
    const QString current = QFileInfo(m_file.fileName()).absoluteFilePath();
    for (const auto &[name, info] : files) {
        if (info.absoluteFilePath() == current) continue;
        if (name.date >= oldest && total <= m_limits.maxBytes) break;
        if (QFile::remove(info.absoluteFilePath())) total -= info.size();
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
