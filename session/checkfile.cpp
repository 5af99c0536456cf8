#include "session/checkfile.h"

#include "base/error.h"
#include "session/checkindex.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/stat.h>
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
    if (o["shortestOnMs"].isDouble()) {
        const double ms = o["shortestOnMs"].toDouble();
        // Anything else is no duration, and as a qint64 no number at all.
        if (!(ms >= 0 && ms < 1e15)) return std::nullopt;
        p.shortestOnMs = qint64(ms);
    }
    p.remark = o["remark"].toString();
    p.confirmedBy = o["confirmedBy"].toString();
    p.confirmedAt = timeOfText(o["confirmedAt"].toString());
    p.retestOf = o["retestOf"].toString();
    return p;
}

QJsonObject infoJsonOf(const CheckInfo &info)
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

CheckInfo infoOfJsonObject(const QJsonObject &o)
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
    return jsonLine({{"info", infoJsonOf(session.info())}, {"expected", session.expected()}});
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

QString megabytes(qint64 bytes)
{
    return QString::number(double(bytes) / (1024 * 1024), 'f', 1);
}

// A FIFO or a device would hold the reader forever or feed it without end: such a path is refused as
// what it is, before anything is read. The descriptor is checked, not the name, so nothing can be put
// in the file's place between the two.
int openRegular(const QString &path, int flags, bool capped)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) throw Error(QStringLiteral("%1 cannot be read: %2").arg(path, qt_error_string(errno)));
    struct stat st = {};
    QString refusal;
    if (::fstat(fd, &st) != 0)
        refusal = QStringLiteral("%1 cannot be read: %2").arg(path, qt_error_string(errno));
    else if (!S_ISREG(st.st_mode))
        refusal = QStringLiteral("%1 is %2, not a regular file: it is not read as a check")
                      .arg(path, S_ISDIR(st.st_mode)    ? QStringLiteral("a folder")
                                 : S_ISFIFO(st.st_mode) ? QStringLiteral("a FIFO")
                                 : S_ISSOCK(st.st_mode) ? QStringLiteral("a socket")
                                                        : QStringLiteral("a device"));
    else if (capped && st.st_size > CheckFile::kMaxBytes)
        refusal = QStringLiteral("%1 is %2 MB, more than the %3 MB a check's file may have: it is not read")
                      .arg(path, megabytes(st.st_size), megabytes(CheckFile::kMaxBytes));
    if (!refusal.isEmpty()) {
        ::close(fd);
        throw Error(refusal);
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

void adopt(QFile &file, int fd, QIODevice::OpenMode mode, const QString &path)
{
    file.setFileName(path);
    if (!file.open(fd, mode, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        throw Error(QStringLiteral("%1 cannot be read: %2").arg(path, file.errorString()));
    }
}

} // namespace

CheckFile::CheckFile(const QString &path, CheckSession &session)
    : m_path(path), m_file(path), m_session(session)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throw Error(QStringLiteral("%1 cannot be written: %2").arg(path, m_file.errorString()));
    QJsonArray points;
    for (const CheckPoint &p : session.points())
        points.append(pointJson(p));
    const QByteArray head = jsonLine({{"format", kFormat},
                                      {"formatVersion", kFormatVersion},
                                      {"info", infoJsonOf(session.info())},
                                      {"expected", session.expected()},
                                      {"points", points}});
    if (m_file.write(head) != head.size() || !m_file.flush())
        throw Error(QStringLiteral("%1 cannot be written: %2").arg(path, m_file.errorString()));
    ::fdatasync(m_file.handle());
    attach();
}

CheckFile::CheckFile(Resume, const QString &path, CheckSession &session) : m_path(path), m_session(session) {}

