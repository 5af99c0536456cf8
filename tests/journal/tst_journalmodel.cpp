#include "journal/journal.h"
#include "journal/journallabels.h"
#include "journal/journalmodel.h"
#include "journal/localzone.h"
#include "plc/plcstatus.h"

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
    void aDeviceIsFoundHoweverItIsWritten_data();
    void aDeviceIsFoundHoweverItIsWritten();
    void newRowsFollowTheFilter();
    void rowsAreShownInTheOperatorsWords_data();
    void rowsAreShownInTheOperatorsWords();
    void everyReasonOfTheLinkHasJapaneseWords();
    void rowsLoadedFromTheFilesJoinThoseAppendedMeanwhileOnce();
    void exportTakesEveryMatchingRowOfTheFiles();
    void aLongRunKeepsTheNewestRowsOnly();
};

namespace {

// Local time differs from UTC here, and a moment just before midnight UTC is on the next day.
const bool kInTokyo = qputenv("TZ", "Asia/Tokyo");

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
                       const QDateTime &from = {}, const QDateTime &to = {}, bool fx = false)
{
    JournalFilter filter;
    filter.text = text;
    filter.device = device;
    filter.source = source;
    filter.from = from;
    filter.to = to;
    filter.fx = fx;
    return filter;
}

QList<qint64> shownSequences(const JournalModel &model)
{
    QList<qint64> sequences;
    for (int r = 0; r < model.rowCount(); ++r)
        sequences << model.shownRow(r).sequence;
    return sequences;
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
    QTest::newRow("text in a cause as shown") << filterOf("途切れ") << QList<qint64>{3};
    QTest::newRow("text in a source as shown") << filterOf("端末") << QList<qint64>{5};
    QTest::newRow("text in a reason as shown") << filterOf("応答なし") << QList<qint64>{4};
    QTest::newRow("device letter") << filterOf({}, "x") << QList<qint64>{1, 3};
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
    QCOMPARE(shownSequences(model), shown);
    QCOMPARE(model.totalRows(), 5);
    // A row appended is tested the same way.
    JournalModel appended;
    appended.setFilter(filter);
    for (const JournalRow &row : sample())
        appended.append(row);
    QCOMPARE(shownSequences(appended), shown);
}

void TestJournalModel::aDeviceIsFoundHoweverItIsWritten_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("fx");
    QTest::addColumn<QList<qint64>>("shown");
    // Rows of X020 and X20 as journals name them, X200, Y020, X016 and X01A.
    for (const char *typed : {"X20", "x20", "X020", " x020 ", "X0020"})
        QTest::newRow(typed) << QString(typed) << false << QList<qint64>{1, 2};
    QTest::newRow("X20 in octal") << "x20" << true << QList<qint64>{1, 2};
    QTest::newRow("X200") << "X200" << false << QList<qint64>{3};
    QTest::newRow("Y20") << "y20" << false << QList<qint64>{4};
    QTest::newRow("X16 in octal") << "X16" << true << QList<qint64>{5};
    QTest::newRow("X1A in hexadecimal") << "x1a" << false << QList<qint64>{6};
    QTest::newRow("X1A is no octal number: the beginning of a name") << "x1a" << true << QList<qint64>{};
    QTest::newRow("the beginning of a name") << "x2" << false << QList<qint64>{};
    QTest::newRow("a letter") << "X" << false << QList<qint64>{1, 2, 3, 5, 6};
}

void TestJournalModel::aDeviceIsFoundHoweverItIsWritten()
{
    QFETCH(QString, typed);
    QFETCH(bool, fx);
    QFETCH(QList<qint64>, shown);
    QList<JournalRow> rows;
    qint64 sequence = 0;
    for (const char *device : {"X020", "X20", "X200", "Y020", "X016", "X01A"})
        rows << JournalRow{++sequence, {}, 0, device, "0", "1", JournalSource::kPlc, JournalCause::kPoll, ""};
    JournalModel model;
    model.setRows(rows);
    model.setFilter(filterOf({}, typed, {}, {}, {}, fx));
    QCOMPARE(shownSequences(model), shown);
}

void TestJournalModel::newRowsFollowTheFilter()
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
}

