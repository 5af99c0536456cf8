#include "base/error.h"
#include "base/textcodec.h"
#include "monitor/checkcontroller.h"
#include "monitor/checkpage.h"
#include "remote/requestservice.h"
#include "session/checkfile.h"
#include "session/checksession.h"
#include "session/pastchecks.h"
#include "speech/speaker.h"
#include "support/featurerig.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

// The wiring check with its tab, without a window: what ticks, the buttons and the handheld do to it,
// and a check left open offered again.
class TestCheckController : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void aCheckFollowsTicksButtonsAndTheHandheld();
    void aCheckLeftOpenIsOfferedAgain();
    void decisionsActOnThePointInLargeType();
    void theHandheldIsToldWhichPoint_data();
    void theHandheldIsToldWhichPoint();
    void expectedMovesAreNoCrossedWires();
    void aCheckRecordsOnlyItsOwnStation();
    void aGuidedCheckOfThePanelNeedsNoOtherBlock();
    void pastChecksAreReadRetestedAndExportedAnyDay();
    void theTabShowsOnlyWhatChangedWhileItIsSeen();

private:
    std::unique_ptr<CheckController> makeCheck(bool handheld, const CheckSettings &base = {},
                                               const QList<std::pair<QString, QString>> &entries = {});
    QString confirm(const QByteArray &line);
    // A check of X000–X177 on station 3 with the handheld on.
    void startCheck(bool guided);
    // One tick 250 ms after the last, with X000–X017 as given.
    void read(quint16 x000, int station = 3);
    const CheckPoint &point(const QString &device) const;

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<FeatureRig> m_rig;
    Speaker m_speaker;
    std::unique_ptr<CheckController> m_check;
};

void TestCheckController::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_rig = std::make_unique<FeatureRig>();
}

void TestCheckController::cleanup()
{
    m_check.reset();
    m_rig.reset();
}

std::unique_ptr<CheckController>
TestCheckController::makeCheck(bool handheld, const CheckSettings &base,
                               const QList<std::pair<QString, QString>> &entries)
{
    CheckSettings settings = base;
    settings.handheld = handheld;
    return std::make_unique<CheckController>(
        m_rig->handlers, m_rig->poll, settings, m_dir->path(), m_rig->clock, m_speaker,
        [](const QString &device) { return QStringLiteral("入力 ") + device; }, [entries] { return entries; },
        &m_rig->window);
}

QString TestCheckController::confirm(const QByteArray &line)
{
    const Request request = readRequest(line, TextCodec::defaultCodec(), m_check->handheldConfirms());
    RequestAnswer answer;
    answer.confirmation = request.command;
    answer.remark = request.line.mid(3);
    return m_check->confirm(answer);
}

void TestCheckController::aCheckFollowsTicksButtonsAndTheHandheld()
{
    m_check = makeCheck(true);
    CheckPage &page = *m_check->page();
    page.startButton->click();
    QVERIFY(!m_check->session()); // no operator, no check
    QCOMPARE(m_rig->dialogs->errors.size(), 1);
    m_check->opened(3, QStringLiteral("SLMP 127.0.0.1:5000"));
    m_check->tick(m_rig->tick(TWordAry{}, 3));
    page.setOperatorName(QStringLiteral("山田"));
    page.startButton->click();
    QVERIFY(m_check->session());
    QCOMPARE(m_check->session()->points().size(), 128);
    QCOMPARE(m_check->session()->info().station, 3);

    for (const qint16 level : {0, 2, 0}) {
        m_rig->clock.ms += 250;
        m_check->tick(m_rig->tick(TWordAry{level}, 3));
    }
    const auto x1 = [&] { return m_check->session()->points()[1]; };
    QCOMPARE(x1().status, PointStatus::SeenOnOff);
    QCOMPARE(confirm("OK\r\n"), QString("OK X001"));
    QCOMPARE(x1().status, PointStatus::Pass);
    QCOMPARE(x1().confirmedBy, QStringLiteral("山田"));
    QCOMPARE(confirm("NG broken TB1\r\n"), QString("NG")); // decided: nothing moved since
    QCOMPARE(x1().status, PointStatus::Pass);

    page.closeButton->click();
    QVERIFY(m_rig->dialogs->questions.last().contains(QStringLiteral("未判定の点が 127 点")));
    QVERIFY(!m_check->session()->isClosed()); // No keeps it open
    m_rig->dialogs->answers = {true};
    page.closeButton->click();
    QVERIFY(m_check->session()->isClosed());
    QCOMPARE(confirm("OK\r\n"), QString("NG")); // a closed check takes nothing
    page.retestButton->click();
    QVERIFY(!m_check->session()->isClosed());
    QVERIFY(!m_check->session()->info().retestOf.isEmpty());
    QCOMPARE(m_check->session()->points().size(), 127); // all but X001
}

