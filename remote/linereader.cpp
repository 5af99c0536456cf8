#include "remote/linereader.h"

#include <QElapsedTimer>
#include <QIODevice>

LineReader::LineReader(QObject *parent) : QObject(parent)
{
    QElapsedTimer started;
    started.start();
    m_clock = [started] { return started.elapsed(); };
    m_timer.setSingleShot(true);
    // Bytes are no longer taken after the time-out has run out, so it must not come up to 5 % late.
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &LineReader::checkTimeOut);
}

void LineReader::attach(QIODevice *device)
{
    detach();
    m_device = device;
    if (!device) return;
    m_readyReadConnection = connect(device, &QIODevice::readyRead, this, [this] {
        takeAvailable();
        deliverLines();
    });
    m_closeConnection = connect(device, &QIODevice::aboutToClose, this, [this] { setEnabled(false); });
    m_writtenConnection = connect(device, &QIODevice::bytesWritten, this, &LineReader::resumeWhenSent);
}

void LineReader::detach()
{
    disconnect(m_readyReadConnection);
    disconnect(m_closeConnection);
    disconnect(m_writtenConnection);
    m_device = nullptr;
    setEnabled(false);
}

void LineReader::setClock(Clock clock)
{
    m_clock = std::move(clock);
}

void LineReader::setEnabled(bool on)
{
    if (!on) {
        m_enabled = false;
        m_timer.stop();
        m_collected.clear();
        m_searchFrom = 0;
        m_heldUp = false;
        m_dropping = false;
        return;
    }
    if (!m_enabled) {
        m_enabled = true;
        // Whatever waits in the device arrived while the reader was off.
        if (m_device && m_device->isOpen()) m_device->readAll();
    }
    // A reader that is handling a line arms itself when the handler returns.
    if (!m_handling) arm();
}

void LineReader::checkTimeOut()
{
    if (!m_enabled || m_handling || m_heldUp) return;
    const qint64 elapsed = m_clock() - m_armedAt;
    if (elapsed < m_timeOut.count()) {
        m_timer.start(std::chrono::milliseconds(m_timeOut.count() - elapsed));
        return;
    }
    // The window may have been too busy to read when the time-out came due; what waits in the device
    // now arrived before, and a line that it completes is in time.
    const quint64 armings = m_armings;
    QPointer<LineReader> alive(this);
    if (m_device && m_device->isOpen()) m_device->waitForReadyRead(0);
    if (!alive) return;
    takeAvailable();
    deliverLines();
    if (!alive || !m_enabled || m_handling || m_heldUp || m_armings != armings) return;
    setEnabled(false);
    Q_EMIT timedOut();
}

void LineReader::arm()
{
    ++m_armings;
    m_armedAt = m_clock();
    m_timer.start(m_timeOut);
}

void LineReader::takeAvailable()
{
    if (!m_device || !m_device->isOpen()) return;
    if (!m_enabled) {
        m_device->readAll();
        return;
    }
    if (holdUpForUnsent()) return;
    m_collected += m_device->readAll();
}

bool LineReader::holdUpForUnsent()
{
    const bool over = m_device && m_device->bytesToWrite() > kMaxUnsent;
    if (over && !m_heldUp) {
        m_heldUp = true;
        m_timer.stop();
    } else if (!over && m_heldUp) {
        m_heldUp = false;
        if (!m_handling) arm();
    }
    return over;
}

void LineReader::resumeWhenSent()
{
    if (!m_heldUp || !m_enabled || holdUpForUnsent()) return;
    takeAvailable();
    deliverLines();
}

void LineReader::deliverLines()
{
    if (m_handling) return;
    const QByteArray endString(kEndString);
    while (m_enabled) {
        if (m_dropping) {
            const qsizetype end = m_collected.indexOf(endString);
            if (end < 0) {
                // A CR at the end may begin the end string.
                m_collected = m_collected.endsWith('\r') ? QByteArray(1, '\r') : QByteArray();
                return;
            }
            m_collected.remove(0, end + endString.size());
            m_dropping = false;
            m_searchFrom = 0;
        }
        if (holdUpForUnsent()) return;

        const qsizetype end = m_collected.indexOf(endString, m_searchFrom);
        const qsizetype length = end >= 0 ? end : m_collected.size() - (m_collected.endsWith('\r') ? 1 : 0);
        QByteArray line;
        if (length > kMaxLineLength) {
            // No request is this long: it is answered once, as a line that no command matches.
            line = endString;
            if (end >= 0)
                m_collected.remove(0, end + endString.size());
            else
                m_dropping = true; // up to the end string, from the next round on
        } else if (end >= 0) {
            line = m_collected.left(end + endString.size());
            m_collected.remove(0, line.size());
        } else {
            // The last byte may be the CR of an end string still on its way.
            m_searchFrom = std::max<qsizetype>(0, m_collected.size() - (endString.size() - 1));
            return;
        }
        m_searchFrom = 0;
        m_timer.stop();

        QPointer<LineReader> alive(this);
        deliver(line);
        if (!alive) return;
        if (!m_enabled) return;
        arm();
        // A device that was read inside the handler's event loop may not signal those bytes again.
        takeAvailable();
    }
}

void LineReader::deliver(const QByteArray &line)
{
    QPointer<LineReader> alive(this);
    m_handling = true;
    try {
        if (m_lineHandler) m_lineHandler(line);
    } catch (const std::exception &error) {
        if (alive && m_errorHandler) m_errorHandler(error);
    }
    if (alive) m_handling = false;
}
