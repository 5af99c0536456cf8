#include "base/error.h"
#include "comments/commenttablemodel.h"
#include "support/monitorfixture.h"
#include "ui_Unit4.h"
#include "widgets/gridclipboardkey.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QHeaderView>
#include <QMouseEvent>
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
    void ctrlZUndoesTheLastEditingKeyAsOneStep_data();
    void ctrlZUndoesTheLastEditingKeyAsOneStep();
    void theHeaderRowNeverChanges();
    void anUnusableClipboardLeavesTheTableAsItWas_data();
    void anUnusableClipboardLeavesTheTableAsItWas();
    void bothMonitorTablesTakeTheKeysAndTheLookupFollows();
    void onlyADragOrShiftWithArrowsSelects_data();
    void onlyADragOrShiftWithArrowsSelects();
    void aLoadedTableHasACurrentCellAndTakesKeysAtOnce();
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
    QTest::newRow("a last line without a break is pasted")
        << QRect(1, 1, 1, 1) << "a\r\nb" << int(Qt::Key_V) << Qt::KeyboardModifiers(ctrl) << true
        << withCell(withCell(kRows, 1, 1, "a"), 2, 1, "b") << "a\r\nb";
    QTest::newRow("one value without a break fills the selection")
        << QRect(1, 1, 1, 3) << "alone" << int(Qt::Key_V) << Qt::KeyboardModifiers(ctrl) << true
        << withCell(withCell(withCell(kRows, 1, 1, "alone"), 2, 1, "alone"), 3, 1, "alone") << "alone";
    QTest::newRow("LF lines from an editor")
        << QRect(0, 2, 1, 1) << "p\tq\nr\ts\n"
        << int(Qt::Key_V) << Qt::KeyboardModifiers(ctrl) << true
        << withCell(withCell(withCell(withCell(kRows, 2, 0, "p"), 2, 1, "q"), 3, 0, "r"), 3, 1, "s")
        << "p\tq\nr\ts\n";
    QTest::newRow("LF and CR LF mixed, a lone CR stays in its field")
        << QRect(1, 1, 1, 1) << "a\nb\r\nc\rd" << int(Qt::Key_V) << Qt::KeyboardModifiers(ctrl) << true
        << withCell(withCell(withCell(kRows, 1, 1, "a"), 2, 1, "b"), 3, 1, "c\rd") << "a\nb\r\nc\rd";
    QTest::newRow("an empty clipboard pastes nothing, yet consumes the key")
        << QRect(1, 1, 1, 3) << "" << int(Qt::Key_V) << Qt::KeyboardModifiers(ctrl) << true << kRows << "";
    QTest::newRow("Ctrl+Shift+V pastes") << QRect(1, 4, 1, 1) << "s\r\n"
                                         << int(Qt::Key_V) << Qt::KeyboardModifiers(ctrl | Qt::ShiftModifier)
                                         << true << withCell(kRows, 4, 1, "s") << "s\r\n";
    QTest::newRow("Ctrl+Z with nothing to undo")
        << QRect(0, 1, 2, 2) << old << int(Qt::Key_Z) << Qt::KeyboardModifiers(ctrl) << true << kRows << old;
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

void TestGridClipboardKey::ctrlZUndoesTheLastEditingKeyAsOneStep_data()
{
    QTest::addColumn<QRect>("selection");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("clipboard");
    QTest::newRow("Delete") << QRect(0, 1, 2, 6) << int(Qt::Key_Delete) << "";
    QTest::newRow("Ctrl+X") << QRect(1, 2, 1, 3) << int(Qt::Key_X) << "";
    QTest::newRow("Ctrl+V repeated down the selection")
        << QRect(0, 1, 2, 6) << int(Qt::Key_V) << "a\tb\r\nc\r\n";
    QTest::newRow("Ctrl+V from one cell") << QRect(1, 4, 1, 1) << int(Qt::Key_V) << "p\nq\nr\ns\n";
}

