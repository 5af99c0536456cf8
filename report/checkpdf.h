#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

struct CheckHistory;
struct CheckInfo;
struct CheckPoint;

// Told now and then how many of the report's lines are done; false stops the report.
using ReportProgress = std::function<bool(qint64 done, qint64 total)>;

// Prints a check's report on A4 pages into a PDF file, the CSV's SHA-256 and the page number in every
// page's footer; the number of pages, 0 when progress stopped it (no file is left then). Each line of
// the table is laid out once, so the time grows with the points and no more. Throws Error when the
// file cannot be written. Needs no window's thread.
int writeCheckPdf(const CheckInfo &info, const QList<CheckPoint> &points, const QByteArray &csv,
                  const QString &path, const ReportProgress &progress = {});
// The report of a check with retests: every point as it ended, and in which check.
int writeCheckPdf(const CheckHistory &history, const QByteArray &csv, const QString &path,
                  const ReportProgress &progress = {});