std::unique_ptr<CheckFile> CheckFile::resume(const QString &path, CheckSession &session)
{
    std::unique_ptr<CheckFile> file(new CheckFile(Resume{}, path, session));
    adopt(file->m_file, openRegular(path, O_RDWR, true), QIODevice::ReadWrite, path);
    // A line the crash cut short would swallow the first line written now; only the tail is looked at.
    const qint64 size = file->m_file.size();
    const qint64 from = std::max<qint64>(0, size - 64 * 1024);
    qint64 end = 0;
    for (qint64 chunkEnd = size, chunkStart = from; chunkEnd > 0;
         chunkEnd = chunkStart, chunkStart = std::max<qint64>(0, chunkStart - 64 * 1024)) {
        file->m_file.seek(chunkStart);
        const qsizetype newline = file->m_file.read(chunkEnd - chunkStart).lastIndexOf('\n');
        if (newline >= 0) {
            end = chunkStart + newline + 1;
            break;
        }
    }
    if (end < size && !file->m_file.resize(end))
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
    if (m_file.pos() + line.size() > kMaxBytes) {
        failed(QStringLiteral("%1 has reached the %2 MB a check's file may have; changes are no longer "
                              "recorded in it")
                   .arg(m_path, megabytes(kMaxBytes)));
        return;
    }
    if (m_file.write(line) != line.size() || !m_file.flush()) {
        failed(QStringLiteral("%1 cannot be written: %2").arg(m_path, m_file.errorString()));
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

void CheckFile::openForReading(QFile &file, const QString &path)
{
    adopt(file, openRegular(path, O_RDONLY, true), QIODevice::ReadOnly, path);
}

std::unique_ptr<CheckSession> CheckFile::load(const QString &path)
{
    QFile file;
    openForReading(file, path);
    return read(file, path);
}

CheckFile::Header CheckFile::readHeader(QIODevice &device, const QString &name, bool points)
{
    // A line is as long as it is (the file's size is capped when it is opened): a bound given here would
    // be allocated whole for every line.
    const QJsonObject head = QJsonDocument::fromJson(device.readLine()).object();
    if (head["format"].toString() != QLatin1String(kFormat)) throw damaged(name, QStringLiteral("no header"));
    if (head["formatVersion"].toInt() > kFormatVersion) throw damaged(name, QStringLiteral("a newer format"));
    Header header;
    header.pointCount = int(head["points"].toArray().size());
    for (const QJsonValue &v : points ? head["points"].toArray() : QJsonArray()) {
        const std::optional<CheckPoint> p = pointOfJson(v.toObject());
        if (!p) throw damaged(name, QStringLiteral("a point in the header"));
        header.points.append(*p);
    }
    header.info = infoOfJsonObject(head["info"].toObject());
    header.expected = head["expected"].toInt(-1);
    return header;
}

std::unique_ptr<CheckSession> CheckFile::read(QIODevice &device, const QString &name)
{
    const Header header = readHeader(device, name);
    auto session = std::make_unique<CheckSession>(header.info, header.points);
    session->restoreExpected(header.expected);
    for (int n = 2; !device.atEnd(); ++n) {
        const QByteArray line = device.readLine();
        if (line.trimmed().isEmpty()) continue;
        QJsonParseError error;
        const QJsonObject o = QJsonDocument::fromJson(line, &error).object();
        // Only the last line can have been cut short by a crash: it is the one without its end.
        if (error.error != QJsonParseError::NoError) {
            if (!line.endsWith('\n')) break;
            throw damaged(name, QStringLiteral("line %1").arg(n));
        }
        if (o.contains("info")) {
            session->restoreInfo(infoOfJsonObject(o["info"].toObject()));
            session->restoreExpected(o["expected"].toInt(-1));
            continue;
        }
        const int p = o["p"].toInt(-1);
        const std::optional<CheckPoint> point = pointOfJson(o["point"].toObject());
        if (p < 0 || p >= header.points.size() || !point)
            throw damaged(name, QStringLiteral("line %1").arg(n));
        const QJsonValue level = o["level"];
        session->restore(p, *point, level.isBool() ? std::optional<bool>(level.toBool()) : std::nullopt);
    }
    return session;
}

QJsonObject CheckFile::infoToJson(const CheckInfo &info)
{
    return infoJsonOf(info);
}

CheckInfo CheckFile::infoFromJson(const QJsonObject &o)
{
    return infoOfJsonObject(o);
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
    return CheckIndex(folder).openChecks();
}
