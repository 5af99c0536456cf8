#include "slmp/slmpconnection.h"

#include "base/error.h"
#include "numbering/numbering.h"
#include "plc/plcstatus.h"
#include "slmp/slmplog.h"

#include <QDeadlineTimer>
#include <QHostInfo>
#include <QNetworkDatagram>
#include <QTcpSocket>
#include <QUdpSocket>

#include <algorithm>
#include <future>
#include <thread>

using namespace std::chrono_literals;

namespace {

constexpr auto kReconnectInterval = 1000ms;

QList<QHostAddress> systemLookUp(const QString &host)
{
    return QHostInfo::fromName(host).addresses();
}

// A slow or silent name server must not hold the window longer than the station's time-out, and the
// system's lookup cannot be cut short: it runs on a thread of its own, and one that answers too late
// finishes there and is dropped. None when the time ran out.
std::optional<QList<QHostAddress>> lookUpWithin(const SlmpConnection::HostResolver &resolve,
                                                const QString &host, QDeadlineTimer deadline)
{
    auto answer = std::make_shared<std::promise<QList<QHostAddress>>>();
    std::future<QList<QHostAddress>> future = answer->get_future();
    std::thread([resolve, host, answer] { answer->set_value(resolve(host)); }).detach();
    if (future.wait_for(std::chrono::milliseconds(deadline.remainingTime())) != std::future_status::ready)
        return std::nullopt;
    return future.get();
}

int connectFailure(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return PlcStatus::kConnectionRefused;
    case QAbstractSocket::SocketTimeoutError:
        return PlcStatus::kTimedOut;
    case QAbstractSocket::HostNotFoundError:
        return PlcStatus::kHostNotFound;
    case QAbstractSocket::NetworkError:
        return PlcStatus::kNetworkUnreachable;
    default:
        return PlcStatus::kConnectionFailed;
    }
}

} // namespace

SlmpConnection::SlmpConnection(const SlmpStation &station, QObject *parent)
    : QObject(parent), m_station(station), m_timer(slmp::monitoringTimer(int(station.timeout.count())))
{
    m_reconnectTimer.setSingleShot(true);
    m_probeTimer.setSingleShot(true);
    connect(&m_reconnectTimer, &QTimer::timeout, this, &SlmpConnection::startReconnect);
    connect(&m_probeTimer, &QTimer::timeout, this, &SlmpConnection::probeFailed);
}

SlmpConnection::~SlmpConnection()
{
    if (m_socket) {
        m_socket->disconnect(this);
        delete m_socket;
    }
}

void SlmpConnection::setReadAheadEnabled(bool enabled)
{
    m_readAheadEnabled = enabled;
    dropReadAhead();
}

QAbstractSocket *SlmpConnection::makeSocket()
{
    if (m_station.transport == SlmpStation::Transport::Udp) return new QUdpSocket(this);
    return new QTcpSocket(this);
}

void SlmpConnection::dropSocket()
{
    m_buffer.clear();
    if (!m_socket) return;
    // May run inside one of the socket's own signals, so it is deleted later, not here.
    m_socket->disconnect(this);
    m_socket->abort();
    m_socket->deleteLater();
    m_socket = nullptr;
}

int SlmpConnection::open()
{
    close();
    m_socket = makeSocket();
    if (const int status = connectSocket()) {
        dropSocket();
        return status;
    }
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    m_state = State::Ready;
    if (m_station.transport == SlmpStation::Transport::Udp) {
        // Without a handshake only an answer tells that a PLC is there.
        slmp::TypeName typeName;
        const int status = askTypeName(typeName);
        if (status != 0 && status < PlcStatus::kEndCodeBase) {
            close();
            // A closed UDP port looks the same as a PLC that does not answer.
            return status == PlcStatus::kBadReply ? PlcStatus::kConnectionFailed : PlcStatus::kTimedOut;
        }
    }
    return PlcStatus::kOk;
}

