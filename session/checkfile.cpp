#include "session/checkfile.h"

#include "base/error.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include <unistd.h>

namespace {

constexpr auto kFormat = "corvessa-check";
constexpr int kFormatVersion = 1;

QJsonValue timeValue(const QDateTime &utc)
{
    return utc.isValid() ? QJsonValue(timeText(utc)) : QJsonValue();
}

QJsonObject pointJson(const CheckPoint &p)
{
    return {{"device", p.device},
            {"comment", p.comment},
            {"status", statusText(p.status)},
            {"firstOn", timeValue(p.firstOn)},
            {"firstOff", timeValue(p.firstOff)},
            {"lastChange", timeValue(p.lastChange)},
            {"onCount", p.onCount},
            {"offCount", p.offCount},
            {"shortestOnMs", p.shortestOnMs ? QJsonValue(double(*p.shortestOnMs)) : QJsonValue()},
            {"flags", flagsText(p.flags)},
            {"remark", p.remark},
            {"confirmedBy", p.confirmedBy},
            {"confirmedAt", timeValue(p.confirmedAt)},
            {"retestOf", p.retestOf}};
}

std::optional<CheckPoint> pointOfJson(const QJsonObject &o)
{
    CheckPoint p;
    p.device = o["device"].toString();
    p.comment = o["comment"].toString();
    const std::optional<PointStatus> status = statusOfText(o["status"].toString(QStringLiteral("new")));
    const std::optional<PointFlags> flags = flagsOfText(o["flags"].toString());
    if (p.device.isEmpty() || !status || !flags) return std::nullopt;
    p.status = *status;
    p.flags = *flags;
    p.firstOn = timeOfText(o["firstOn"].toString());
    p.firstOff = timeOfText(o["firstOff"].toString());
    p.lastChange = timeOfText(o["lastChange"].toString());
    p.onCount = o["onCount"].toInt();
    p.offCount = o["offCount"].toInt();
    if (o["shortestOnMs"].isDouble()) p.shortestOnMs = qint64(o["shortestOnMs"].toDouble());
    p.remark = o["remark"].toString();
    p.confirmedBy = o["confirmedBy"].toString();
    p.confirmedAt = timeOfText(o["confirmedAt"].toString());
    p.retestOf = o["retestOf"].toString();
    return p;
}

QJsonObject infoJson(const CheckInfo &info)
{
    QJsonArray pairs;
    for (const auto &[output, input] : info.pairs)
        pairs.append(QJsonArray{output, input});
    return {{"id", info.id},
            {"retestOf", info.retestOf},
            {"station", info.station},
            {"identity", info.identity},
            {"cpu", info.cpu},
            {"block", info.block},
            {"operator", info.operatorName},
            {"started", timeValue(info.started)},
            {"closed", timeValue(info.closed)},
            {"version", info.version},
            {"fx", info.fx},
            {"mode", info.mode == CheckMode::Guided ? "guided" : "free"},
            {"autoPass", info.autoPass},
            {"pairs", pairs},
            {"responseMs", info.responseMs}};
}

CheckInfo infoOfJson(const QJsonObject &o)
{
    CheckInfo info;
    info.id = o["id"].toString();
    info.retestOf = o["retestOf"].toString();
    info.station = o["station"].toInt();
    info.identity = o["identity"].toString();
    info.cpu = o["cpu"].toString();
    info.block = o["block"].toString();
    info.operatorName = o["operator"].toString();
    info.started = timeOfText(o["started"].toString());
    info.closed = timeOfText(o["closed"].toString());
    info.version = o["version"].toString();
    info.fx = o["fx"].toBool(true);
    info.mode = o["mode"].toString() == u"guided" ? CheckMode::Guided : CheckMode::Free;
    info.autoPass = o["autoPass"].toBool();
    for (const QJsonValue &pair : o["pairs"].toArray())
        info.pairs.append({pair.toArray().at(0).toString(), pair.toArray().at(1).toString()});
    info.responseMs = o["responseMs"].toInt(2000);
    return info;
}

QByteArray jsonLine(const QJsonObject &o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
}

QByteArray infoLine(const CheckSession &session)
{
    return jsonLine({{"info", infoJson(session.info())}, {"expected", session.expected()}});
}

QByteArray pointLine(const CheckSession &session, int p)
{
    const std::optional<bool> level = session.level(p);
    return jsonLine({{"p", p},
                     {"point", pointJson(session.points()[p])},
                     {"level", level ? QJsonValue(*level) : QJsonValue()}});
}

Error damaged(const QString &path, const QString &why)
{
    return Error(QStringLiteral("%1 is no check file that can be read: %2").arg(path, why));
}

} // namespace

CheckFile::CheckFile(const QString &path, CheckSession &session) : m_file(path), m_session(session)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throw Error(QStringLiteral("%1 cannot be written: %2").arg(path, m_file.errorString()));
    QJsonArray points;
    for (const CheckPoint &p : session.points())
        points.append(pointJson(p));
    const QByteArray head = jsonLine({{"format", kFormat},
                                      {"formatVersion", kFormatVersion},
                                      {"info", infoJson(session.info())},
                                      {"expected", session.expected()},
                                      {"points", points}});
    if (m_file.write(head) != head.size() || !m_file.flush())
        throw Error(QStringLiteral("%1 cannot be written: %2").arg(path, m_file.errorString()));
    ::fdatasync(m_file.handle());
    attach();
}

