#pragma once

#include "plc/simulatedplc.h"
#include "slmp/fxframe.h"
#include "slmp/mcserialframe.h"
#include "slmp/slmpserver.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <chrono>
#include <deque>
#include <memory>

// Serves a simulated PLC on a serial line: the programming port of an FX CPU, or the MC protocol in a 1C,
// 3C or 4C frame. The line is a serial device, or a pseudo-terminal the server makes, whose other end a
// client opens as it would a port. A pseudo-terminal can be taken away and made again, as a USB cable is
// pulled and plugged back; a symbolic link then names whichever one is current.
class SerialPlcServer : public QObject
{
    Q_OBJECT

public:
    enum class Protocol
    {
        FxPort,
        Mc
    };
    struct Line
    {
        qint32 baud = 9600;
        int dataBits = 7;
        char parity = 'E'; // 'N', 'E' or 'O'
        int stopBits = 1;

        int bitsPerCharacter() const { return 1 + dataBits + (parity == 'N' ? 0 : 1) + stopBits; }
    };

    SerialPlcServer(SimulatedPlc &plc, Protocol protocol, QObject *parent = nullptr);
    ~SerialPlcServer() override;

    void setMcFormat(const mcserial::Format &format) { m_mcFormat = format; }
    void setStation(quint8 station) { m_station = station; }
    void setLine(const Line &line) { m_line = line; }
    // Replies take as long as the request and the reply take on the line at its speed.
    void setPaced(bool paced) { m_paced = paced; }
    void setScanTime(std::chrono::milliseconds scanTime) { m_scanTime = scanTime; }

    // A serial device, set to the line's settings; false with errorString() when it cannot be opened.
    bool openDevice(const QString &path);
    // A new pseudo-terminal; its path, or empty with errorString(). With a link, the link names it.
    QString openPty(const QString &link = {});
    QString ptyPath() const { return m_ptyPath; }
    QString errorString() const { return m_error; }
    void closeLine();

    qint64 requestCount() const { return m_requestCount; }
    // Lines from outside as the network server takes them ("set X17 1", "get D0", "pause", "resume"),
    // and "unplug" (the pseudo-terminal goes, and its link) and "plug" (a new one, the link names it).
    QString command(const QString &line);

    // The reply to the bytes at the start of buffer, as the PLC gives it; consumed says how many bytes
    // that took, 0 while a request is incomplete. Empty for a request not answered.
    QByteArray serve(const QByteArray &buffer, qsizetype &consumed);

private:
    QByteArray serveFx(const fx::Request &request);
    QByteArray serveMc(const mcserial::RequestParse &parsed);
    bool configure(int fd);
    void readLine();
    void writeDue();
    void flush();

    SimulatedPlc &m_plc;
    SlmpServer m_slmp; // not listening: answers the requests the serial frames carry
    Protocol m_protocol;
    mcserial::Format m_mcFormat;
    quint8 m_station = 0;
    Line m_line;
    bool m_paced = false;
    std::chrono::milliseconds m_scanTime{0};
    int m_fd = -1;
    int m_slaveFd = -1; // held open, so that the line stays up while no client has it open
    QString m_ptyPath;
    QString m_link;
    QString m_error;
    std::unique_ptr<QSocketNotifier> m_readNotifier;
    std::unique_ptr<QSocketNotifier> m_writeNotifier;
    QByteArray m_in;
    QByteArray m_out;
    struct Due
    {
        QDeadlineTimer at;
        QByteArray bytes;
    };
    std::deque<Due> m_due;
    QTimer m_dueTimer;
    qint64 m_requestCount = 0;
};
