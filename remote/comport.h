#pragma once

#include <QObject>
#include <QSerialPort>
#include <QString>

// The serial port of the command service: 9600 baud, 8 data bits, no parity, 1 stop bit, no flow
// control, DTR and RTS asserted. Which device file a COM number stands for is the caller's business.
//
// A port that goes away while open (adapter unplugged, the other end of a pseudo-terminal closed)
// makes the serial driver fail every read from then on; the port is then reported once through
// lost() and closed from the event loop, so neither an error storm nor a busy loop follows.
class ComPort : public QObject
{
    Q_OBJECT

public:
    explicit ComPort(QObject *parent = nullptr);
    ~ComPort() override;

    // No effect when the port is open on the same number; another number closes it and opens the new
    // one. Throws Error when the device cannot be opened; the port is closed then.
    void open(int comNumber, const QString &devicePath);
    void close();
    bool isOpen() const;
    // The number of the open port, 0 when closed.
    int comNumber() const { return isOpen() ? m_comNumber : 0; }

    // Queues the bytes for sending. Throws Error when the port is not open; the bytes are dropped
    // silently when the port has been lost, which was reported already.
    void putString(const QByteArray &bytes);

    // The device to read the received bytes from; the same object for the life of the port.
    QIODevice *device() { return &m_port; }

Q_SIGNALS:
    // Emitted once per loss, after the port has been closed.
    void lost(const QString &reason);

private:
    void onError(QSerialPort::SerialPortError error);
    void closeLost(quint64 session);

    QSerialPort m_port;
    int m_comNumber = 0;
    quint64 m_session = 0; // counts opens, so a loss noticed in one session never closes the next
    bool m_lost = false;
    QString m_lostReason;
};
