#include "slmp/slmpserver.h"

#include "slmp/slmpdevice.h"
#include "slmp/slmplog.h"

#include <QNetworkDatagram>
#include <QTcpSocket>

#include <optional>

#include <sys/resource.h>

using namespace slmp;
using namespace std::chrono_literals;

namespace {

using PlcDevice = SimulatedPlc::Device;

// At the descriptor limit nothing can be accepted; trying again at once would only spin.
constexpr auto kAcceptRetry = 500ms;
constexpr qint64 kReadChunk = 4096;

// The device of the simulated PLC that a device code stands for; it has only X, Y, M and D.
std::optional<PlcDevice> plcDevice(quint8 code)
{
    const DeviceKind *kind = deviceKindByCode(code);
    if (!kind || qstrlen(kind->letters) != 1) return std::nullopt;
    return SimulatedPlc::deviceOfLetter(QLatin1Char(kind->letters[0]));
}

QString peerName(const QHostAddress &address, quint16 port)
{
    return QStringLiteral("%1:%2").arg(address.toString()).arg(port);
}

// Whether a descriptor is the highest a process may open: all below it are taken, since a new descriptor
// is always the lowest free one, and the next accept would fail. Qt's server then keeps retrying at once.
bool lastDescriptor(qintptr descriptor)
{
    rlimit limit{};
    return getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
           rlim_t(descriptor) + 1 >= limit.rlim_cur;
}

// Whether points of the given span from number stay inside the device.
bool inRange(const SimulatedPlc &plc, PlcDevice device, quint32 number, quint64 span)
{
    return quint64(number) + span <= quint64(std::max(plc.pointCount(device), 0));
}

// What an FX3 Ethernet adapter answers where a 3E port gives an end code.
quint16 completeCode(quint16 endCode)
{
    switch (endCode) {
    case kEndOk:
        return 0;
    case kEndUnknownCommand:
        return k1EUnknownCommand;
    case kEndNotAscii:
        return k1ENotAscii;
    case kEndLengthMismatch:
        return k1ELengthMismatch;
    case kEndWrongUnit:
        return k1EWrongUnit;
    default:
        return k1EOutOfRange;
    }
}

// A value the console may write to a device: a bit takes 0 or 1, a register any 16-bit value.
bool fitsDevice(PlcDevice device, qint64 value)
{
    return SimulatedPlc::isBitDevice(device) ? (value == 0 || value == 1)
                                             : (value >= -32768 && value <= 0xFFFF);
}

} // namespace

SlmpServer::SlmpServer(SimulatedPlc &plc, QObject *parent) : QObject(parent), m_plc(plc)
{
    m_scanTimer.setSingleShot(true);
    m_acceptRetry.setSingleShot(true);
    connect(&m_scanTimer, &QTimer::timeout, this, &SlmpServer::answerDue);
    connect(&m_acceptRetry, &QTimer::timeout, this, [this] { m_tcp.resumeAccepting(); });
    connect(&m_idleSweep, &QTimer::timeout, this, &SlmpServer::closeIdleClients);
    connect(&m_tcp, &QTcpServer::newConnection, this, &SlmpServer::acceptClients);
    connect(&m_tcp, &QTcpServer::acceptError, this, &SlmpServer::acceptFailed);
    connect(&m_udp, &QUdpSocket::readyRead, this, &SlmpServer::readDatagrams);
}

SlmpServer::~SlmpServer()
{
    // The clients are children of the listening socket and go with it.
    for (QTcpSocket *client : m_clients.keys()) {
        client->disconnect(this);
        client->abort();
    }
}

bool SlmpServer::listen(const QHostAddress &address, quint16 port)
{
    if (!m_tcp.listen(address, port)) return false;
    m_udp.bind(address, m_tcp.serverPort());
    return true;
}

void SlmpServer::setIdleTimeout(std::chrono::milliseconds timeout)
{
    m_idleTimeout = timeout;
    if (timeout.count() > 0)
        m_idleSweep.start(
            std::clamp(timeout / 4, std::chrono::milliseconds(10), std::chrono::milliseconds(1s)));
    else
        m_idleSweep.stop();
}

