#pragma once

#include <QString>

#include <chrono>
#include <optional>

// How fresh the monitored block's values are, decided from the outcome of each read and the time.
//   Current       the last read succeeded and is at most two polling periods old
//   LastKnown     a read failed, or the last good read is older than two periods: values kept
//   NoConnection  reads fail and none has succeeded for longer than the station's time-out plus one
//                 period, the link is down, PLC OPEN failed, or the session was closed
//   Idle          nothing was ever opened
enum class DataState
{
    Idle,
    Current,
    LastKnown,
    NoConnection
};

class DataFreshness
{
public:
    using Milliseconds = std::chrono::milliseconds;

    explicit DataFreshness(Milliseconds period = Milliseconds(250)) : m_period(period) {}

    // The station's time-out: how long reads may fail before the connection counts as lost.
    void setTimeout(Milliseconds timeout) { m_timeout = timeout; }

    void opened(qint64 now);
    // reason: what the operator is told, e.g. "connection refused".
    void openFailed(const QString &reason);
    void closed();
    void readSucceeded(qint64 now);
    void readFailed(int status);

    DataState state(qint64 now) const;
    // Milliseconds since the last good read; none before the first.
    std::optional<qint64> age(qint64 now) const;
    // Why there is no connection; empty while there is one.
    QString reason(qint64 now) const;

private:
    Milliseconds m_period;
    Milliseconds m_timeout{1000};
    bool m_open = false;
    bool m_everOpened = false;
    qint64 m_openedAt = 0;
    std::optional<qint64> m_lastGood;
    int m_lastStatus = 0;
    QString m_reason;
};

class StationDirectory;

// The time-out of a station's reads (its Timeout key, 1000 ms for a station without one).
std::chrono::milliseconds stationTimeout(const StationDirectory &stations, int station);

// Whether a failed read's status says the link itself is gone, so that waiting longer cannot help.
bool isLinkDownStatus(int status);

// The mark over the large display while the values are not current: "通信断" with the reason, or
// the age of the values shown ("最終値 3.2 秒前"); empty while they are current or nothing was opened.
QString dataStateMark(DataState state, std::optional<qint64> ageMs, const QString &reason);