void TestCheckController::aCheckLeftOpenIsOfferedAgain()
{
    QString id;
    {
        auto check = makeCheck(false);
        check->page()->setOperatorName(QStringLiteral("山田"));
        check->start();
        id = check->session()->info().id;
    } // as if the program had ended without closing the check
    m_check = makeCheck(false);
    QSignalSpy resumed(m_check.get(), &CheckController::resumed);
    m_rig->dialogs->answers = {true};
    m_check->offerResume();
    QVERIFY(m_rig->dialogs->questions.last().contains(QStringLiteral("再開")));
    QCOMPARE(resumed.size(), 1);
    QCOMPARE(m_check->session()->info().id, id);
    QCOMPARE(m_check->page()->operatorName(), QStringLiteral("山田"));
    // Nothing is read before PLC OPEN, and the tab says so; the first read of its station ends that.
    QVERIFY(m_check->isPaused());
    QVERIFY(!m_check->page()->findChild<QLabel *>(QStringLiteral("paused"))->isHidden());
    m_check->opened(0, QString());
    m_check->tick(m_rig->tick(TWordAry{}, 0));
    QVERIFY(!m_check->isPaused());
}

void TestCheckController::startCheck(bool guided)
{
    m_check = makeCheck(true);
    m_check->opened(3, QStringLiteral("SLMP 127.0.0.1:5000"));
    m_check->tick(m_rig->tick(TWordAry{}, 3));
    m_check->page()->setOperatorName(QStringLiteral("山田"));
    m_check->page()->setGuided(guided);
    m_check->start();
    m_rig->watched = m_check->watchedDevices();
    read(0);
}

void TestCheckController::read(quint16 x000, int station)
{
    m_rig->clock.ms += 250;
    m_check->tick(m_rig->tick(TWordAry{qint16(x000)}, station));
}

const CheckPoint &TestCheckController::point(const QString &device) const
{
    return m_check->session()->points()[m_check->session()->indexOf(device)];
}

void TestCheckController::decisionsActOnThePointInLargeType()
{
    startCheck(true);
    CheckPage &page = *m_check->page();
    read(0x1);
    read(0x0);
    // A row chosen in the table is the point in large type until it is decided, whatever is due.
    Q_EMIT page.pointChosen(5);
    QCOMPARE(m_check->session()->current(), 5);
    page.setRemark(QStringLiteral("予備"));
    page.notApplicableButton->click();
    QCOMPARE(point("X005").status, PointStatus::NotApplicable);
    QCOMPARE(point("X005").remark, QStringLiteral("予備"));
    QCOMPARE(m_check->session()->current(), 0);
    // A remark goes with a pass too.
    page.setRemark(QStringLiteral("TB1-3 確認"));
    page.passButton->click();
    QCOMPARE(point("X000").status, PointStatus::Pass);
    QCOMPARE(point("X000").remark, QStringLiteral("TB1-3 確認"));
    QVERIFY(m_rig->dialogs->questions.isEmpty());
    // X001 was never seen on and off: a pass is asked for first, and No leaves it as it is.
    QCOMPARE(m_check->session()->current(), 1);
    m_rig->dialogs->answers = {false, true};
    page.passButton->click();
    QVERIFY(m_rig->dialogs->questions.value(0).contains(QStringLiteral("X001")));
    QCOMPARE(point("X001").status, PointStatus::New);
    page.passButton->click();
    QCOMPARE(point("X001").status, PointStatus::Pass);
    QCOMPARE(m_check->session()->current(), 2);
}

