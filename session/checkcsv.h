#pragma once

#include "session/checkhistory.h"
#include "session/checkpoint.h"

#include <QByteArray>
#include <QList>

// The points of a check as a spreadsheet opens them: UTF-8 with a byte-order mark, CR LF, one header
// line, then one line a point in the given order. Times in UTC with milliseconds, the shortest on
// time in milliseconds.
QByteArray checkCsv(const QList<CheckPoint> &points);
// The points of a check with retests as they ended, with a last column, "decided in", naming the check
// each line's record is from. Without retests, the check's CSV.
QByteArray checkCsv(const CheckHistory &history);
// Points from such a file; throws Error saying which line is wrong.
QList<CheckPoint> readCheckCsv(const QByteArray &csv);
