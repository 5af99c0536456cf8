// A day of a busy station's journal, 100,000 rows: filtering it in the journal view by text, by device
// and by time range, the CSV line of a row as the journal writes it, and the memory the view holds.
// A journal at the default size cap, 200 MB: reading its newest rows and its last clean end, what that
// costs the window's thread and its memory, and the window's start with the tab's rows against an empty
// journal. Writing a row.

#include "bench/processmemory.h"
#include "bench/yesdialogs.h"
#include "journal/journal.h"
#include "journal/journalloader.h"
#include "journal/journalmodel.h"
#include "journal/journalreader.h"
#include "journal/journalrow.h"
#include "monitor/Unit4.h"
#include "monitor/journalfeed.h"
#include "monitor/journalpage.h"
#include "monitor/monitorfeatures.h"
#include "widgets/handlers.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <malloc.h>

namespace {

constexpr int kRows = 100'000;

JournalRow rowAt(int i)
{
    const QDateTime start(QDate(2026, 12, 16), QTime(6, 0), Qt::UTC);
    JournalRow row;
    row.sequence = i + 1;
    row.utc = start.addMSecs(qint64(i) * 250);
    row.station = 1;
    row.device = QStringLiteral("%1%2").arg(i % 3 ? 'X' : 'Y').arg(i % 128, 3, 8, QChar('0'));
    row.oldValue = QString::number(i % 2);
    row.newValue = QString::number(1 - i % 2);
    row.source = i % 50 ? JournalSource::kPlc : JournalSource::kPc;
    row.cause = i % 50 ? JournalCause::kPoll : JournalCause::kManualInversion;
    row.comment = QStringLiteral("非常停止ボタン %1 / conveyor lamp").arg(i % 128);
    return row;
}

QList<JournalRow> dayOfRows()
{
    QList<JournalRow> rows;
    rows.reserve(kRows);
    for (int i = 0; i < kRows; ++i)
        rows << rowAt(i);
    return rows;
}

JournalFilter byText()
{
    JournalFilter filter;
    filter.text = QStringLiteral("ボタン 17 / CONVEYOR");
    return filter;
}

JournalFilter byDevice()
{
    JournalFilter filter;
    filter.device = QStringLiteral("y01");
    return filter;
}

JournalFilter byTime()
{
    JournalFilter filter;
    const QDateTime start(QDate(2026, 12, 16), QTime(6, 0), Qt::UTC);
    filter.from = start.addSecs(3600);
    filter.to = start.addSecs(2 * 3600);
    filter.source = JournalSource::kPlc;
    return filter;
}

void filterRows(benchmark::State &state, JournalFilter (*makeFilter)())
{
    JournalModel model;
    model.setRows(dayOfRows());
    const JournalFilter filter = makeFilter();
    const JournalFilter none;
    model.setFilter(filter);
    state.counters["shown"] = double(model.rowCount());
    for (auto _ : state) {
        model.setFilter(filter);
        benchmark::DoNotOptimize(model.rowCount());
        state.PauseTiming();
        model.setFilter(none);
        state.ResumeTiming();
    }
}

void BM_FilterByText(benchmark::State &state)
{
    filterRows(state, byText);
}
BENCHMARK(BM_FilterByText)->Unit(benchmark::kMillisecond);

void BM_FilterByDevice(benchmark::State &state)
{
    filterRows(state, byDevice);
}
BENCHMARK(BM_FilterByDevice)->Unit(benchmark::kMillisecond);

void BM_FilterByTimeAndSource(benchmark::State &state)
{
    filterRows(state, byTime);
}
BENCHMARK(BM_FilterByTimeAndSource)->Unit(benchmark::kMillisecond);

void BM_JournalLine(benchmark::State &state)
{
    const QList<JournalRow> rows = dayOfRows();
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(journalLine(rows[i]));
        i = (i + 1) % kRows;
    }
}
BENCHMARK(BM_JournalLine);

// The heap a window's journal view holds for a day of rows, each appended as it is written.
void BM_HeldRows(benchmark::State &state)
{
    const auto heap = [] {
        const struct mallinfo2 info = mallinfo2();
        return double(info.uordblks + info.hblkhd);
    };
    for (auto _ : state) {
        const double before = heap();
        JournalModel model;
        for (int i = 0; i < kRows; ++i)
            model.append(rowAt(i)); // as the journal hands it over: the texts are the row's own
        state.counters["bytesPerRow"] = (heap() - before) / kRows;
    }
}
BENCHMARK(BM_HeldRows)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

