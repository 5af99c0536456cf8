// Past checks and their report. The monitor window's start and PLC OPEN over a folder of 1,000 closed
// checks of 128 points against an empty folder, with the list's index as a start finds it after the
// first (warm) and without it (cold): time and peak memory, whose ratios are the price of the checks.
// The PDF report of 1,000 and of 10,000 points: the time should grow with the points and no more.

#include "bench/processmemory.h"
#include "bench/yesdialogs.h"
#include "monitor/Unit4.h"
#include "report/checkpdf.h"
#include "session/checkcsv.h"
#include "session/checkfile.h"
#include "session/checkindex.h"
#include "session/pastchecks.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

const QDateTime kStart(QDate(2026, 12, 16), QTime(9, 0), Qt::UTC);

QList<CheckPoint> decidedPoints(int count)
{
    QList<CheckPoint> points;
    points.reserve(count);
    for (int i = 0; i < count; ++i) {
        CheckPoint p;
        p.device = QStringLiteral("X%1").arg(i, 4, 8, QLatin1Char('0'));
        p.comment = QStringLiteral("第%1コンベア 搬送物有無検出 光電センサ").arg(i);
        p.status = i % 17 == 3 ? PointStatus::Fail : PointStatus::Pass;
        p.firstOn = kStart.addMSecs(i * 20000);
        p.firstOff = p.firstOn.addMSecs(750);
        p.lastChange = p.firstOff;
        p.onCount = p.offCount = 1 + i % 3;
        p.shortestOnMs = 250;
        p.confirmedBy = QStringLiteral("山田 太郎");
        p.confirmedAt = p.firstOff.addSecs(2);
        if (p.status == PointStatus::Fail) p.remark = QStringLiteral("隣の端子と入れ替わり TB%1").arg(i);
        points.append(p);
    }
    return points;
}

// A folder of closed checks as the program writes them: one written, the others copies of it.
class CheckFolder
{
public:
    explicit CheckFolder(int checks)
    {
        if (checks == 0) return;
        CheckInfo info;
        info.id = QStringLiteral("bench");
        info.station = 1;
        info.operatorName = QStringLiteral("山田 太郎");
        info.started = kStart;
        QList<CheckPoint> points = decidedPoints(128);
        for (CheckPoint &p : points) // the file records each decision as it is made
            p.status = PointStatus::New;
        const QString first = path(0);
        {
            CheckSession session(info, points);
            CheckFile file(first, session);
            for (int i = 0; i < points.size(); ++i)
                session.pass(i, {}, info.operatorName, kStart.addSecs(i));
            session.close(kStart.addSecs(3600));
        }
        for (int n = 1; n < checks; ++n)
            QFile::copy(first, path(n));
    }
    QString folder() const { return m_dir.path(); }
    void forgetIndex() const { QFile::remove(CheckIndex(folder()).indexPath()); }

private:
    QString path(int n) const
    {
        return m_dir.filePath(QStringLiteral("station01-%1.check").arg(n, 4, 10, QLatin1Char('0')));
    }
    QTemporaryDir m_dir;
};

void BM_WindowStartAndOpenWithChecks(benchmark::State &state)
{
    const int checks = int(state.range(0));
    const bool warm = state.range(1) != 0;
    QTemporaryDir settings;
    QFile ini(settings.filePath(QStringLiteral("corvessa.ini")));
    if (ini.open(QIODevice::WriteOnly)) ini.write("[Station0]\nKind=Simulator\nScenario=None\n");
    ini.close();
    const CheckFolder folder(checks);
    TForm4Services services;
    services.settingsPath = ini.fileName();
    services.dialogs = std::make_shared<YesDialogs>();
    services.journalFolder = settings.filePath(QStringLiteral("journal"));
    services.checkFolder = folder.folder();
    if (warm) pastChecks(folder.folder()); // as the list left it at the last start
    for (auto _ : state) {
        if (!warm) folder.forgetIndex();
        processmemory::resetPeakRss();
        const double before = processmemory::rssMb();
        QElapsedTimer clock;
        clock.start();
        auto form = std::make_unique<TForm4>(services);
        form->show();
        QCoreApplication::processEvents(); // the first paint, and the offer of a check left open
        form->Button5Click();
        form->Timer1Timer();
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        state.counters["peakRssAddedMB"] = processmemory::peakRssMb() - before;
        state.PauseTiming();
        form.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_WindowStartAndOpenWithChecks)
    ->ArgNames({"checks", "warm"})
    ->Args({0, 1})
    ->Args({1000, 1})
    ->Args({1000, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseManualTime();

// The list of past checks alone, from the index a start left, and whether a check left open is there.
void BM_ListOfPastChecks(benchmark::State &state)
{
    const CheckFolder folder(1000);
    pastChecks(folder.folder());
    for (auto _ : state) {
        benchmark::DoNotOptimize(pastChecks(folder.folder()));
        benchmark::DoNotOptimize(CheckFile::openChecks(folder.folder()));
    }
}
BENCHMARK(BM_ListOfPastChecks)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ReportPdf(benchmark::State &state)
{
    CheckInfo info;
    info.id = QStringLiteral("bench");
    info.started = kStart;
    const QList<CheckPoint> points = decidedPoints(int(state.range(0)));
    const QByteArray csv = checkCsv(points);
    const QTemporaryDir dir;
    for (auto _ : state)
        state.counters["pages"] =
            writeCheckPdf(info, points, csv, dir.filePath(QStringLiteral("report.pdf")));
}
BENCHMARK(BM_ReportPdf)
    ->ArgName("points")
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

} // namespace
