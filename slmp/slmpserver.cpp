#include "slmp/slmpserver.h"

#include "slmp/slmpdevice.h"
#include "slmp/slmplog.h"

#include <QNetworkDatagram>
#include <QTcpSocket>

#include <optional>

using namespace slmp;

namespace {

using PlcDevice = SimulatedPlc::Device;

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

// Whether points of the given span from number stay inside the device.
bool inRange(const SimulatedPlc &plc, PlcDevice device, quint32 number, quint64 span)
{
    return quint64(number) + span <= quint64(std::max(plc.pointCount(device), 0));
}

} // namespace

SlmpServer::SlmpServer(SimulatedPlc &plc, QObject *parent) : QObject(parent), m_plc(plc)
{
    m_scanTimer.setSingleShot(true);
    connect(&m_scanTimer, &QTimer::timeout, this, &SlmpServer::answerDue);
    connect(&m_tcp, &QTcpServer::newConnection, this, &SlmpServer::acceptClients);
    connect(&m_udp, &QUdpSocket::readyRead, this, &SlmpServer::readDatagrams);
}

SlmpServer::~SlmpServer()
{
    // The clients are children of the listening socket and go with it.
    for (QTcpSocket *client : m_buffers.keys()) {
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

void SlmpServer::dropClients()
{
    const QList<QTcpSocket *> clients = m_buffers.keys();
    m_buffers.clear();
    for (QTcpSocket *client : clients) {
        client->disconnect(this);
        client->abort();
        client->deleteLater();
    }
}

void SlmpServer::acceptClients()
{
    while (QTcpSocket *client = m_tcp.nextPendingConnection()) {
        client->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        m_buffers.insert(client, {});
        connect(client, &QTcpSocket::readyRead, this, [this, client] { readClient(client); });
        connect(client, &QTcpSocket::disconnected, this, [this, client] {
            m_buffers.remove(client);
            client->deleteLater();
        });
    }
}

void SlmpServer::readClient(QTcpSocket *client)
{
    auto it = m_buffers.find(client);
    if (it == m_buffers.end()) return;
    const QByteArray bytes = client->readAll();
    qCDebug(lcSlmpServer).noquote() << "received from" << peerName(client->peerAddress(), client->peerPort())
                                    << bytes.toHex(' ');
    it->append(bytes);
    for (;;) {
        const RequestParse parsed = parseRequest(*it);
        if (parsed.status == ParseStatus::Incomplete) return;
        if (parsed.consumed == 0) {
            // Not a frame of ours: no way to find where the next one starts.
            m_buffers.erase(it);
            client->disconnect(this);
            client->abort();
            client->deleteLater();
            return;
        }
        it->remove(0, parsed.consumed);
        enqueue({{}, parsed.request, parsed.status == ParseStatus::Malformed, client, {}, 0});
    }
}

void SlmpServer::readDatagrams()
{
    while (m_udp.hasPendingDatagrams()) {
        const QNetworkDatagram datagram = m_udp.receiveDatagram();
        qCDebug(lcSlmpServer).noquote()
            << "received from" << peerName(datagram.senderAddress(), quint16(datagram.senderPort()))
            << datagram.data().toHex(' ');
        const RequestParse parsed = parseRequest(datagram.data());
        if (parsed.status == ParseStatus::Complete || parsed.consumed > 0) {
            const bool framingError =
                parsed.status == ParseStatus::Malformed || parsed.consumed != datagram.data().size();
            enqueue({{},
                     parsed.request,
                     framingError,
                     {},
                     datagram.senderAddress(),
                     quint16(datagram.senderPort())});
        }
    }
}

void SlmpServer::enqueue(Pending pending)
{
    ++m_requestCount;
    if (!m_answering) return;
    if (m_scanTime.count() <= 0 && m_pending.empty()) {
        answer(pending);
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
        answer(pending);
    }
    if (!m_pending.empty())
        m_scanTimer.start(std::chrono::milliseconds(m_pending.front().due.remainingTime()));
}

void SlmpServer::answer(const Pending &pending)
{
    const QByteArray frame = pending.framingError ? errorResponseFrame(pending.request, kEndLengthMismatch)
                                                  : reply(pending.request);
    if (!pending.peer.isNull()) {
        qCDebug(lcSlmpServer).noquote()
            << "sent to" << peerName(pending.peer, pending.peerPort) << frame.toHex(' ');
        m_udp.writeDatagram(frame, pending.peer, pending.peerPort);
    } else if (pending.client && m_buffers.contains(pending.client)) {
        qCDebug(lcSlmpServer).noquote()
            << "sent to" << peerName(pending.client->peerAddress(), pending.client->peerPort())
            << frame.toHex(' ');
        pending.client->write(frame);
    }
}

QByteArray SlmpServer::reply(const Request &request)
{
    m_plc.advanceTo(m_plc.elapsedMs());
    switch (request.command) {
    case kReadTypeName:
        if (!m_typeNameAnswered || request.subcommand != 0)
            return errorResponseFrame(request, kEndUnknownCommand);
        if (!request.data.isEmpty()) return errorResponseFrame(request, kEndLengthMismatch);
        return responseFrame(request.route, kEndOk, typeNameData(m_plc.cpuName(), 0));
    case kBatchRead:
    case kBatchWrite:
        return batch(request);
    case kRandomRead:
        return randomRead(request);
    default:
        return errorResponseFrame(request, kEndUnknownCommand);
    }
}

QByteArray SlmpServer::batch(const Request &request)
{
    if (request.subcommand != kWordUnits && request.subcommand != kBitUnits)
        return errorResponseFrame(request, kEndWrongUnit);
    const QByteArray &data = request.data;
    if (data.size() < 6) return errorResponseFrame(request, kEndLengthMismatch);
    const quint32 number = get24(data, 0);
    const std::optional<PlcDevice> device = plcDevice(quint8(data.at(3)));
    const int points = get16(data, 4);
    const bool bitUnits = request.subcommand == kBitUnits;
    const bool write = request.command == kBatchWrite;
    if (!device) return errorResponseFrame(request, kEndOutOfRange);
    const bool bitDevice = SimulatedPlc::isBitDevice(*device);
    if (bitUnits && !bitDevice) return errorResponseFrame(request, kEndWrongUnit);
    const QByteArray payload = data.mid(6);
    const qsizetype expected = !write ? 0 : bitUnits ? (points + 1) / 2 : 2 * points;
    if (payload.size() != expected) return errorResponseFrame(request, kEndLengthMismatch);
    const quint64 span = bitUnits || !bitDevice ? quint64(points) : 16ull * quint64(points);
    if (points == 0 || points > (bitUnits ? kMaxBitPoints : kMaxWordPoints) ||
        !inRange(m_plc, *device, number, span))
        return errorResponseFrame(request, kEndOutOfRange);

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
        return responseFrame(request.route, kEndOk, {});
    }
    if (bitUnits) {
        QList<bool> bits;
        for (int i = 0; i < points; ++i)
            bits.append(m_plc.bit(*device, int(number) + i).value_or(false));
        return responseFrame(request.route, kEndOk, bitsData(bits));
    }
    QList<quint16> words;
    for (int i = 0; i < points; ++i)
        words.append(m_plc.word(*device, int(number + (bitDevice ? 16u : 1u) * quint32(i))).value_or(0));
    return responseFrame(request.route, kEndOk, wordsData(words));
}

QByteArray SlmpServer::randomRead(const Request &request)
{
    if (request.subcommand != kWordUnits) return errorResponseFrame(request, kEndWrongUnit);
    const QByteArray &data = request.data;
    if (data.size() < 2) return errorResponseFrame(request, kEndLengthMismatch);
    const int wordCount = quint8(data.at(0));
    const int dwordCount = quint8(data.at(1));
    if (data.size() != 2 + 4 * (wordCount + dwordCount))
        return errorResponseFrame(request, kEndLengthMismatch);
    if (wordCount + dwordCount == 0 || wordCount + dwordCount > 192)
        return errorResponseFrame(request, kEndOutOfRange);

    QList<quint16> words;
    for (int i = 0; i < wordCount + dwordCount; ++i) {
        const quint32 number = get24(data, 2 + 4 * i);
        const std::optional<PlcDevice> device = plcDevice(quint8(data.at(2 + 4 * i + 3)));
        const int size = i < wordCount ? 1 : 2;
        if (!device) return errorResponseFrame(request, kEndOutOfRange);
        const quint32 step = SimulatedPlc::isBitDevice(*device) ? 16 : 1;
        if (!inRange(m_plc, *device, number, quint64(step) * quint64(size)))
            return errorResponseFrame(request, kEndOutOfRange);
        for (int k = 0; k < size; ++k)
            words.append(m_plc.word(*device, int(number + step * quint32(k))).value_or(0));
    }
    return responseFrame(request.route, kEndOk, wordsData(words));
}

QString SlmpServer::command(const QString &line)
{
    m_plc.advanceTo(m_plc.elapsedMs());
    const QStringList words = line.simplified().split(u' ', Qt::SkipEmptyParts);
    const QString verb = words.value(0).toLower();
    if (verb == QLatin1String("set") && words.size() == 3) {
        bool ok = false;
        const qint32 value = words.at(2).toInt(&ok, 0);
        return ok && m_plc.setDevice(words.at(1), value) == 0 ? QStringLiteral("OK") : QStringLiteral("NG");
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