// Tries the host's addresses in turn, all within the station's time-out; on failure, why the last one
// failed.
int SlmpConnection::connectSocket()
{
    const QDeadlineTimer deadline(m_station.timeout);
    QList<QHostAddress> addresses;
    if (QHostAddress literal; literal.setAddress(m_station.host)) {
        addresses = {literal};
    } else {
        const auto found = lookUpWithin(m_resolver ? m_resolver : systemLookUp, m_station.host, deadline);
        if (!found) return PlcStatus::kTimedOut;
        addresses = *found;
        if (addresses.isEmpty()) return PlcStatus::kHostNotFound;
    }
    int status = PlcStatus::kConnectionFailed;
    for (const QHostAddress &address : std::as_const(addresses)) {
        m_socket->connectToHost(address, m_station.port);
        if (m_socket->waitForConnected(int(std::max<qint64>(deadline.remainingTime(), 1))))
            return PlcStatus::kOk;
        status = connectFailure(m_socket->error());
        m_socket->abort();
        if (deadline.hasExpired()) break;
    }
    return status;
}

int SlmpConnection::close()
{
    dropReadAhead();
    m_reconnectTimer.stop();
    m_probeTimer.stop();
    dropSocket();
    m_state = State::Closed;
    m_octalInputs.reset();
    return 0;
}

void SlmpConnection::linkFailed()
{
    dropReadAhead();
    dropSocket();
    m_state = State::Down;
    scheduleReconnect();
}

void SlmpConnection::scheduleReconnect()
{
    auto wait = 0ms;
    if (m_lastAttempt.isValid())
        wait = std::max(0ms, kReconnectInterval - std::chrono::milliseconds(m_lastAttempt.elapsed()));
    m_reconnectTimer.start(wait);
}

void SlmpConnection::startReconnect()
{
    m_lastAttempt.start();
    m_state = State::Probing;
    m_buffer.clear();
    m_socket = makeSocket();
    connect(m_socket, &QAbstractSocket::connected, this, &SlmpConnection::probeConnected);
    connect(m_socket, &QAbstractSocket::readyRead, this, &SlmpConnection::probeReadyRead);
    connect(m_socket, &QAbstractSocket::errorOccurred, this, &SlmpConnection::probeFailed);
    m_probeTimer.start(m_station.timeout);
    m_socket->connectToHost(m_station.host, m_station.port);
}

void SlmpConnection::probeConnected()
{
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // Any well-formed answer, an error end code included, shows that the PLC is back.
    const QByteArray request = slmp::readTypeNameRequest(m_station.route, m_timer);
    dump("sent to", request);
    m_socket->write(request);
}

void SlmpConnection::probeReadyRead()
{
    if (!receive()) return;
    const slmp::ResponseParse parsed = slmp::parseResponse(m_buffer);
    if (parsed.status == slmp::ParseStatus::Incomplete && m_station.transport == SlmpStation::Transport::Tcp)
        return;
    if (parsed.status != slmp::ParseStatus::Complete) {
        probeFailed();
        return;
    }
    m_probeTimer.stop();
    m_buffer.clear();
    m_socket->disconnect(this);
    m_state = State::Ready;
    Q_EMIT linkRestored();
}

void SlmpConnection::probeFailed()
{
    if (m_state != State::Probing) return;
    m_probeTimer.stop();
    dropSocket();
    m_state = State::Down;
    scheduleReconnect();
}

void SlmpConnection::dump(const char *what, const QByteArray &bytes) const
{
    if (bytes.isEmpty()) return;
    qCDebug(lcSlmpClient).noquote() << what << QStringLiteral("%1:%2").arg(m_station.host).arg(m_station.port)
                                    << bytes.toHex(' ');
}

bool SlmpConnection::receive()
{
    if (m_station.transport == SlmpStation::Transport::Tcp) {
        const QByteArray bytes = m_socket->readAll();
        dump("received from", bytes);
        m_buffer += bytes;
        return true;
    }
    // One datagram is one frame; anything left from an earlier one is not part of it.
    auto *udp = static_cast<QUdpSocket *>(m_socket);
    if (!udp->hasPendingDatagrams()) return false;
    m_buffer = udp->receiveDatagram().data();
    dump("received from", m_buffer);
    return true;
}

