/*
 * Checks the comment table model: its row counts, writes to cells, lookup of a comment by device
 * number, and undo. Lookup gets the most attention, because its answers must equal those of a
 * plain scan over the rows, whatever edits came before. Helpers fill a table, turn a lookup's
 * comment or Error into one string, and compute the expected string by scanning; the tests compare
 * these after single changes and after a long random series. Rows count from 1 below the header in
 * the table's own methods, but from 0 in model indexes.
 */
#include "base/error.h"
#include "comments/commenttablemodel.h"
#include "numbering/numbering.h"

#include <QAbstractItemModelTester>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>

#include <optional>

namespace {

// Comments may be fewer than names; the missing ones are filled with empty strings so that both
// lists keep the same length.
void fill(CommentTableModel &table, const QStringList &names, const QStringList &comments = {})
{
    CommentEntries entries;
    for (qsizetype i = 0; i < names.size(); ++i) {
        entries.names.push_back(names.at(i));
        entries.comments.push_back(i < comments.size() ? comments.at(i) : QString());
    }
    table.replaceEntries(std::move(entries));
}

// The outcome of a lookup: the comment, or the error text prefixed with "error: ".
QString lookup(const CommentTableModel &table, const QString &key)
{
    try {
        return table.comment(key);
    } catch (const Error &e) {
        return QStringLiteral("error: ") + e.message();
    }
}

// The lookup as a plain scan of the rows, the behaviour that the index must reproduce.
QString scan(const CommentTableModel &table, const QString &key)
{
    const auto fail = [](const QString &text) {
        return QStringLiteral("error: ") + CommentTableModel::conversionErrorMessage(text);
    };
    // The first character of the key is dropped without being looked at. The key is parsed before
    // the rows are read, so a bad key is reported even if a row is bad as well.
    const std::optional<int> wanted = parseHex(key.mid(1));
    if (!wanted) return fail(key.mid(1));
    for (int row = 1; row < table.rowCountWithHeader(); ++row) {
        // Names of one character or none have no digits and are passed over rather than reported.
        const QString digits = table.cell(row, 0).mid(1);
        if (digits.isEmpty()) continue;
        const std::optional<int> number = parseHex(digits);
        // A bad name matters only if the scan reaches it. With the rows X3 and X1G, the key X3
        // finds row 1, while X5 fails on 1G.
        if (!number) return fail(digits);
        if (*number == *wanted) return table.cell(row, 1);
    }
    return {};
}

} // namespace

// Each test builds its own tables, so the tests share no state and need no order.
class TestCommentTableModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void newTableHasHeaderAndFourEmptyRows();
    void rowCountChangesAddEmptyRowsAndDiscardCutRows();
    void writesOutsideTheEntryRowsAndColumnsAreDropped();
    void lookupComparesNumbersAndStopsAtTheFirstMatch_data();
    void lookupComparesNumbersAndStopsAtTheFirstMatch();
    void onlyUpperCaseXSearchesTheXTable_data();
    void onlyUpperCaseXSearchesTheXTable();
    void lookupFollowsEveryChangeOfTheTable();
    void lookupMatchesThePlainScanAfterRandomEdits();
    void undoPutsBackWhatTheLastUndoableEditOverwrote();
    void anyOtherChangeForgetsTheUndo_data();
    void anyOtherChangeForgetsTheUndo();
};

