#pragma once

#include "plc/plcconnection.h"
#include "plc/readplan.h"
#include "slmp/slmpframe.h"
#include "slmp/slmpplan.h"
#include "slmp/slmpstation.h"

#include <QAbstractSocket>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

// A PLC reached over the MC protocol: SLMP 3E or 4E frames, or the 1E frame of FX3 Ethernet adapters, in
// binary or ASCII code. Every call runs on the caller's thread and blocks at most one timeout; after the
// link fails, calls fail at once while the connection is re-established in the background, no more than
// once a second and without blocking anyone: the station is back when a block read is answered again.
// Statuses are PlcStatus values; open() tells why it failed (refused, timed out, host not found, the
// PLC answers in another frame or code, the station's numbering contradicts the CPU …).
class SlmpConnection : public QObject, public PlcConnection
{
    Q_OBJECT

public:
    // Words fetched with the first read of a polling tick's block.
    static constexpr int kReadAheadWords = 8;

    explicit SlmpConnection(const SlmpStation &station, QObject *parent = nullptr);
    ~SlmpConnection() override;

    int open() override;
    int cpuType(QString &name, int &code) override;
    int readDeviceBlock(const QString &device, int size, qint16 *data) override;
    int getDevice(const QString &device, qint32 &value) override;
    int setDevice(const QString &device, qint32 value) override;
    int readPlan(const ReadPlan &plan, qint16 *data) override;
    int close() override;

    // Turns a host name into addresses; it may block. open() runs it on a thread of its own.
    using HostResolver = std::function<QList<QHostAddress>(const QString &host)>;
    void setHostResolver(HostResolver resolver) { m_resolver = std::move(resolver); }

    void setReadAheadEnabled(bool enabled);
    // How often, at most, the connection is tried again after it failed.
    void setReconnectInterval(std::chrono::milliseconds interval) { m_reconnectInterval = interval; }
    // Reads X0–X17 (or X0–XF) and D0 with that command alone, as a plan would: 0, or why not.
    int tryPlanRead(slmp::PlanRead command);
    // The command a plan is read with now: a PLC's refusal moves it on for the rest of the connection.
    slmp::PlanRead planRead() const { return m_planRead; }
    bool isLinkDown() const { return m_state == State::Down || m_state == State::Probing; }

Q_SIGNALS:
    // The PLC answers again after a failure.
    void linkRestored();

private:
    enum class State
    {
        Closed,
        Ready,
        Down,
        Probing
    };
    enum class Answer
    {
        Ok,
        EndCode,
        Failed
    };

    struct ReadAhead
    {
        quint8 code = 0;
        quint32 start = 0;
        quint32 step = 1;
        int next = 1;
        bool batchFailed = false;
        QList<quint16> words;
    };

    QAbstractSocket *makeSocket();
    void dropSocket();
    void dropLate();
    void linkFailed();
    void scheduleReconnect();
    void startReconnect();
    void probeConnected();
    void probeReadyRead();
    void probeFailed();

    // To the frame log, when it is on.
    void dump(const char *what, const QByteArray &bytes) const;
    bool receive();
    slmp::Header header();
    bool octalInputs() const;
    int refusalStatus(quint16 endCode) const;
    int mismatchStatus(const QByteArray &reply) const;
    Answer exchange(const slmp::Request &request, slmp::Response &response, int &status);
    Answer awaitAnswer(const slmp::Request &request, slmp::Response &response, int &status,
                       const QDeadlineTimer &deadline);
    int askTypeName(slmp::TypeName &typeName);
    int identify(QString &cpuName);
    std::optional<slmp::Device> resolveDevice(const QString &name, int &status);
    int readWords(const slmp::Device &device, int points, QList<quint16> &words, bool &answered);
    int readAhead(const slmp::Device &device, qint16 &word);
    int readPlanWith(const ReadPlan &plan, slmp::PlanRead command, qint16 *data, quint16 &refusal);
    bool learnNumbering(const ReadPlan &plan, int &status);
    void watchIdle();
    void unsolicited();
    void resetConnection();
    void dropReadAhead() { m_readAhead.reset(); }

    int connectSocket();

    SlmpStation m_station;
    HostResolver m_resolver;
    slmp::Header m_header; // all but the serial number and the numbering of X and Y
    quint16 m_serial = 0;
    State m_state = State::Closed;
    QAbstractSocket *m_socket = nullptr; // a child, so that none outlives the connection
    QByteArray m_buffer;
    std::optional<bool> m_octalInputs; // learnt from the CPU name under Numbering=Auto
    bool m_readAheadEnabled = true;
    std::optional<ReadAhead> m_readAhead;
    slmp::Request m_probe; // the last block read that was answered; sent again to see the PLC back
    QTimer m_reconnectTimer;
    QTimer m_probeTimer;
    QElapsedTimer m_lastAttempt;
    std::chrono::milliseconds m_reconnectInterval{1000};
    slmp::PlanRead m_planRead = slmp::PlanRead::MultiBlock;
    // The last plan's requests, made again only when the plan, the command or the numbering changes.
    struct PlanCache
    {
        ReadPlan plan;
        slmp::PlanRead command;
        bool octal;
        QList<slmp::PlanRequest> requests;
    };
    std::optional<PlanCache> m_planCache;
    bool m_outstanding = false; // a request waits for its answer
};

// The factory for station sections of kind SLMP; nullptr when a key cannot be used.
std::unique_ptr<PlcConnection> makeSlmpConnection(const QHash<QString, QString> &lowerCasedKeys);
