#include "base/error.h"
#include "comments/commenttablemodel.h"
#include "support/monitorfixture.h"
#include "ui_Unit4.h"
#include "widgets/gridclipboardkey.h"

#include <QApplication>
#include <QClipboard>
#include <QTableView>
#include <QTest>

// Delete, Ctrl+C, Ctrl+X and Ctrl+V on the comment tables, against the application's clipboard.
class TestGridClipboardKey : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void keysEditTheSelectionAndTheClipboard_data();
    void keysEditTheSelectionAndTheClipboard();
    void aCopiedBlockPastesElsewhereFromOneCell();
    void theHeaderRowNeverChanges();
    void anUnusableClipboardLeavesTheTableAsItWas_data();
    void anUnusableClipboardLeavesTheTableAsItWas();
    void bothMonitorTablesTakeTheKeysAndTheLookupFollows();
};

namespace {

// A comment table view as the monitor window sets one up.
struct Table
{
    CommentTableModel model;
    QTableView view;

    explicit Table(const QStringList &rows)
    {
        view.setModel(&model);
        view.setSelectionMode(QAbstractItemView::ContiguousSelection);
        model.setRowCountWithHeader(int(rows.size()) + 1);
        QList<CellEdit> edits;
        for (int r = 0; r < rows.size(); ++r) {
            const QStringList cells = rows[r].split(u'\t');
            edits << CellEdit{r + 1, 0, cells.value(0)} << CellEdit{r + 1, 1, cells.value(1)};
        }
        model.setCells(edits);
    }

    // A rectangle in table rows (1 is the first entry row) and columns.
    void select(const QRect &cells)
    {
        view.setCurrentIndex(model.index(cells.top() - 1, cells.left()));
        view.selectionModel()->select(QItemSelection(model.index(cells.top() - 1, cells.left()),
                                                     model.index(cells.bottom() - 1, cells.right())),
                                      QItemSelectionModel::ClearAndSelect);
    }

    QStringList rows() const
    {
        QStringList result;
        for (int r = 1; r < model.rowCountWithHeader(); ++r)
            result << model.cell(r, 0) + u'\t' + model.cell(r, 1);
        return result;
    }
};

const QStringList kRows = {"X0\tstart", "X1\tstop", "X2\t", "X3\tlamp", "X4\treset", "X5\tfault"};

QStringList withCell(QStringList rows, int row, int column, const QString &text)
{
    QStringList cells = rows[row - 1].split(u'\t');
    cells[column] = text;
    rows[row - 1] = cells.join(u'\t');
    return rows;
}

QString clipboardText()
{
    return QGuiApplication::clipboard()->text();
}

} // namespace

