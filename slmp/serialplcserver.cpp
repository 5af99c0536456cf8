#include "slmp/serialplcserver.h"

#include "slmp/slmplog.h"
#include "slmp/slmpwire.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr slmp::Format kAsciiData{slmp::Frame::E3, slmp::Code::Ascii};

std::optional<SimulatedPlc::Device> plcDevice(quint8 code)
{
    switch (code) {
    case 0x9C:
        return SimulatedPlc::Device::X;
    case 0x9D:
        return SimulatedPlc::Device::Y;
    case 0x90:
        return SimulatedPlc::Device::M;
    case 0xA8:
        return SimulatedPlc::Device::D;
    default:
        return std::nullopt;
    }
}

speed_t speedOf(qint32 baud)
{
    switch (baud) {
    case 300:
        return B300;
    case 1200:
        return B1200;
    case 2400:
        return B2400;
    case 4800:
        return B4800;
    case 9600:
        return B9600;
    case 19200:
        return B19200;
    case 38400:
        return B38400;
    case 57600:
        return B57600;
    case 115200:
        return B115200;
    case 230400:
        return B230400;
    default:
        return B0;
    }
}

// What D8001 of an FX CPU holds: the family in the leading digits, a version after them.
quint16 typeRegisterOf(const QString &cpuName)
{
    const QString name = cpuName.toUpper();
    if (name.startsWith(QLatin1String("FX1S"))) return 22100;
    if (name.startsWith(QLatin1String("FX1N"))) return 26100;
    if (name.startsWith(QLatin1String("FX0N"))) return 20100;
    return 24100;
}

} // namespace

SerialPlcServer::SerialPlcServer(SimulatedPlc &plc, Protocol protocol, QObject *parent)
    : QObject(parent), m_plc(plc), m_slmp(plc), m_protocol(protocol)
{
    m_dueTimer.setSingleShot(true);
    connect(&m_dueTimer, &QTimer::timeout, this, &SerialPlcServer::writeDue);
}

SerialPlcServer::~SerialPlcServer()
{
    closeLine();
}

bool SerialPlcServer::configure(int fd)
{
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) return false;
    ::cfmakeraw(&tio);
    tio.c_cflag &= ~tcflag_t(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    tio.c_cflag |= (m_line.dataBits == 7 ? CS7 : CS8) | CLOCAL | CREAD;
    if (m_line.parity != 'N') tio.c_cflag |= PARENB | (m_line.parity == 'O' ? PARODD : 0);
    if (m_line.stopBits == 2) tio.c_cflag |= CSTOPB;
    const speed_t speed = speedOf(m_line.baud);
    if (speed != B0) ::cfsetspeed(&tio, speed);
    return ::tcsetattr(fd, TCSANOW, &tio) == 0;
}

bool SerialPlcServer::openDevice(const QString &path)
{
    closeLine();
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 || !configure(fd)) {
        m_error = QString::fromLocal8Bit(::strerror(errno));
        if (fd >= 0) ::close(fd);
        return false;
    }
    m_fd = fd;
    m_readNotifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
    connect(m_readNotifier.get(), &QSocketNotifier::activated, this, &SerialPlcServer::readLine);
    return true;
}

QString SerialPlcServer::openPty(const QString &link)
{
    closeLine();
    m_link = link;
    const int fd = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 || ::grantpt(fd) != 0 || ::unlockpt(fd) != 0) {
        m_error = QString::fromLocal8Bit(::strerror(errno));
        if (fd >= 0) ::close(fd);
        return {};
    }
    const QString path = QString::fromLocal8Bit(::ptsname(fd));
    m_slaveFd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_slaveFd >= 0) configure(m_slaveFd);
    m_fd = fd;
    m_ptyPath = path;
    if (!m_link.isEmpty()) {
        // Replaced in one step, so that a client never finds no link while a line is there.
        const QString temporary = m_link + QStringLiteral(".new");
        QFile::remove(temporary);
        QFile::link(path, temporary);
        ::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(m_link).constData());
    }
    m_readNotifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
    connect(m_readNotifier.get(), &QSocketNotifier::activated, this, &SerialPlcServer::readLine);
    return path;
}

void SerialPlcServer::closeLine()
{
    m_readNotifier.reset();
    m_writeNotifier.reset();
    if (m_fd >= 0) ::close(m_fd);
    if (m_slaveFd >= 0) ::close(m_slaveFd);
    m_fd = m_slaveFd = -1;
    m_ptyPath.clear();
    m_in.clear();
    m_out.clear();
    m_due.clear();
    m_dueTimer.stop();
}

