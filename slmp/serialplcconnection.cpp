#include "slmp/serialplcconnection.h"

#include "base/error.h"
#include "numbering/numbering.h"
#include "plc/plcstatus.h"
#include "plc/readplan.h"
#include "slmp/slmplog.h"

#include <QDeadlineTimer>
#include <QFileInfo>

#include <algorithm>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

constexpr auto kRetryInterval = 1000ms;

} // namespace

SerialPlcConnection::SerialPlcConnection(const SerialStation &station, QString devicePath, QObject *parent)
    : QObject(parent), m_station(station), m_devicePath(std::move(devicePath))
{
    m_retryTimer.setSingleShot(true);
    m_probeTimer.setSingleShot(true);
    connect(&m_retryTimer, &QTimer::timeout, this, &SerialPlcConnection::retry);
    connect(&m_probeTimer, &QTimer::timeout, this, &SerialPlcConnection::probeTimedOut);
}

SerialPlcConnection::~SerialPlcConnection()
{
    close();
}

int SerialPlcConnection::openPort()
{
    dropPort();
    if (m_devicePath.isEmpty() || !QFileInfo::exists(m_devicePath)) return PlcStatus::kPortMissing;
    auto port = std::make_unique<QSerialPort>(m_devicePath);
    if (!port->open(QIODevice::ReadWrite)) {
        switch (port->error()) {
        case QSerialPort::DeviceNotFoundError:
            return PlcStatus::kPortMissing;
        case QSerialPort::PermissionError:
            // The driver says the same for a port another program holds and for one this user may not open.
            return ::access(QFile::encodeName(m_devicePath).constData(), R_OK | W_OK) != 0
                       ? PlcStatus::kPortDenied
                       : PlcStatus::kPortBusy;
        case QSerialPort::OpenError:
            return PlcStatus::kPortBusy;
        default:
            return PlcStatus::kConnectionFailed;
        }
    }
    const bool set = port->setBaudRate(m_station.baud) && port->setDataBits(m_station.dataBits) &&
                     port->setParity(m_station.parity) && port->setStopBits(m_station.stopBits) &&
                     port->setFlowControl(QSerialPort::NoFlowControl);
    // A pseudo-terminal has no line to set: it keeps 8 bits without parity whatever it is told, and
    // carries the characters all the same.
    if (!set && !QFileInfo(m_devicePath).canonicalFilePath().startsWith(QLatin1String("/dev/pts/")))
        return PlcStatus::kConnectionFailed;
    connect(port.get(), &QSerialPort::readyRead, this, &SerialPlcConnection::probeReadyRead);
    connect(port.get(), &QSerialPort::errorOccurred, this, &SerialPlcConnection::portError);
    m_port = std::move(port);
    m_buffer.clear();
    return PlcStatus::kOk;
}

void SerialPlcConnection::dropPort()
{
    m_buffer.clear();
    m_probing = false;
    if (!m_port) return;
    // May run inside one of the port's own signals, so it is deleted later, not here.
    m_port->disconnect(this);
    m_port->close();
    m_port.release()->deleteLater();
}

int SerialPlcConnection::open()
{
    close();
    if (const int status = openPort()) return status;
    m_state = State::Ready;
    if (const int status = identify()) {
        close();
        return status;
    }
    return PlcStatus::kOk;
}

int SerialPlcConnection::close()
{
    m_retryTimer.stop();
    m_probeTimer.stop();
    dropPort();
    m_state = State::Closed;
    m_cpuName.clear();
    m_probe.reset();
    return 0;
}

// The CPU the window numbers X and Y by, and a first answer from the PLC.
int SerialPlcConnection::identify()
{
    m_octalInputs = isFx() || isFxCpuName(m_station.cpuName);
    if (!m_station.cpuName.isEmpty()) {
        m_cpuName = m_station.cpuName;
        QList<quint16> words;
        return readWords(*slmp::parseDevice(QStringLiteral("X0"), m_octalInputs), 1, words);
    }
    if (isFx()) {
        QList<quint16> words;
        if (const int status = readWords(*slmp::parseDevice(QStringLiteral("D8001"), true), 1, words))
            return status;
        const QString family = fx::familyOfType(words.front());
        m_cpuName = family.isEmpty() ? QStringLiteral("FX (type %1)").arg(words.front()) : family;
        return 0;
    }
    const slmp::Request request = slmp::typeNameRequest({});
    QByteArray data;
    if (const int status = transfer({mcserial::requestBytes(m_station.mc, request), {}, request}, data))
        return status;
    const std::optional<slmp::TypeName> typeName = slmp::typeNameFromData(data);
    if (!typeName) return PlcStatus::kBadReply;
    m_cpuName = typeName->model;
    m_octalInputs = isFxCpuName(m_cpuName);
    return 0;
}

