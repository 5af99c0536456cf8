#pragma once

#include "report/checkpdf.h"

#include <QList>
#include <QString>

#include <functional>

class Dialogs;
class QWidget;
struct CheckRecord;

// Runs work on a thread of its own while the window goes on: its ticks, painting and serial line run,
// and a window-modal progress with text shows how far work has come and lets the operator cancel it
// (work's progress then answers false). Returns once work has ended, with what work returned: false
// when it stopped. What work throws is thrown here, on the window's thread, so it takes the handler's
// one error path.
bool runBesideWindow(Dialogs &dialogs, QWidget *window, const QString &text,
                     const std::function<bool(const ReportProgress &progress)> &work);

// The window's report of a check: its CSV at csvPath, then the PDF at pdfPath, beside the window; a
// retest's report has every point of the checks before it, read from checkFolder. False when the
// operator cancelled; the PDF is not written then.
bool exportCheckReport(Dialogs &dialogs, QWidget *window, const CheckRecord &check,
                       const QString &checkFolder, const QString &csvPath, const QString &pdfPath);
