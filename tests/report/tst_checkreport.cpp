#include "base/error.h"
#include "report/checkpdf.h"
#include "report/reportjob.h"
#include "session/checkcsv.h"
#include "session/checkfile.h"
#include "session/checkreport.h"
#include "session/programversion.h"
#include "support/fakedialogs.h"
#include "support/plcsim.h"

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <ctime>

namespace {

QString fixture()
{
    return QStringLiteral(CORVESSA_TEST_DATA "/report/fixture.check");
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

const QDateTime kDay(QDate(2026, 12, 16), QTime(9, 0), Qt::UTC);

// A closed check written as the program writes it, its points decided as given (New: left undecided).
CheckInfo writeCheck(const QString &path, CheckInfo info, QList<CheckPoint> points,
                     const QList<PointStatus> &decisions)
{
    info.operatorName = QStringLiteral("山田");
    CheckSession check(info, points);
    CheckFile file(path, check);
    for (int i = 0; i < decisions.size(); ++i) {
        const QDateTime at = info.started.addSecs(i + 1);
        const QString remark = QStringLiteral("検査 %1").arg(info.id);
        if (decisions[i] == PointStatus::Pass) check.pass(i, remark, info.operatorName, at);
        if (decisions[i] == PointStatus::Fail) check.fail(i, remark, info.operatorName, at);
        if (decisions[i] == PointStatus::NotApplicable) check.notApplicable(i, remark, info.operatorName, at);
    }
    check.close(info.started.addSecs(600));
    return check.info();
}

int pdfPages(const QByteArray &pdf)
{
    return int(pdf.count("/Type /Page\n") + pdf.count("/Type /Page\r") + pdf.count("/Type /Page/") +
               pdf.count("/Type /Page "));
}

} // namespace

// The printed report and the program that makes it from a check's file.
class TestCheckReport : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void failuresComeFirst();
    void timesAreLocalWithTheirZoneAndTheVersionIsTheWindows();
    void longTextsAreCutSoEveryPointIsOneLine();
    void formulaCellsAreDefusedAndReadBack();
    void theWindowsReportRunsBesideIt();
    void programWritesCsvAndPdf();
    void programRefusesWhatItCannotDo_data();
    void programRefusesWhatItCannotDo();
    void a128PointCheckFitsFourPages();
    void aRetestsReportHasEveryPointAsItEnded();
};

void TestCheckReport::initTestCase()
{
    // Nine hours east of UTC, without daylight saving, whatever the machine's zone.
    qputenv("TZ", "JST-9");
    ::tzset();
}

void TestCheckReport::timesAreLocalWithTheirZoneAndTheVersionIsTheWindows()
{
    CheckInfo info;
    info.started = QDateTime(QDate(2026, 12, 16), QTime(23, 30), Qt::UTC);
    info.version = programVersion();
    QList<CheckPoint> points(1);
    points[0].device = QStringLiteral("X000");
    points[0].firstOn = info.started.addSecs(90);
    const CheckReport report = checkReport(info, points);
    QCOMPARE(report.head[4].second, QStringLiteral("2026-12-17 08:30:00 UTC+09:00"));
    QCOMPARE(report.rows[0].cells[3], QStringLiteral("17 08:31:30"));
    QVERIFY(report.summary.contains(QStringLiteral("UTC+09:00")));
    QVERIFY(checkCsv(points).contains("2026-12-16T23:31:30.000Z")); // the CSV keeps UTC
    // The caption's version, in the report as everywhere.
    QCOMPARE(report.head[7].second, QStringLiteral("Corvessa 2019.03.06.2"));
}

