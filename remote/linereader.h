#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <exception>
#include <functional>

class QIODevice;

// Cuts the bytes of a device into request lines ending in CR LF and hands them, one at a time, to a
// handler. Switching the reader on arms it: it collects from the next byte on and gives the sender a
// time-out to complete a line. When the time-out runs out the collected bytes are discarded and the
// reader switches itself off; while it is off, received bytes are dropped.
//
// A line is delivered only when no other line is being handled, so a handler (or the error box shown
// after it) may run a nested event loop: lines that arrive meanwhile wait and follow in order once it
// has returned. The time-out restarts when the handling of a line ends.
class LineReader : public QObject
{
    Q_OBJECT

public:
    using LineHandler = std::function<void(const QByteArray &line)>;
    using ErrorHandler = std::function<void(const std::exception &error)>;
    // Milliseconds on a monotonic clock.
    using Clock = std::function<qint64()>;

    static constexpr std::chrono::milliseconds kDefaultTimeOut{27500}; // 500 ticks of 55 ms
    static constexpr char kEndString[] = "\r\n";

    explicit LineReader(QObject *parent = nullptr);

    // Reads from this device from now on. Attaching, detaching and closing the device switch the reader
    // off.
    void attach(QIODevice *device);
    void detach();
    QIODevice *device() const { return m_device; }

    // The line includes its CR LF.
    void setLineHandler(LineHandler handler) { m_lineHandler = std::move(handler); }
    // Called with an error that escaped the line handler; the reader then goes on with the next line.
    void setErrorHandler(ErrorHandler handler) { m_errorHandler = std::move(handler); }

    void setClock(Clock clock);
    void setTimeOut(std::chrono::milliseconds timeOut) { m_timeOut = timeOut; }
    std::chrono::milliseconds timeOut() const { return m_timeOut; }

    // On: arm (again), keeping what an armed reader has collected. Off: discard what was collected.
    void setEnabled(bool on);
    bool isEnabled() const { return m_enabled; }
    // True while a line handler (or the error handler after it) runs.
    bool isHandling() const { return m_handling; }

    // Switches the reader off when the time-out has run out by the clock; the reader's own timer calls
    // this, and so does every arrival of bytes, so a late timer never lets a stale line through.
    void checkTimeOut();

Q_SIGNALS:
    void timedOut();

private:
    void arm();
    void takeAvailable();
    void deliverLines();
    void deliver(const QByteArray &line);

    QPointer<QIODevice> m_device;
    QMetaObject::Connection m_readyReadConnection;
    QMetaObject::Connection m_closeConnection;
    LineHandler m_lineHandler;
    ErrorHandler m_errorHandler;
    Clock m_clock;
    std::chrono::milliseconds m_timeOut = kDefaultTimeOut;
    QTimer m_timer;
    QByteArray m_collected;
    qsizetype m_searchFrom = 0; // the end string cannot start before here
    qint64 m_armedAt = 0;
    bool m_enabled = false;
    bool m_handling = false;
};