CheckFile::CheckFile(Resume, const QString &path, CheckSession &session) : m_file(path), m_session(session) {}

std::unique_ptr<CheckFile> CheckFile::resume(const QString &path, CheckSession &session)
{
    std::unique_ptr<CheckFile> file(new CheckFile(Resume{}, path, session));
    if (!file->m_file.open(QIODevice::ReadWrite))
        throw Error(QStringLiteral("%1 cannot be written: %2").arg(path, file->m_file.errorString()));
    // A line the crash cut short would swallow the first line written now.
    const QByteArray all = file->m_file.readAll();
    const qsizetype end = all.lastIndexOf('\n') + 1;
    if (end < all.size() && !file->m_file.resize(end))
        throw Error(QStringLiteral("%1 cannot be written: %2").arg(path, file->m_file.errorString()));
    file->m_file.seek(end);
    file->attach();
    return file;
}

CheckFile::~CheckFile()
{
    m_session.onChange = nullptr;
    if (m_file.isOpen()) ::fdatasync(m_file.handle());
}

void CheckFile::attach()
{
    m_session.onChange = [this](int point) {
        writeLine(point < 0 ? infoLine(m_session) : pointLine(m_session, point));
        // Closing is the last word: it is on the disk before anything else happens.
        if (point < 0 && m_session.isClosed()) sync(0, true);
    };
}

void CheckFile::writeLine(const QByteArray &line)
{
    if (m_file.write(line) != line.size() || !m_file.flush()) {
        failed(QStringLiteral("%1 cannot be written: %2").arg(m_file.fileName(), m_file.errorString()));
        return;
    }
    m_failing = false;
    m_dirty = true;
}

void CheckFile::failed(const QString &message)
{
    if (m_failing) return;
    m_failing = true;
    if (onError) onError(message);
}

void CheckFile::sync(qint64 ms, bool force)
{
    if (!m_dirty || (!force && ms - m_lastSync < kSyncMs)) return;
    ::fdatasync(m_file.handle());
    m_dirty = false;
    m_lastSync = ms;
}

std::unique_ptr<CheckSession> CheckFile::load(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("%1 cannot be read: %2").arg(path, file.errorString()));
    const QList<QByteArray> lines = file.readAll().split('\n');
    const QJsonObject head = QJsonDocument::fromJson(lines.value(0)).object();
    if (head["format"].toString() != QLatin1String(kFormat)) throw damaged(path, QStringLiteral("no header"));
    if (head["formatVersion"].toInt() > kFormatVersion) throw damaged(path, QStringLiteral("a newer format"));
    QList<CheckPoint> points;
    for (const QJsonValue &v : head["points"].toArray()) {
        const std::optional<CheckPoint> p = pointOfJson(v.toObject());
        if (!p) throw damaged(path, QStringLiteral("a point in the header"));
        points.append(*p);
    }
    auto session = std::make_unique<CheckSession>(infoOfJson(head["info"].toObject()), points);
    session->restoreExpected(head["expected"].toInt(-1));
    for (qsizetype i = 1; i < lines.size(); ++i) {
        if (lines[i].isEmpty()) continue;
        QJsonParseError error;
        const QJsonObject o = QJsonDocument::fromJson(lines[i], &error).object();
        const bool last = i == lines.size() - 1;
        // Only the last line can have been cut short by a crash.
        if (error.error != QJsonParseError::NoError) {
            if (last) break;
            throw damaged(path, QStringLiteral("line %1").arg(i + 1));
        }
        if (o.contains("info")) {
            session->restoreInfo(infoOfJson(o["info"].toObject()));
            session->restoreExpected(o["expected"].toInt(-1));
            continue;
        }
        const int p = o["p"].toInt(-1);
        const std::optional<CheckPoint> point = pointOfJson(o["point"].toObject());
        if (p < 0 || p >= points.size() || !point) throw damaged(path, QStringLiteral("line %1").arg(i + 1));
        const QJsonValue level = o["level"];
        session->restore(p, *point, level.isBool() ? std::optional<bool>(level.toBool()) : std::nullopt);
    }
    return session;
}

QString CheckFile::defaultFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/corvessa/checks");
}

QString CheckFile::newPath(const QString &folder, int station, const QDateTime &started)
{
    const QString stem = QStringLiteral("%1/station%2-%3")
                             .arg(folder)
                             .arg(station, 2, 10, QLatin1Char('0'))
                             .arg(started.toLocalTime().toString(QStringLiteral("yyyy-MM-dd-HHmmss")));
    QString path = stem + QStringLiteral(".check");
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = QStringLiteral("%1-%2.check").arg(stem).arg(n);
    return path;
}

QStringList CheckFile::openChecks(const QString &folder)
{
    QStringList open;
    const QFileInfoList files =
        QDir(folder).entryInfoList({QStringLiteral("*.check")}, QDir::Files, QDir::Time);
    for (const QFileInfo &f : files) {
        try {
            if (!load(f.filePath())->isClosed()) open.append(f.filePath());
        } catch (const Error &) {
            // A file that cannot be read is nothing to resume.
        }
    }
    return open;
}
