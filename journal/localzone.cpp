#include "journal/localzone.h"

namespace {

constexpr auto kReadAgain = std::chrono::hours(1);

} // namespace

LocalZone::LocalZone() : m_system(true)
{
    readSystemZone();
}

LocalZone::LocalZone(const QTimeZone &zone) : m_zone(zone) {}

LocalZone &LocalZone::ofThisThread()
{
    thread_local LocalZone zone;
    return zone;
}

void LocalZone::readSystemZone()
{
    m_zone = QTimeZone::systemTimeZone();
    m_readAt = std::chrono::steady_clock::now();
    m_from = std::numeric_limits<qint64>::max();
    m_until = std::numeric_limits<qint64>::min();
}

int LocalZone::offsetAt(qint64 utcMs)
{
    if (m_system && std::chrono::steady_clock::now() - m_readAt >= kReadAgain) readSystemZone();
    if (utcMs >= m_from && utcMs < m_until) return m_offset;
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(utcMs, Qt::UTC);
    if (!m_zone.isValid()) {
        m_offset = 0;
        m_from = std::numeric_limits<qint64>::min();
        m_until = std::numeric_limits<qint64>::max();
        return 0;
    }
    m_offset = m_zone.offsetFromUtc(at);
    // Transitions are looked up from just after the moment, so one at the moment itself is the previous.
    const QTimeZone::OffsetData previous = m_zone.previousTransition(at.addMSecs(1));
    const QTimeZone::OffsetData next = m_zone.nextTransition(at);
    m_from =
        previous.atUtc.isValid() ? previous.atUtc.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
    m_until = next.atUtc.isValid() ? next.atUtc.toMSecsSinceEpoch() : std::numeric_limits<qint64>::max();
    if (utcMs < m_from || utcMs >= m_until) {
        // A zone whose transitions do not bracket the moment: hold the offset for this moment only.
        m_from = utcMs;
        m_until = utcMs + 1;
    }
    return m_offset;
}

QDateTime LocalZone::local(const QDateTime &utc)
{
    if (!utc.isValid()) return {};
    return utc.toOffsetFromUtc(offsetAt(utc.toMSecsSinceEpoch()));
}