void TestCheckController::theHandheldIsToldWhichPoint_data()
{
    QTest::addColumn<bool>("guided");
    QTest::addColumn<QList<int>>("reads"); // X000–X017 at each tick; -1: 5 s pass without a tick
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("decided"); // the point decided, if any

    const QList<int> x012 = {0x400, 0};
    const QList<int> x012x013 = {0x400, 0, 0x800, 0};
    QTest::newRow("guided OK") << true << QList<int>{1, 0} << QByteArray("OK") << "OK X000"
                               << "X000";
    QTest::newRow("guided OK while held") << true << QList<int>{1} << QByteArray("OK") << "OK X000"
                                          << "X000";
    QTest::newRow("guided OK never seen") << true << QList<int>{} << QByteArray("OK") << "NG X000"
                                          << "";
    QTest::newRow("guided NX") << true << QList<int>{} << QByteArray("NX") << "OK X000"
                               << "";
    QTest::newRow("guided NP") << true << QList<int>{} << QByteArray("NP") << "X000 入力 X000"
                               << "";
    QTest::newRow("free OK") << false << x012 << QByteArray("OK") << "OK X012"
                             << "X012";
    QTest::newRow("free NG") << false << x012 << QByteArray("NG cable cut") << "OK X012"
                             << "X012";
    QTest::newRow("free NP") << false << x012 << QByteArray("NP") << "X012 入力 X012"
                             << "";
    QTest::newRow("free OK, two moved") << false << x012x013 << QByteArray("OK") << "?? X012 X013"
                                        << "";
    QTest::newRow("free NG, two moved") << false << x012x013 << QByteArray("NG cable cut") << "?? X012 X013"
                                        << "";
    QTest::newRow("free OK, one moved long ago")
        << false << QList<int>{0x400, 0, -1, 0x800, 0} << QByteArray("OK") << "OK X013"
        << "X013";
    QTest::newRow("free OK, nothing moved") << false << QList<int>{} << QByteArray("OK") << "NG"
                                            << "";
    QTest::newRow("free NX") << false << x012 << QByteArray("NX") << "NG"
                             << "";
}

void TestCheckController::theHandheldIsToldWhichPoint()
{
    QFETCH(bool, guided);
    QFETCH(QList<int>, reads);
    QFETCH(QByteArray, line);
    QFETCH(QString, reply);
    QFETCH(QString, decided);

    startCheck(guided);
    for (const int x : reads) {
        if (x < 0)
            m_rig->clock.ms += 5000;
        else
            read(quint16(x));
    }
    QCOMPARE(confirm(line + "\r\n"), reply);
    QStringList decidedPoints;
    for (const CheckPoint &p : m_check->session()->points())
        if (p.isDecided()) decidedPoints.append(p.device);
    QCOMPARE(decidedPoints.join(u' '), decided);
    if (line.startsWith("NG") && !decided.isEmpty())
        QCOMPARE(point(decided).remark, QStringLiteral("cable cut"));
}

void TestCheckController::expectedMovesAreNoCrossedWires()
{
    for (const bool guided : {true, false}) {
        startCheck(guided);
        read(0x1);
        read(0x0);
        read(0x1);
        QCOMPARE(confirm("OK\r\n"), QString("OK X000")); // confirmed while still held
        read(0x0);                                       // and let go
        read(0x1);
        read(0x0); // a decided point worked again
        QCOMPARE(point("X000").onCount, 3);
        QCOMPARE(point("X000").offCount, 3);
        for (const CheckPoint &p : m_check->session()->points())
            QVERIFY2(!p.flags.testFlag(PointFlag::Unexpected), qPrintable(p.device));
        QCOMPARE(m_check->session()->current(), guided ? 1 : -1);
        QCOMPARE(confirm("OK\r\n"), QString(guided ? "NG X001" : "NG"));
        QCOMPARE(m_check->page()->findChild<QLabel *>(QStringLiteral("unexpected"))->text(), QString());
    }
    // Another point that moves while one is due is still a crossed wire.
    read(0x0);
    startCheck(true);
    read(0x4);
    QVERIFY(point("X000").flags.testFlag(PointFlag::Unexpected));
    QVERIFY(point("X002").flags.testFlag(PointFlag::Unexpected));
}

