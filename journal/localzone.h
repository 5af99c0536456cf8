#pragma once

#include <QDateTime>
#include <QTimeZone>

#include <chrono>
#include <limits>

// The machine's time zone for the journal, read once and again each hour. Qt's own conversion to local
// time asks the C library, which looks at the system's zone file on every call, and a journal row needs
// two; this keeps the offset of the period between two transitions of the zone.
class LocalZone
{
public:
    // The system's zone, read again each hour.
    LocalZone();
    // A fixed zone, never read again.
    explicit LocalZone(const QTimeZone &zone);

    // Seconds east of UTC at a moment.
    int offsetAt(qint64 utcMs);
    // The moment as the machine's clock shows it (a time with a fixed offset).
    QDateTime local(const QDateTime &utc);

    // One for each thread, so that readers on other threads need no lock.
    static LocalZone &ofThisThread();

private:
    void readSystemZone();

    QTimeZone m_zone;
    bool m_system = false;
    std::chrono::steady_clock::time_point m_readAt;
    // The offset holds for [m_from, m_until).
    qint64 m_from = std::numeric_limits<qint64>::max();
    qint64 m_until = std::numeric_limits<qint64>::min();
    int m_offset = 0;
};