int SerialPlcConnection::cpuType(QString &name, int &code)
{
    code = 0;
    if (m_state == State::Closed) return PlcStatus::kNotOpen;
    name = m_cpuName;
    return 0;
}

void SerialPlcConnection::dump(const char *what, const QByteArray &bytes) const
{
    if (bytes.isEmpty()) return;
    qCDebug(lcSlmpClient).noquote() << what << m_devicePath << bytes.toHex(' ');
}

SerialPlcConnection::Step SerialPlcConnection::step(const Exchange &exchange) const
{
    using Kind = Step::Kind;
    if (exchange.fx) {
        const fx::Reply reply = fx::parseReply(*exchange.fx, m_buffer);
        switch (reply.status) {
        case fx::ReplyStatus::Incomplete:
            return {};
        case fx::ReplyStatus::Echo:
            return {Kind::Skip, reply.consumed, {}, 0};
        case fx::ReplyStatus::Data:
        case fx::ReplyStatus::Ack:
            return {Kind::Ok, reply.consumed, reply.data, 0};
        case fx::ReplyStatus::Nak:
            return {Kind::Fail, reply.consumed, {}, PlcStatus::kNakBase};
        case fx::ReplyStatus::SumError:
            return {Kind::Fail, reply.consumed, {}, PlcStatus::kSumError};
        case fx::ReplyStatus::Malformed:
            break;
        }
        return {Kind::Fail, reply.consumed, {}, PlcStatus::kBadReply};
    }
    mcserial::Header header = m_station.mc;
    header.octalInputs = m_octalInputs;
    const mcserial::Reply reply = mcserial::parseReply(header, *exchange.mc, m_buffer);
    switch (reply.status) {
    case mcserial::ReplyStatus::Incomplete:
        return {};
    case mcserial::ReplyStatus::Echo:
    case mcserial::ReplyStatus::OtherStation:
        return {Kind::Skip, reply.consumed, {}, 0};
    case mcserial::ReplyStatus::Data:
    case mcserial::ReplyStatus::Ack:
        return {Kind::Ok, reply.consumed, reply.data, 0};
    case mcserial::ReplyStatus::Nak:
        return {Kind::Fail, reply.consumed, {}, PlcStatus::kNakBase + reply.errorCode};
    case mcserial::ReplyStatus::SumError:
        return {Kind::Fail, reply.consumed, {}, PlcStatus::kSumError};
    case mcserial::ReplyStatus::Malformed:
        break;
    }
    return {Kind::Fail, reply.consumed, {}, PlcStatus::kBadReply};
}

int SerialPlcConnection::transfer(const Exchange &exchange, QByteArray &data)
{
    if (m_state == State::Closed) return PlcStatus::kNotOpen;
    if (m_state == State::Down) return m_downStatus;
    if (exchange.bytes.isEmpty()) return PlcStatus::kBadDeviceName; // the frame cannot name the device
    // What came before this request answers none of ours.
    m_buffer.clear();
    dump("dropped, late, from", m_port->readAll());
    dump("sent to", exchange.bytes);
    const QDeadlineTimer deadline(m_station.timeout);
    if (m_port->write(exchange.bytes) != exchange.bytes.size()) {
        linkFailed(PlcStatus::kPortMissing);
        return PlcStatus::kPortMissing;
    }
    for (;;) {
        while (!m_buffer.isEmpty()) {
            const Step s = step(exchange);
            if (s.kind == Step::Kind::Wait) break;
            if (s.kind == Step::Kind::Skip) {
                dump("passed over, not our reply, from", m_buffer.left(s.consumed));
                m_buffer.remove(0, s.consumed);
                continue;
            }
            m_buffer.clear();
            data = s.data;
            return s.status;
        }
        // Writing is part of waiting: a slow line takes its time to send the request.
        if (m_port->bytesToWrite() > 0) {
            m_port->waitForBytesWritten(int(std::max<qint64>(deadline.remainingTime(), 0)));
            if (m_port->error() == QSerialPort::ResourceError) break;
            if (deadline.hasExpired()) break;
            continue;
        }
        if (!m_port->waitForReadyRead(int(std::max<qint64>(deadline.remainingTime(), 0)))) break;
        const QByteArray bytes = m_port->readAll();
        dump("received from", bytes);
        m_buffer += bytes;
    }
    // A device that went away may only look silent; its node is gone with it.
    const bool gone = m_port->error() == QSerialPort::ResourceError || !QFileInfo::exists(m_devicePath);
    const int status = gone ? PlcStatus::kPortMissing : PlcStatus::kTimedOut;
    linkFailed(status);
    return status;
}

