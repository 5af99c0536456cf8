#include "report/checkpdf.h"
#include "session/checkcsv.h"
#include "session/checkfile.h"
#include "session/checkreport.h"
#include "support/plcsim.h"

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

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
    void failuresComeFirst();
    void programWritesCsvAndPdf();
    void programRefusesWhatItCannotDo_data();
    void programRefusesWhatItCannotDo();
    void a128PointCheckFitsFourPages();
};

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
