// A day of a busy station's journal, 100,000 rows: filtering it in the journal view by text, by device
// and by time range, and the CSV line of a row as the journal writes it.

#include "journal/journalmodel.h"
#include "journal/journalrow.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

namespace {

constexpr int kRows = 100'000;

QList<JournalRow> dayOfRows()
{
    const QDateTime start(QDate(2026, 12, 16), QTime(6, 0), Qt::UTC);
    QList<JournalRow> rows;
    rows.reserve(kRows);
    for (int i = 0; i < kRows; ++i) {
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
        rows << row;
    }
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

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
