#pragma once

#include <QDateTime>
#include <QFlags>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

// Where a point stands in a check. Pass, Fail and NotApplicable are decided; the others are only seen.
enum class PointStatus
{
    New,
    SeenOn,
    SeenOnOff,
    Pass,
    Fail,
    NotApplicable
};

// What makes a point worth a second look, whatever its status.
enum class PointFlag
{
    Chatter = 0x01,      // changed more often than the journal writes out
    Unexpected = 0x02,   // moved while another was expected, or was expected while another moved
    NoComment = 0x04,    // nobody wrote down what it is
    NoResponse = 0x08,   // an output set on with no input following
    SeenAfterGap = 0x10, // changed while the data was not current; that change does not count
};
Q_DECLARE_FLAGS(PointFlags, PointFlag)
Q_DECLARE_OPERATORS_FOR_FLAGS(PointFlags)

// One input or output of a check and what was recorded of it.
struct CheckPoint
{
    QString device; // as the large display names it: "X012"
    QString comment;
    PointStatus status = PointStatus::New;
    QDateTime firstOn; // UTC, milliseconds; invalid until seen
    QDateTime firstOff;
    QDateTime lastChange;
    int onCount = 0;
    int offCount = 0;
    std::optional<qint64> shortestOnMs;
    PointFlags flags;
    QString remark;
    QString confirmedBy;
    QDateTime confirmedAt;
    QString retestOf; // the check this point is tested again for; empty in a first check

    // "X" for an input, "Y" for an output.
    QString direction() const { return device.left(1); }
    bool isDecided() const
    {
        return status == PointStatus::Pass || status == PointStatus::Fail ||
               status == PointStatus::NotApplicable;
    }
    bool operator==(const CheckPoint &) const = default;
};

// Who passed a point when seeing it on and off was enough.
inline const QString kAutoConfirmer = QStringLiteral("auto");

// Texts of the report and the session file.
QString statusText(PointStatus status);
std::optional<PointStatus> statusOfText(const QString &text);
// Flags joined by ";" in their order above ("unexpected;no comment"); empty when none.
QString flagsText(PointFlags flags);
std::optional<PointFlags> flagsOfText(const QString &text);
// The same as the tab and the report show them: "合格", "想定外、応答なし".
QString statusLabel(PointStatus status);
QString flagsLabel(PointFlags flags);
// UTC with milliseconds ("2026-12-16T10:22:05.123Z"); empty for an invalid time, and back.
QString timeText(const QDateTime &utc);
QDateTime timeOfText(const QString &text);

// A point list: a device, its comment.
using CommentLookup = std::function<QString(const QString &device)>;
// The devices from..to of one letter, named as the large display names them.
QList<CheckPoint> rangePoints(const QString &letter, int from, int to, bool fx, const CommentLookup &comment);
// Every X and Y device that has a comment, in the order given, each once; names that are no X or Y
// device are left out.
QList<CheckPoint> commentedPoints(const QList<std::pair<QString, QString>> &entries, bool fx);
