#pragma once

#include "monitoring/wordwatch.h"
#include "session/checkpoint.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

enum class CheckMode
{
    Free,  // whatever moves is recorded
    Guided // one point after the other; another that moves is a crossed wire
};

// What a check of every X and Y device with a comment names as its block.
inline const QString kCommentedBlock = QStringLiteral("X, Y (コメントあり)");

// What a check is about, and how it runs.
struct CheckInfo
{
    QString id;
    QString retestOf; // the id of the check this one tests again
    int station = 0;
    QString identity; // what the station stood for when the check began; empty in older files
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

// One polling tick as a check sees it: every watched word, whatever block is shown, with the changes
// found between two good reads (a change across failed reads is marked so).
struct CheckTick
{
    WatchedValues watched;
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
    // The inputs that answer outputs: the polling reads them too.
    QList<QString> answeringInputs() const;
    // Outputs whose answer is overdue.
    QList<CheckEvent> advanceTime(qint64 ms);

    // The operator's decisions; each throws Error on a closed check or a point out of range.
    QList<CheckEvent> pass(int point, const QString &remark, const QString &by, const QDateTime &at);
    // A fail needs a remark.
    QList<CheckEvent> fail(int point, const QString &remark, const QString &by, const QDateTime &at);
    QList<CheckEvent> notApplicable(int point, const QString &remark, const QString &by, const QDateTime &at);
    // Guided: the next undecided point after the expected one becomes expected.
    QList<CheckEvent> skip();
    void setOperatorName(const QString &name);
    void close(const QDateTime &at);

    // Guided: the point to work on next; -1 in free mode or when every point is decided.
    int expected() const { return m_info.mode == CheckMode::Guided ? m_expected : -1; }
    // The point in large type, which a decision acts on: a point chosen in the table until it is decided,
    // else the expected one, in free mode the undecided one that moved last; -1 when there is none.
    int current() const;
    // Makes point the current one until it is decided; -1 lets the check choose again.
    void choose(int point);
    int chosen() const { return m_chosen; }
    // Free mode: the undecided points that moved since the last decision and at most withinMs before ms,
    // each once, the last mover last. More than one means a confirmation cannot tell which is meant.
    QList<int> recentlyMoved(qint64 ms, qint64 withinMs) const;
    // The station was not read for a while: the next read of every point is a first read again, and a
    // point found elsewhere than it was left changed across a gap.
    void resync() { m_resync = true; }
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
    // An input moving while an output it answers was just set by hand is no crossed wire.
    bool isAwaitedAnswer(const WatchedDevice &input, qint64 ms) const;

    struct Waiting
    {
        QString output;
        qint64 deadline;
    };

    CheckInfo m_info;
    QList<CheckPoint> m_points;
    QHash<QString, int> m_index;
    // Where the points of a block lie: point index per flag, made once per block.
    QList<std::optional<bool>> m_levels;
    int m_unknownLevels = 0;
    QHash<WatchedDevice, int> m_byDevice; // point of an X or Y device
    QList<WatchedDevice> m_devices;       // of each point; letters empty for a name that is no device
    QList<std::optional<qint64>> m_onSince;
    int m_expected = -1;
    int m_lastMoved = -1;
    int m_chosen = -1;
    bool m_resync = false;
    struct Move
    {
        int point;
        qint64 ms;
    };
    QList<Move> m_moves;      // of undecided points since the last decision
    QList<Waiting> m_waiting; // outputs set on, until an input answers
    QList<Waiting> m_written; // outputs set on or off, while an answer may come
};

// A check that tests again what the old one did not pass (every point when it passed all), linked to it.
CheckInfo retestInfo(const CheckInfo &old, const QString &id, const QDateTime &started);
QList<CheckPoint> retestPoints(const CheckInfo &old, const QList<CheckPoint> &points);
