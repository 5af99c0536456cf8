// Clipboard keys on a block of 65,536 rows x 2 columns (copy, cut, paste, delete) beside the copy that
// rewrites the clipboard once per cell and separator on smaller blocks, and the device list generator
// writing 1,048,576 names, followed by the first lookup and by scrolling the table.

#include "comments/commenttablemodel.h"
#include "generator/Unit1.h"
#include "widgets/gridclipboardkey.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>
#include <QTableView>

#include <benchmark/benchmark.h>

namespace {

constexpr int kBlockRows = 65'536;

// Never shown: the benchmark asks no questions.
class SilentDialogs : public Dialogs
{
public:
    void message(QWidget *, const QString &) override {}
    bool askYesNo(QWidget *, const QString &) override { return false; }
    void error(QWidget *, const QString &text) override { qFatal("%s", qPrintable(text)); }
    QString openFileName(QWidget *, const QString &, const QString &) override { return {}; }
    QString saveFileName(QWidget *, const QString &, const QString &) override { return {}; }
};

// A comment table view as the monitor window sets it up, rows filled.
struct Table
{
    CommentTableModel model;
    QTableView view;

    explicit Table(int rows)
    {
        view.setModel(&model);
        view.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        view.verticalHeader()->setDefaultSectionSize(20);
        view.setSelectionMode(QAbstractItemView::ContiguousSelection);
        view.resize(321, 430);
        fill(rows);
    }

    void fill(int rows)
    {
        model.setRowCountWithHeader(rows + 1);
        QList<CellEdit> edits;
        edits.reserve(2 * rows);
        for (int r = 1; r <= rows; ++r) {
            edits.append({r, 0, QStringLiteral("X%1").arg(r - 1, 5, 16, QChar(u'0')).toUpper()});
            edits.append({r, 1, QStringLiteral("コンベア %1 停止").arg(r)});
        }
        model.setCells(edits);
    }

    void selectAll(int rows)
    {
        view.selectionModel()->select(QItemSelection(model.index(0, 0), model.index(rows - 1, 1)),
                                      QItemSelectionModel::ClearAndSelect);
    }

    void press(int key)
    {
        int code = key;
        GridClipboardKey(&view, code, Qt::ControlModifier);
    }
};

void BM_CopyBlock(benchmark::State &state)
{
    Table table(kBlockRows);
    table.selectAll(kBlockRows);
    for (auto _ : state)
        table.press(Qt::Key_C);
    state.counters["chars"] = double(QGuiApplication::clipboard()->text().size());
}
BENCHMARK(BM_CopyBlock)->Unit(benchmark::kMillisecond);

void BM_CutBlock(benchmark::State &state)
{
    Table table(kBlockRows);
    table.selectAll(kBlockRows);
    for (auto _ : state) {
        state.PauseTiming();
        table.fill(kBlockRows);
        state.ResumeTiming();
        table.press(Qt::Key_X);
    }
}
BENCHMARK(BM_CutBlock)->Unit(benchmark::kMillisecond);

void BM_PasteBlock(benchmark::State &state)
{
    Table from(kBlockRows);
    from.selectAll(kBlockRows);
    from.press(Qt::Key_C);
    Table to(kBlockRows);
    to.view.setCurrentIndex(to.model.index(0, 0));
    for (auto _ : state) {
        to.press(Qt::Key_V);
        // The first lookup after the paste rebuilds the index; it belongs to the edit.
        benchmark::DoNotOptimize(to.model.comment(QStringLiteral("X1")));
    }
}
BENCHMARK(BM_PasteBlock)->Unit(benchmark::kMillisecond);

void BM_DeleteBlock(benchmark::State &state)
{
    Table table(kBlockRows);
    table.selectAll(kBlockRows);
    for (auto _ : state) {
        state.PauseTiming();
        table.fill(kBlockRows);
        state.ResumeTiming();
        int key = Qt::Key_Delete;
        GridClipboardKey(&table.view, key, Qt::NoModifier);
        benchmark::DoNotOptimize(table.model.comment(QStringLiteral("X1")));
    }
}
BENCHMARK(BM_DeleteBlock)->Unit(benchmark::kMillisecond);

// The copy that appends every cell and separator to the clipboard's own text, writing it back each time.
void BM_CopyRewritingPerCell(benchmark::State &state)
{
    const int rows = int(state.range(0));
    Table table(rows);
    QClipboard *clipboard = QGuiApplication::clipboard();
    auto append = [clipboard](const QString &text) { clipboard->setText(clipboard->text() + text); };
    for (auto _ : state) {
        clipboard->setText(QString());
        for (int r = 1; r <= rows; ++r) {
            append(table.model.cell(r, 0));
            append(QStringLiteral("\t"));
            append(table.model.cell(r, 1));
            append(QStringLiteral("\r\n"));
        }
    }
    state.counters["rows"] = rows;
}
BENCHMARK(BM_CopyRewritingPerCell)->Arg(1024)->Arg(4096)->Arg(16384)->Unit(benchmark::kMillisecond);

void BM_CopyOnceSmall(benchmark::State &state)
{
    const int rows = int(state.range(0));
    Table table(rows);
    table.selectAll(rows);
    for (auto _ : state)
        table.press(Qt::Key_C);
}
BENCHMARK(BM_CopyOnceSmall)->Arg(1024)->Arg(4096)->Arg(16384)->Unit(benchmark::kMillisecond);

// The generator's X button with the fields at 0 and FFFFF: 1,048,576 names into a shown table.
struct GeneratorSetup
{
    Table x{4};
    Table y{4};
    TForm1 form{x.model, y.model, std::make_shared<SilentDialogs>()};