Port SlmpServer::portSetup() const
{
    return Port{m_code, m_plc.octalInputs(), m_only1E};
}

void SlmpServer::dropClients()
{
    const QList<QTcpSocket *> clients = m_clients.keys();
    m_clients.clear();
    for (QTcpSocket *client : clients) {
        client->disconnect(this);
        client->abort();
        client->deleteLater();
    }
    m_tcp.resumeAccepting();
}

void SlmpServer::acceptClients()
{
    while (QTcpSocket *client = m_tcp.nextPendingConnection()) {
        client->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        // What the client sends while it is not read waits in the kernel, not here.
        client->setReadBufferSize(kReadChunk);
        m_clients.insert(client, {});
        m_clients[client].lastRequest.start();
        connect(client, &QTcpSocket::readyRead, this, [this, client] { readClient(client); });
        connect(client, &QTcpSocket::bytesWritten, this, [this, client] {
            readClient(client);
            finishIfDone(client);
        });
        connect(client, &QTcpSocket::disconnected, this, [this, client] { removeClient(client); });
        if (lastDescriptor(client->socketDescriptor())) {
            // Connections wait in the kernel's backlog until a client leaves.
            qCDebug(lcSlmpServer) << "out of descriptors: not accepting until a client leaves";
            m_tcp.pauseAccepting();
            return;
        }
    }
}

void SlmpServer::acceptFailed(QAbstractSocket::SocketError error)
{
    // Out of descriptors: the server has stopped accepting; it tries again a little later.
    qCDebug(lcSlmpServer) << "cannot accept:" << error << m_tcp.errorString();
    m_acceptRetry.start(kAcceptRetry);
}

void SlmpServer::removeClient(QTcpSocket *client)
{
    if (m_clients.remove(client) == 0) return;
    client->disconnect(this);
    client->deleteLater();
    if (!m_acceptRetry.isActive()) m_tcp.resumeAccepting();
}

bool SlmpServer::overLimit(QTcpSocket *client, const Client &state) const
{
    return client->bytesToWrite() > kMaxUnsentBytes || state.waiting >= kMaxWaitingReplies;
}

void SlmpServer::readClient(QTcpSocket *client)
{
    auto it = m_clients.find(client);
    if (it == m_clients.end()) return;
    if (it->closing) {
        client->read(client->bytesAvailable()); // after a stream that could not be followed: ignored
        return;
    }
    while (!overLimit(client, *it)) {
        const RequestParse parsed = parseRequest(it->buffer, portSetup());
        if (parsed.status == ParseStatus::Incomplete) {
            if (client->bytesAvailable() == 0) return;
            const QByteArray bytes = client->read(kReadChunk);
            qCDebug(lcSlmpServer).noquote()
                << "received from" << peerName(client->peerAddress(), client->peerPort()) << bytes.toHex(' ');
            it->buffer.append(bytes);
            it->lastRequest.start();
            continue;
        }
        if (parsed.status == ParseStatus::Malformed || parsed.lost) {
            // Bytes that are no frame of ours: the replies to the frames before them still go out.
            it->closing = true;
            it->buffer.clear();
            client->read(client->bytesAvailable());
        } else {
            it->buffer.remove(0, parsed.consumed);
        }
        if (parsed.status != ParseStatus::Malformed && !parsed.silent) {
            ++it->waiting;
            enqueue({{}, parsed, client, {}, 0});
            it = m_clients.find(client); // an answer at once may have ended the connection
            if (it == m_clients.end()) return;
        }
        if (it->closing) {
            finishIfDone(client);
            return;
        }
    }
}

void SlmpServer::finishIfDone(QTcpSocket *client)
{
    const auto it = m_clients.constFind(client);
    if (it == m_clients.cend() || !it->closing || it->waiting > 0) return;
    client->disconnectFromHost(); // sends what is written, then closes
}