void TestGridClipboardKey::keysEditTheSelectionAndTheClipboard_data()
{
    QTest::addColumn<QRect>("selection"); // columns x..right, table rows y..bottom
    QTest::addColumn<QString>("clipboardBefore");
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<bool>("consumed");
    QTest::addColumn<QStringList>("rowsAfter");
    QTest::addColumn<QString>("clipboardAfter");

    const QString old = "earlier\r\n";
    const auto none = Qt::NoModifier;
    const auto ctrl = Qt::ControlModifier;
    const QRect one(1, 2, 1, 1);

    QTest::newRow("Delete on one cell")
        << one << old << int(Qt::Key_Delete) << Qt::KeyboardModifiers(none) << false << kRows << old;
    QTest::newRow("Delete on two cells")
        << QRect(0, 2, 2, 1) << old << int(Qt::Key_Delete) << Qt::KeyboardModifiers(none) << true
        << withCell(withCell(kRows, 2, 0, ""), 2, 1, "") << old;
    QTest::newRow("Ctrl+Delete on two rows")
        << QRect(1, 4, 1, 2) << old << int(Qt::Key_Delete) << Qt::KeyboardModifiers(ctrl) << true
        << withCell(withCell(kRows, 4, 1, ""), 5, 1, "") << old;
    QTest::newRow("Ctrl+X of one cell")
        << QRect(0, 1, 1, 1) << old << int(Qt::Key_X) << Qt::KeyboardModifiers(ctrl) << true
        << withCell(kRows, 1, 0, "") << "X0\r\n";
    QTest::newRow("Ctrl+C of two columns by three rows")
        << QRect(0, 1, 2, 3) << old << int(Qt::Key_C) << Qt::KeyboardModifiers(ctrl) << true << kRows
        << "X0\tstart\r\nX1\tstop\r\nX2\t\r\n";
    QTest::newRow("Ctrl+C of an empty cell") << QRect(1, 3, 1, 1) << old << int(Qt::Key_C)
                                             << Qt::KeyboardModifiers(ctrl) << true << kRows << "\r\n";
    QTest::newRow("Ctrl+Alt+C copies")
        << QRect(0, 6, 1, 1) << old << int(Qt::Key_C) << Qt::KeyboardModifiers(ctrl | Qt::AltModifier) << true
        << kRows << "X5\r\n";

    QStringList fourRows = kRows;
    for (int r = 2; r <= 5; ++r)
        fourRows = withCell(fourRows, r, 1, "v");
    QTest::newRow("one value into four rows")
        << QRect(1, 2, 1, 4) << "v\r\n"
        << int(Qt::Key_V) << Qt::KeyboardModifiers(ctrl) << true << fourRows << "v\r\n";
    QStringList fiveRows = kRows;
    for (int r = 1; r <= 5; ++r)
        fiveRows = withCell(fiveRows, r, 1, r % 2 ? "a" : "b");
    QTest::newRow("two lines into five rows")
        << QRect(1, 1, 1, 5) << "a\r\nb\r\n"
        << int(Qt::Key_V) << Qt::KeyboardModifiers(ctrl) << true << fiveRows << "a\r\nb\r\n";
    QTest::newRow("three lines from a single cell")
        << QRect(0, 3, 1, 1) << "p\r\nq\r\nr\r\n"
        << int(Qt::Key_V) << Qt::KeyboardModifiers(ctrl) << true
        << withCell(withCell(withCell(kRows, 3, 0, "p"), 4, 0, "q"), 5, 0, "r") << "p\r\nq\r\nr\r\n";
    QTest::newRow("two fields into the comment column: the second has no column")
        << QRect(1, 1, 1, 1) << "m\tn\r\n"
        << int(Qt::Key_V) << Qt::KeyboardModifiers(ctrl) << true << withCell(kRows, 1, 1, "m") << "m\tn\r\n";
    QTest::newRow("lines below the last row are dropped")
        << QRect(0, 6, 2, 1) << "a\tb\r\nc\td\r\n"
        << int(Qt::Key_V) << Qt::KeyboardModifiers(ctrl) << true
        << withCell(withCell(kRows, 6, 0, "a"), 6, 1, "b") << "a\tb\r\nc\td\r\n";
    QTest::newRow("a trailing TAB writes one more, empty, field")
        << QRect(0, 1, 1, 1) << "n\t\r\n"
        << int(Qt::Key_V) << Qt::KeyboardModifiers(ctrl) << true
        << withCell(withCell(kRows, 1, 0, "n"), 1, 1, "") << "n\t\r\n";
    QTest::newRow("a last line without CR LF is lost")
        << QRect(1, 1, 1, 1) << "a\r\nb" << int(Qt::Key_V) << Qt::KeyboardModifiers(ctrl) << true
        << withCell(kRows, 1, 1, "a") << "a\r\nb";
    QTest::newRow("no CR LF pastes nothing, yet consumes the key")
        << QRect(1, 1, 1, 3) << "alone" << int(Qt::Key_V) << Qt::KeyboardModifiers(ctrl) << true << kRows
        << "alone";
    QTest::newRow("Ctrl+Shift+V pastes") << QRect(1, 4, 1, 1) << "s\r\n"
                                         << int(Qt::Key_V) << Qt::KeyboardModifiers(ctrl | Qt::ShiftModifier)
                                         << true << withCell(kRows, 4, 1, "s") << "s\r\n";
    QTest::newRow("Ctrl+Z") << QRect(0, 1, 2, 2) << old << int(Qt::Key_Z) << Qt::KeyboardModifiers(ctrl)
                            << false << kRows << old;
    QTest::newRow("Ctrl+A") << QRect(0, 1, 2, 2) << old << int(Qt::Key_A) << Qt::KeyboardModifiers(ctrl)
                            << false << kRows << old;
    for (const int key : {Qt::Key_C, Qt::Key_X, Qt::Key_V})
        QTest::addRow("%c without Ctrl", key)
            << QRect(0, 1, 2, 2) << "k\r\n"
            << key << Qt::KeyboardModifiers(Qt::ShiftModifier) << false << kRows << "k\r\n";
}

void TestGridClipboardKey::keysEditTheSelectionAndTheClipboard()
{
    QFETCH(QRect, selection);
    QFETCH(QString, clipboardBefore);
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(bool, consumed);
    QFETCH(QStringList, rowsAfter);
    QFETCH(QString, clipboardAfter);

    Table table(kRows);
    table.select(selection);
    QGuiApplication::clipboard()->setText(clipboardBefore);
    int code = key;
    GridClipboardKey(&table.view, code, modifiers);
    QCOMPARE(code, consumed ? 0 : key);
    QCOMPARE(table.rows(), rowsAfter);
    QCOMPARE(clipboardText(), clipboardAfter);
}

