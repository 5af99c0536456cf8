#pragma once

#include <QObject>
#include <QTimer>

#include <functional>
#include <optional>

// The polling timer, switched on and off by every handler that touches the PLC. Switching it on
// restarts the interval, but never puts the next tick off further than one interval after the previous
// tick ended (or after the timer was first switched on): a terminal or an operator who acts more often
// than the interval cannot stop polling, and a tick that is overdue comes at once. Inside a tick it
// restarts the whole interval, so the tick's own switching on at its end counts.
class PollTimer : public QObject
{
    Q_OBJECT

public:
    // Milliseconds on a monotonic clock.
    using Clock = std::function<qint64()>;

    explicit PollTimer(QObject *parent = nullptr);

    void setInterval(int ms) { m_interval = ms; }
    int interval() const { return m_interval; }
    void setEnabled(bool on);
    bool isEnabled() const { return m_enabled; }
    // True while a tick runs, also while it lets other events run (before it speaks).
    bool isTicking() const { return m_ticking; }
    // Milliseconds until the next tick; -1 while switched off.
    int remainingTime() const { return m_enabled ? m_timer.remainingTime() : -1; }

    void setClock(Clock clock) { m_clock = std::move(clock); }

    // Runs box (a question or a notice) once no tick runs and no other box of these is open, so that a box
    // never holds a tick and two never stack; a box open does not stop the polling. Dropped with context.
    void afterTick(QObject *context, std::function<void()> box);

Q_SIGNALS:
    void timeout();

private:
    void tick();

    QTimer m_timer;
    Clock m_clock;
    int m_interval = 0;
    bool m_enabled = false;
    bool m_ticking = false;
    bool m_boxOpen = false;
    std::optional<qint64> m_due; // when the next tick is due
};
