#pragma once

#include "monitoring/blockpoll.h"
#include "session/checkpoint.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <array>
#include <bitset>
#include <functional>
#include <optional>

enum class CheckMode
{
    Free,  // whatever moves is recorded
    Guided // one point after the other; another that moves is a crossed wire
};

// What a check is about, and how it runs.
struct CheckInfo
{
    QString id;
    QString retestOf; // the id of the check this one tests again
    int station = 0;
    QString cpu;
    QString block; // what the points are: "X000", "X000–X017", "commented X and Y"
    QString operatorName;
    QDateTime started; // UTC
    QDateTime closed;  // invalid while open
    QString version;   // of the program that ran it
    bool fx = true;
    CheckMode mode = CheckMode::Free;
    bool autoPass = false; // seeing a point on and off passes it
    // An output and the input that should answer it.
    QList<std::pair<QString, QString>> pairs;
    int responseMs = 2000;

    bool operator==(const CheckInfo &) const = default;
};

// Something the window tells or speaks.
struct CheckEvent
{
    enum class Kind
    {
        Unexpected, // point moved while another was expected
        NoResponse, // point, an output, was set on and no input followed
        Next,       // the expected point is now point (-1: none left)
    };
    Kind kind;
    int point;

    bool operator==(const CheckEvent &) const = default;
};

// One polling tick as a check sees it: the changes the poll found between two good reads of a word (an
// edge after a failed read is marked so), and where the points stand in the words it read.
struct CheckTick
{
    MonitoredBlock block;
    TBitAry bits{};
    std::bitset<kBlockWords> read;      // the words this tick read
    std::bitset<kBlockWords> firstRead; // of those, words not read before since the block was chosen
    QList<Edge> edges;
    QDateTime utc;
    qint64 ms = 0; // monotonic, for durations
};

// A wiring check: each point's changes, flags and decision, from polling ticks and the operator. Only
// a change between two good reads in a row counts; a change across a gap is noted and waits to be seen
// again. A closed check changes no more.
class CheckSession
{
public:
    CheckSession(CheckInfo info, QList<CheckPoint> points);

    const CheckInfo &info() const { return m_info; }
    const QList<CheckPoint> &points() const { return m_points; }
    bool isClosed() const { return m_info.closed.isValid(); }
    // A level last seen of each point; none before its first read.
    std::optional<bool> level(int point) const { return m_levels.value(point); }

    QList<CheckEvent> observe(const CheckTick &tick);
    // The journal wrote a chatter summary for device.
    void noteChatter(const QString &device);
    // The operator set device by hand or from the handheld.
    void noteOutputWritten(const QString &device, bool on, qint64 ms);
    // Outputs whose answer is overdue.
    QList<CheckEvent> advanceTime(qint64 ms);

    // The operator's decisions; each throws Error on a closed check or a point out of range.
    QList<CheckEvent> pass(int point, const QString &by, const QDateTime &at);
    // A fail needs a remark.
    QList<CheckEvent> fail(int point, const QString &remark, const QString &by, const QDateTime &at);
    QList<CheckEvent> notApplicable(int point, const QString &remark, const QString &by, const QDateTime &at);
    // Guided: the next undecided point after the expected one becomes expected.
    QList<CheckEvent> skip();
    void setOperatorName(const QString &name);
    void close(const QDateTime &at);

    // Guided: the point to work on next; -1 in free mode or when every point is decided.
    int expected() const { return m_info.mode == CheckMode::Guided ? m_expected : -1; }
    // The point the handheld confirms: the expected one, in free mode the one that moved last.
    int current() const;
    int decidedCount() const;
    bool isComplete() const { return decidedCount() == m_points.size(); }
    QList<int> neverSeen() const;
    QList<int> flagged() const;
    int indexOf(const QString &device) const { return m_index.value(device, -1); }

    // Restoring a check from its file: the state as recorded, no rules applied.
    void restore(int point, const CheckPoint &state, std::optional<bool> level);
    void restoreInfo(const CheckInfo &info);
    void restoreExpected(int point) { m_expected = point; }
    void restoreLastMoved(int point) { m_lastMoved = point; }

    // Told of every change: the point (-1 for the check itself).
    std::function<void(int point)> onChange;

private:
    void requireOpen() const;
    void requirePoint(int point) const;
    void changed(int point);
    void flag(int point, PointFlag flag);
    void record(int point, bool on, bool counts, const CheckTick &tick, QList<CheckEvent> &events);
    void decide(int point, PointStatus status, const QString &remark, const QString &by, const QDateTime &at,
                QList<CheckEvent> &events);
    void moveExpected(int from, QList<CheckEvent> &events);
    bool isAnswer(const QString &output, const QString &input) const;

    struct Waiting
    {
        QString output;
        qint64 deadline;
    };

    CheckInfo m_info;
    QList<CheckPoint> m_points;
    QHash<QString, int> m_index;
    // Where the points of a block lie: point index per flag, made once per block.
    const std::array<int, kBlockFlags> &pointsOf(const MonitoredBlock &block);

    QList<std::optional<bool>> m_levels;
    int m_unknownLevels = 0;
    QHash<quint64, int> m_byNumber; // X/Y and number → point
    MonitoredBlock m_mappedBlock;
    std::array<int, kBlockFlags> m_blockPoints{};
    QList<std::optional<qint64>> m_onSince;
    int m_expected = -1;
    int m_lastMoved = -1;
    QList<Waiting> m_waiting;
};

// A check that tests again what the old one did not pass (every point when it passed all), linked to it.
CheckInfo retestInfo(const CheckInfo &old, const QString &id, const QDateTime &started);
QList<CheckPoint> retestPoints(const CheckInfo &old, const QList<CheckPoint> &points);

// A polling tick's outcome for a check: before is what the polling knew of the words before the tick.
CheckTick checkTick(const MonitoredBlock &block, const BlockPoll &poll, const WordStates &before,
                    const QDateTime &utc, qint64 ms);
