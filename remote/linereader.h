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
// reader switches itself off; while it is off, received bytes are dropped. Bytes count from when they
// reached the device, not from when the reader got to them: a window that was too busy to read at the
// deadline still takes the lines that were waiting.
//
// A line is delivered only when no other line is being handled, so a handler (or the error box shown
// after it) may run a nested event loop: lines that arrive meanwhile wait and follow in order once it
// has returned. The time-out restarts when the handling of a line ends.
//
// A line longer than kMaxLineLength bytes is delivered once as an empty line, which no command
// matches, and the rest of it is dropped up to its CR LF. While the device holds more than
// kMaxUnsent bytes that it has not sent yet, the reader takes nothing: a peer that sends requests but
// does not read the replies is held up, and its requests wait in the device and the system until the
// replies have gone out. The time-out does not run meanwhile.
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
    static constexpr qsizetype kMaxLineLength = 4096; // before the CR LF
    static constexpr qint64 kMaxUnsent = 16 * 1024;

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
    // True while the replies the device has not sent yet hold the reader up.
    bool isHeldUp() const { return m_heldUp; }

    // Switches the reader off when the time-out has run out by the clock; the reader's own timer calls
    // this. Lines complete in what the device holds by then are delivered first.
    void checkTimeOut();

Q_SIGNALS:
    void timedOut();

private:
    void arm();
    void takeAvailable();
    void deliverLines();
    void deliver(const QByteArray &line);
    // Holds the reader up while the device has too much to send; true when it is held up.
    bool holdUpForUnsent();
    void resumeWhenSent();

    QPointer<QIODevice> m_device;
    QMetaObject::Connection m_readyReadConnection;
    QMetaObject::Connection m_closeConnection;
    QMetaObject::Connection m_writtenConnection;
    LineHandler m_lineHandler;
    ErrorHandler m_errorHandler;
    Clock m_clock;
    std::chrono::milliseconds m_timeOut = kDefaultTimeOut;
    QTimer m_timer;
    QByteArray m_collected;
    qsizetype m_searchFrom = 0; // the end string cannot start before here
    qint64 m_armedAt = 0;
    quint64 m_armings = 0;
    bool m_enabled = false;
    bool m_handling = false;
    bool m_heldUp = false;
    bool m_dropping = false; // the rest of a line that was too long
};
