#include "widgets/polltimer.h"

#include <QElapsedTimer>
#include <QPointer>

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

void PollTimer::afterTick(QObject *context, std::function<void()> box)
{
    QTimer::singleShot(0, context, [this, context, box = std::move(box)]() mutable {
        // A tick that lets events run before it speaks is still the tick: wait for its end.
        if (m_ticking || m_boxOpen) {
            QTimer::singleShot(50, context, [this, context, box = std::move(box)]() mutable {
                afterTick(context, std::move(box));
            });
            return;
        }
        m_boxOpen = true;
        const QPointer<PollTimer> alive(this);
        try {
            box();
        } catch (...) {
            if (alive) m_boxOpen = false;
            throw;
        }
        if (alive) m_boxOpen = false;
    });
}
