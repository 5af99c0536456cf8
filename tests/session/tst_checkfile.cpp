#include "base/error.h"
#include "session/checkfile.h"
#include "session/checkindex.h"
#include "session/pastchecks.h"
#include "support/monitorfixture.h"
#include "support/plcsim.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {

const QDateTime kStart(QDate(2026, 12, 16), QTime(9, 0), Qt::UTC);

// A check of 16 inputs written as the program writes it, closed when asked.
QString writeCheck(const QString &folder, const QString &name, bool closed, const QString &operatorName)
{
    CheckInfo info;
    info.id = name;
    info.station = 2;
    info.operatorName = operatorName;
    info.started = kStart;
    CheckSession session(info, rangePoints(QStringLiteral("X"), 0, 15, true,
                                           [](const QString &) { return QStringLiteral("センサ"); }));
    const QString path = folder + u'/' + name + QStringLiteral(".check");
    CheckFile file(path, session);
    session.pass(0, {}, operatorName, kStart.addSecs(10));
    session.fail(1, QStringLiteral("断線"), operatorName, kStart.addSecs(20));
    if (closed) session.close(kStart.addSecs(60));
    return path;
}

} // namespace

// Check files as a hostile folder holds them, and the list of past checks that does not read them whole.
class TestCheckFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void whatIsNoRegularCheckFileIsRefusedAtOnce_data();
    void whatIsNoRegularCheckFileIsRefusedAtOnce();
    void theWindowStartsOverHostileCheckFiles();
    void theListReadsHeadersAndRemembersWhatItLearnt();
};

void TestCheckFile::whatIsNoRegularCheckFileIsRefusedAtOnce_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");
    QTest::newRow("symbolic link to /dev/zero") << "zero"
                                                << "a device";
    QTest::newRow("FIFO") << "fifo"
                          << "a FIFO";
    QTest::newRow("over the size cap") << "big"
                                       << "MB";
}

void TestCheckFile::whatIsNoRegularCheckFileIsRefusedAtOnce()
{
    QFETCH(QString, kind);
    QFETCH(QString, message);
    const QTemporaryDir dir;
    const QString good = writeCheck(dir.path(), QStringLiteral("good"), false, QStringLiteral("山田"));
    const QString bad = dir.filePath(QStringLiteral("bad.check"));
    if (kind == u"zero")
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), bad));
    else if (kind == u"fifo")
        QCOMPARE(::mkfifo(QFile::encodeName(bad).constData(), 0600), 0);
    else {
        QVERIFY(QFile::copy(good, bad));
        QFile big(bad);
        QVERIFY(big.resize(CheckFile::kMaxBytes + 1)); // sparse: nothing of it is on the disk
    }

    try {
        CheckFile::load(bad);
        QFAIL("read");
    } catch (const Error &e) {
        QVERIFY2(e.message().contains(message) && e.message().contains(bad), qPrintable(e.message()));
    }
    QCOMPARE(CheckFile::openChecks(dir.path()), QStringList{good});

    QProcess report;
    report.start(PlcSim::toolPath("corvessa-report"), {bad, "--csv", dir.filePath("out.csv")});
    QVERIFY(report.waitForFinished(30000));
    QCOMPARE(report.exitCode(), 1);
    QVERIFY(report.readAllStandardError().contains(message.toUtf8()));
    QVERIFY(!QFile::exists(dir.filePath("out.csv")));
}

void TestCheckFile::theWindowStartsOverHostileCheckFiles()
{
    MonitorFixture fixture;
    QVERIFY(QDir().mkpath(fixture.checkFolder()));
    QVERIFY(QFile::link(QStringLiteral("/dev/zero"), fixture.checkFolder() + QStringLiteral("/zero.check")));
    QCOMPARE(
        ::mkfifo(QFile::encodeName(fixture.checkFolder() + QStringLiteral("/fifo.check")).constData(), 0600),
        0);
    writeCheck(fixture.checkFolder(), QStringLiteral("left-open"), false, QStringLiteral("山田"));
    TForm4 &form = fixture.open();
    form.FormShow();
    // Past the two, the check left open is found and offered.
    QVERIFY(fixture.dialogs->questions.join(u'\n').contains(QStringLiteral("left-open.check")));
}

void TestCheckFile::theListReadsHeadersAndRemembersWhatItLearnt()
{
    const QTemporaryDir dir;
    const QString closed = writeCheck(dir.path(), QStringLiteral("closed"), true, QStringLiteral("山田"));
    const QString open = writeCheck(dir.path(), QStringLiteral("open"), false, QStringLiteral("佐藤"));
    QFile cut(open); // a crash in the middle of a line
    QVERIFY(cut.open(QIODevice::Append));
    cut.write("{\"p\":3,\"po");
    cut.close();
    QFile junk(dir.filePath(QStringLiteral("junk.check")));
    QVERIFY(junk.open(QIODevice::WriteOnly));
    junk.write("no check\n");
    junk.close();

    const QList<CheckSummary> first = CheckIndex(dir.path()).checks();
    QCOMPARE(first.size(), 2);
    for (const CheckSummary &s : first) {
        QCOMPARE(s.points, 16);
        QCOMPARE(s.info.station, 2);
        QCOMPARE(s.isClosed(), s.path == closed);
        QCOMPARE(s.info.operatorName, s.path == closed ? QStringLiteral("山田") : QStringLiteral("佐藤"));
        QVERIFY(!s.counts);
    }
    QCOMPARE(CheckIndex(dir.path()).openChecks(), QStringList{open});
    const CheckSummary::Counts expected{1, 1, 0, 14};
    QCOMPARE(CheckIndex(dir.path()).withCounts(closed).counts, std::optional(expected));

    // A file that did not change (its size and time) is not read again: the index answers, counts
    // included, even where the bytes are now garbage.
    QFile file(closed);
    QVERIFY(file.open(QIODevice::ReadWrite));
    const QDateTime modified = file.fileTime(QFileDevice::FileModificationTime);
    file.write(QByteArray(file.size(), 'x'));
    QVERIFY(file.flush());
    QVERIFY(file.setFileTime(modified, QFileDevice::FileModificationTime));
    file.close();
    const QList<CheckSummary> again = CheckIndex(dir.path()).checks();
    QCOMPARE(again.size(), 2);
    for (const CheckSummary &s : again)
        QCOMPARE(s.counts, s.path == closed ? std::optional(expected) : std::nullopt);
    // The list of past checks is the index's: the file it knows is listed, counts and all, unread.
    const QList<PastCheck> past = pastChecks(dir.path());
    QCOMPARE(past.size(), 2);
    QCOMPARE(past[past[0].path == closed ? 0 : 1].failed, expected.failed);

    // A file that changed is read again.
    {
        std::unique_ptr<CheckSession> check = CheckFile::load(open);
        const std::unique_ptr<CheckFile> file = CheckFile::resume(open, *check);
        check->close(kStart.addSecs(90));
    }
    QCOMPARE(CheckIndex(dir.path()).openChecks(), QStringList{});
}

QTEST_MAIN(TestCheckFile)
#include "tst_checkfile.moc"
