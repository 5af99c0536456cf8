#pragma once

#include "base/clock.h"

// A clock that stands until a test moves it.
class FixedClock : public Clock
{
public:
    QDateTime utcNow() const override { return base.addMSecs(ms); }
    qint64 elapsed() const override { return ms; }

    QDateTime base = QDateTime(QDate(2026, 12, 17), QTime(9, 0), Qt::UTC);
    qint64 ms = 0;
};
