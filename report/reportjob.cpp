#include "report/reportjob.h"

#include "base/error.h"
#include "session/checkcsv.h"
#include "session/checksession.h"
#include "widgets/dialogs.h"

#include <QEventLoop>
#include <QSaveFile>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <exception>

namespace {

constexpr int kShowEveryMs = 50;

} // namespace

bool runBesideWindow(Dialogs &dialogs, QWidget *window, const QString &text,
                     const std::function<bool(const ReportProgress &progress)> &work)
{
    const std::unique_ptr<Dialogs::Progress> shown = dialogs.progress(window, text);
    std::atomic<qint64> done = 0;
    std::atomic<qint64> total = 0;
    std::atomic<bool> cancelled = false;
    bool finished = false;
    std::exception_ptr error;
    const std::unique_ptr<QThread> thread(QThread::create([&] {
        try {
            finished = work([&](qint64 d, qint64 t) {
                done = d;
                total = t;
                return !cancelled.load();
            });
        } catch (...) {
            error = std::current_exception();
        }
    }));
    QEventLoop loop;
    QObject::connect(thread.get(), &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    QTimer show;
    show.setInterval(kShowEveryMs);
    QObject::connect(&show, &QTimer::timeout, &loop, [&] {
        if (shown && !cancelled && !shown->advance(done, total)) cancelled = true;
    });
    thread->start();
    show.start();
    loop.exec();
    thread->wait();
    if (error) std::rethrow_exception(error);
    return finished;
}

bool exportCheckReport(Dialogs &dialogs, QWidget *window, const CheckRecord &check,
                       const QString &checkFolder, const QString &csvPath, const QString &pdfPath)
{
    // The check goes on recording while the report is made: the work has a copy of where it stood.
    return runBesideWindow(
        dialogs, window, QStringLiteral("報告書を作成しています\n%1").arg(pdfPath),
        [check, checkFolder, csvPath, pdfPath](const ReportProgress &progress) {
            const CheckHistory history = loadCheckHistory(checkFolder, check);
            const QByteArray csv = checkCsv(history);
            QSaveFile file(csvPath);
            if (!file.open(QIODevice::WriteOnly) || file.write(csv) != csv.size() || !file.commit())
                throw Error(QStringLiteral("%1 cannot be written: %2").arg(csvPath, file.errorString()));
            return writeCheckPdf(history, csv, pdfPath, progress) > 0;
        });
}