void SlmpServer::closeIdleClients()
{
    QList<QTcpSocket *> idle;
    for (auto it = m_clients.cbegin(); it != m_clients.cend(); ++it)
        if (it->lastRequest.hasExpired(m_idleTimeout.count())) idle.append(it.key());
    for (QTcpSocket *client : std::as_const(idle)) {
        qCDebug(lcSlmpServer).noquote()
            << "closed, idle:" << peerName(client->peerAddress(), client->peerPort());
        removeClient(client);
        client->abort();
    }
}

void SlmpServer::readDatagrams()
{
    while (m_udp.hasPendingDatagrams()) {
        const QNetworkDatagram datagram = m_udp.receiveDatagram();
        qCDebug(lcSlmpServer).noquote()
            << "received from" << peerName(datagram.senderAddress(), quint16(datagram.senderPort()))
            << datagram.data().toHex(' ');
        RequestParse parsed = parseRequest(datagram.data(), portSetup());
        if (parsed.status != ParseStatus::Complete || parsed.silent) continue;
        // One datagram is one frame: more or fewer bytes than it frames are a length error.
        if (!parsed.refusal && parsed.consumed != datagram.data().size())
            parsed.refusal =
                parsed.request.header.format.frame == Frame::E1 ? k1ELengthMismatch : kEndLengthMismatch;
        enqueue({{}, parsed, {}, datagram.senderAddress(), quint16(datagram.senderPort())});
    }
}

void SlmpServer::enqueue(Pending pending)
{
    ++m_requestCount;
    if (!m_answering) {
        if (pending.client && m_clients.contains(pending.client)) --m_clients[pending.client].waiting;
        return;
    }
    if (m_scanTime.count() <= 0 && m_pending.empty()) {
        send(pending);
        return;
    }
    pending.due = QDeadlineTimer(m_scanTime);
    m_pending.push_back(std::move(pending));
    if (!m_scanTimer.isActive())
        m_scanTimer.start(std::chrono::milliseconds(m_pending.front().due.remainingTime()));
}

void SlmpServer::answerDue()
{
    while (!m_pending.empty() && m_pending.front().due.hasExpired()) {
        const Pending pending = std::move(m_pending.front());
        m_pending.pop_front();
        send(pending);
    }
    if (!m_pending.empty())
        m_scanTimer.start(std::chrono::milliseconds(m_pending.front().due.remainingTime()));
}

void SlmpServer::send(const Pending &pending)
{
    const QByteArray frame = reply(pending.parsed);
    if (!pending.peer.isNull()) {
        qCDebug(lcSlmpServer).noquote()
            << "sent to" << peerName(pending.peer, pending.peerPort) << frame.toHex(' ');
        m_udp.writeDatagram(frame, pending.peer, pending.peerPort);
        return;
    }
    QTcpSocket *client = pending.client;
    const auto it = client ? m_clients.find(client) : m_clients.end();
    if (it == m_clients.end()) return;
    --it->waiting;
    qCDebug(lcSlmpServer).noquote() << "sent to" << peerName(client->peerAddress(), client->peerPort())
                                    << frame.toHex(' ');
    client->write(frame);
    finishIfDone(client);
}

QByteArray SlmpServer::reply(const RequestParse &parsed)
{
    if (parsed.status != ParseStatus::Complete || parsed.silent) return {};
    return parsed.refusal ? replyBytes(parsed.request, parsed.refusal) : reply(parsed.request);
}

QByteArray SlmpServer::reply(const Request &request)
{
    m_plc.advanceTo(m_plc.elapsedMs());
    if (request.header.format.frame == Frame::E1) {
        if (const quint16 refused = refusal1E(request)) return replyBytes(request, refused);
        const Answer a = answer(request);
        return replyBytes(request, completeCode(a.endCode), a.data);
    }
    const Answer a = answer(request);
    return replyBytes(request, a.endCode, a.data);
}

