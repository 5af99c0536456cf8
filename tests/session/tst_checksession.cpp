#include "base/error.h"
#include "monitoring/blockpoll.h"
#include "monitoring/polltick.h"
#include "plc/actutltype.h"
#include "plc/simulatedplc.h"
#include "plc/stationdirectory.h"
#include "session/checkcsv.h"
#include "session/checkfile.h"
#include "session/checksession.h"
#include "settings/inifile.h"
#include "slmp/stationkinds.h"
#include "support/plcsim.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>

namespace {

const QDateTime kBase = QDateTime(QDate(2026, 12, 16), QTime(9, 0), Qt::UTC);
constexpr int kDemoTickMs = 1000;

// The window's polling as a check sees it, without a window: the words of the check's points, read one by
// one; a failed read fails the tick.
struct Rig
{
    Rig(WordReader read, CheckInfo info, QList<CheckPoint> points)
        : read(std::move(read)), session(std::move(info), std::move(points))
    {
        QList<WatchedDevice> devices;
        for (const CheckPoint &p : session.points())
            devices.append(*watchedDevice(p.device, session.info().fx));
        watch.watch(devices);
    }

    QList<CheckEvent> tick(qint64 ms)
    {
        QList<qint16> data;
        int status = 0;
        for (const WordRange &range : watch.plan().ranges())
            for (int w = 0; w < range.words && status == 0; ++w) {
                qint16 word = 0;
                status = read(deviceName({range.letters, range.first + 16 * w}, session.info().fx), word);
                data.append(word);
            }
        data.resize(watch.plan().wordCount());
        return session.observe(CheckTick{watch.take(data.constData(), status), kBase.addMSecs(ms), ms});
    }

    WordReader read;
    WordWatch watch;
    CheckSession session;
};

WordReader simulatorReader(SimulatedPlc &plc)
{
    return [&plc](const QString &device, qint16 &word) { return plc.readDeviceBlock(device, 1, &word); };
}

CheckInfo demoInfo(CheckMode mode = CheckMode::Free, bool autoPass = true)
{
    CheckInfo info;
    info.id = QStringLiteral("check-1");
    info.block = QStringLiteral("X000–X017");
    info.started = kBase;
    info.mode = mode;
    info.autoPass = autoPass;
    return info;
}

QList<CheckPoint> inputs(int from, int to)
{
    return rangePoints(QStringLiteral("X"), from, to, true,
                       [](const QString &device) { return QStringLiteral("入力 ") + device; });
}

// A whole tick of the demo scenario at its second n, half a second after its change.
qint64 demoMs(int n)
{
    return 500 + qint64(n) * kDemoTickMs;
}

} // namespace

class TestCheckSession : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void freeCheckOfTheDemoCompletesByItself();
    void changesCountBetweenGoodReadsOnly_data();
    void changesCountBetweenGoodReadsOnly();
    void guidedCheckFlagsCrossedWires();
    void outputWithoutAnswerIsFlagged();
    void operatorDecisionsAndClosing();
    void csvGivesTheSameStateBack();
    void killedCheckResumesWithAtMostOneTickLost();
};

void TestCheckSession::freeCheckOfTheDemoCompletesByItself()
{
    SimulatedPlc plc;
    Rig rig(simulatorReader(plc), demoInfo(), inputs(0, 15));
    // X17 goes off for the first time after 3 × 2^15 s of Gray code.
    int n = 0;
    for (; !rig.session.isComplete() && n < 3 * 32768 + 2; ++n) {
        plc.advanceTo(demoMs(n));
        rig.tick(demoMs(n));
    }
    QVERIFY2(rig.session.isComplete(), qPrintable(QString::number(rig.session.decidedCount())));
    QVERIFY(rig.session.neverSeen().isEmpty());
    for (const CheckPoint &p : rig.session.points()) {
        QCOMPARE(p.status, PointStatus::Pass);
        QCOMPARE(p.confirmedBy, kAutoConfirmer);
        QVERIFY(p.onCount >= 1 && p.offCount >= 1);
        QVERIFY(p.firstOn < p.firstOff);
    }
    QCOMPARE(rig.session.points()[0].shortestOnMs,
             std::optional<qint64>(2000)); // X0 is on two seconds of four
}