namespace {

using processmemory::peakRssMb;
using processmemory::resetPeakRss;
using processmemory::rssMb;

// A station's journal of a given size in parts of a quarter of the size cap, as the journal writes it;
// a clean end (program stop, then a new start) a little before the newest rows when asked.
class BigJournal
{
public:
    BigJournal(qint64 bytes, bool cleanEnd, int station = 1)
    {
        const QDateTime start(QDate(2026, 12, 16), QTime(6, 0), Qt::UTC);
        const qint64 part = (qint64(200) << 20) / 4;
        QByteArray text;
        int file = 1;
        qint64 written = 0;
        const auto flush = [&] {
            QFile out(QStringLiteral("%1/station%2-2026-12-16%3.csv")
                          .arg(m_dir.path())
                          .arg(station, 2, 10, QChar('0'))
                          .arg(file > 1 ? QStringLiteral("-%1").arg(file) : QString()));
            if (out.open(QIODevice::WriteOnly)) out.write(text);
            written += text.size();
            text.clear();
            ++file;
        };
        text = "\xEF\xBB\xBF" + journalHeader().toUtf8() + "\r\n";
        for (qint64 i = 0; written + text.size() < bytes; ++i) {
            JournalRow row;
            row.sequence = i + 1;
            row.utc = start.addMSecs(i * 250);
            row.station = station;
            row.device = QStringLiteral("X%1").arg(i % 16, 3, 8, QChar('0'));
            row.oldValue = QString::number(i % 2);
            row.newValue = QString::number(1 - i % 2);
            row.source = JournalSource::kPlc;
            row.cause = JournalCause::kPoll;
            row.comment = QStringLiteral("コンベア %1").arg(i % 16);
            text += journalLine(row).toUtf8() + "\r\n";
            ++m_rows;
            if (cleanEnd && written + text.size() + 4 * (200 << 10) > bytes && !m_cleanEnd) {
                m_cleanEnd = true;
                row.sequence = ++i + 1;
                row.device.clear();
                row.cause = JournalCause::kProgramStop;
                text += journalLine(row).toUtf8() + "\r\n";
            }
            if (text.size() >= part) {
                flush();
                text = "\xEF\xBB\xBF" + journalHeader().toUtf8() + "\r\n";
            }
        }
        flush();
        m_bytes = written;
    }
    QString folder() const { return m_dir.path(); }
    qint64 rows() const { return m_rows; }
    qint64 bytes() const { return m_bytes; }

private:
    QTemporaryDir m_dir;
    qint64 m_rows = 0;
    qint64 m_bytes = 0;
    bool m_cleanEnd = false;
};

const BigJournal &journalOf200MB(bool cleanEnd)
{
    static std::unique_ptr<BigJournal> withEnd, withoutEnd;
    auto &journal = cleanEnd ? withEnd : withoutEnd;
    if (!journal) journal = std::make_unique<BigJournal>(qint64(200) << 20, cleanEnd);
    return *journal;
}

// The newest rows of a 200 MB journal and the rows since its last clean end, read as the tab's loader
// reads them on its thread.
void BM_ReadNewestRowsOf200MB(benchmark::State &state)
{
    const bool cleanEnd = state.range(0) != 0;
    const BigJournal &journal = journalOf200MB(cleanEnd);
    const QStringList files = Journal::stationFiles(journal.folder(), 1);
    for (auto _ : state) {
        resetPeakRss();
        const double before = rssMb();
        const JournalTail tail = readJournalTail(files);
        state.counters["peakRssAddedMB"] = peakRssMb() - before;
        state.counters["rows"] = double(tail.rows.size());
        state.counters["sinceCleanEnd"] = double(tail.sinceCleanEnd.size());
    }
    state.counters["journalMB"] = double(journal.bytes()) / (1 << 20);
    state.counters["journalRows"] = double(journal.rows());
}
BENCHMARK(BM_ReadNewestRowsOf200MB)
    ->ArgName("cleanEnd")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

// The tab's load of a 200 MB journal at PLC OPEN: how long the window's thread is held (the time load()
// takes, then the time to take the rows in), until the rows are shown, and the memory that adds.
void BM_TabLoadsA200MBJournal(benchmark::State &state)
{
    const BigJournal &journal = journalOf200MB(true);
    QWidget window;
    const Handlers handlers(&window, std::make_shared<YesDialogs>());
    JournalPage page(handlers, &window);
    for (auto _ : state) {
        page.model().clear();
        resetPeakRss();
        const double before = rssMb();
        QSignalSpy loaded(&page, &JournalPage::loaded);
        QElapsedTimer clock;
        clock.start();
        page.load(journal.folder(), 1);
        const double held = double(clock.nsecsElapsed()) / 1e6;
        QElapsedTimer adopt;
        qint64 adoptNs = 0;
        QObject::connect(&page.model(), &QAbstractItemModel::modelAboutToBeReset, &page,
                         [&] { adopt.start(); });
        QObject::connect(&page.model(), &QAbstractItemModel::modelReset, &page,
                         [&] { adoptNs = adopt.isValid() ? adopt.nsecsElapsed() : 0; });
        loaded.wait(60000);
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        state.counters["windowHeldMs"] = held + double(adoptNs) / 1e6;
        state.counters["peakRssAddedMB"] = peakRssMb() - before;
        state.counters["rows"] = page.model().totalRows();
        QObject::disconnect(&page.model(), nullptr, &page, nullptr);
    }
}
BENCHMARK(BM_TabLoadsA200MBJournal)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

// The monitor window's start, its first paint, PLC OPEN and the first tick over a journal of the tab's
// 100,000 rows, over one at the default cap (200 MB, 2.2 M rows) and over an empty one (then until the
// tab's rows are in). The ratios to the empty one are the price of the journal at start.
void BM_WindowStartUpWithJournal(benchmark::State &state)
{
    const qint64 rows = state.range(0);
    QTemporaryDir settings;
    QFile ini(settings.filePath(QStringLiteral("corvessa.ini")));
    if (ini.open(QIODevice::WriteOnly)) ini.write("[Station0]\nKind=Simulator\nScenario=None\n");
    ini.close();
    std::unique_ptr<BigJournal> journal;
    QTemporaryDir empty;
    if (rows > 0) journal = std::make_unique<BigJournal>(rows * 92, false, 0);
    TForm4Services services;
    services.settingsPath = ini.fileName();
    services.dialogs = std::make_shared<YesDialogs>();
    services.journalFolder = journal ? journal->folder() : empty.path();
    services.checkFolder = settings.filePath(QStringLiteral("checks"));
    double rowsInMs = 0;
    for (auto _ : state) {
        resetPeakRss();
        const double before = rssMb();
        QElapsedTimer clock;
        clock.start();
        auto form = std::make_unique<TForm4>(services);
        form->show();
        QCoreApplication::processEvents(); // the first paint
        // PLC OPEN and the first tick: the journal is read meanwhile, never on the window's thread.
        form->Button5Click();
        form->Timer1Timer();
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        JournalPage &page = *form->features().journal->page();
        while (page.isLoading())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        rowsInMs = double(clock.nsecsElapsed()) / 1e6;
        state.counters["peakRssAddedMB"] = peakRssMb() - before;
        state.counters["rows"] = page.model().totalRows();
        state.PauseTiming();
        form.reset();
        state.ResumeTiming();
    }
    state.counters["rowsInMs"] = rowsInMs;
}
BENCHMARK(BM_WindowStartUpWithJournal)
    ->ArgName("rows")
    ->Arg(0)
    ->Arg(100'000)
    ->Arg(2'200'000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseManualTime();

// A row read back from its bytes, as the readers do for every row they hand over.
void BM_ParseRecord(benchmark::State &state)
{
    const QByteArray record = journalLine(rowAt(17)).toUtf8() + "\r\n";
    for (auto _ : state)
        benchmark::DoNotOptimize(parseJournalRecord(record));
}
BENCHMARK(BM_ParseRecord);

// One row recorded: formatted, handed to the kernel, its sync left to the journal's thread.
void BM_RecordRow(benchmark::State &state)
{
    QTemporaryDir dir;
    Journal journal(dir.path());
    journal.setStation(1);
    qint64 i = 0;
    for (auto _ : state) {
        journal.record(QStringLiteral("X%1").arg(i % 16, 3, 8, QChar('0')), QString::number(i % 2),
                       QString::number(1 - i % 2), JournalSource::kPlc, JournalCause::kPoll,
                       QStringLiteral("コンベア"));
        ++i;
    }
}
BENCHMARK(BM_RecordRow);

// The local time of a row as Qt converts it, asking the C library and so the zone file each time; the
// journal's line above converts with a zone read once.
void BM_QtLocalTime(benchmark::State &state)
{
    const QDateTime utc(QDate(2026, 12, 16), QTime(6, 0), Qt::UTC);
    qint64 i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(
            utc.addMSecs(++i).toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")));
}
BENCHMARK(BM_QtLocalTime);

} // namespace