void TestCheckReport::longTextsAreCutSoEveryPointIsOneLine()
{
    CheckInfo info;
    info.operatorName = QString(5000, u'名');
    QList<CheckPoint> points(40);
    for (int i = 0; i < points.size(); ++i) {
        points[i].device = QStringLiteral("X%1").arg(i, 3, 8, QLatin1Char('0'));
        points[i].comment = QStringLiteral("<b>&amp;</b>") + QString(3000, u'長');
        points[i].remark = QString(3000, u'r');
    }
    points[7].device = QString(200'001, u'X');
    const CheckReport report = checkReport(info, points);
    QVERIFY(report.head[3].second.size() <= 60);
    for (const CheckReport::Row &row : report.rows)
        for (const QString &cell : row.cells)
            QVERIFY2(cell.size() <= 40, qPrintable(cell.left(50)));
    // As many pages as the same points with short texts.
    const QTemporaryDir dir;
    const int pages = writeCheckPdf(info, points, checkCsv(points), dir.filePath("long.pdf"));
    for (CheckPoint &p : points)
        p.comment = p.remark = p.device = QStringLiteral("X000");
    QCOMPARE(pages, writeCheckPdf(CheckInfo(), points, checkCsv(points), dir.filePath("short.pdf")));
}

void TestCheckReport::formulaCellsAreDefusedAndReadBack()
{
    QList<CheckPoint> points(4);
    const QString texts[] = {QStringLiteral("=HYPERLINK(\"http://x\",\"y\")"),
                             QStringLiteral("+cmd|' /C calc'!A0"), QStringLiteral("-1"),
                             QStringLiteral("@SUM(A1)")};
    for (int i = 0; i < 4; ++i) {
        points[i].device = QStringLiteral("X00%1").arg(i);
        points[i].comment = texts[i];
        points[i].remark = QStringLiteral("'") + texts[i];
    }
    const QByteArray csv = checkCsv(points);
    for (const QByteArray cell : {"\"'=HYPERLINK(", ",'+cmd|", ",'-1,", ",'@SUM(A1)", ",''-1,"})
        QVERIFY2(csv.contains(cell), cell.constData());
    QCOMPARE(readCheckCsv(csv), points);
}

void TestCheckReport::theWindowsReportRunsBesideIt()
{
    FakeDialogs dialogs;
    // The work goes on until the window's own events have run: only a wait that runs them ends.
    std::atomic<bool> windowRan = false;
    QThread *workThread = nullptr;
    QTimer::singleShot(0, this, [&] { windowRan = true; });
    QVERIFY(runBesideWindow(dialogs, nullptr, QStringLiteral("報告書"), [&](const ReportProgress &progress) {
        workThread = QThread::currentThread();
        while (!windowRan)
            if (!progress(0, 1)) return false;
        return true;
    }));
    QVERIFY(workThread != QThread::currentThread());

    // The operator cancels: the work is told and stops.
    dialogs.cancelAtStep = dialogs.progressSteps + 1;
    QVERIFY(!runBesideWindow(dialogs, nullptr, QStringLiteral("報告書"), [](const ReportProgress &progress) {
        while (progress(0, 1)) {
        }
        return false;
    }));

    // An error of the work ends the handler that waits for it.
    QVERIFY_THROWS_EXCEPTION(Error,
                             runBesideWindow(dialogs, nullptr, QString(), [](const ReportProgress &) -> bool {
                                 throw Error(QStringLiteral("disk full"));
                             }));

    // Stopped, the report leaves no PDF.
    const QTemporaryDir dir;
    QList<CheckPoint> points(300);
    for (int i = 0; i < points.size(); ++i)
        points[i].device = QStringLiteral("X%1").arg(i);
    const QString pdf = dir.filePath("r.pdf");
    QCOMPARE(
        writeCheckPdf(CheckInfo(), points, QByteArray(), pdf, [](qint64 done, qint64) { return done < 200; }),
        0);
    QVERIFY(!QFile::exists(pdf));
}

void TestCheckReport::failuresComeFirst()
{
    QList<CheckPoint> points(5);
    const PointStatus statuses[] = {PointStatus::Pass, PointStatus::NotApplicable, PointStatus::Fail,
                                    PointStatus::New, PointStatus::Fail};
    for (int i = 0; i < 5; ++i)
        points[i].status = statuses[i];
    QCOMPARE(reportOrder(points), (QList<int>{2, 4, 3, 1, 0}));
}

void TestCheckReport::programWritesCsvAndPdf()
{
    const QTemporaryDir dir;
    const QString csv = dir.filePath("report.csv");
    const QString pdf = dir.filePath("report.pdf");
    QProcess report;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("QT_QPA_PLATFORM"); // it finds a platform without a display by itself
    env.remove("DISPLAY");
    report.setProcessEnvironment(env);
    report.start(PlcSim::toolPath("corvessa-report"), {fixture(), "--csv", csv, "--pdf", pdf});
    QVERIFY(report.waitForFinished(60000));
    QCOMPARE(report.exitCode(), 0);
    const std::unique_ptr<CheckSession> check = CheckFile::load(fixture());
    QVERIFY(check->isClosed());
    QCOMPARE(check->points()[1].status, PointStatus::Fail);
    QCOMPARE(readAll(csv), checkCsv(check->points()));
    QCOMPARE(readCheckCsv(readAll(csv)), check->points());
    const QByteArray bytes = readAll(pdf);
    QVERIFY(bytes.startsWith("%PDF-"));
    QCOMPARE(pdfPages(bytes), 1);
}

void TestCheckReport::programRefusesWhatItCannotDo_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("no output") << QStringList{fixture()} << 2;
    QTest::newRow("no check") << QStringList{"--csv", "x.csv"} << 2;
    QTest::newRow("unknown option") << QStringList{fixture(), "--csv", "x.csv", "--html", "x"} << 2;
    QTest::newRow("missing check") << QStringList{"/nonexistent/a.check", "--csv", "x.csv"} << 1;
    QTest::newRow("not a check") << QStringList{QStringLiteral(CORVESSA_TEST_DATA "/../README.md"), "--csv",
                                                "x.csv"}
                                 << 1;
    QTest::newRow("unwritable output") << QStringList{fixture(), "--pdf", "/nonexistent/x.pdf"} << 1;
}

