#pragma once

#include "plc/simulatedplc.h"
#include "slmp/slmpframe.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTimer>
#include <QUdpSocket>

#include <chrono>
#include <deque>

class QTcpSocket;

// Serves a simulated PLC over SLMP 3E binary frames, on TCP and on UDP at the same port number. It answers
// as a PLC does: each request at the end of a scan, malformed or unsupported ones with the PLC's end codes.
class SlmpServer : public QObject
{
    Q_OBJECT

public:
    explicit SlmpServer(SimulatedPlc &plc, QObject *parent = nullptr);
    ~SlmpServer() override;

    // Port 0 takes any free port; UDP then takes the same number when it is free too.
    bool listen(const QHostAddress &address, quint16 port);
    quint16 port() const { return m_tcp.serverPort(); }
    bool udpListening() const { return m_udp.state() == QAbstractSocket::BoundState; }
    QString errorString() const { return m_tcp.errorString(); }

    void setScanTime(std::chrono::milliseconds scanTime) { m_scanTime = scanTime; }
    // A stopped PLC: requests are still taken in, never answered.
    void setAnswering(bool answering) { m_answering = answering; }
    // A built-in port of a Q or L CPU does not tell its type: 0101 gets C059.
    void setTypeNameAnswered(bool answered) { m_typeNameAnswered = answered; }
    // Ends every TCP connection, as a PLC that restarts does.
    void dropClients();
    qint64 requestCount() const { return m_requestCount; }

    // The reply to one request as the PLC gives it at the end of its scan.
    QByteArray reply(const slmp::Request &request);
    // One line from outside ("set D0 5", "get X17", "pause", "resume", "drop") and the line that answers it.
    QString command(const QString &line);

private:
    struct Pending
    {
        QDeadlineTimer due;
        slmp::Request request;
        bool framingError = false;
        QPointer<QTcpSocket> client;
        QHostAddress peer;
        quint16 peerPort = 0;
    };

    void acceptClients();
    void readClient(QTcpSocket *client);
    void readDatagrams();
    void enqueue(Pending pending);
    void answerDue();
    void answer(const Pending &pending);

    QByteArray batch(const slmp::Request &request);
    QByteArray randomRead(const slmp::Request &request);

    SimulatedPlc &m_plc;
    QTcpServer m_tcp;
    QUdpSocket m_udp;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    std::deque<Pending> m_pending;
    QTimer m_scanTimer;
    std::chrono::milliseconds m_scanTime{0};
    bool m_answering = true;
    bool m_typeNameAnswered = true;
    qint64 m_requestCount = 0;
};
