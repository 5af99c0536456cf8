#include "monitoring/datastate.h"

#include "plc/plcstatus.h"
#include "plc/stationdirectory.h"
#include "plc/stationkeys.h"

#include <algorithm>

void DataFreshness::opened(qint64 now)
{
    m_open = m_everOpened = true;
    m_openedAt = now;
    m_lastStatus = 0;
    m_reason.clear();
}

void DataFreshness::openFailed(const QString &reason)
{
    m_open = false;
    m_everOpened = true;
    m_reason = reason;
}

void DataFreshness::closed()
{
    if (!m_everOpened) return;
    m_open = false;
    m_reason = QStringLiteral("PLC CLOSE");
}

void DataFreshness::readSucceeded(qint64 now)
{
    m_lastGood = now;
    m_lastStatus = 0;
}

void DataFreshness::readFailed(int status)
{
    m_lastStatus = status;
}

DataState DataFreshness::state(qint64 now) const
{
    if (!m_everOpened) return DataState::Idle;
    if (!m_open) return DataState::NoConnection;
    // The first tick comes a period after the open: until it is due nothing is late.
    const qint64 since = now - std::max(m_lastGood.value_or(m_openedAt), m_openedAt);
    if (m_lastStatus != 0) {
        if (isLinkDownStatus(m_lastStatus) || since > (m_timeout + m_period).count())
            return DataState::NoConnection;
        return DataState::LastKnown;
    }
    return since > 2 * m_period.count() ? DataState::LastKnown : DataState::Current;
}

std::optional<qint64> DataFreshness::age(qint64 now) const
{
    if (!m_lastGood) return std::nullopt;
    return now - *m_lastGood;
}

QString DataFreshness::reason(qint64 now) const
{
    if (state(now) != DataState::NoConnection) return {};
    if (!m_open) return m_reason;
    return plcStatusText(m_lastStatus);
}

bool isLinkDownStatus(int status)
{
    using namespace PlcStatus;
    switch (status) {
    case kStationUndefined:
    case kNotOpen:
    case kConnectionFailed:
    case kConnectionRefused:
    case kHostNotFound:
    case kNetworkUnreachable:
    case kLinkDown:
        return true;
    default:
        return false;
    }
}

QString dataStateMark(DataState state, std::optional<qint64> ageMs, const QString &reason)
{
    const QString age = ageMs ? QStringLiteral("%1 秒前").arg(double(*ageMs) / 1000.0, 0, 'f', 1) : QString();
    switch (state) {
    case DataState::Idle:
    case DataState::Current:
        return {};
    case DataState::LastKnown:
        return age.isEmpty() ? QStringLiteral("最終値 なし") : QStringLiteral("最終値 ") + age;
    case DataState::NoConnection: {
        QString mark = QStringLiteral("通信断");
        if (!reason.isEmpty()) mark += QStringLiteral(" ") + reason;
        if (!age.isEmpty()) mark += QStringLiteral("  最終値 ") + age;
        return mark;
    }
    }
    return {};
}

std::chrono::milliseconds stationTimeout(const StationDirectory &stations, int station)
{
    constexpr std::chrono::milliseconds fallback(1000);
    const std::optional<StationDefinition> definition = stations.definition(station);
    if (!definition) return fallback;
    const QString kind = definition->value(QStringLiteral("kind"), QString::fromLatin1(kSimulatorKind));
    const StationKey *key = stationKey(kind, QStringLiteral("Timeout"));
    if (!key) return fallback;
    const std::optional<QString> value = stationValue(*definition, *key);
    const std::optional<quint32> ms = value ? key->number(*value) : std::nullopt;
    return ms ? std::chrono::milliseconds(*ms) : fallback;
}