SlmpConnection::Answer SlmpConnection::exchange(const QByteArray &request, slmp::Response &response,
                                                int &status)
{
    if (m_state != State::Ready) {
        status = m_state == State::Closed ? PlcStatus::kNotOpen : PlcStatus::kLinkDown;
        return Answer::Failed;
    }
    const bool udp = m_station.transport == SlmpStation::Transport::Udp;
    m_buffer.clear();
    if (!udp) dump("dropped, late, from", m_socket->readAll()); // late bytes belong to no request of ours
    dump("sent to", request);
    if (m_socket->state() != QAbstractSocket::ConnectedState || m_socket->write(request) != request.size()) {
        status = PlcStatus::kLinkDown;
        linkFailed();
        return Answer::Failed;
    }
    m_socket->flush();
    const QDeadlineTimer deadline(m_station.timeout);
    for (;;) {
        const slmp::ResponseParse parsed = slmp::parseResponse(m_buffer);
        if (parsed.status == slmp::ParseStatus::Complete) {
            response = parsed.response;
            if (response.endCode == slmp::kEndOk) {
                status = 0;
                return Answer::Ok;
            }
            status = PlcStatus::kEndCodeBase + response.endCode;
            return Answer::EndCode;
        }
        if (parsed.status == slmp::ParseStatus::Malformed || (udp && !m_buffer.isEmpty())) {
            status = PlcStatus::kBadReply;
            linkFailed();
            return Answer::Failed;
        }
        if (!m_socket->waitForReadyRead(int(deadline.remainingTime()))) {
            status = m_socket->state() == QAbstractSocket::ConnectedState ? PlcStatus::kTimedOut
                                                                          : PlcStatus::kLinkDown;
            linkFailed();
            return Answer::Failed;
        }
        receive();
    }
}

int SlmpConnection::askTypeName(slmp::TypeName &typeName)
{
    slmp::Response response;
    int status = 0;
    const Answer answer = exchange(slmp::readTypeNameRequest(m_station.route, m_timer), response, status);
    if (answer == Answer::Failed) return status;
    if (answer == Answer::EndCode) {
        // Built-in ports of Q and L CPUs do not tell their type; the station's CPU name stands in.
        m_octalInputs = isFxCpuName(m_station.cpuName);
        return status;
    }
    const std::optional<slmp::TypeName> parsed = slmp::typeNameFromData(response.data);
    if (!parsed) {
        linkFailed();
        return PlcStatus::kBadReply;
    }
    typeName = *parsed;
    m_octalInputs = isFxCpuName(typeName.model);
    return 0;
}

int SlmpConnection::cpuType(QString &name, int &code)
{
    name.clear();
    code = 0;
    slmp::TypeName typeName;
    const int status = askTypeName(typeName);
    if (status == 0) {
        name = typeName.model;
        code = typeName.code;
        return 0;
    }
    if (status > PlcStatus::kEndCodeBase && !m_station.cpuName.isEmpty()) {
        name = m_station.cpuName;
        return 0;
    }
    return status;
}

std::optional<slmp::Device> SlmpConnection::resolveDevice(const QString &name, int &status)
{
    status = PlcStatus::kBadDeviceName;
    const slmp::DeviceKind *kind = slmp::deviceKindOf(name);
    if (!kind) return std::nullopt;
    bool octal = false;
    if (kind->base == 0) {
        switch (m_station.numbering) {
        case slmp::Numbering::Octal:
            octal = true;
            break;
        case slmp::Numbering::Hex:
            break;
        case slmp::Numbering::Auto:
            if (!m_octalInputs) {
                // Only a name that is good in some numbering is worth asking the CPU about.
                if (!slmp::parseDevice(name, false) && !slmp::parseDevice(name, true)) return std::nullopt;
                slmp::TypeName ignored;
                const int asked = askTypeName(ignored);
                if (!m_octalInputs) {
                    status = asked;
                    return std::nullopt;
                }
            }
            octal = *m_octalInputs;
            break;
        }
    }
    std::optional<slmp::Device> device = slmp::parseDevice(name, octal);
    if (device) status = 0;
    return device;
}

int SlmpConnection::readWords(const slmp::Device &device, int points, QList<quint16> &words, bool &answered)
{
    slmp::Response response;
    int status = 0;
    const Answer answer =
        exchange(slmp::batchReadRequest(m_station.route, m_timer, device, points, false), response, status);
    answered = answer != Answer::Failed;
    if (answer != Answer::Ok) return status;
    std::optional<QList<quint16>> parsed = slmp::wordsFromData(response.data, points);
    if (!parsed) {
        answered = false;
        linkFailed();
        return PlcStatus::kBadReply;
    }
    words = std::move(*parsed);
    return 0;
}

