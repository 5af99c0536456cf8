#pragma once

#include "session/checkhistory.h"
#include "session/checksession.h"

#include <QByteArray>
#include <QString>

// The printed report of a check: what was checked where and by whom on top, then one line a point
// with the failures first, then boxes to sign. The footer of every page carries the SHA-256 of the
// check's CSV, so a printout can be matched with its file. Every text is cut to a bound, so each line
// of the table is one line however long a comment or a device's name is; times are local, with the
// zone said.
struct CheckReport
{
    QString title;
    QList<std::pair<QString, QString>> head; // label, value
    QString summary;
    struct Column
    {
        QString title;
        int percent; // of the page's width
        bool right;  // numbers
    };
    QList<Column> columns;
    struct Row
    {
        QStringList cells;
        bool failed;
    };
    QList<Row> rows;
    QStringList signatures;
};
CheckReport checkReport(const CheckInfo &info, const QList<CheckPoint> &points);
// The report of a check with retests: every point as it ended, with the check it ended in, and the
// checks of the history in the head.
CheckReport checkReport(const CheckHistory &history);
// A time as people at the machine read it: local, with the zone ("2026-12-16 18:00:00 UTC+09:00").
QString localTimeText(const QDateTime &utc);
// The order of the report's lines: failures, then points not decided, not applicable, passed; each
// group in the check's order.
QList<int> reportOrder(const QList<CheckPoint> &points);
// The footer of page page of pages.
QString reportFooter(const QString &digest, int page, int pages);
// The SHA-256 of a check's CSV as the footer shows it; made once for all the pages.
QString csvDigest(const QByteArray &csv);
