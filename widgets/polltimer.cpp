#include "widgets/polltimer.h"

#include <QElapsedTimer>

#include <algorithm>

PollTimer::PollTimer(QObject *parent) : QObject(parent)
{
    QElapsedTimer started;
    started.start();
    m_clock = [started] { return started.elapsed(); };
    m_timer.setSingleShot(true);
    // A coarse timer may come up to 5 % late, past the promise above.
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &PollTimer::tick);
}

void PollTimer::setEnabled(bool on)
{
    m_enabled = on;
    if (!on) {
        m_timer.stop();
        return;
    }
    const qint64 now = m_clock();
    if (m_ticking || !m_due) {
        m_due = now + m_interval;
        m_timer.start(m_interval);
        return;
    }
    m_timer.start(int(std::clamp<qint64>(*m_due - now, 0, m_interval)));
}

void PollTimer::tick()
{
    m_ticking = true;
    Q_EMIT timeout();
    m_ticking = false;
    if (!m_enabled) return;
    // The tick that left the timer on ended now; one that did not touch it is followed by the next.
    m_due = m_clock() + m_interval;
    if (!m_timer.isActive()) m_timer.start(m_interval);
}