void TestJournalModel::rowsAreShownInTheOperatorsWords_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("cause");
    QTest::addColumn<QString>("comment");
    QTest::addColumn<QStringList>("shown"); // source, cause, comment
    const auto row = [](const char *name, const QString &source, const QString &cause, const QString &comment,
                        const QStringList &shown) {
        QTest::newRow(name) << source << cause << comment << shown;
    };
    const QString plc = JournalSource::kPlc, pc = JournalSource::kPc, handheld = JournalSource::kHandheld;
    row("poll", plc, "poll", "非常停止", {"PLC", "変化", "非常停止"});
    row("seen after gap", plc, "seen after gap", "", {"PLC", "途切れ後", ""});
    row("chatter", plc, "chatter 7/3s", "", {"PLC", "チャタリング 7回/3秒", ""});
    row("chatter of an older journal", plc, "chatter 12/s", "", {"PLC", "チャタリング 12回/秒", ""});
    row("first read", plc, "first read", "", {"PLC", "初回読み取り", ""});
    row("PLC OPEN", pc, "PLC OPEN", "simulator", {"PC", "PLC OPEN", "simulator"});
    row("PLC CLOSE", pc, "PLC CLOSE", "", {"PC", "PLC CLOSE", ""});
    row("program start", pc, "program start", "", {"PC", "起動", ""});
    row("program stop", pc, "program stop", "", {"PC", "終了", ""});
    row("journal gap", pc, "journal gap", "", {"PC", "記録欠落", ""});
    row("manual inversion", pc, "manual inversion", "ランプ", {"PC", "手動反転", "ランプ"});
    row("remote WR", handheld, "remote WR", "", {"端末", "端末 WR", ""});
    row("block selected", handheld, "block selected", "", {"端末", "ブロック選択", ""});
    row("pulse", pc, "pulse", "", {"PC", "パルス", ""});
    row("restore", pc, "restore", "", {"PC", "復元", ""});
    row("restore failed", pc, "restore failed", "timed out", {"PC", "復元失敗", "応答なし"});
    row("overridden", plc, "overridden", "", {"PLC", "PLC プログラムが上書き", ""});
    row("left changed", pc, "left changed", "", {"PC", "変更のまま", ""});
    row("clock step", pc, "clock step", "old files kept until the clock agrees with the journal",
        {"PC", "時計変更", "時計が記録と合うまで古いファイルを残します"});
    row("link lost", plc, "link lost", "connection refused", {"PLC", "通信断", "接続拒否"});
    row("link back", plc, "link back", "", {"PLC", "通信復帰", ""});
    row("a device comment like a reason stays", plc, "poll", "timed out", {"PLC", "変化", "timed out"});
    row("an unknown cause as it is", plc, "something new", "", {"PLC", "something new", ""});
}

void TestJournalModel::rowsAreShownInTheOperatorsWords()
{
    QFETCH(QString, source);
    QFETCH(QString, cause);
    QFETCH(QString, comment);
    QFETCH(QStringList, shown);
    const QDateTime utc(QDate(2026, 12, 16), QTime(23, 59, 58, 7), Qt::UTC);
    JournalModel model;
    model.setRows({{1, utc, 0, "X001", "0", "1", source, cause, comment}});
    const auto text = [&model](int column, int role = Qt::DisplayRole) {
        return model.data(model.index(0, column), role).toString();
    };
    QCOMPARE(
        (QStringList{text(JournalModel::Source), text(JournalModel::Cause), text(JournalModel::Comment)}),
        shown);
    // The file's words in the tooltip; the time of day in local time, its date in the tooltip.
    QCOMPARE(text(JournalModel::Cause, Qt::ToolTipRole), cause);
    QVERIFY(kInTokyo);
    QCOMPARE(text(JournalModel::LocalTime), QString("08:59:58.007"));
    QCOMPARE(text(JournalModel::LocalTime, Qt::ToolTipRole), QString("2026-12-17 08:59:58.007"));
}