void SerialPlcServer::readLine()
{
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::read(m_fd, chunk, sizeof chunk);
        if (n > 0) {
            m_in.append(chunk, n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // A device that went away reads as the end, and would wake the notifier without end.
        if (n == 0 || errno != EAGAIN) m_readNotifier->setEnabled(false);
        break;
    }
    qCDebug(lcSlmpServer).noquote() << "received" << m_in.toHex(' ');
    for (;;) {
        qsizetype consumed = 0;
        const QByteArray reply = serve(m_in, consumed);
        if (consumed == 0) break;
        const QByteArray request = m_in.left(consumed);
        m_in.remove(0, consumed);
        if (reply.isEmpty() || !m_slmp.answering()) continue;
        ++m_requestCount;
        auto delay = m_scanTime;
        if (m_paced) {
            const qint64 bits = qint64(request.size() + reply.size()) * m_line.bitsPerCharacter();
            delay += std::chrono::milliseconds(bits * 1000 / m_line.baud);
        }
        m_due.push_back({QDeadlineTimer(delay, Qt::PreciseTimer), reply});
    }
    // Bytes that never become a request do not pile up.
    if (m_in.size() > 64 * 1024) m_in.clear();
    writeDue();
}

void SerialPlcServer::writeDue()
{
    while (!m_due.empty() && m_due.front().at.hasExpired()) {
        m_out += m_due.front().bytes;
        m_due.pop_front();
    }
    if (!m_due.empty()) m_dueTimer.start(std::max<qint64>(m_due.front().at.remainingTime(), 0));
    flush();
}

void SerialPlcServer::flush()
{
    while (!m_out.isEmpty() && m_fd >= 0) {
        const ssize_t n = ::write(m_fd, m_out.constData(), size_t(m_out.size()));
        if (n > 0) {
            qCDebug(lcSlmpServer).noquote() << "sent" << m_out.left(n).toHex(' ');
            m_out.remove(0, n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {
            if (!m_writeNotifier) {
                m_writeNotifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Write);
                connect(m_writeNotifier.get(), &QSocketNotifier::activated, this, &SerialPlcServer::flush);
            }
            m_writeNotifier->setEnabled(true);
            return;
        }
        m_out.clear(); // the line is gone
    }
    if (m_writeNotifier) m_writeNotifier->setEnabled(false);
}

QByteArray SerialPlcServer::serve(const QByteArray &buffer, qsizetype &consumed)
{
    m_plc.advanceTo(m_plc.elapsedMs());
    consumed = 0;
    if (m_protocol == Protocol::FxPort) {
        const fx::RequestParse parsed = fx::parseRequest(buffer);
        consumed = parsed.consumed;
        switch (parsed.status) {
        case fx::RequestParse::Status::Incomplete:
            return {};
        case fx::RequestParse::Status::Enquiry:
            return QByteArray(1, fx::kAck);
        case fx::RequestParse::Status::Request:
            return serveFx(parsed.request);
        case fx::RequestParse::Status::SumError:
            return QByteArray(1, fx::kNak);
        case fx::RequestParse::Status::Malformed:
            // A garbled frame is refused; noise between frames is passed over.
            return buffer.startsWith(fx::kStx) ? QByteArray(1, fx::kNak) : QByteArray();
        }
        return {};
    }
    const mcserial::RequestParse parsed = mcserial::parseRequest(m_mcFormat, m_plc.octalInputs(), buffer);
    consumed = parsed.consumed;
    // A request for another station on the same line is not ours to answer.
    if (parsed.status != mcserial::RequestParse::Status::Incomplete &&
        parsed.status != mcserial::RequestParse::Status::Malformed && parsed.route.station != m_station)
        return {};
    switch (parsed.status) {
    case mcserial::RequestParse::Status::Incomplete:
    case mcserial::RequestParse::Status::Malformed:
        return {};
    case mcserial::RequestParse::Status::SumError:
        return mcserial::nakReply(m_mcFormat, parsed.route,
                                  m_mcFormat.frame == mcserial::Frame::C1 ? mcserial::k1CSumError
                                                                          : mcserial::kSumError);
    case mcserial::RequestParse::Status::Request:
        return serveMc(parsed);
    }
    return {};
}

QByteArray SerialPlcServer::serveFx(const fx::Request &request)
{
    const QByteArray nak(1, fx::kNak);
    const bool force = request.command == fx::Command::ForceOn || request.command == fx::Command::ForceOff;
    const std::optional<slmp::Device> first = fx::deviceAt(request.address, request.extended, force);
    if (!first) return nak;
    if (force) {
        const auto device = plcDevice(first->code);
        if (!device || !m_plc.setBit(*device, int(first->number), request.command == fx::Command::ForceOn))
            return nak;
        return QByteArray(1, fx::kAck);
    }
    const bool wordDevice = !first->bit;
    // The last byte of a bit device, the last register of a word device.
    const std::optional<slmp::Device> last = fx::deviceAt(
        quint16(request.address + request.bytes - (wordDevice ? 2 : 1)), request.extended, false);
    if (!last || last->code != first->code || (wordDevice && request.bytes % 2 != 0)) return nak;
    // The special registers hold the CPU's type; the rest of them read 0 and take no writes.
    if (first->code == 0xA8 && first->number >= 8000) {
        if (request.command != fx::Command::Read) return nak;
        QList<quint16> words;
        for (int i = 0; i < request.bytes / 2; ++i)
            words.append(first->number + quint32(i) == fx::kTypeRegister ? typeRegisterOf(m_plc.cpuName())
                                                                         : 0);
        return fx::dataReply(fx::bytesFromWords(words));
    }
    const auto device = plcDevice(first->code);
    if (!device) return nak;
    const int number = int(first->number);
    if (request.command == fx::Command::Write) {
        if (wordDevice) {
            const QList<quint16> words = fx::wordsFromBytes(request.data);
            for (int i = 0; i < words.size(); ++i)
                if (!m_plc.setWord(*device, number + i, words.at(i))) return nak;
        } else {
            for (int i = 0; i < 8 * request.bytes; ++i)
                if (!m_plc.setBit(*device, number + i, (quint8(request.data.at(i / 8)) >> (i % 8)) & 1))
                    return nak;
        }
        return QByteArray(1, fx::kAck);
    }
    QByteArray bytes;
    if (wordDevice) {
        QList<quint16> words;
        for (int i = 0; i < request.bytes / 2; ++i) {
            const std::optional<quint16> word = m_plc.word(*device, number + i);
            if (!word) return nak;
            words.append(*word);
        }
        bytes = fx::bytesFromWords(words);
    } else {
        bytes = QByteArray(request.bytes, '\0');
        for (int i = 0; i < 8 * request.bytes; ++i) {
            const std::optional<bool> bit = m_plc.bit(*device, number + i);
            if (!bit) return nak;
            if (*bit) bytes[i / 8] = char(quint8(bytes.at(i / 8)) | 1 << (i % 8));
        }
    }
    return fx::dataReply(bytes);
}

QByteArray SerialPlcServer::serveMc(const mcserial::RequestParse &parsed)
{
    const bool c1 = m_mcFormat.frame == mcserial::Frame::C1;
    if (parsed.refusal) return mcserial::nakReply(m_mcFormat, parsed.route, parsed.refusal);
    const slmp::Request &request = parsed.request;
    const bool bitUnits = request.subcommand == slmp::kBitUnits;
    const int points = request.data.size() >= 6 ? slmp::get16(request.data, 4) : 0;
    const auto *kind =
        request.data.size() >= 6 ? slmp::deviceKindByCode(quint8(request.data.at(3))) : nullptr;
    if (c1 && kind &&
        points > (bitUnits ? mcserial::maxBitPoints(mcserial::Frame::C1, request.command == slmp::kBatchWrite)
                           : mcserial::maxWordPoints(mcserial::Frame::C1, kind->bit,
                                                     request.command == slmp::kBatchWrite)))
        return mcserial::nakReply(m_mcFormat, parsed.route, mcserial::k1CCharacterArea);
    const SlmpServer::Answer answer = m_slmp.answer(request);
    if (answer.endCode != slmp::kEndOk) {
        const quint16 code = !c1                                      ? answer.endCode
                             : answer.endCode == slmp::kEndOutOfRange ? mcserial::k1CCharacterArea
                                                                      : mcserial::k1CCharacterError;
        return mcserial::nakReply(m_mcFormat, parsed.route, code);
    }
    if (request.command == slmp::kBatchWrite) return mcserial::ackReply(m_mcFormat, parsed.route);
    slmp::Request ascii = request;
    ascii.header.format = kAsciiData;
    return mcserial::dataReply(m_mcFormat, parsed.route,
                               slmp::wire::toWire(slmp::wire::replyPayload(ascii), kAsciiData, answer.data));
}

QString SerialPlcServer::command(const QString &line)
{
    const QString verb = line.simplified().toLower();
    if (verb == QLatin1String("unplug")) {
        closeLine();
        if (!m_link.isEmpty()) QFile::remove(m_link);
        return QStringLiteral("OK");
    }
    if (verb == QLatin1String("plug")) {
        const QString path = openPty(m_link);
        return path.isEmpty() ? QStringLiteral("NG") : QStringLiteral("pty %1").arg(path);
    }
    return m_slmp.command(line);
}