void TestCheckReport::programRefusesWhatItCannotDo()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    const QTemporaryDir dir;
    QProcess report;
    report.setWorkingDirectory(dir.path());
    report.start(PlcSim::toolPath("corvessa-report"), args);
    QVERIFY(report.waitForFinished(60000));
    QCOMPARE(report.exitCode(), exitCode);
    QVERIFY(!report.readAllStandardError().isEmpty());
}

void TestCheckReport::a128PointCheckFitsFourPages()
{
    CheckInfo info;
    info.id = QStringLiteral("9d2c1f7e-0000-4000-8000-000000000128");
    info.station = 3;
    info.cpu = QStringLiteral("R04CPU");
    info.block = QStringLiteral("X000–X07F");
    info.operatorName = QStringLiteral("山田 太郎");
    info.started = QDateTime(QDate(2026, 12, 16), QTime(1, 0), Qt::UTC);
    info.closed = info.started.addSecs(5400);
    info.version = QStringLiteral("2019.3.6");
    info.fx = false;
    QList<CheckPoint> points = rangePoints(QStringLiteral("X"), 0, 127, false, [](const QString &device) {
        return QStringLiteral("第%1コンベア 搬送物有無検出 光電センサ %2").arg(device.mid(1), device);
    });
    for (int i = 0; i < points.size(); ++i) {
        CheckPoint &p = points[i];
        p.status = i % 17 == 3 ? PointStatus::Fail : i % 23 == 5 ? PointStatus::New : PointStatus::Pass;
        if (p.status == PointStatus::New) continue;
        p.firstOn = info.started.addMSecs(i * 20000 + 250);
        p.firstOff = p.firstOn.addMSecs(750);
        p.lastChange = p.firstOff;
        p.onCount = 1 + i % 3;
        p.offCount = p.onCount;
        p.shortestOnMs = 250 * (1 + i % 4);
        p.confirmedBy = i % 2 ? info.operatorName : kAutoConfirmer;
        p.confirmedAt = p.firstOff.addSecs(2);
        if (p.status == PointStatus::Fail) {
            p.flags = PointFlags(PointFlag::Unexpected) | PointFlag::Chatter;
            p.remark = QStringLiteral("隣の端子と入れ替わり、端子台 TB%1 で修正要").arg(i);
        }
    }
    const QTemporaryDir dir;
    const QByteArray csv = checkCsv(points);
    const QString pdf = qEnvironmentVariable("CORVESSA_KEEP_REPORT", dir.filePath("128.pdf"));
    const int pages = writeCheckPdf(info, points, csv, pdf);
    QVERIFY2(pages <= 4, qPrintable(QString::number(pages)));
    QCOMPARE(pdfPages(readAll(pdf)), pages);
}

QTEST_MAIN(TestCheckReport)
#include "tst_checkreport.moc"

