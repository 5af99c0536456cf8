#include "session/checkindex.h"

#include "base/error.h"
#include "session/checkfile.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <algorithm>

namespace {

constexpr auto kIndexName = ".check-index";
constexpr auto kIndexFormat = "corvessa-check-index";
constexpr int kIndexVersion = 1;
// Every line of a check is far shorter; a last line longer than this is no closing.
constexpr qint64 kTailBytes = 64 * 1024;

// The check as its last line has it, when that line tells what the check is: closing a check writes
// that line last, and nothing is written after it.
std::optional<CheckInfo> lastInfo(QFile &file)
{
    const qint64 size = file.size();
    const qint64 from = std::max<qint64>(0, size - kTailBytes);
    if (!file.seek(from)) return std::nullopt;
    QByteArray tail = file.read(size - from);
    // A line without its end was cut short by a crash: no closing.
    if (!tail.endsWith('\n')) return std::nullopt;
    tail.chop(1);
    const qsizetype start = tail.lastIndexOf('\n') + 1;
    if (start == 0) return std::nullopt; // the header alone, or a line longer than the tail
    const QJsonObject o = QJsonDocument::fromJson(tail.mid(start)).object();
    if (!o["info"].isObject()) return std::nullopt;
    return CheckFile::infoFromJson(o["info"].toObject());
}

QJsonValue countsJson(const std::optional<CheckSummary::Counts> &c)
{
    if (!c) return QJsonValue();
    return QJsonArray{c->passed, c->failed, c->notApplicable, c->undecided};
}

std::optional<CheckSummary::Counts> countsOfJson(const QJsonValue &v)
{
    const QJsonArray a = v.toArray();
    if (a.size() != 4) return std::nullopt;
    return CheckSummary::Counts{a[0].toInt(), a[1].toInt(), a[2].toInt(), a[3].toInt()};
}

} // namespace

CheckIndex::CheckIndex(const QString &folder) : m_folder(folder) {}

CheckIndex::~CheckIndex()
{
    saveIndex();
}

QString CheckIndex::indexPath() const
{
    return m_folder + u'/' + QLatin1String(kIndexName);
}

CheckSummary::Counts CheckIndex::countsOf(const QList<CheckPoint> &points)
{
    CheckSummary::Counts c;
    for (const CheckPoint &p : points) {
        switch (p.status) {
        case PointStatus::Pass:
            ++c.passed;
            break;
        case PointStatus::Fail:
            ++c.failed;
            break;
        case PointStatus::NotApplicable:
            ++c.notApplicable;
            break;
        case PointStatus::New:
        case PointStatus::SeenOn:
        case PointStatus::SeenOnOff:
            ++c.undecided;
            break;
        }
    }
    return c;
}

QList<CheckSummary> CheckIndex::checks()
{
    loadIndex();
    // One look at each file: a sorting listing would ask the system for each file's time again and again.
    struct Found
    {
        QString name;
        QString path;
        qint64 size;
        qint64 modified;
    };
    QList<Found> files;
    QDirIterator it(m_folder, {QStringLiteral("*.check")}, QDir::Files);
    while (it.hasNext()) {
        const QFileInfo f = it.nextFileInfo();
        files.append({f.fileName(), f.filePath(), f.size(), f.lastModified().toMSecsSinceEpoch()});
    }
    std::sort(files.begin(), files.end(), [](const Found &a, const Found &b) {
        return a.modified != b.modified ? a.modified > b.modified : a.name < b.name;
    });
    QHash<QString, Entry> seen;
    QList<CheckSummary> list;
    for (const Found &f : std::as_const(files)) {
        const auto known = m_entries.constFind(f.name);
        std::optional<Entry> entry;
        if (known != m_entries.cend() && known->size == f.size && known->modified == f.modified)
            entry = *known;
        else {
            entry = entryFor(f.path, f.size, f.modified);
            m_dirty = true;
        }
        seen.insert(f.name, *entry);
        if (entry->summary.points < 0) continue; // no check
        CheckSummary summary = entry->summary;
        summary.path = f.path;
        list.append(summary);
    }
    if (seen.size() != m_entries.size()) m_dirty = true;
    m_entries = seen;
    saveIndex();
    return list;
}

QStringList CheckIndex::openChecks()
{
    QStringList open;
    for (const CheckSummary &s : checks())
        if (!s.isClosed()) open.append(s.path);
    return open;
}

CheckSummary CheckIndex::withCounts(const QString &path)
{
    loadIndex();
    const QFileInfo f(path);
    QFile file;
    CheckFile::openForReading(file, path);
    const std::unique_ptr<CheckSession> check = CheckFile::read(file, path);
    CheckSummary summary;
    summary.path = path;
    summary.info = check->info();
    summary.points = int(check->points().size());
    summary.counts = countsOf(check->points());
    if (QFileInfo(f.absolutePath()) == QFileInfo(m_folder)) {
        Entry entry{f.size(), f.lastModified().toMSecsSinceEpoch(), summary};
        entry.summary.path.clear();
        m_entries.insert(f.fileName(), entry);
        m_dirty = true; // written once, when the index goes: a list may read many files in a row
    }
    return summary;
}

CheckIndex::Entry CheckIndex::entryFor(const QString &path, qint64 size, qint64 modified)
{
    Entry entry{size, modified, {}};
    try {
        QFile file;
        CheckFile::openForReading(file, path);
        const CheckFile::Header header = CheckFile::readHeader(file, path, false);
        entry.summary.info = lastInfo(file).value_or(header.info);
        entry.summary.points = header.pointCount;
    } catch (const Error &) {
        entry.summary.points = -1; // remembered as no check, so it is not read again until it changes
    }
    return entry;
}

void CheckIndex::loadIndex()
{
    if (m_loaded) return;
    m_loaded = true;
    QFile file(indexPath());
    // The index is ours and small; anything else in its place is ignored and replaced.
    if (!QFileInfo(file).isFile() || QFileInfo(file).size() > CheckFile::kMaxBytes ||
        !file.open(QIODevice::ReadOnly))
        return;
    const QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
    if (root["format"].toString() != QLatin1String(kIndexFormat) || root["version"].toInt() != kIndexVersion)
        return;
    const QJsonObject files = root["files"].toObject();
    for (auto it = files.begin(); it != files.end(); ++it) {
        const QJsonObject o = it.value().toObject();
        Entry entry;
        entry.size = qint64(o["size"].toDouble(-1));
        entry.modified = qint64(o["modified"].toDouble());
        entry.summary.info = CheckFile::infoFromJson(o["info"].toObject());
        entry.summary.points = o["points"].toInt(-1);
        entry.summary.counts = countsOfJson(o["counts"]);
        m_entries.insert(it.key(), entry);
    }
}

void CheckIndex::saveIndex()
{
    if (!m_dirty) return;
    m_dirty = false;
    QJsonObject files;
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it) {
        const Entry &e = it.value();
        QJsonObject o{
            {"size", double(e.size)}, {"modified", double(e.modified)}, {"points", e.summary.points}};
        if (e.summary.points >= 0) {
            o["info"] = CheckFile::infoToJson(e.summary.info);
            o["counts"] = countsJson(e.summary.counts);
        }
        files.insert(it.key(), o);
    }
    const QByteArray bytes =
        QJsonDocument(QJsonObject{{"format", kIndexFormat}, {"version", kIndexVersion}, {"files", files}})
            .toJson(QJsonDocument::Compact);
    // Only a help for the next start: a folder that cannot be written to costs time, nothing else.
    QSaveFile file(indexPath());
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size()) file.commit();
}