void TestCommentTableModel::newTableHasHeaderAndFourEmptyRows()
{
    CommentTableModel table;
    // Watches the model's signals and indexes while the test runs and reports a broken model rule
    // as a test failure.
    QAbstractItemModelTester tester(&table, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(table.rowCountWithHeader(), 5);
    // The views' count leaves out the header, so it is one less than rowCountWithHeader().
    QCOMPARE(table.rowCount(), 4);
    QCOMPARE(table.columnCount(), 2);
    QCOMPARE(table.headerData(0, Qt::Horizontal).toString(), QStringLiteral(" デバイス"));
    QCOMPARE(table.headerData(1, Qt::Horizontal).toString(), QStringLiteral("  コメント"));
    QCOMPARE(table.cell(1, 0), QString());
    QVERIFY(!(table.flags(table.index(0, 0)) & Qt::ItemIsEditable));
    QVERIFY(table.flags(table.index(0, 1)) & Qt::ItemIsSelectable);
}

void TestCommentTableModel::rowCountChangesAddEmptyRowsAndDiscardCutRows()
{
    CommentTableModel table;
    QAbstractItemModelTester tester(&table, QAbstractItemModelTester::FailureReportingMode::QtTest);
    fill(table, {"X1", "X2", "X3"}, {"a", "b", "c"});

    table.setRowCountWithHeader(2);
    QCOMPARE(table.rowCount(), 1);
    // Rows 2 and 3 come back empty: what was cut off before is gone, for lookup too.
    table.setRowCountWithHeader(4);
    QCOMPARE(table.cell(1, 1), QStringLiteral("a"));
    QCOMPARE(table.cell(2, 0), QString());
    QCOMPARE(table.cell(3, 1), QString());
    QCOMPARE(table.comment("X2"), QString());

    // The count does not go below 2, the header and one row, and that row keeps its content.
    table.setRowCountWithHeader(0);
    QCOMPARE(table.rowCountWithHeader(), 2);
    QCOMPARE(table.cell(1, 0), QStringLiteral("X1"));
}

void TestCommentTableModel::writesOutsideTheEntryRowsAndColumnsAreDropped()
{
    CommentTableModel table;
    QSignalSpy changed(&table, &QAbstractItemModel::dataChanged);
    // Of the five edits only those to cells (2, 1) and (3, 0) lie in the table. The others hit the
    // header, a third column and a row below the last.
    table.setCells({{0, 0, "header"}, {2, 1, "two"}, {3, 0, "X3"}, {3, 2, "third column"}, {5, 0, "below"}});
    QCOMPARE(changed.size(), 1);
    // One signal covers the whole edit with the rectangle around the written cells. Rows 2 and 3
    // are index rows 1 and 2, so it runs from (1, 0) to (2, 1), though neither corner was written.
    QCOMPARE(changed.at(0).at(0).toModelIndex(), table.index(1, 0));
    QCOMPARE(changed.at(0).at(1).toModelIndex(), table.index(2, 1));
    QCOMPARE(table.headerData(0, Qt::Horizontal).toString(), QStringLiteral(" デバイス"));
    QCOMPARE(table.cell(2, 1), QStringLiteral("two"));
    QCOMPARE(table.data(table.index(2, 0)).toString(), QStringLiteral("X3"));
    QCOMPARE(table.cell(3, 2), QString());
    QCOMPARE(table.rowCountWithHeader(), 5);
    // Adding row 5 shows that the text written there earlier was dropped and not kept for later.
    table.setRowCountWithHeader(6);
    QCOMPARE(table.cell(5, 0), QString());

    // An edit that writes nothing must not send a signal.
    table.setCells({{9, 0, "nowhere"}});
    QCOMPARE(changed.size(), 1);
}

// The test function gives each row the comment "row 1", "row 2" and so on, so the expected text
// tells which row was found.
void TestCommentTableModel::lookupComparesNumbersAndStopsAtTheFirstMatch_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");

    const QString notHex = QStringLiteral("error: '%1' is not a valid hexadecimal number");
    QTest::newRow("leading zeros, short key") << QStringList{"X0017"} << "X17"
                                              << "row 1";
    QTest::newRow("leading zeros, long key") << QStringList{"X17"} << "X0017"
                                             << "row 1";
    QTest::newRow("lower-case name letter") << QStringList{"Y0", "x17"} << "X17"
                                            << "row 2";
    // Only the digits are compared, so a table answers for a number whatever letter its names
    // carry.
    QTest::newRow("name letter not compared") << QStringList{"Y17"} << "X17"
                                              << "row 1";
    QTest::newRow("hex letters of either case") << QStringList{"X1a0"} << "X1A0"
                                                << "row 1";
    QTest::newRow("upper duplicate wins") << QStringList{"X5", "X05"} << "X5"
                                          << "row 1";
    QTest::newRow("no match") << QStringList{"X1", "X2"} << "X3"
                              << "";
    QTest::newRow("single letter and empty passed over") << QStringList{"X", "", "X3"} << "X3"
                                                         << "row 3";
    QTest::newRow("key not hex") << QStringList{"X1G"} << "X1G" << notHex.arg("1G");
    QTest::newRow("empty key") << QStringList{"X1"} << "" << notHex.arg("");
    QTest::newRow("letter only key") << QStringList{"X1"} << "X" << notHex.arg("");
    // 100000000 in hexadecimal is 2 to the power of 32, one more than 32 bits can hold.
    QTest::newRow("key beyond 32 bits") << QStringList{"X1"} << "X100000000" << notHex.arg("100000000");
    QTest::newRow("bad row before match") << QStringList{"X1G", "X3"} << "X3" << notHex.arg("1G");
    QTest::newRow("bad row after match") << QStringList{"X3", "X1G"} << "X3"
                                         << "row 1";
    QTest::newRow("bad row when nothing matches")
        << QStringList{"X3", "X1G", "X4"} << "X5" << notHex.arg("1G");
    // The blank makes "10 " invalid, and the search for X11 fails there before it reaches the
    // matching row 2.
    QTest::newRow("trailing blank in name") << QStringList{"X10 ", "X11"} << "X11" << notHex.arg("10 ");
    // A minus sign is no hexadecimal digit, so -1 is an error and not a number.
    QTest::newRow("first of two bad rows named") << QStringList{"X-1", "XZ"} << "X7" << notHex.arg("-1");
    // The digits 0020 are read as hexadecimal 20 and equal those of the key 020, despite the
    // leading zero.
    QTest::newRow("octal names read as hex") << QStringList{"X0017", "X0020"} << "X020"
                                             << "row 2";
}

