#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

// One row of the change journal: what changed, when, from where and why.
struct JournalRow
{
    qint64 sequence = 0;
    QDateTime utc; // with milliseconds
    int station = 0;
    QString device;
    QString oldValue;
    QString newValue;
    QString source;
    QString cause;
    QString comment;

    bool operator==(const JournalRow &) const = default;
};

// A row to be written: the journal numbers and dates it.
struct JournalEntry
{
    QString device;
    QString oldValue;
    QString newValue;
    QString source;
    QString cause;
    QString comment;

    bool operator==(const JournalEntry &) const = default;
};

// Who made a change.
namespace JournalSource {
inline const QString kPlc = QStringLiteral("PLC");
inline const QString kPc = QStringLiteral("PC");
inline const QString kHandheld = QStringLiteral("handheld");
} // namespace JournalSource

// Why a row was written.
namespace JournalCause {
inline const QString kPoll = QStringLiteral("poll");
inline const QString kManualInversion = QStringLiteral("manual inversion");
inline const QString kRemoteWrite = QStringLiteral("remote WR");
inline const QString kBlockSelected = QStringLiteral("block selected");
inline const QString kLinkLost = QStringLiteral("link lost");
inline const QString kLinkBack = QStringLiteral("link back");
inline const QString kSeenAfterGap = QStringLiteral("seen after gap");
inline const QString kClockStep = QStringLiteral("clock step");
// "chatter 7/3s": a device that changes at least as often as the chatter rule says, with its changes in
// that window; old: before the window's first change, new: after its last.
inline const QString kChatter = QStringLiteral("chatter");
inline const QString kPulse = QStringLiteral("pulse");
inline const QString kRestore = QStringLiteral("restore");
inline const QString kRestoreFailed = QStringLiteral("restore failed"); // the reason in the comment
inline const QString kOverridden = QStringLiteral("overridden");
inline const QString kLeftChanged = QStringLiteral("left changed"); // the operator chose not to restore
// Where a record of changes begins: the devices on at the first good read (old empty, new the list).
inline const QString kFirstRead = QStringLiteral("first read");
inline const QString kProgramStart = QStringLiteral("program start");
inline const QString kProgramStop = QStringLiteral("program stop");
// The station's identity in the comment: kind and host, port and frame, or simulator; new: the CPU.
inline const QString kPlcOpen = QStringLiteral("PLC OPEN");
inline const QString kPlcClose = QStringLiteral("PLC CLOSE");
// Rows that could not be written: the count in new, the time span in the comment.
inline const QString kJournalGap = QStringLiteral("journal gap");
} // namespace JournalCause

// The header line of a journal file, without its line break.
QString journalHeader();
// One row as a CSV line without its line break: sequence, UTC time (ISO 8601 with milliseconds), local
// time, station, device, old value, new value, source, cause, comment; fields quoted where needed.
QString journalLine(const JournalRow &row);
// A line written by journalLine; none for the header or anything else.
std::optional<JournalRow> parseJournalLine(QStringView line);
