#pragma once

#include <QTimer>

// A timer that is switched on and off; switching it on restarts the interval.
class PollTimer : public QTimer
{
    Q_OBJECT

public:
    using QTimer::QTimer;
    void setEnabled(bool on) { on ? start() : stop(); }
    bool isEnabled() const { return isActive(); }
};