void TestCommentTableModel::lookupComparesNumbersAndStopsAtTheFirstMatch()
{
    QFETCH(QStringList, names);
    QFETCH(QString, key);
    QFETCH(QString, expected);
    QStringList comments;
    for (qsizetype i = 0; i < names.size(); ++i)
        comments << QStringLiteral("row %1").arg(i + 1);
    CommentTableModel table;
    fill(table, names, comments);
    QCOMPARE(lookup(table, key), expected);
}

void TestCommentTableModel::onlyUpperCaseXSearchesTheXTable_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");
    QTest::newRow("X") << "X17"
                       << "x side";
    QTest::newRow("Y") << "Y17"
                       << "y side";
    QTest::newRow("lower x") << "x17"
                             << "y side";
    QTest::newRow("other letter") << "M17"
                                  << "y side";
}

// Both tables hold the number 17, so the comment that comes back shows which one was searched.
void TestCommentTableModel::onlyUpperCaseXSearchesTheXTable()
{
    QFETCH(QString, key);
    QFETCH(QString, expected);
    CommentTableModel x;
    CommentTableModel y;
    fill(x, {"X17"}, {"x side"});
    fill(y, {"Y17"}, {"y side"});
    QCOMPARE(deviceComment(key, x, y), expected);
}

void TestCommentTableModel::lookupFollowsEveryChangeOfTheTable()
{
    CommentTableModel table;
    fill(table, {"X1", "X2", "X3"}, {"one", "two", "three"});
    // Looking up before the first change gives an index the chance to exist already, so that the
    // changes below can show whether it follows them.
    QCOMPARE(table.comment("X2"), QStringLiteral("two"));

    table.setCell(2, 0, "X7");
    QCOMPARE(table.comment("X2"), QString());
    QCOMPARE(table.comment("X7"), QStringLiteral("two"));

    // Changes only a comment. The number stays, yet lookup must return the new text.
    table.setCell(2, 1, "seven");
    QCOMPARE(table.comment("X7"), QStringLiteral("seven"));

    // Row 1 now has the same number as row 2 and must win. The bad name in row 3 stops only
    // searches that get that far, so X7 is found and X9 fails.
    table.setCells({{1, 0, "X7"}, {3, 0, "X1G"}});
    QCOMPARE(table.comment("X7"), QStringLiteral("one"));
    QCOMPARE(lookup(table, "X9"), QStringLiteral("error: '1G' is not a valid hexadecimal number"));

    // Cuts off the bad row 3, so the same search for X9 now ends without a match instead of an
    // error.
    table.setRowCountWithHeader(3);
    QCOMPARE(table.comment("X9"), QString());

    table.setRowCountWithHeader(10);
    table.setCell(9, 0, "X9");
    table.setCell(9, 1, "nine");
    QCOMPARE(table.comment("X9"), QStringLiteral("nine"));

    fill(table, {"Y9"}, {"loaded"});
    // The loaded name is Y9; X9 finds it because the letter is not compared.
    QCOMPARE(table.comment("X9"), QStringLiteral("loaded"));
    QCOMPARE(table.comment("X7"), QString());
}