    GeneratorSetup()
    {
        x.view.show();
        form.findChild<QLineEdit *>(QStringLiteral("Edit1"))->setText(QStringLiteral("0"));
        form.findChild<QLineEdit *>(QStringLiteral("Edit2"))->setText(QStringLiteral("FFFFF"));
    }
};

void BM_GenerateNames(benchmark::State &state)
{
    GeneratorSetup g;
    for (auto _ : state) {
        state.PauseTiming();
        g.x.model.setRowCountWithHeader(5);
        QCoreApplication::processEvents();
        state.ResumeTiming();
        g.form.Button1Click();
        QCoreApplication::processEvents(); // the view lays out the new rows
    }
    state.counters["rows"] = g.x.model.rowCountWithHeader() - 1;
}
BENCHMARK(BM_GenerateNames)->Unit(benchmark::kMillisecond);

void BM_GenerateNamesThenLookUp(benchmark::State &state)
{
    GeneratorSetup g;
    for (auto _ : state) {
        state.PauseTiming();
        g.x.model.setRowCountWithHeader(5);
        QCoreApplication::processEvents();
        state.ResumeTiming();
        g.form.Button1Click();
        benchmark::DoNotOptimize(g.x.model.comment(QStringLiteral("XFFFFF")));
    }
}
BENCHMARK(BM_GenerateNamesThenLookUp)->Unit(benchmark::kMillisecond);

// One page down and repainted, anywhere in the generated table.
void BM_ScrollGeneratedTable(benchmark::State &state)
{
    GeneratorSetup g;
    g.form.Button1Click();
    QCoreApplication::processEvents(); // the view lays out the new rows
    QScrollBar *bar = g.x.view.verticalScrollBar();
    if (bar->maximum() < kBlockRows) state.SkipWithError("the table did not grow");
    int value = 0;
    for (auto _ : state) {
        value = (value + 997 * bar->pageStep()) % bar->maximum();
        bar->setValue(value);
        g.x.view.viewport()->repaint();
    }
}
BENCHMARK(BM_ScrollGeneratedTable)->Unit(benchmark::kMicrosecond);

} // namespace
