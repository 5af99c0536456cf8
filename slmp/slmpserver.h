#pragma once

#include "plc/simulatedplc.h"
#include "slmp/slmpframe.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QElapsedTimer>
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

// Serves a simulated PLC over the MC protocol, on TCP and on UDP at the same port number: 3E and 4E frames
// and the 1E frame of FX3 Ethernet adapters, told apart by their first bytes, in the one code the port is
// set up for. It answers as a PLC does: each request at the end of a scan, malformed or unsupported ones
// with the PLC's end codes. A client that does not read its replies is not read either while too many
// of them wait, so its requests wait in the kernel and memory stays bounded.
class SlmpServer : public QObject
{
    Q_OBJECT

public:
    // Unsent reply bytes, and replies waiting for the end of a scan, above which a client is not read.
    static constexpr qint64 kMaxUnsentBytes = 64 * 1024;
    static constexpr int kMaxWaitingReplies = 256;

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
    // Commands the CPU does not know: answered with C059, as a CPU without them does.
    void setRefusedCommands(const QList<quint16> &commands) { m_refused = commands; }
    // A port is set up for binary or for ASCII code.
    void setCode(slmp::Code code) { m_code = code; }
    // The port of an FX3 Ethernet adapter, which knows 1E frames only.
    void setOnly1E(bool only1E) { m_only1E = only1E; }
    // A TCP connection without a request for this long is closed; zero keeps it open.
    void setIdleTimeout(std::chrono::milliseconds timeout);
    // Ends every TCP connection, as a PLC that restarts does.
    void dropClients();
    qint64 requestCount() const { return m_requestCount; }

    // The reply to one request as the PLC gives it at the end of its scan.
    QByteArray reply(const slmp::Request &request);
    // The same for a request as it was read: a refused one gets its end code, a silent one nothing.
    QByteArray reply(const slmp::RequestParse &parsed);
    // What the PLC answers a request with: its end code and, without error, the data in the 3E binary
    // layout. The serial frames answer with the same.
    struct Answer
    {
        quint16 endCode = 0;
        QByteArray data;
    };
    Answer answer(const slmp::Request &request);
    bool answering() const { return m_answering; }

    // One line from outside ("set D0 5", "get X17", "pause", "resume", "drop") and the line that answers it.
    QString command(const QString &line);

private:
    struct Client
    {
        QByteArray buffer;
        int waiting = 0;      // replies still to be sent at the end of a scan
        bool closing = false; // the stream could not be followed: end it once the replies are out
        QElapsedTimer lastRequest;
    };
    struct Pending
    {
        QDeadlineTimer due;
        slmp::RequestParse parsed;
        QPointer<QTcpSocket> client;
        QHostAddress peer;
        quint16 peerPort = 0;
    };
    slmp::Port portSetup() const;
    void acceptClients();
    void acceptFailed(QAbstractSocket::SocketError error);
    void readClient(QTcpSocket *client);
    bool overLimit(QTcpSocket *client, const Client &state) const;
    void finishIfDone(QTcpSocket *client);
    void removeClient(QTcpSocket *client);
    void closeIdleClients();
    void readDatagrams();
    void enqueue(Pending pending);
    void answerDue();
    void send(const Pending &pending);

    Answer batch(const slmp::Request &request);
    Answer randomRead(const slmp::Request &request);
    Answer multiBlockRead(const slmp::Request &request);
    quint16 refusal1E(const slmp::Request &request) const;

    SimulatedPlc &m_plc;
    QTcpServer m_tcp;
    QUdpSocket m_udp;
    QHash<QTcpSocket *, Client> m_clients;
    std::deque<Pending> m_pending;
    QTimer m_scanTimer;
    QTimer m_acceptRetry;
    QTimer m_idleSweep;
    std::chrono::milliseconds m_scanTime{0};
    std::chrono::milliseconds m_idleTimeout{0};
    slmp::Code m_code = slmp::Code::Binary;
    bool m_only1E = false;
    bool m_answering = true;
    bool m_typeNameAnswered = true;
    qint64 m_requestCount = 0;
    QList<quint16> m_refused;
};
