#pragma once

#include "plc/plcconnection.h"
#include "slmp/fxframe.h"
#include "slmp/serialstation.h"

#include <QElapsedTimer>
#include <QObject>
#include <QSerialPort>
#include <QTimer>

#include <memory>
#include <optional>

// A PLC on a serial line: the programming port of an FX CPU, or the MC protocol in a 1C, 3C or 4C frame.
// Every call runs on the caller's thread and waits at most one time-out. After a PLC stops answering,
// calls fail at once with the reason while a read is tried again in the background once a second; after
// the port's device goes (an adapter pulled out), it is opened again once a second until it is back. The
// station is back when a read is answered again. Statuses are PlcStatus values.
class SerialPlcConnection : public QObject, public PlcConnection
{
    Q_OBJECT

public:
    SerialPlcConnection(const SerialStation &station, QString devicePath, QObject *parent = nullptr);
    ~SerialPlcConnection() override;

    int open() override;
    int cpuType(QString &name, int &code) override;
    int readDeviceBlock(const QString &device, int size, qint16 *data) override;
    int getDevice(const QString &device, qint32 &value) override;
    int setDevice(const QString &device, qint32 value) override;
    int readPlan(const ReadPlan &plan, qint16 *data) override;
    int close() override;

    QString devicePath() const { return m_devicePath; }
    bool isLinkDown() const { return m_state == State::Down; }

Q_SIGNALS:
    // The PLC answers again after a failure.
    void linkRestored();

private:
    enum class State
    {
        Closed,
        Ready,
        Down
    };

    // One request of either protocol and how to read its reply.
    struct Exchange
    {
        QByteArray bytes;
        std::optional<fx::Request> fx;
        std::optional<slmp::Request> mc;
    };
    // What the bytes received so far make of the reply.
    struct Step
    {
        enum class Kind
        {
            Wait,
            Skip,
            Ok,
            Fail
        };
        Kind kind = Kind::Wait;
        qsizetype consumed = 0;
        QByteArray data;
        int status = 0;
    };

    bool isFx() const { return m_station.protocol == SerialStation::Protocol::FxPort; }
    int openPort();
    void dropPort();
    int transfer(const Exchange &exchange, QByteArray &data);
    Step step(const Exchange &exchange) const;
    void linkFailed(int status);
    void retry();
    void probeReadyRead();
    void probeTimedOut();
    void portError(QSerialPort::SerialPortError error);
    void dump(const char *what, const QByteArray &bytes) const;

    int identify();
    std::optional<slmp::Device> resolve(const QString &name, int &status) const;
    int readWords(const slmp::Device &device, int words, QList<quint16> &out);
    std::optional<Exchange> readExchange(const slmp::Device &device, int words) const;
    int mostWords(const slmp::Device &device) const;

    SerialStation m_station;
    QString m_devicePath;
    std::unique_ptr<QSerialPort> m_port;
    State m_state = State::Closed;
    int m_downStatus = 0; // why the station is down: the calls meanwhile fail with it
    QByteArray m_buffer;
    QString m_cpuName; // once identified
    bool m_octalInputs = true;
    std::optional<Exchange> m_probe; // the last read that was answered
    bool m_probing = false;
    QTimer m_retryTimer;
    QTimer m_probeTimer;
};

// The factory for station sections of kind FxPort and SerialMC; nullptr when a key cannot be used.
std::unique_ptr<PlcConnection> makeSerialPlcConnection(const QString &kind,
                                                       const QHash<QString, QString> &lowerCasedKeys,
                                                       const PortMap &ports);
