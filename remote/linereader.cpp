#include "remote/linereader.h"

#include <QElapsedTimer>
#include <QIODevice>

LineReader::LineReader(QObject *parent) : QObject(parent)
{
    QElapsedTimer started;
    started.start();
    m_clock = [started] { return started.elapsed(); };
    m_timer.setSingleShot(true);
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
}

void LineReader::detach()
{
    disconnect(m_readyReadConnection);
    disconnect(m_closeConnection);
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
    if (!m_enabled || m_handling) return;
    const qint64 elapsed = m_clock() - m_armedAt;
    if (elapsed < m_timeOut.count()) {
        m_timer.start(std::chrono::milliseconds(m_timeOut.count() - elapsed));
        return;
    }
    setEnabled(false);
    Q_EMIT timedOut();
}

void LineReader::arm()
{
    m_armedAt = m_clock();
    m_timer.start(m_timeOut);
}

void LineReader::takeAvailable()
{
    if (!m_device || !m_device->isOpen()) return;
    const QByteArray bytes = m_device->readAll();
    if (!m_handling) checkTimeOut();
    if (m_enabled) m_collected += bytes;
}

void LineReader::deliverLines()
{
    if (m_handling) return;
    const QByteArray endString(kEndString);
    while (m_enabled) {
        const qsizetype end = m_collected.indexOf(endString, m_searchFrom);
        if (end < 0) {
            // The last byte may be the CR of an end string still on its way.
            m_searchFrom = std::max<qsizetype>(0, m_collected.size() - (endString.size() - 1));
            return;
        }
        const qsizetype length = end + endString.size();
        const QByteArray line = m_collected.left(length);
        m_collected.remove(0, length);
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