void SerialPlcConnection::linkFailed(int status)
{
    m_state = State::Down;
    m_downStatus = status;
    if (status == PlcStatus::kPortMissing) dropPort();
    m_buffer.clear();
    m_retryTimer.start(kRetryInterval);
}

void SerialPlcConnection::retry()
{
    if (m_state != State::Down) return;
    if (!m_port) {
        if (const int status = openPort()) {
            m_downStatus = status;
            m_retryTimer.start(kRetryInterval);
            return;
        }
    }
    if (!m_probe) {
        m_probe = readExchange(*slmp::parseDevice(QStringLiteral("X0"), m_octalInputs), 1);
        if (!m_probe) return;
    }
    m_buffer.clear();
    m_port->readAll();
    m_probing = true;
    dump("sent to", m_probe->bytes);
    m_port->write(m_probe->bytes);
    m_probeTimer.start(m_station.timeout);
}

void SerialPlcConnection::probeReadyRead()
{
    if (!m_probing || !m_port) return;
    const QByteArray bytes = m_port->readAll();
    dump("received from", bytes);
    m_buffer += bytes;
    while (!m_buffer.isEmpty()) {
        const Step s = step(*m_probe);
        switch (s.kind) {
        case Step::Kind::Wait:
            return;
        case Step::Kind::Skip:
            m_buffer.remove(0, s.consumed);
            continue;
        case Step::Kind::Ok:
            m_probeTimer.stop();
            m_probing = false;
            m_buffer.clear();
            m_state = State::Ready;
            Q_EMIT linkRestored();
            return;
        case Step::Kind::Fail:
            m_downStatus = s.status;
            probeTimedOut();
            return;
        }
    }
}

void SerialPlcConnection::probeTimedOut()
{
    m_probeTimer.stop();
    m_probing = false;
    m_buffer.clear();
    if (!QFileInfo::exists(m_devicePath)) {
        m_downStatus = PlcStatus::kPortMissing;
        dropPort();
    }
    m_retryTimer.start(kRetryInterval);
}

void SerialPlcConnection::portError(QSerialPort::SerialPortError error)
{
    // Inside a call, the call itself sees the error and reports it.
    if (error != QSerialPort::ResourceError || m_state == State::Closed) return;
    if (m_state == State::Ready) {
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (m_state == State::Ready && (!m_port || m_port->error() == QSerialPort::ResourceError))
                    linkFailed(PlcStatus::kPortMissing);
            },
            Qt::QueuedConnection);
        return;
    }
    m_probeTimer.stop();
    m_downStatus = PlcStatus::kPortMissing;
    dropPort();
    m_retryTimer.start(kRetryInterval);
}

std::optional<slmp::Device> SerialPlcConnection::resolve(const QString &name, int &status) const
{
    std::optional<slmp::Device> device = slmp::parseDevice(name, m_octalInputs);
    status = device ? 0 : PlcStatus::kBadDeviceName;
    return device;
}

int SerialPlcConnection::mostWords(const slmp::Device &device) const
{
    if (isFx()) return fx::kMaxBytes / 2;
    return mcserial::maxWordPoints(m_station.mc.format.frame, device.bit, false);
}

std::optional<SerialPlcConnection::Exchange> SerialPlcConnection::readExchange(const slmp::Device &device,
                                                                               int words) const
{
    if (isFx()) {
        const std::optional<fx::Request> request = fx::readRequest(device, words);
        if (!request) return std::nullopt;
        return Exchange{fx::requestBytes(*request), request, {}};
    }
    mcserial::Header header = m_station.mc;
    header.octalInputs = m_octalInputs;
    const slmp::Request request = slmp::readRequest({}, device, words, false);
    const QByteArray bytes = mcserial::requestBytes(header, request);
    if (bytes.isEmpty()) return std::nullopt;
    return Exchange{bytes, {}, request};
}