// Limits of an FX3 Ethernet adapter that a 3E port does not have.
quint16 SlmpServer::refusal1E(const Request &request) const
{
    if (request.header.route.pc != k1EPcNumber) return k1EBadPcNumber;
    const QByteArray &data = request.data;
    if (request.command == 0 || data.size() < 6) return 0;
    const std::optional<PlcDevice> device = plcDevice(quint8(data.at(3)));
    if (!device) return 0;
    const bool bitDevice = SimulatedPlc::isBitDevice(*device);
    const bool write = request.command == kBatchWrite;
    const int points = get16(data, 4);
    int most = write ? k1EMaxWriteBits : k1EMaxReadBits;
    if (request.subcommand == kWordUnits) {
        if (bitDevice && get24(data, 0) % 16 != 0) return k1EWrongUnit;
        most = !bitDevice ? k1EMaxWordPoints : write ? k1EMaxWriteWordsOfBits : k1EMaxReadWordsOfBits;
    }
    return points > most ? k1EOutOfRange : 0;
}

SlmpServer::Answer SlmpServer::answer(const Request &request)
{
    if (m_refused.contains(request.command)) return {kEndUnknownCommand, {}};
    switch (request.command) {
    case kReadTypeName:
        if (!m_typeNameAnswered || request.subcommand != 0) return {kEndUnknownCommand, {}};
        if (!request.data.isEmpty()) return {kEndLengthMismatch, {}};
        return {kEndOk, typeNameData(m_plc.cpuName(), 0)};
    case kBatchRead:
    case kBatchWrite:
        return batch(request);
    case kRandomRead:
        return randomRead(request);
    case kMultiBlockRead:
        return multiBlockRead(request);
    default:
        return {kEndUnknownCommand, {}};
    }
}

SlmpServer::Answer SlmpServer::batch(const Request &request)
{
    if (request.subcommand != kWordUnits && request.subcommand != kBitUnits) return {kEndWrongUnit, {}};
    const QByteArray &data = request.data;
    if (data.size() < 6) return {kEndLengthMismatch, {}};
    const quint32 number = get24(data, 0);
    const std::optional<PlcDevice> device = plcDevice(quint8(data.at(3)));
    const int points = get16(data, 4);
    const bool bitUnits = request.subcommand == kBitUnits;
    const bool write = request.command == kBatchWrite;
    if (!device) return {kEndOutOfRange, {}};
    const bool bitDevice = SimulatedPlc::isBitDevice(*device);
    if (bitUnits && !bitDevice) return {kEndWrongUnit, {}};
    const QByteArray payload = data.mid(6);
    const qsizetype expected = !write ? 0 : bitUnits ? (points + 1) / 2 : 2 * points;
    if (payload.size() != expected) return {kEndLengthMismatch, {}};
    const quint64 span = bitUnits || !bitDevice ? quint64(points) : 16ull * quint64(points);
    if (points == 0 || points > (bitUnits ? kMaxBitPoints : kMaxWordPoints) ||
        !inRange(m_plc, *device, number, span))
        return {kEndOutOfRange, {}};

    if (write) {
        if (bitUnits) {
            const QList<bool> bits = bitsFromData(payload, points).value_or(QList<bool>());
            for (int i = 0; i < points; ++i)
                m_plc.setBit(*device, int(number) + i, bits.at(i));
        } else {
            const QList<quint16> words = wordsFromData(payload, points).value_or(QList<quint16>());
            for (int i = 0; i < points; ++i)
                m_plc.setWord(*device, int(number + (bitDevice ? 16u : 1u) * quint32(i)), words.at(i));
        }
        return {kEndOk, {}};
    }
    if (bitUnits) {
        QList<bool> bits;
        for (int i = 0; i < points; ++i)
            bits.append(m_plc.bit(*device, int(number) + i).value_or(false));
        return {kEndOk, bitsData(bits)};
    }
    QList<quint16> words;
    for (int i = 0; i < points; ++i)
        words.append(m_plc.word(*device, int(number + (bitDevice ? 16u : 1u) * quint32(i))).value_or(0));
    return {kEndOk, wordsData(words)};
}