void TestCheckController::aCheckRecordsOnlyItsOwnStation()
{
    // Ways to read something else than the check's station: another station, another PLC behind the
    // same number, none at all.
    const QList<std::function<void()>> away = {
        [this] { read(0x1, 4); },
        [this] {
            m_check->opened(3, QStringLiteral("SLMP 127.0.0.1:5001"));
            read(0x1);
        },
        [this] { m_check->closed(); },
    };
    for (const auto &leave : away) {
        startCheck(false);
        leave();
        QVERIFY(m_check->isPaused());
        QVERIFY(!m_check->page()->findChild<QLabel *>(QStringLiteral("paused"))->isHidden());
        read(0x1, 4);
        read(0x0, 4);
        QCOMPARE(point("X000").onCount + point("X000").offCount, 0);
        QCOMPARE(confirm("NP\r\n"), QString("NG"));
        // Back on its own station: the first read is where things stand, across a gap.
        m_check->opened(3, QStringLiteral("SLMP 127.0.0.1:5000"));
        read(0x1);
        QVERIFY(!m_check->isPaused());
        QCOMPARE(point("X000").onCount, 0);
        QVERIFY(point("X000").flags.testFlag(PointFlag::SeenAfterGap));
        read(0x0);
        QCOMPARE(point("X000").offCount, 1);
    }
    QCOMPARE(m_check->session()->info().identity, QStringLiteral("SLMP 127.0.0.1:5000"));
}

void TestCheckController::aGuidedCheckOfThePanelNeedsNoOtherBlock()
{
    // Three blocks: X000–X177, X200–X377 and Y000–Y177.
    CheckSettings settings;
    settings.pairs = {{"Y0", "X210"}, {"Y1", "X1"}};
    const QList<std::pair<QString, QString>> entries = {
        {"X0", "非常停止"}, {"X1", "起動"},   {"X210", "原点"}, {"X377", "扉"},
        {"Y0", "ランプ"},   {"Y1", "ブザー"}, {"M0", "内部"},   {"X2", ""}};
    m_check = makeCheck(true, settings, entries);
    m_check->opened(3, QStringLiteral("SLMP 127.0.0.1:5000"));
    QHash<WatchedDevice, quint16> words; // by the first device of a word
    const auto set = [&](const QString &device, bool on) {
        const WatchedDevice d = *watchedDevice(device, true);
        quint16 &word = words[{d.letters, d.wordStart()}];
        word = on ? word | 1u << d.number % 16 : word & ~(1u << d.number % 16);
    };
    // The I/O tab shows X000–X177 or Y000–Y177 in turn: switching blocks is no gap for the check.
    int ticks = 0;
    const auto tick = [&] {
        const QString shown = ticks++ % 2 ? QStringLiteral("Y") : QStringLiteral("X");
        TWordAry block{};
        for (int w = 0; w < kBlockWords; ++w)
            block[size_t(w)] = qint16(words.value({shown, 16 * w}));
        m_rig->others = words;
        m_rig->clock.ms += 250;
        m_check->tick(m_rig->tick(block, 3, {shown, 0, true}));
    };
    tick();
    m_check->page()->setOperatorName(QStringLiteral("山田"));
    m_check->page()->setGuided(true);
    m_check->page()->setScope(1);
    m_check->start();
    m_rig->watched = m_check->watchedDevices();
    tick();
    for (int p = 0; p < 6; ++p)
        QVERIFY2(m_check->session()->level(p).has_value(),
                 qPrintable(m_check->session()->points()[p].device));

    // Outputs are set by hand and answered by their input (Y0 by X210), or not (Y1).
    const QHash<QString, QString> answer = {{"Y000", "X210"}};
    const QList<int> order = {4, 2, 0, 5, 3, 1}; // worked in any order, chosen in the table
    for (const int p : order) {
        Q_EMIT m_check->page()->pointChosen(p);
        const QString device = m_check->session()->points()[p].device;
        for (const bool on : {true, false}) {
            if (device.startsWith(u'Y')) m_check->outputWritten(device, on, m_rig->clock.ms);
            set(device, on);
            if (answer.contains(device)) set(answer[device], on);
            tick();
        }
        m_rig->clock.ms += 2000;
        tick();
        if (device == u"Y001")
            QCOMPARE(m_check->page()->findChild<QLabel *>(QStringLiteral("unexpected"))->text(),
                     QStringLiteral("応答なし Y001"));
        QCOMPARE(confirm("OK\r\n"), QStringLiteral("OK ") + device);
    }
    QVERIFY(m_check->session()->isComplete());
    QStringList flagged;
    for (const int p : m_check->session()->flagged())
        flagged.append(m_check->session()->points()[p].device + u' ' +
                       flagsText(m_check->session()->points()[p].flags));
    QCOMPARE(flagged, QStringList{"Y001 no response"});
}

