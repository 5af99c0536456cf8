#pragma once

#include <QDateTime>
#include <QElapsedTimer>

// Time as the features see it: the wall clock in UTC for what is recorded, and a clock in milliseconds
// that never jumps for durations. Tests put a clock of their own in place.
class Clock
{
public:
    Clock() { m_timer.start(); }
    virtual ~Clock() = default;

    virtual QDateTime utcNow() const { return QDateTime::currentDateTimeUtc(); }
    virtual qint64 elapsed() const { return m_timer.elapsed(); }

private:
    QElapsedTimer m_timer;
};