SlmpServer::Answer SlmpServer::randomRead(const Request &request)
{
    if (request.subcommand != kWordUnits) return {kEndWrongUnit, {}};
    const QByteArray &data = request.data;
    if (data.size() < 2) return {kEndLengthMismatch, {}};
    const int wordCount = quint8(data.at(0));
    const int dwordCount = quint8(data.at(1));
    if (data.size() != 2 + 4 * (wordCount + dwordCount)) return {kEndLengthMismatch, {}};
    if (wordCount + dwordCount == 0 || wordCount + dwordCount > 192) return {kEndOutOfRange, {}};

    QList<quint16> words;
    for (int i = 0; i < wordCount + dwordCount; ++i) {
        const quint32 number = get24(data, 2 + 4 * i);
        const std::optional<PlcDevice> device = plcDevice(quint8(data.at(2 + 4 * i + 3)));
        const int size = i < wordCount ? 1 : 2;
        if (!device) return {kEndOutOfRange, {}};
        const quint32 step = SimulatedPlc::isBitDevice(*device) ? 16 : 1;
        if (!inRange(m_plc, *device, number, quint64(step) * quint64(size))) return {kEndOutOfRange, {}};
        for (int k = 0; k < size; ++k)
            words.append(m_plc.word(*device, int(number + step * quint32(k))).value_or(0));
    }
    return {kEndOk, wordsData(words)};
}

SlmpServer::Answer SlmpServer::multiBlockRead(const Request &request)
{
    if (request.subcommand != kWordUnits) return {kEndWrongUnit, {}};
    const QByteArray &data = request.data;
    if (data.size() < 2) return {kEndLengthMismatch, {}};
    const int wordBlocks = quint8(data.at(0));
    const int blocks = wordBlocks + quint8(data.at(1));
    if (data.size() != 2 + 6 * blocks) return {kEndLengthMismatch, {}};
    if (blocks == 0 || blocks > kMaxBlocks) return {kEndOutOfRange, {}};

    QList<quint16> words;
    for (int b = 0; b < blocks; ++b) {
        const qsizetype at = 2 + 6 * qsizetype(b);
        const quint32 number = get24(data, at);
        const std::optional<PlcDevice> device = plcDevice(quint8(data.at(at + 3)));
        const int points = get16(data, at + 4);
        // Word blocks name word devices, bit blocks bit devices.
        if (!device || SimulatedPlc::isBitDevice(*device) != (b >= wordBlocks)) return {kEndOutOfRange, {}};
        const quint32 step = SimulatedPlc::isBitDevice(*device) ? 16 : 1;
        if (points == 0 || words.size() + points > kMaxWordPoints ||
            !inRange(m_plc, *device, number, quint64(step) * quint64(points)))
            return {kEndOutOfRange, {}};
        for (int k = 0; k < points; ++k)
            words.append(m_plc.word(*device, int(number + step * quint32(k))).value_or(0));
    }
    return {kEndOk, wordsData(words)};
}

QString SlmpServer::command(const QString &line)
{
    m_plc.advanceTo(m_plc.elapsedMs());
    const QStringList words = line.simplified().split(u' ', Qt::SkipEmptyParts);
    const QString verb = words.value(0).toLower();
    if (verb == QLatin1String("set") && words.size() == 3) {
        bool ok = false;
        const qint64 value = words.at(2).toLongLong(&ok, 0);
        PlcDevice device{};
        int number = 0;
        if (!ok || m_plc.resolve(words.at(1), device, number) != 0 || !fitsDevice(device, value))
            return QStringLiteral("NG");
        return m_plc.setDevice(words.at(1), qint32(value)) == 0 ? QStringLiteral("OK") : QStringLiteral("NG");
    }
    if (verb == QLatin1String("get") && words.size() == 2) {
        qint32 value = 0;
        return m_plc.getDevice(words.at(1), value) == 0 ? QString::number(value) : QStringLiteral("NG");
    }
    if (words.size() == 1 && (verb == QLatin1String("pause") || verb == QLatin1String("resume"))) {
        setAnswering(verb == QLatin1String("resume"));
        return QStringLiteral("OK");
    }
    if (words.size() == 1 && verb == QLatin1String("drop")) {
        dropClients();
        return QStringLiteral("OK");
    }
    return QStringLiteral("??");
}
