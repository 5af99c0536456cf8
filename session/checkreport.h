#pragma once

#include "session/checksession.h"

#include <QByteArray>
#include <QString>

// The printed report of a check, as rich text for a text document: what was checked where and by
// whom on top, then one line a point with the failures first, then boxes to sign. The footer of every
// page carries the SHA-256 of the check's CSV, so a printout can be matched with its file.
QString checkReportHtml(const CheckInfo &info, const QList<CheckPoint> &points);
// The order of the report's lines: failures, then points not decided, not applicable, passed; each
// group in the check's order.
QList<int> reportOrder(const QList<CheckPoint> &points);
// The footer of page page of pages.
QString reportFooter(const QByteArray &csv, int page, int pages);