void TestCheckSession::changesCountBetweenGoodReadsOnly_data()
{
    QTest::addColumn<QList<int>>("reads"); // X000 at each tick, 250 ms apart; -1: the read failed
    QTest::addColumn<PointStatus>("status");
    QTest::addColumn<int>("onCount");
    QTest::addColumn<int>("offCount");
    QTest::addColumn<bool>("afterGap");
    QTest::addColumn<qint64>("shortestOnMs"); // -1: none

    QTest::newRow("first read is no change")
        << QList<int>{1} << PointStatus::New << 0 << 0 << false << qint64(-1);
    QTest::newRow("on for one tick is on and off")
        << QList<int>{0, 1, 0} << PointStatus::SeenOnOff << 1 << 1 << false << qint64(250);
    QTest::newRow("on across a gap does not count")
        << QList<int>{0, -1, 1, 0} << PointStatus::New << 0 << 1 << true << qint64(-1);
    QTest::newRow("seen again after the gap counts")
        << QList<int>{0, -1, 1, 0, 1, 0} << PointStatus::SeenOnOff << 1 << 2 << true << qint64(250);
    QTest::newRow("off first, then on")
        << QList<int>{1, 0, 1} << PointStatus::SeenOnOff << 1 << 1 << false << qint64(-1);
}

void TestCheckSession::changesCountBetweenGoodReadsOnly()
{
    QFETCH(QList<int>, reads);
    QFETCH(PointStatus, status);
    QFETCH(int, onCount);
    QFETCH(int, offCount);
    QFETCH(bool, afterGap);
    QFETCH(qint64, shortestOnMs);

    int level = 0;
    const WordReader read = [&level](const QString &, qint16 &word) {
        if (level < 0) return 1;
        word = qint16(level);
        return 0;
    };
    Rig rig(read, demoInfo(CheckMode::Free, false), inputs(0, 0));
    for (int i = 0; i < reads.size(); ++i) {
        level = reads[i];
        rig.tick(i * 250);
    }
    const CheckPoint &p = rig.session.points()[0];
    QCOMPARE(p.status, status);
    QCOMPARE(p.onCount, onCount);
    QCOMPARE(p.offCount, offCount);
    QCOMPARE(p.flags.testFlag(PointFlag::SeenAfterGap), afterGap);
    QCOMPARE(p.shortestOnMs.value_or(-1), shortestOnMs);
}

void TestCheckSession::guidedCheckFlagsCrossedWires()
{
    PlcSim sim;
    QVERIFY(sim.port() != 0);
    const QTemporaryDir dir;
    IniFile ini(dir.filePath(QStringLiteral("corvessa.ini")));
    ini.setValue(QStringLiteral("Station1"), QStringLiteral("Kind"), QStringLiteral("SLMP"));
    ini.setValue(QStringLiteral("Station1"), QStringLiteral("Host"), QStringLiteral("127.0.0.1"));
    ini.setValue(QStringLiteral("Station1"), QStringLiteral("Port"), QString::number(sim.port()));
    ActUtlType plc(makeStationDirectory(ini));
    plc.setActLogicalStationNumber(1);
    QCOMPARE(plc.Open(), 0);
    const WordReader read = [&plc](const QString &device, qint16 &word) {
        return plc.ReadDeviceBlock2(device, 1, &word);
    };
    // Whose sensor moves which bit: X12 and X13 swapped, X15 wired to X16's terminal and back.
    const QHash<QString, QString> wiredTo = {
        {"X012", "X013"}, {"X013", "X012"}, {"X015", "X016"}, {"X016", "X015"}};

    for (int round = 0; round < 3; ++round) {
        Rig rig(read, demoInfo(CheckMode::Guided, false), inputs(8, 15));
        qint64 ms = 0;
        rig.tick(ms);
        QList<int> unexpected;
        while (rig.session.expected() >= 0) {
            const int e = rig.session.expected();
            const QString device = rig.session.points()[e].device;
            const QByteArray moved = wiredTo.value(device, device).toLatin1();
            for (const char *level : {" 1", " 0"}) {
                QCOMPARE(sim.command("set " + moved + level), QByteArray("OK"));
                for (const CheckEvent &event : rig.tick(ms += 250))
                    if (event.kind == CheckEvent::Kind::Unexpected) unexpected.append(event.point);
            }
            const CheckPoint &p = rig.session.points()[e];
            if (p.status == PointStatus::SeenOnOff)
                rig.session.pass(e, {}, QStringLiteral("検査員"), kBase);
            else
                rig.session.fail(e, QStringLiteral("did not move"), QStringLiteral("検査員"), kBase);
        }
        QStringList flagged;
        for (const int p : rig.session.flagged())
            flagged.append(rig.session.points()[p].device);
        QCOMPARE(flagged, (QStringList{"X012", "X013", "X015", "X016"}));
        for (const int p : rig.session.flagged())
            QCOMPARE(rig.session.points()[p].flags, PointFlags(PointFlag::Unexpected));
        // The first of each swapped pair moved the other's bit twice (on, off); when the second was due, the
        // bit that moved was a point already decided, which flags nothing.
        QCOMPARE(unexpected.size(), 4);
        QCOMPARE(rig.session.decidedCount(), 8);
    }
}

