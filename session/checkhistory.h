#pragma once

#include "session/checksession.h"

#include <QList>
#include <QString>

// A check with the checks it tests again: every point of the first check as it ended, and where.
struct CheckHistory
{
    QList<CheckInfo> checks;  // the oldest first; the check the history is of last
    QList<CheckPoint> points; // every point of the oldest check in its order, then any a retest added
    QList<int> from;          // of each point: the check in checks whose record it is
    QString missing;          // a check retested whose file was not found; the history begins after it

    bool hasRetests() const { return checks.size() > 1 || !missing.isEmpty(); }
    // How the report names check i: "初回", "再検査 1", …
    QString label(int i) const;
};

// One check and its records.
struct CheckRecord
{
    CheckInfo info;
    QList<CheckPoint> points;
};

// A check without retests: its points as they are.
CheckHistory checkAlone(const CheckInfo &info, const QList<CheckPoint> &points);
// The history of records given the oldest first. A point's record is that of the newest check that
// decided it, or, when none did, of the newest that tested it: a retest left unfinished does not undo
// an earlier failure.
CheckHistory checkHistory(const QList<CheckRecord> &records);

// The history of the check check, the checks it retests read from folder (by their ids, not their file
// names). A check that only names itself or a loop ends the walk; so does one that cannot be read.
CheckHistory loadCheckHistory(const QString &folder, const CheckRecord &check);