void TestCheckReport::aRetestsReportHasEveryPointAsItEnded()
{
    const QTemporaryDir dir;
    QList<CheckPoint> points(4);
    for (int i = 0; i < points.size(); ++i)
        points[i].device = QStringLiteral("X00%1").arg(i);
    CheckInfo info;
    info.id = QStringLiteral("first");
    info.block = QStringLiteral("X000–X003");
    info.started = kDay;
    // X000 passes at once; X001 fails, then passes in the first retest; X002 is left, fails, then passes in
    // the second; X003 was not applicable and the retests left it undecided, which undoes nothing.
    using S = PointStatus;
    const CheckInfo first =
        writeCheck(dir.filePath("a.check"), info, points, {S::Pass, S::Fail, S::New, S::NotApplicable});
    CheckInfo retest = retestInfo(first, QStringLiteral("second"), kDay.addDays(1));
    const QList<CheckPoint> again = retestPoints(first, CheckFile::load(dir.filePath("a.check"))->points());
    QCOMPARE(again.size(), 3);
    const CheckInfo second = writeCheck(dir.filePath("b.check"), retest, again, {S::Pass, S::Fail, S::New});
    retest = retestInfo(second, QStringLiteral("third"), kDay.addDays(2));
    const QList<CheckPoint> last = retestPoints(second, CheckFile::load(dir.filePath("b.check"))->points());
    QCOMPARE(last.size(), 2);
    writeCheck(dir.filePath("c.check"), retest, last, {S::Pass, S::New});
    const std::unique_ptr<CheckSession> third = CheckFile::load(dir.filePath("c.check"));

    // The program, given the last retest, reports all four points from the folder.
    QProcess report;
    report.start(PlcSim::toolPath("corvessa-report"),
                 {dir.filePath("c.check"), "--csv", dir.filePath("r.csv"), "--pdf", dir.filePath("r.pdf")});
    QVERIFY(report.waitForFinished(60000));
    QCOMPARE(report.exitCode(), 0);
    const QStringList lines = QString::fromUtf8(readAll(dir.filePath("r.csv"))).split(QStringLiteral("\r\n"));
    QCOMPARE(lines.size(), 6); // the header, four points, the last line's end
    QVERIFY(lines[0].endsWith(QStringLiteral(",retest of,decided in")));
    const QStringList expected = {"X000,,X,pass,", "X001,,X,pass,", "X002,,X,pass,",
                                  "X003,,X,not applicable,"};
    const QStringList from = {",,first", ",first,second", ",second,third", ",,first"};
    for (int i = 0; i < 4; ++i) {
        QVERIFY2(lines[i + 1].contains(expected[i]), qPrintable(lines[i + 1]));
        QVERIFY2(lines[i + 1].endsWith(from[i]), qPrintable(lines[i + 1]));
    }

    const CheckHistory history = loadCheckHistory(dir.path(), {third->info(), third->points()});
    const CheckReport printed = checkReport(history);
    QCOMPARE(printed.columns.constLast().title, QStringLiteral("検査"));
    QStringList labels;
    for (const CheckReport::Row &row : printed.rows)
        labels.append(row.cells.constFirst() + u' ' + row.cells.constLast());
    // Passed lines after the one not applicable, each in the check's order.
    QCOMPARE(labels, (QStringList{"X003 初回", "X000 初回", "X001 再検査 1", "X002 再検査 2"}));
    QVERIFY(printed.summary.startsWith(QStringLiteral("点数 4: 不合格 0, 未判定 0, 対象外 1, 合格 3")));

    // The first check's file is gone: the report says so and begins with what is left.
    QVERIFY(QFile::remove(dir.filePath("a.check")));
    const CheckHistory rest = loadCheckHistory(dir.path(), {third->info(), third->points()});
    QCOMPARE(rest.missing, QStringLiteral("first"));
    QCOMPARE(rest.points.size(), 3);
    QCOMPARE(rest.label(0), QStringLiteral("再検査 1"));
    bool said = false;
    for (const auto &[label, value] : checkReport(rest).head)
        said =
            said || (label == QStringLiteral("前の検査") && value.contains(QStringLiteral("ファイルなし")));
    QVERIFY(said);

    // Checks that name each other end the walk instead of going round.
    CheckInfo one = info, other = info;
    one.id = other.retestOf = QStringLiteral("one");
    other.id = one.retestOf = QStringLiteral("other");
    writeCheck(dir.filePath("d.check"), other, points, {});
    QCOMPARE(loadCheckHistory(dir.path(), {one, points}).checks.size(), 2);

    // A check without retests prints as before: no column of checks, the check's own CSV.
    const CheckHistory alone = checkHistory({{first, points}});
    QCOMPARE(checkReport(alone).columns.size(), checkReport(first, points).columns.size());
    QCOMPARE(checkCsv(alone), checkCsv(points));
}