void TestJournalModel::everyReasonOfTheLinkHasJapaneseWords()
{
    for (const int status :
         {PlcStatus::kStationUndefined, PlcStatus::kNotOpen, PlcStatus::kConnectionFailed,
          PlcStatus::kConnectionRefused, PlcStatus::kHostNotFound, PlcStatus::kNetworkUnreachable,
          PlcStatus::kTimedOut, PlcStatus::kLinkDown, PlcStatus::kBadReply, PlcStatus::kRepliesInAscii,
          PlcStatus::kRepliesInBinary, PlcStatus::kRepliesIn1E, PlcStatus::kRepliesIn3E,
          PlcStatus::kRepliesIn4E, PlcStatus::kNumberingContradictsCpu, PlcStatus::kReadFailed}) {
        const QString reason = plcStatusText(status);
        QVERIFY2(reasonLabel(reason) != reason, qPrintable(reason));
    }
    QCOMPARE(reasonLabel(plcStatusText(PlcStatus::kRepliesIn1E)),
             QString("PLC は 1E フレームで応答: Frame=1E に設定"));
}

void TestJournalModel::rowsLoadedFromTheFilesJoinThoseAppendedMeanwhileOnce()
{
    const QList<JournalRow> rows = sample();
    JournalModel model;
    model.setFilter(filterOf({}, {}, JournalSource::kPlc));
    // While the files are read, rows 4 and 5 are written; the read found row 4 in the files already.
    model.append(rows[3]);
    model.append(rows[4]);
    JournalStore loaded;
    for (const JournalRow &row : rows.mid(0, 4))
        loaded.append(row);
    model.adoptLoaded(std::move(loaded));
    QCOMPARE(model.totalRows(), 5);
    QCOMPARE(model.shownRows(), (QList<JournalRow>{rows[0], rows[2], rows[3]}));
    model.setFilter({});
    QCOMPARE(model.shownRows(), rows);
}

void TestJournalModel::exportTakesEveryMatchingRowOfTheFiles()
{
    QTemporaryDir dir;
    QDateTime wall(QDate(2026, 12, 15), QTime(9, 0), Qt::UTC);
    {
        Journal journal(dir.filePath("journal"), [&wall] { return wall; });
        journal.setStation(2);
        for (int i = 0; i < 3000; ++i) { // two days, more rows than a view might hold
            if (i == 1500) wall = wall.addDays(1);
            journal.record(i % 3 ? "X001" : "Y002", "0", "1", JournalSource::kPlc, JournalCause::kPoll,
                           i == 2999 ? "=SUM(A1)" : "");
        }
    }
    const QStringList files = Journal(dir.filePath("journal")).stationFiles(2);
    QCOMPARE(files.size(), 2);
    const QString path = dir.filePath("export.csv");
    QList<qint64> progress;
    const std::optional<qint64> written =
        exportJournal(files, filterOf({}, "x1"), path, [&progress](qint64 done, qint64 total) {
            progress << done * 100 / total;
            return true;
        });
    QCOMPARE(written, std::optional<qint64>(2000));
    QCOMPARE(progress.last(), 100);
    const QList<JournalRow> rows = Journal::readRows({path});
    QCOMPARE(rows.size(), 2000);
    QCOMPARE(rows.last().comment, QString("=SUM(A1)"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QVERIFY(bytes.startsWith("\xEF\xBB\xBFsequence,utc,"));
    QVERIFY(bytes.endsWith(",X001,0,1,PLC,poll,'=SUM(A1)\r\n"));
    file.close();

    // Cancelled: the file as it was.
    QCOMPARE(exportJournal(files, {}, path, [](qint64, qint64) { return false; }), std::nullopt);
    QCOMPARE(Journal::readRows({path}).size(), 2000);
    QVERIFY_THROWS_EXCEPTION(std::exception, exportJournal(files, {}, dir.filePath("no/such/folder/x.csv")));
}

void TestJournalModel::aLongRunKeepsTheNewestRowsOnly()
{
    QList<JournalRow> rows(JournalModel::kMaxRows + 5, sample().first());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        rows[i].sequence = i + 1;
        rows[i].comment = QString::number(i % 1000);
    }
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
    // The rows dropped take their texts along; the rows kept keep theirs.
    QCOMPARE(model.shownRow(0), rows[5 + JournalModel::kMaxRows / 10]);
    QCOMPARE(model.shownRow(model.rowCount() - 1), next);
    model.setFilter(filterOf("999"));
    QCOMPARE(model.rowCount(), (JournalModel::kMaxRows - JournalModel::kMaxRows / 10) / 1000);
}

QTEST_GUILESS_MAIN(TestJournalModel)
#include "tst_journalmodel.moc"