void TestCheckSession::outputWithoutAnswerIsFlagged()
{
    CheckInfo info = demoInfo();
    info.pairs = {{QStringLiteral("Y0"), QStringLiteral("X0")}};
    QList<CheckPoint> points = inputs(0, 1);
    points += rangePoints(QStringLiteral("Y"), 0, 1, true, {});
    qint16 inputs = 0;
    Rig rig([&inputs](const QString &, qint16 &word) { return word = inputs, 0; }, info, points);
    CheckSession &session = rig.session;
    rig.tick(0);
    // Y1 has no partner: any input answers it. Y0 is answered by X0 only, so X1 does not count.
    session.noteOutputWritten(QStringLiteral("Y000"), true, 0);
    session.noteOutputWritten(QStringLiteral("Y1"), true, 0);
    session.noteOutputWritten(QStringLiteral("Y1"), false, 0);
    inputs = 0x2;
    rig.tick(500);
    QVERIFY(session.advanceTime(1999).isEmpty());
    QCOMPARE(session.advanceTime(2000),
             QList<CheckEvent>{(CheckEvent{CheckEvent::Kind::NoResponse, session.indexOf("Y000")})});
    QVERIFY(session.points()[session.indexOf("Y000")].flags.testFlag(PointFlag::NoResponse));
    QVERIFY(!session.points()[session.indexOf("Y001")].flags.testFlag(PointFlag::NoResponse));
    QVERIFY(session.points()[session.indexOf("Y001")].flags.testFlag(PointFlag::NoComment));
}

void TestCheckSession::operatorDecisionsAndClosing()
{
    const QTemporaryDir dir;
    const QString path = CheckFile::newPath(dir.path(), 3, kBase);
    CheckSession session(demoInfo(CheckMode::Guided, true), inputs(0, 3));
    {
        CheckFile file(path, session);
        QCOMPARE(session.expected(), 0);
        QVERIFY_THROWS_EXCEPTION(Error, session.fail(0, QStringLiteral("  "), {}, kBase));
        QCOMPARE(session.skip(), QList<CheckEvent>{(CheckEvent{CheckEvent::Kind::Next, 1})});
        session.pass(1, {}, QStringLiteral("OK"), kBase);
        QCOMPARE(session.expected(), 2);
        session.notApplicable(2, QStringLiteral("spare"), {}, kBase);
        session.fail(3, QStringLiteral("wire, \"loose\"\nat terminal"), QStringLiteral("検査員"), kBase);
        QCOMPARE(session.expected(), 0); // the skipped one is still due
        session.noteChatter(QStringLiteral("X000"));
        QCOMPARE(session.points()[3].remark, QStringLiteral("wire, \"loose\" at terminal"));
        QCOMPARE(CheckFile::openChecks(dir.path()), QStringList{path});
        session.close(kBase.addSecs(60));
        QVERIFY_THROWS_EXCEPTION(Error, session.pass(0, {}, {}, kBase));
        QVERIFY_THROWS_EXCEPTION(Error, session.setOperatorName(QStringLiteral("someone")));
    }
    QVERIFY(CheckFile::openChecks(dir.path()).isEmpty());
    const std::unique_ptr<CheckSession> read = CheckFile::load(path);
    QVERIFY(read->isClosed());
    QCOMPARE(read->info(), session.info());
    QCOMPARE(read->points(), session.points());

    // A retest covers what did not pass and says which check it repeats.
    const CheckInfo again = retestInfo(read->info(), QStringLiteral("check-2"), kBase.addDays(1));
    QCOMPARE(again.retestOf, QStringLiteral("check-1"));
    QVERIFY(!again.closed.isValid());
    const QList<CheckPoint> points = retestPoints(read->info(), read->points());
    QStringList devices;
    for (const CheckPoint &p : points) {
        devices.append(p.device);
        QCOMPARE(p.retestOf, QStringLiteral("check-1"));
        QCOMPARE(p.status, PointStatus::New);
    }
    QCOMPARE(devices, (QStringList{"X000", "X002", "X003"}));
}