void TestGridClipboardKey::ctrlZUndoesTheLastEditingKeyAsOneStep()
{
    QFETCH(QRect, selection);
    QFETCH(int, key);
    QFETCH(QString, clipboard);
    Table table(kRows);
    table.select(selection);
    QGuiApplication::clipboard()->setText(clipboard);
    auto press = [&table](int code, Qt::KeyboardModifiers modifiers = Qt::ControlModifier) {
        GridClipboardKey(&table.view, code, modifiers);
        return code;
    };
    press(key);
    const QStringList edited = table.rows();
    QVERIFY(edited != kRows);
    press(Qt::Key_C); // a copy changes nothing and leaves the undo as it was
    QCOMPARE(press(Qt::Key_Z), 0);
    QCOMPARE(table.rows(), kRows);
    QCOMPARE(press(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier), 0); // one step only
    QCOMPARE(table.rows(), kRows);

    // A change that no key made is not undone, nor what the key did before it.
    QGuiApplication::clipboard()->setText(clipboard);
    press(key);
    table.model.setCell(6, 1, "by hand");
    press(Qt::Key_Z);
    QCOMPARE(table.rows(), withCell(edited, 6, 1, "by hand"));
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

void TestGridClipboardKey::onlyADragOrShiftWithArrowsSelects_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QRect>("selected"); // model columns and rows
    QTest::newRow("a click on the comment column's header") << "header" << QRect(0, 1, 1, 1);
    QTest::newRow("Ctrl+A") << "ctrl+a" << QRect(0, 1, 1, 1);
    QTest::newRow("typing the first letter of a name") << "type" << QRect(0, 1, 1, 1);
    QTest::newRow("Shift with the arrow keys") << "shift+arrows" << QRect(0, 1, 2, 2);
    QTest::newRow("a mouse drag") << "drag" << QRect(0, 1, 2, 3);
}

void TestGridClipboardKey::onlyADragOrShiftWithArrowsSelects()
{
    QFETCH(QString, action);
    QFETCH(QRect, selected);
    MonitorFixture f;
    TForm4 &form = f.open();
    form.ui->PageControl1->setCurrentIndex(1);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QTableView *view = form.ui->StringGrid2;
    CommentTableModel &model = form.xComments();
    model.setCells({{1, 0, "X0"}, {2, 0, "X1"}, {3, 0, "Y2"}, {4, 0, "X3"}});
    view->setFocus();
    view->setCurrentIndex(model.index(1, 0));

    const auto cellCentre = [view, &model](int row, int column) {
        return view->visualRect(model.index(row, column)).center();
    };
    if (action == "header") {
        QHeaderView *header = view->horizontalHeader();
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(1) + 10, header->height() / 2));
    } else if (action == "ctrl+a") {
        QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
    } else if (action == "type") {
        QTest::keyClicks(view, "Y");
    } else if (action == "shift+arrows") {
        QTest::keyClick(view, Qt::Key_Down, Qt::ShiftModifier);
        QTest::keyClick(view, Qt::Key_Right, Qt::ShiftModifier);
    } else {
        QTest::mousePress(view->viewport(), Qt::LeftButton, {}, cellCentre(1, 0));
        QMouseEvent move(QEvent::MouseMove, cellCentre(3, 1), view->viewport()->mapToGlobal(cellCentre(3, 1)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &move);
        QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, cellCentre(3, 1));
    }
    const std::optional<CellBlock> block = selectedBlock(*view);
    QVERIFY(block);
    QCOMPARE(QRect(QPoint(block->left, block->top - 1), QPoint(block->right, block->bottom - 1)), selected);
    QCOMPARE(view->selectionModel()->selectedIndexes().size(), selected.width() * selected.height());
}

void TestGridClipboardKey::aLoadedTableHasACurrentCellAndTakesKeysAtOnce()
{
    MonitorFixture f;
    const QString path = f.path("list.csv");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("X10,start\r\nX11,stop\r\nY3,lamp\r\n");
    file.close();
    TForm4 &form = f.open();
    for (QTableView *view : {form.ui->StringGrid2, form.ui->StringGrid3})
        view->setCurrentIndex(QModelIndex());
    form.ReadCommentFile(path);
    QCOMPARE(form.ui->StringGrid2->currentIndex(), form.xComments().index(0, 0));
    QCOMPARE(form.ui->StringGrid3->currentIndex(), form.yComments().index(0, 0));

    QGuiApplication::clipboard()->setText("pasted\r\n");
    QTest::keyClick(form.ui->StringGrid3, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(form.yComments().cell(1, 0), QString("pasted"));
    QTest::keyClick(form.ui->StringGrid2, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(clipboardText(), QString("X10\r\n"));
}

QTEST_MAIN(TestGridClipboardKey)
#include "tst_gridclipboardkey.moc"