void TestGridClipboardKey::aCopiedBlockPastesElsewhereFromOneCell()
{
    Table from(kRows);
    Table to(QStringList(8, "\t"));
    from.select(QRect(0, 2, 2, 3));
    int key = Qt::Key_C;
    GridClipboardKey(&from.view, key, Qt::ControlModifier);
    to.select(QRect(0, 5, 1, 1));
    key = Qt::Key_V;
    GridClipboardKey(&to.view, key, Qt::ControlModifier);
    QCOMPARE(to.rows(), QStringList({"\t", "\t", "\t", "\t", "X1\tstop", "X2\t", "X3\tlamp", "\t"}));
}

void TestGridClipboardKey::theHeaderRowNeverChanges()
{
    Table table(kRows);
    table.view.selectAll();
    QGuiApplication::clipboard()->setText("h\tk\r\n");
    int key = Qt::Key_V;
    GridClipboardKey(&table.view, key, Qt::ControlModifier);
    QCOMPARE(table.rows(), QStringList(kRows.size(), "h\tk"));
    key = Qt::Key_Delete;
    GridClipboardKey(&table.view, key, Qt::NoModifier);
    QCOMPARE(table.rows(), QStringList(kRows.size(), "\t"));
    QCOMPARE(table.model.headerData(0, Qt::Horizontal).toString(), QString(" デバイス"));
    QCOMPARE(table.model.headerData(1, Qt::Horizontal).toString(), QString("  コメント"));
    QCOMPARE(table.model.rowCountWithHeader(), kRows.size() + 1);
}

void TestGridClipboardKey::anUnusableClipboardLeavesTheTableAsItWas_data()
{
    QTest::addColumn<int>("key");
    QTest::newRow("cut that cannot write") << int(Qt::Key_X);
    QTest::newRow("copy that cannot write") << int(Qt::Key_C);
    QTest::newRow("paste that cannot read") << int(Qt::Key_V);
}

void TestGridClipboardKey::anUnusableClipboardLeavesTheTableAsItWas()
{
    QFETCH(int, key);
    int writes = 0;
    TextClipboard broken;
    broken.read = [] { return std::optional<QString>(); };
    broken.write = [&writes](const QString &) {
        ++writes;
        return false;
    };
    Table table(kRows);
    table.select(QRect(0, 1, 2, 3));
    const bool paste = key == Qt::Key_V;
    QVERIFY_THROWS_EXCEPTION(Error, GridClipboardKey(&table.view, key, Qt::ControlModifier, broken));
    QCOMPARE(table.rows(), kRows);
    QCOMPARE(writes, paste ? 0 : 1);
}

void TestGridClipboardKey::bothMonitorTablesTakeTheKeysAndTheLookupFollows()
{
    MonitorFixture f;
    TForm4 &form = f.open();
    form.show();
    QTableView *xTable = form.ui->StringGrid2;
    QTableView *yTable = form.ui->StringGrid3;
    form.ui->PageControl1->setCurrentIndex(1);

    QGuiApplication::clipboard()->setText("X10\tten\r\nX11\televen\r\n");
    xTable->setFocus();
    xTable->setCurrentIndex(form.xComments().index(0, 0));
    QTest::keyClick(xTable, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(form.GetDeviceComment("X011"), QString("eleven"));

    // Copy from the X table, paste into the Y table.
    xTable->selectionModel()->select(
        QItemSelection(form.xComments().index(0, 0), form.xComments().index(1, 1)),
        QItemSelectionModel::ClearAndSelect);
    QTest::keyClick(xTable, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(clipboardText(), QString("X10\tten\r\nX11\televen\r\n"));
    yTable->setCurrentIndex(form.yComments().index(2, 0));
    QTest::keyClick(yTable, Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(form.yComments().cell(4, 1), QString("eleven"));

    QTest::keyClick(xTable, Qt::Key_Delete);
    QCOMPARE(form.GetDeviceComment("X10"), QString());
    QCOMPARE(form.xComments().cell(2, 0), QString());

    // An unhandled key goes on to the view: the arrow moves the current cell.
    yTable->setCurrentIndex(form.yComments().index(0, 0));
    QTest::keyClick(yTable, Qt::Key_Down);
    QCOMPARE(yTable->currentIndex().row(), 1);
    QVERIFY(f.dialogs->errors.isEmpty());
}

QTEST_MAIN(TestGridClipboardKey)
#include "tst_gridclipboardkey.moc"