void TestCheckSession::csvGivesTheSameStateBack()
{
    SimulatedPlc plc;
    CheckInfo info = demoInfo(CheckMode::Free, false);
    QList<CheckPoint> points = inputs(0, 15);
    points[5].comment.clear();
    points[6].comment = QStringLiteral("非常停止, \"赤\"");
    Rig rig(simulatorReader(plc), info, points);
    for (int n = 0; n < 20; ++n) {
        plc.advanceTo(demoMs(n));
        rig.tick(demoMs(n));
    }
    rig.session.pass(0, {}, QStringLiteral("検査員"), kBase.addSecs(30));
    rig.session.fail(1, QStringLiteral("断線, 端子台 \"TB1\""), QStringLiteral("検査員"), kBase.addSecs(31));
    rig.session.noteChatter(QStringLiteral("X002"));
    const QByteArray csv = checkCsv(rig.session.points());
    QVERIFY(csv.startsWith("\xEF\xBB\xBF"
                           "device,comment,direction,status,first on,first off,last change,"
                           "on count,off count,shortest on time,flags,remark,confirmed by,confirmed at,"
                           "retest of\r\n"));
    QCOMPARE(readCheckCsv(csv), rig.session.points());
    QVERIFY_THROWS_EXCEPTION(Error, readCheckCsv("device,comment\r\n"));
}

// The child half of the crash test: one demo tick per "go" line, "done <n>" after it.
static int runCheckChild(const QString &path)
{
    SimulatedPlc plc;
    Rig rig(simulatorReader(plc), demoInfo(), inputs(0, 15));
    CheckFile file(path, rig.session);
    char line[16];
    for (int n = 0; std::fgets(line, sizeof line, stdin); ++n) {
        plc.advanceTo(demoMs(n));
        rig.tick(demoMs(n));
        std::printf("done %d\n", n);
        std::fflush(stdout);
    }
    return 0;
}

void TestCheckSession::killedCheckResumesWithAtMostOneTickLost()
{
    constexpr int kTicks = 40;
    const QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("killed.check"));
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("CORVESSA_CHECK_CHILD"), path);
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForStarted());
    for (int n = 0; n < kTicks; ++n) {
        child.write("go\n");
        while (!child.canReadLine())
            QVERIFY(child.waitForReadyRead(10000));
        QCOMPARE(child.readLine().trimmed(), QByteArray("done ") + QByteArray::number(n));
    }
    // Killed before, in or after its next tick.
    child.write("go\n");
    child.kill();
    QVERIFY(child.waitForFinished());

    SimulatedPlc plc;
    Rig reference(simulatorReader(plc), demoInfo(), inputs(0, 15));
    QList<QList<CheckPoint>> states;
    for (int n = 0; n <= kTicks; ++n) {
        plc.advanceTo(demoMs(n));
        reference.tick(demoMs(n));
        if (n >= kTicks - 1) states.append(reference.session.points());
    }
    const std::unique_ptr<CheckSession> resumed = CheckFile::load(path);
    QVERIFY(!resumed->isClosed());
    for (int p = 0; p < 16; ++p)
        QVERIFY2(resumed->points()[p] == states[0][p] || resumed->points()[p] == states[1][p],
                 qPrintable(resumed->points()[p].device));

    // Going on after a line cut short by the crash.
    QFile torn(path);
    QVERIFY(torn.open(QIODevice::Append));
    torn.write("{\"p\":3,\"point\":{\"dev");
    torn.close();
    {
        const std::unique_ptr<CheckFile> file = CheckFile::resume(path, *resumed);
        resumed->fail(15, QStringLiteral("cable cut"), QStringLiteral("検査員"), kBase);
        file->sync(0, true);
    }
    const std::unique_ptr<CheckSession> again = CheckFile::load(path);
    QCOMPARE(again->points(), resumed->points());
    QCOMPARE(again->points()[15].status, PointStatus::Fail);
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString child = qEnvironmentVariable("CORVESSA_CHECK_CHILD");
    if (!child.isEmpty()) return runCheckChild(child);
    TestCheckSession test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_checksession.moc"
