#pragma once

#include <QString>

#include <chrono>
#include <optional>

// How fresh the monitored block's values are, decided from the outcome of each read the program asked
// for: time spent elsewhere (speaking, a question, any handler) is no age of the link.
//   Idle          nothing was ever opened
//   NoData        the station is open but has not been read yet: what is shown is not its values
//   Current       the last read succeeded
//   LastKnown     reads fail: the values are the last good ones
//   NoConnection  reads have failed for longer than the station's time-out plus one period since the
//                 first failure, the link is refused or down, or PLC OPEN failed
//   Stopped       the operator closed the session (PLC CLOSE): nothing is wrong, nothing is read
enum class DataState
{
    Idle,
    NoData,
    Current,
    LastKnown,
    NoConnection,
    Stopped
};

class DataFreshness
{
public:
    using Milliseconds = std::chrono::milliseconds;

    explicit DataFreshness(Milliseconds period = Milliseconds(250)) : m_period(period) {}

    // The station's time-out: how long reads may fail before the connection counts as lost.
    void setTimeout(Milliseconds timeout) { m_timeout = timeout; }

    // PLC OPEN of station succeeded: a station other than the one last read starts with no data.
    void opened(int station);
    // status: why it failed.
    void openFailed(int station, int status);
    void closed();
    void readSucceeded(qint64 now);
    void readFailed(int status, qint64 now);

    DataState state(qint64 now) const;
    // Milliseconds since the last good read of the open station; none before the first.
    std::optional<qint64> age(qint64 now) const;
    // The status behind the loss: the first cause of a run of failures, or why the open failed; 0
    // while there is no loss.
    int reason(qint64 now) const;

private:
    Milliseconds m_period;
    Milliseconds m_timeout{1000};
    bool m_everOpened = false;
    bool m_open = false;
    bool m_stopped = false;
    int m_station = -1;
    int m_readStation = -1; // the station whose values the last good read brought
    std::optional<qint64> m_lastGood;
    std::optional<qint64> m_failingSince;
    int m_firstStatus = 0;
    int m_lastStatus = 0;
    int m_openStatus = 0;
};

class StationDirectory;

// The time-out of a station's reads (its Timeout key, 1000 ms for a station without one).
std::chrono::milliseconds stationTimeout(const StationDirectory &stations, int station);

// Whether a failed read's status says the link itself is gone, so that waiting longer cannot help.
bool isLinkDownStatus(int status);

// The mark over the large display: "通信断" with the reason, the age of the values shown ("最終値 3.2 秒
// 前"), "停止中" or "データなし"; empty while they are current or nothing was opened.
QString dataStateMark(DataState state, std::optional<qint64> ageMs, const QString &reason);
