#include "journal/journalmodel.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// Filtering and exporting the rows a journal view shows.
class TestJournalModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void filtersNarrowTheRows_data();
    void filtersNarrowTheRows();
    void newRowsFollowTheFilterAndExportTakesWhatIsShown();
    void aLongRunKeepsTheNewestRowsOnly();
};

namespace {

QList<JournalRow> sample()
{
    const QDateTime t0(QDate(2026, 12, 16), QTime(9, 0), Qt::UTC);
    return {
        {1, t0, 0, "X005", "0", "1", JournalSource::kPlc, JournalCause::kPoll, "非常停止"},
        {2, t0.addSecs(60), 0, "Y010", "0", "1", JournalSource::kPc, JournalCause::kManualInversion, "lamp"},
        {3, t0.addSecs(120), 0, "X015", "1", "0", JournalSource::kPlc, JournalCause::kSeenAfterGap, ""},
        {4, t0.addSecs(180), 0, "", "", "", JournalSource::kPlc, JournalCause::kLinkLost, "timed out"},
        {5, t0.addSecs(240), 0, "Y010", "1", "0", JournalSource::kHandheld, JournalCause::kRemoteWrite,
         "lamp"}};
}

JournalFilter filterOf(const QString &text, const QString &device = {}, const QString &source = {},
                       const QDateTime &from = {}, const QDateTime &to = {})
{
    JournalFilter filter;
    filter.text = text;
    filter.device = device;
    filter.source = source;
    filter.from = from;
    filter.to = to;
    return filter;
}

} // namespace

void TestJournalModel::filtersNarrowTheRows_data()
{
    QTest::addColumn<JournalFilter>("filter");
    QTest::addColumn<QList<qint64>>("shown");
    const QDateTime t0(QDate(2026, 12, 16), QTime(9, 0), Qt::UTC);
    QTest::newRow("nothing") << JournalFilter{} << QList<qint64>{1, 2, 3, 4, 5};
    QTest::newRow("text in a comment") << filterOf("LAMP") << QList<qint64>{2, 5};
    QTest::newRow("text in a cause") << filterOf("gap") << QList<qint64>{3};
    QTest::newRow("device prefix") << filterOf({}, "x0") << QList<qint64>{1, 3};
    QTest::newRow("source") << filterOf({}, {}, JournalSource::kHandheld) << QList<qint64>{5};
    QTest::newRow("time range") << filterOf({}, {}, {}, t0.addSecs(60), t0.addSecs(180))
                                << QList<qint64>{2, 3, 4};
    QTest::newRow("all at once") << filterOf("lamp", "Y", JournalSource::kPc, t0, t0.addSecs(60))
                                 << QList<qint64>{2};
}

void TestJournalModel::filtersNarrowTheRows()
{
    QFETCH(JournalFilter, filter);
    QFETCH(QList<qint64>, shown);
    JournalModel model;
    model.setRows(sample());
    model.setFilter(filter);
    QList<qint64> sequences;
    for (int r = 0; r < model.rowCount(); ++r)
        sequences << model.shownRow(r).sequence;
    QCOMPARE(sequences, shown);
    QCOMPARE(model.totalRows(), 5);
}

void TestJournalModel::newRowsFollowTheFilterAndExportTakesWhatIsShown()
{
    JournalModel model;
    model.setRows(sample());
    model.setFilter(filterOf({}, "Y"));
    JournalRow row = sample().first();
    row.sequence = 6;
    model.append(row); // X005: not shown
    row.sequence = 7;
    row.device = "Y011";
    model.append(row);
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(model.data(model.index(2, JournalModel::Device), Qt::DisplayRole).toString(), QString("Y011"));

    QTemporaryDir dir;
    const QString path = dir.filePath("export.csv");
    exportJournal(path, model.shownRows());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QVERIFY(bytes.startsWith("\xEF\xBB\xBFsequence,"));
    QCOMPARE(bytes.count("\r\n"), 4);
    QVERIFY(bytes.contains("\r\n7,"));
    QVERIFY_THROWS_EXCEPTION(std::exception, exportJournal(dir.filePath("no/such/folder/x.csv"), {}));
}

void TestJournalModel::aLongRunKeepsTheNewestRowsOnly()
{
    QList<JournalRow> rows(JournalModel::kMaxRows + 5, sample().first());
    for (qsizetype i = 0; i < rows.size(); ++i)
        rows[i].sequence = i + 1;
    JournalModel model;
    model.setRows(rows);
    QCOMPARE(model.totalRows(), JournalModel::kMaxRows);
    QCOMPARE(model.shownRow(0).sequence, 6);

    JournalRow next = rows.last();
    next.sequence = rows.size() + 1;
    model.append(next);
    QVERIFY(model.totalRows() <= JournalModel::kMaxRows);
    QCOMPARE(model.shownRow(model.rowCount() - 1).sequence, next.sequence);
    QCOMPARE(model.shownRow(0).sequence, 6 + JournalModel::kMaxRows / 10);
}

QTEST_GUILESS_MAIN(TestJournalModel)
#include "tst_journalmodel.moc"