int SerialPlcConnection::readWords(const slmp::Device &device, int words, QList<quint16> &out)
{
    out.clear();
    const int most = mostWords(device);
    for (int done = 0; done < words;) {
        slmp::Device part = device;
        part.number += (device.bit ? 16u : 1u) * quint32(done);
        const int count = std::min(most, words - done);
        const std::optional<Exchange> exchange = readExchange(part, count);
        if (!exchange) return PlcStatus::kOutOfRange;
        QByteArray data;
        if (const int status = transfer(*exchange, data)) return status;
        const QList<quint16> read =
            isFx() ? fx::wordsFromBytes(data) : slmp::wordsFromData(data, count).value_or(QList<quint16>());
        if (read.size() != count) return PlcStatus::kBadReply;
        if (done == 0) m_probe = exchange;
        out += read;
        done += count;
    }
    return 0;
}

int SerialPlcConnection::readDeviceBlock(const QString &device, int size, qint16 *data)
{
    if (size < 1 || size > slmp::kMaxWordPoints || !data) return PlcStatus::kBadSize;
    int status = 0;
    const std::optional<slmp::Device> resolved = resolve(device, status);
    if (!resolved) return status;
    QList<quint16> words;
    status = readWords(*resolved, size, words);
    if (status == 0) std::transform(words.cbegin(), words.cend(), data, [](quint16 w) { return qint16(w); });
    return status;
}

int SerialPlcConnection::getDevice(const QString &device, qint32 &value)
{
    int status = 0;
    const std::optional<slmp::Device> resolved = resolve(device, status);
    if (!resolved) return status;
    QByteArray data;
    if (isFx()) {
        const std::optional<fx::Request> request =
            resolved->bit ? fx::byteReadRequest(*resolved) : fx::readRequest(*resolved, 1);
        if (!request) return PlcStatus::kOutOfRange;
        if ((status = transfer({fx::requestBytes(*request), request, {}}, data))) return status;
        if (data.size() != request->bytes) return PlcStatus::kBadReply;
        value = resolved->bit ? (quint8(data.at(0)) >> (resolved->number % 8)) & 1
                              : qint16(fx::wordsFromBytes(data).front());
        return 0;
    }
    const slmp::Request request = slmp::readRequest({}, *resolved, 1, resolved->bit);
    mcserial::Header header = m_station.mc;
    header.octalInputs = m_octalInputs;
    if ((status = transfer({mcserial::requestBytes(header, request), {}, request}, data))) return status;
    if (resolved->bit) {
        const std::optional<QList<bool>> bits = slmp::bitsFromData(data, 1);
        if (!bits) return PlcStatus::kBadReply;
        value = bits->front() ? 1 : 0;
    } else {
        const std::optional<QList<quint16>> words = slmp::wordsFromData(data, 1);
        if (!words) return PlcStatus::kBadReply;
        value = qint16(words->front());
    }
    return 0;
}

int SerialPlcConnection::setDevice(const QString &device, qint32 value)
{
    int status = 0;
    const std::optional<slmp::Device> resolved = resolve(device, status);
    if (!resolved) return status;
    QByteArray data;
    if (isFx()) {
        const std::optional<fx::Request> request = resolved->bit
                                                       ? fx::forceRequest(*resolved, value != 0)
                                                       : fx::writeWordsRequest(*resolved, {quint16(value)});
        if (!request) return PlcStatus::kOutOfRange;
        return transfer({fx::requestBytes(*request), request, {}}, data);
    }
    const slmp::Request request = resolved->bit ? slmp::writeBitsRequest({}, *resolved, {value != 0})
                                                : slmp::writeWordsRequest({}, *resolved, {quint16(value)});
    mcserial::Header header = m_station.mc;
    header.octalInputs = m_octalInputs;
    return transfer({mcserial::requestBytes(header, request), {}, request}, data);
}

int SerialPlcConnection::readPlan(const ReadPlan &plan, qint16 *data)
{
    return slmp::readPlanByRange(plan, data,
                                 [this](const slmp::Device &device, int words, QList<quint16> &out) {
                                     return readWords(device, words, out);
                                 });
}

std::unique_ptr<PlcConnection> makeSerialPlcConnection(const QString &kind,
                                                       const QHash<QString, QString> &lowerCasedKeys,
                                                       const PortMap &ports)
{
    try {
        const SerialStation station = serialStationFromKeys(kind, lowerCasedKeys);
        return std::make_unique<SerialPlcConnection>(station, serialDevicePath(station.port, ports));
    } catch (const Error &) {
        return nullptr;
    }
}
