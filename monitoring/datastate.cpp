#include "monitoring/datastate.h"

#include "plc/plcstatus.h"
#include "plc/stationdirectory.h"
#include "plc/stationkeys.h"

#include <algorithm>

void DataFreshness::opened(int station)
{
    m_everOpened = m_open = true;
    m_stopped = false;
    m_station = station;
    m_openStatus = 0;
    m_failingSince.reset();
    m_firstStatus = m_lastStatus = 0;
}

void DataFreshness::openFailed(int station, int status)
{
    m_everOpened = true;
    m_open = m_stopped = false;
    m_station = station;
    m_openStatus = status;
}

void DataFreshness::closed()
{
    if (!m_everOpened) return;
    m_open = false;
    m_stopped = true;
}

void DataFreshness::readSucceeded(qint64 now)
{
    m_lastGood = now;
    m_readStation = m_station;
    m_failingSince.reset();
    m_firstStatus = m_lastStatus = 0;
}

void DataFreshness::readFailed(int status, qint64 now)
{
    if (!m_failingSince) {
        m_failingSince = now;
        m_firstStatus = status;
    }
    m_lastStatus = status;
}

DataState DataFreshness::state(qint64 now) const
{
    if (!m_everOpened) return DataState::Idle;
    if (m_stopped) return DataState::Stopped;
    if (!m_open) return DataState::NoConnection;
    if (m_failingSince) {
        if (isLinkDownStatus(m_firstStatus) || isLinkDownStatus(m_lastStatus) ||
            now - *m_failingSince > (m_timeout + m_period).count())
            return DataState::NoConnection;
        return DataState::LastKnown;
    }
    if (!m_lastGood || m_readStation != m_station) return DataState::NoData;
    return DataState::Current;
}

std::optional<qint64> DataFreshness::age(qint64 now) const
{
    if (!m_lastGood || m_readStation != m_station) return std::nullopt;
    return now - *m_lastGood;
}

int DataFreshness::reason(qint64 now) const
{
    switch (state(now)) {
    case DataState::NoConnection:
        return m_open ? m_firstStatus : m_openStatus;
    case DataState::LastKnown:
        return m_firstStatus;
    default:
        return 0;
    }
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
    const QString age =
        ageMs ? QStringLiteral("最終値 %1 秒前").arg(double(*ageMs) / 1000.0, 0, 'f', 1) : QString();
    switch (state) {
    case DataState::Idle:
    case DataState::Current:
        return {};
    case DataState::NoData:
        return QStringLiteral("データなし");
    case DataState::LastKnown:
        return age.isEmpty() ? QStringLiteral("最終値 なし") : age;
    case DataState::Stopped:
        return age.isEmpty() ? QStringLiteral("停止中") : QStringLiteral("停止中  ") + age;
    case DataState::NoConnection: {
        QString mark = QStringLiteral("通信断");
        if (!reason.isEmpty()) mark += QStringLiteral(" ") + reason;
        if (!age.isEmpty()) mark += QStringLiteral("  ") + age;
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
