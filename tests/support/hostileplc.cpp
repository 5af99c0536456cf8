#include "hostileplc.h"

#include "slmp/slmpserver.h"

#include <QNetworkDatagram>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUdpSocket>

using namespace slmp;

class HostilePlcServer : public QObject
{
public:
    HostilePlcServer(SimulatedPlc &plc, const std::atomic<HostilePlc::Behaviour> &behaviour)
        : m_simulator(plc), m_behaviour(behaviour)
    {
        connect(&m_tcp, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *client = m_tcp.nextPendingConnection()) {
                ++m_connections;
                m_clients.append(client);
                connect(client, &QTcpSocket::readyRead, this, [this, client] { readClient(client); });
            }
        });
        m_flood.setInterval(1);
        connect(&m_flood, &QTimer::timeout, this, [this] {
            if (m_behaviour != HostilePlc::Behaviour::ForeignFlood) {
                m_flood.stop();
                return;
            }
            push(m_foreign);
        });
        connect(&m_udp, &QUdpSocket::readyRead, this, [this] {
            while (m_udp.hasPendingDatagrams()) {
                const QNetworkDatagram datagram = m_udp.receiveDatagram();
                m_udpPeer = {datagram.senderAddress(), quint16(datagram.senderPort())};
                const RequestParse parsed = parseRequest(datagram.data(), Port());
                for (const QByteArray &piece : answer(parsed))
                    m_udp.writeDatagram(piece, datagram.senderAddress(), quint16(datagram.senderPort()));
            }
        });
    }

    quint16 listen()
    {
        if (!m_tcp.listen(QHostAddress::LocalHost, 0)) return 0;
        m_udp.bind(QHostAddress::LocalHost, m_tcp.serverPort());
        return m_tcp.serverPort();
    }

    void push(const QByteArray &bytes)
    {
        for (const QPointer<QTcpSocket> &client : std::as_const(m_clients))
            if (client && client->state() == QAbstractSocket::ConnectedState) client->write(bytes);
        if (m_udpPeer.second) m_udp.writeDatagram(bytes, m_udpPeer.first, m_udpPeer.second);
    }

    int connections() const { return m_connections; }

private:
    static bool isRead(const Request &request)
    {
        return request.command == kBatchRead || request.command == kRandomRead ||
               request.command == kMultiBlockRead;
    }

    void readClient(QTcpSocket *client)
    {
        QByteArray &buffer = m_buffers[client];
        buffer += client->readAll();
        for (;;) {
            const RequestParse parsed = parseRequest(buffer, Port());
            if (parsed.status != ParseStatus::Complete) return;
            buffer.remove(0, parsed.consumed);
            for (const QByteArray &piece : answer(parsed))
                client->write(piece);
            if (m_behaviour == HostilePlc::Behaviour::ClosesMidFrame && isRead(parsed.request)) {
                client->disconnectFromHost();
                return;
            }
        }
    }

    // What goes back, piece by piece (each piece one datagram on UDP).
    QList<QByteArray> answer(const RequestParse &parsed)
    {
        using B = HostilePlc::Behaviour;
        const QByteArray reply = m_simulator.reply(parsed);
        const B behaviour = m_behaviour;
        if (behaviour == B::Silent) return {};
        if (!isRead(parsed.request) || behaviour == B::Normal) return {reply};
        switch (behaviour) {
        case B::AnswersOnlyTypeName:
            return {};
        case B::WrongSize:
            return {replyBytes(parsed.request, 0,
                               parseResponse(parsed.request, reply).response.data + QByteArray(2, '\0'))};
        case B::Partial:
        case B::ClosesMidFrame:
            return {reply.left(reply.size() / 2)};
        case B::Duplicated:
            return {reply, reply};
        case B::EndCode:
            return {replyBytes(parsed.request, kEndOutOfRange)};
        case B::ForeignFlood: {
            // 4E: answers under other serial numbers; 3E: refusals that name another command.
            Request other = parsed.request;
            ++other.header.serial;
            if (other.header.format.frame != Frame::E4) other.command = kReadTypeName;
            m_foreign = other.header.format.frame == Frame::E4
                            ? replyBytes(other, 0, parseResponse(parsed.request, reply).response.data)
                            : replyBytes(other, kEndUnknownCommand);
            m_flood.start();
            return {};
        }
        case B::StaleAnswerFirst: {
            const QByteArray stale = m_lastRead;
            m_lastRead = reply;
            return stale.isEmpty() ? QList<QByteArray>{reply} : QList<QByteArray>{stale, reply};
        }
        case B::Normal:
        case B::Silent:
            break;
        }
        return {reply};
    }

    SlmpServer m_simulator;
    const std::atomic<HostilePlc::Behaviour> &m_behaviour;
    QTcpServer m_tcp;
    QUdpSocket m_udp;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    QByteArray m_lastRead;
    QList<QPointer<QTcpSocket>> m_clients;
    std::pair<QHostAddress, quint16> m_udpPeer{QHostAddress(), 0};
    int m_connections = 0;
    QTimer m_flood;
    QByteArray m_foreign;
};

HostilePlc::HostilePlc(const QString &cpuName)
{
    m_thread.run([&] {
        m_plc = std::make_unique<SimulatedPlc>(cpuName, SimulatedPlc::Scenario::None);
        m_server = std::make_unique<HostilePlcServer>(*m_plc, m_behaviour);
        m_port = m_server->listen();
    });
}

HostilePlc::~HostilePlc()
{
    m_thread.run([&] {
        m_server.reset();
        m_plc.reset();
    });
}

void HostilePlc::push(const QByteArray &bytes)
{
    m_thread.run([&] { m_server->push(bytes); });
}

int HostilePlc::connections()
{
    int count = 0;
    m_thread.run([&] { count = m_server->connections(); });
    return count;
}

void HostilePlc::run(const std::function<void(SimulatedPlc &)> &f)
{
    m_thread.run([&] { f(*m_plc); });
}