int SlmpConnection::readAhead(const slmp::Device &device, qint16 &word)
{
    QList<quint16> words;
    bool answered = false;
    if (m_readAhead && m_readAhead->code == device.code && m_readAhead->next < kReadAheadWords &&
        device.number == m_readAhead->start + m_readAhead->step * quint32(m_readAhead->next)) {
        const int index = m_readAhead->next++;
        if (!m_readAhead->batchFailed) {
            word = qint16(m_readAhead->words.at(index));
            return 0;
        }
        const int status = readWords(device, 1, words, answered);
        if (status == 0) word = qint16(words.front());
        return status;
    }

    dropReadAhead();
    ReadAhead ahead{device.code, device.number, device.bit ? 16u : 1u, 1, false, {}};
    int status = readWords(device, kReadAheadWords, words, answered);
    if (!answered) return status; // after a time-out single reads would only wait again
    if (status == 0) {
        ahead.words = words;
    } else {
        // The block reaches past the device range or the PLC refuses batches: each word on its own.
        ahead.batchFailed = true;
        status = readWords(device, 1, words, answered);
    }
    if (status == 0) word = qint16(words.front());
    if (m_state == State::Ready) {
        m_readAhead = std::move(ahead);
        // The words are a snapshot of this tick; the event loop running again ends it.
        QMetaObject::invokeMethod(
            this, [this] { dropReadAhead(); }, Qt::QueuedConnection);
    }
    return status;
}

int SlmpConnection::readDeviceBlock(const QString &device, int size, qint16 *data)
{
    if (size < 1 || size > slmp::kMaxWordPoints || !data) return PlcStatus::kBadSize;
    int status = 0;
    const std::optional<slmp::Device> resolved = resolveDevice(device, status);
    if (!resolved) return status;
    if (size == 1 && m_readAheadEnabled) return readAhead(*resolved, data[0]);
    QList<quint16> words;
    bool answered = false;
    status = readWords(*resolved, size, words, answered);
    if (status == 0) std::transform(words.cbegin(), words.cend(), data, [](quint16 w) { return qint16(w); });
    return status;
}

int SlmpConnection::getDevice(const QString &device, qint32 &value)
{
    int status = 0;
    const std::optional<slmp::Device> resolved = resolveDevice(device, status);
    if (!resolved) return status;
    slmp::Response response;
    const Answer answer = exchange(
        slmp::batchReadRequest(m_station.route, m_timer, *resolved, 1, resolved->bit), response, status);
    if (answer != Answer::Ok) return status;
    if (resolved->bit) {
        const std::optional<QList<bool>> bits = slmp::bitsFromData(response.data, 1);
        if (bits) {
            value = bits->front() ? 1 : 0;
            return 0;
        }
    } else {
        const std::optional<QList<quint16>> words = slmp::wordsFromData(response.data, 1);
        if (words) {
            value = qint16(words->front());
            return 0;
        }
    }
    linkFailed();
    return PlcStatus::kBadReply;
}

int SlmpConnection::setDevice(const QString &device, qint32 value)
{
    dropReadAhead();
    int status = 0;
    const std::optional<slmp::Device> resolved = resolveDevice(device, status);
    if (!resolved) return status;
    const QByteArray request =
        resolved->bit ? slmp::writeBitsRequest(m_station.route, m_timer, *resolved, {value != 0})
                      : slmp::writeWordsRequest(m_station.route, m_timer, *resolved, {quint16(value)});
    slmp::Response response;
    const Answer answer = exchange(request, response, status);
    if (answer != Answer::Ok) return status;
    if (!response.data.isEmpty()) {
        linkFailed();
        return PlcStatus::kBadReply;
    }
    return 0;
}

std::unique_ptr<PlcConnection> makeSlmpConnection(const QHash<QString, QString> &lowerCasedKeys)
{
    try {
        return std::make_unique<SlmpConnection>(slmpStationFromKeys(lowerCasedKeys));
    } catch (const Error &) {
        return nullptr;
    }
}
