#include "slmp/slmpconnection.h"

#include "plc/readplan.h"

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
    : QObject(parent),
      m_station(station), m_header{station.format, station.route,
                                   slmp::monitoringTimer(int(station.timeout.count())), 0, false}
{
    m_probe = slmp::readRequest(m_header, *slmp::parseDevice(QStringLiteral("X0"), false), 1, false);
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

slmp::Header SlmpConnection::header()
{
    slmp::Header h = m_header;
    h.serial = m_serial++;
    h.octalInputs = octalInputs();
    return h;
}

// The numbering in which names of X and Y were read into device numbers.
bool SlmpConnection::octalInputs() const
{
    return m_station.numbering == slmp::Numbering::Octal ||
           (m_station.numbering == slmp::Numbering::Auto && m_octalInputs.value_or(false));
}

int SlmpConnection::refusalStatus(quint16 endCode) const
{
    if (endCode == slmp::kEndOk) return PlcStatus::kOk;
    return (m_station.format.frame == slmp::Frame::E1 ? PlcStatus::kCompleteCodeBase
                                                      : PlcStatus::kEndCodeBase) +
           endCode;
}

// Bytes that answer no request of ours: a port set up for another frame or code tells so.
int SlmpConnection::mismatchStatus(const QByteArray &reply) const
{
    const std::optional<slmp::Format> seen = slmp::recogniseReply(reply);
    const slmp::Format own = m_station.format;
    if (!seen || *seen == own) return PlcStatus::kBadReply;
    if (seen->code != own.code)
        return seen->code == slmp::Code::Ascii ? PlcStatus::kRepliesInAscii : PlcStatus::kRepliesInBinary;
    switch (seen->frame) {
    case slmp::Frame::E1:
        return PlcStatus::kRepliesIn1E;
    case slmp::Frame::E4:
        return PlcStatus::kRepliesIn4E;
    case slmp::Frame::E3:
        break;
    }
    return PlcStatus::kRepliesIn3E;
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
    const bool udp = m_station.transport == SlmpStation::Transport::Udp;
    // Without a handshake only an answer tells that a PLC is there, and a numbering the station forces
    // must agree with the CPU the window numbers X and Y by.
    if (!udp && m_station.numbering == slmp::Numbering::Auto) return PlcStatus::kOk;
    QString cpuName;
    int status = identify(cpuName);
    if (status != 0 && status < PlcStatus::kEndCodeBase) {
        close();
        // A closed UDP port looks the same as a PLC that does not answer.
        if (udp && status == PlcStatus::kBadReply) return PlcStatus::kConnectionFailed;
        if (udp && status == PlcStatus::kLinkDown) return PlcStatus::kTimedOut;
        return status;
    }
    if (!numberingAgrees(m_station.numbering, cpuName)) {
        close();
        return PlcStatus::kNumberingContradictsCpu;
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
    // Only an answered block read shows the PLC back: some answer anything but the reads the window makes.
    m_probe.header.serial = m_serial++;
    const QByteArray request = slmp::requestBytes(m_probe);
    dump("sent to", request);
    m_socket->write(request);
}

void SlmpConnection::probeReadyRead()
{
    const bool udp = m_station.transport == SlmpStation::Transport::Udp;
    while (receive()) {
        for (;;) {
            const slmp::ResponseParse parsed = slmp::parseResponse(m_probe, m_buffer);
            if (parsed.status == slmp::ParseStatus::Complete && parsed.response.endCode == slmp::kEndOk) {
                m_probeTimer.stop();
                m_buffer.clear();
                m_socket->disconnect(this);
                m_state = State::Ready;
                Q_EMIT linkRestored();
                return;
            }
            if (parsed.status == slmp::ParseStatus::OtherRequest && !udp) {
                m_buffer.remove(0, parsed.consumed);
                continue;
            }
            if (parsed.status == slmp::ParseStatus::Incomplete && !udp) return;
            // A late datagram may come before the answer; anything else on TCP ends this attempt.
            if (udp && parsed.status != slmp::ParseStatus::Complete) break;
            probeFailed();
            return;
        }
    }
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
        return !bytes.isEmpty();
    }
    // One datagram is one frame; anything left from an earlier one is not part of it.
    auto *udp = static_cast<QUdpSocket *>(m_socket);
    if (!udp->hasPendingDatagrams()) return false;
    m_buffer = udp->receiveDatagram().data();
    dump("received from", m_buffer);
    return true;
}

// What came before a request answers none of ours; taken for the next answer it would put every later
// one a request behind.
void SlmpConnection::dropLate()
{
    m_buffer.clear();
    if (m_station.transport == SlmpStation::Transport::Tcp) {
        dump("dropped, late, from", m_socket->readAll());
        return;
    }
    auto *udp = static_cast<QUdpSocket *>(m_socket);
    while (udp->hasPendingDatagrams())
        dump("dropped, late, from", udp->receiveDatagram().data());
}

SlmpConnection::Answer SlmpConnection::exchange(const slmp::Request &request, slmp::Response &response,
                                                int &status)
{
    if (m_state != State::Ready) {
        status = m_state == State::Closed ? PlcStatus::kNotOpen : PlcStatus::kLinkDown;
        return Answer::Failed;
    }
    const QByteArray bytes = slmp::requestBytes(request);
    if (bytes.isEmpty()) { // the station's frame cannot name this device
        status = PlcStatus::kBadDeviceName;
        return Answer::Failed;
    }
    const bool udp = m_station.transport == SlmpStation::Transport::Udp;
    dropLate();
    dump("sent to", bytes);
    if (m_socket->state() != QAbstractSocket::ConnectedState || m_socket->write(bytes) != bytes.size()) {
        status = PlcStatus::kLinkDown;
        linkFailed();
        return Answer::Failed;
    }
    m_socket->flush();
    const QDeadlineTimer deadline(m_station.timeout);
    int unfit = 0; // UDP: what a datagram that answered no request of ours told
    for (;;) {
        while (!m_buffer.isEmpty()) {
            const slmp::ResponseParse parsed = slmp::parseResponse(request, m_buffer);
            if (parsed.status == slmp::ParseStatus::Complete) {
                response = parsed.response;
                status = refusalStatus(response.endCode);
                return status == 0 ? Answer::Ok : Answer::EndCode;
            }
            if (parsed.status == slmp::ParseStatus::OtherRequest) {
                dump("dropped, answers another request, from", m_buffer.left(parsed.consumed));
                m_buffer.remove(0, udp ? m_buffer.size() : parsed.consumed);
                continue;
            }
            if (parsed.status == slmp::ParseStatus::Incomplete && !udp) break;
            const int why = mismatchStatus(m_buffer);
            if (!udp) {
                status = why;
                linkFailed();
                return Answer::Failed;
            }
            // A datagram is whole or nothing; one that does not fit is an old answer or another sender's.
            if (why != PlcStatus::kBadReply) unfit = why;
            dump("dropped, does not fit, from", m_buffer);
            m_buffer.clear();
        }
        const bool waiting = udp && static_cast<QUdpSocket *>(m_socket)->hasPendingDatagrams();
        if (!waiting && !m_socket->waitForReadyRead(int(deadline.remainingTime()))) {
            status = unfit                                                  ? unfit
                     : m_socket->state() == QAbstractSocket::ConnectedState ? PlcStatus::kTimedOut
                                                                            : PlcStatus::kLinkDown;
            linkFailed();
            return Answer::Failed;
        }
        receive();
    }
}

int SlmpConnection::askTypeName(slmp::TypeName &typeName)
{
    if (m_station.format.frame == slmp::Frame::E1) {
        // A 1E frame cannot ask; the station names its CPU.
        typeName = {m_station.cpuName, 0};
        m_octalInputs = isFxCpuName(m_station.cpuName);
        return 0;
    }
    slmp::Response response;
    int status = 0;
    const Answer answer = exchange(slmp::typeNameRequest(header()), response, status);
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

// The CPU name the window will number X and Y by, and whether a PLC answers: 0, a refusal with the
// station's CpuName standing in, or why nothing answered.
int SlmpConnection::identify(QString &cpuName)
{
    slmp::TypeName typeName;
    int status = askTypeName(typeName);
    cpuName = status == 0 ? typeName.model : m_station.cpuName;
    if (status == 0 && m_station.format.frame == slmp::Frame::E1 &&
        m_station.transport == SlmpStation::Transport::Udp) {
        qint16 word = 0;
        status = readDeviceBlock(QStringLiteral("X0"), 1, &word);
        dropReadAhead();
    }
    return status;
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
    // An FX3 Ethernet adapter takes fewer points a request than a 3E port.
    const int most = m_station.format.frame != slmp::Frame::E1 ? slmp::kMaxWordPoints
                     : device.bit                              ? slmp::k1EMaxReadWordsOfBits
                                                               : slmp::k1EMaxWordPoints;
    words.clear();
    answered = false;
    for (int done = 0; done < points;) {
        slmp::Device part = device;
        part.number += (device.bit ? 16u : 1u) * quint32(done);
        const int count = std::min(most, points - done);
        const slmp::Request request = slmp::readRequest(header(), part, count, false);
        slmp::Response response;
        int status = 0;
        const Answer answer = exchange(request, response, status);
        answered = answer != Answer::Failed;
        if (answer != Answer::Ok) return status;
        std::optional<QList<quint16>> parsed = slmp::wordsFromData(response.data, count);
        if (!parsed) {
            answered = false;
            linkFailed();
            return PlcStatus::kBadReply;
        }
        if (done == 0) m_probe = request;
        words += *parsed;
        done += count;
    }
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
    const Answer answer =
        exchange(slmp::readRequest(header(), *resolved, 1, resolved->bit), response, status);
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
    const slmp::Request request = resolved->bit
                                      ? slmp::writeBitsRequest(header(), *resolved, {value != 0})
                                      : slmp::writeWordsRequest(header(), *resolved, {quint16(value)});
    slmp::Response response;
    const Answer answer = exchange(request, response, status);
    if (answer != Answer::Ok) return status;
    if (!response.data.isEmpty()) {
        linkFailed();
        return PlcStatus::kBadReply;
    }
    return 0;
}

int SlmpConnection::readPlan(const ReadPlan &plan, qint16 *data)
{
    dropReadAhead();
    return slmp::readPlanByRange(plan, data,
                                 [this](const slmp::Device &device, int words, QList<quint16> &out) {
                                     bool answered = false;
                                     return readWords(device, words, out, answered);
                                 });
}

std::unique_ptr<PlcConnection> makeSlmpConnection(const QHash<QString, QString> &lowerCasedKeys)
{
    try {
        return std::make_unique<SlmpConnection>(slmpStationFromKeys(lowerCasedKeys));
    } catch (const Error &) {
        return nullptr;
    }
}