// Applies 400 random edits to one table and compares lookup with scan() after each, so an index
// that misses a change shows up soon after it.
void TestCommentTableModel::lookupMatchesThePlainScanAfterRandomEdits()
{
    // Few numbers and a few bad names make duplicates, misses and failing rows common; numbers with
    // equal low digits make them collide in a hash.
    QRandomGenerator random(20190306);
    // Odd numbers stay as they are, even ones move up by 16 bits: 3 stays 3, 2 becomes 20000 in
    // hexadecimal. The even ones thus share 16 low bits of zero.
    const auto number = [](int i) { return i % 2 ? i : i << 16; };
    const auto randomName = [&] {
        // Of eight outcomes, one gives an empty name, one a lone letter, one a bad name such as
        // X2G, and five a number padded to three digits, such as X003.
        switch (random.bounded(8)) {
        case 0:
            return QString();
        case 1:
            return QStringLiteral("X");
        case 2:
            return QStringLiteral("X%1G").arg(random.bounded(4));
        default:
            return QStringLiteral("%1%2")
                .arg(random.bounded(2) ? 'X' : 'y')
                .arg(number(random.bounded(12)), 3, 16, QChar('0'));
        }
    };
    // Gives each written comment its own text, so that a match in the wrong row cannot pass for
    // the right one.
    int written = 0;
    const auto randomCell = [&](int row) {
        const int column = random.bounded(2);
        return CellEdit{row, column, column == 0 ? randomName() : QStringLiteral("c%1").arg(++written)};
    };
    CommentTableModel table;
    for (int step = 0; step < 400; ++step) {
        switch (random.bounded(4)) {
        case 0:
            // Sets counts from 2 to 31, so the table always keeps at least one row below the
            // header.
            table.setRowCountWithHeader(2 + random.bounded(30));
            break;
        case 1: {
            QList<CellEdit> edits;
            // Makes up to five edits, or none. A row may be one beyond the last, so this also
            // covers writes that are dropped within a larger edit.
            for (int i = random.bounded(6); i > 0; --i)
                edits.append(randomCell(1 + random.bounded(table.rowCountWithHeader())));
            table.setCells(edits);
            break;
        }
        default: {
            // Unlike the case above, this stays inside the table: rows run from 1 to the last.
            const CellEdit edit = randomCell(1 + random.bounded(table.rowCountWithHeader() - 1));
            table.setCell(edit.row, edit.column, edit.text);
        }
        }
        // Names use the numbers for 0 to 11, the keys those for 0 to 13, so the last two keys
        // never match. Keys are not padded, which also tests that leading zeros do not count.
        for (int n = 0; n < 14; ++n) {
            const QString key = QStringLiteral("X%1").arg(number(n), 0, 16);
            QCOMPARE(lookup(table, key), scan(table, key));
        }
    }
}

void TestCommentTableModel::undoPutsBackWhatTheLastUndoableEditOverwrote()
{
    CommentTableModel table;
    QAbstractItemModelTester tester(&table, QAbstractItemModelTester::FailureReportingMode::QtTest);
    fill(table, {"X1", "X2"}, {"one", "two"});
    QCOMPARE(table.comment("X2"), QStringLiteral("two"));
    // A cell written twice in one edit, and a write outside the table.
    table.setCellsUndoably({{2, 0, "X5"}, {1, 1, "first"}, {1, 1, "second"}, {9, 0, "X9"}});
    QCOMPARE(table.cell(1, 1), QStringLiteral("second"));
    QCOMPARE(table.comment("X5"), QStringLiteral("two"));
    QVERIFY(table.undoLastEdit());
    QCOMPARE(table.cell(1, 1), QStringLiteral("one"));
    QCOMPARE(table.comment("X2"), QStringLiteral("two"));
    QCOMPARE(table.comment("X5"), QString());
    // There is one step of undo. Once used, a further call returns false.
    QVERIFY(!table.undoLastEdit());
}

void TestCommentTableModel::anyOtherChangeForgetsTheUndo_data()
{
    QTest::addColumn<int>("change");
    QTest::newRow("a cell written") << 0;
    QTest::newRow("rows added") << 1;
    QTest::newRow("a file loaded") << 2;
    QTest::newRow("device numbers generated") << 3;
}

void TestCommentTableModel::anyOtherChangeForgetsTheUndo()
{
    QFETCH(int, change);
    CommentTableModel table;
    fill(table, {"X1", "X2"}, {"one", "two"});
    table.setCellsUndoably({{1, 1, "pasted"}});
    // The number from the data row picks the change that follows the undoable edit.
    switch (change) {
    case 0:
        table.setCell(2, 1, "typed");
        break;
    case 1:
        table.setRowCountWithHeader(5);
        break;
    case 2:
        fill(table, {"X1", "X2"}, {"loaded", "two"});
        break;
    default:
        // The names are the ones already there: even a change that alters no text makes the edit
        // impossible to undo.
        table.setNameColumn({"X1", "X2"});
        break;
    }
    // Holds "loaded" after the file load and "pasted" after the other changes. A refused undo must
    // leave the cell as it is and not bring back "one".
    const QString before = table.cell(1, 1);
    QVERIFY(!table.undoLastEdit());
    QCOMPARE(table.cell(1, 1), before);
}

QTEST_GUILESS_MAIN(TestCommentTableModel)
#include "tst_commenttablemodel.moc"