void TestCheckController::pastChecksAreReadRetestedAndExportedAnyDay()
{
    m_check = makeCheck(true);
    m_check->opened(3, QStringLiteral("SLMP 127.0.0.1:5000"));
    m_check->tick(m_rig->tick(TWordAry{}, 3));
    CheckPage *page = m_check->page();
    page->setOperatorName(QStringLiteral("山田"));
    page->setScope(2);
    page->setRange(QStringLiteral("X370"), QStringLiteral("X360"));
    page->startButton->click();
    QVERIFY(!m_check->session()); // the first one first
    page->setRange(QStringLiteral("X360"), QStringLiteral("X377"));
    page->startButton->click();
    QCOMPARE(m_check->session()->points().size(), 16);
    QCOMPARE(m_check->session()->points().constFirst().device, QStringLiteral("X360"));
    QCOMPARE(m_check->session()->info().block, QStringLiteral("X360–X377"));
    m_rig->dialogs->answers = {true};
    Q_EMIT page->pointChosen(0);
    page->notApplicableButton->click();
    page->closeButton->click();
    QVERIFY(m_check->session()->isClosed());

    // A check written by an earlier version is listed too, after the newer one.
    QVERIFY(QFile::copy(QStringLiteral(CORVESSA_TEST_DATA "/report/fixture.check"),
                        m_dir->filePath(QStringLiteral("station00-2026-12-16-100000.check"))));
    const QList<PastCheck> past = pastChecks(m_dir->path());
    QCOMPARE(past.size(), 2);
    QCOMPARE(past[1].info.block, QStringLiteral("X000–X003"));
    QVERIFY(past[1].info.closed.isValid());
    QCOMPARE(past[1].passed + past[1].failed, 2);

    // The next day, after a restart.
    m_check = makeCheck(true);
    page = m_check->page();
    QVERIFY(!m_check->session());
    QCOMPARE(page->pastChosen(), 0);
    page->openPastButton->click();
    QVERIFY(m_check->session()->isClosed());
    QCOMPARE(m_check->session()->points()[0].status, PointStatus::NotApplicable);
    QCOMPARE(page->scope(), 2); // the boxes say what the check covers
    QCOMPARE(page->rangeFrom(), QStringLiteral("X360"));
    QCOMPARE(confirm("NP\r\n"), QString("NG"));
    m_rig->dialogs->files = {m_dir->filePath(QStringLiteral("report"))};
    page->exportButton->click();
    QVERIFY(QFile::exists(m_dir->filePath(QStringLiteral("report.csv"))));
    QVERIFY(QFile::exists(m_dir->filePath(QStringLiteral("report.pdf"))));
    page->retestButton->click();
    QCOMPARE(m_check->session()->points().size(), 16); // none passed
    QVERIFY(!m_check->session()->isClosed());
    QVERIFY(!m_check->session()->info().retestOf.isEmpty());
    // The retest's report says of each point which check it ended in: the first point was decided in the
    // first check, the next is undecided in both and so as the retest left it.
    m_rig->dialogs->files = {m_dir->filePath(QStringLiteral("retest"))};
    page->exportButton->click();
    QFile csv(m_dir->filePath(QStringLiteral("retest.csv")));
    QVERIFY(csv.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = csv.readAll().split('\n');
    QVERIFY(lines[0].trimmed().endsWith(",decided in"));
    QCOMPARE(lines.size(), 18);
    QVERIFY(lines[1].trimmed().endsWith(m_check->session()->info().retestOf.toUtf8()));
    QVERIFY(lines[2].trimmed().endsWith(m_check->session()->info().id.toUtf8()));
}

void TestCheckController::theTabShowsOnlyWhatChangedWhileItIsSeen()
{
    startCheck(false);
    auto *table = m_check->page()->findChild<QTableWidget *>();
    QSignalSpy changed(table->model(), &QAbstractItemModel::dataChanged);
    read(0x1);
    read(0x0);
    QCOMPARE(changed.size(), 0); // hidden, the tab costs nothing
    m_check->page()->show();
    QCOMPARE(table->rowCount(), 128);
    QCOMPARE(table->item(0, 2)->text(), QStringLiteral("ON/OFF 確認")); // what changed meanwhile
    changed.clear();
    read(0x4);
    QSet<int> rows;
    for (const QList<QVariant> &args : std::as_const(changed))
        rows.insert(args.at(0).toModelIndex().row());
    QCOMPARE(rows, QSet<int>{2});
    QCOMPARE(table->item(2, 1)->text(), QStringLiteral("ON"));
}

QTEST_MAIN(TestCheckController)
#include "tst_checkcontroller.moc"
