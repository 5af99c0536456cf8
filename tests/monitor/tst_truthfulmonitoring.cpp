#include "comments/commenttablemodel.h"
#include "journal/journal.h"
#include "monitor/journalfeed.h"
#include "monitor/journalpage.h"
#include "monitor/monitorfeatures.h"
#include "plc/simulatedplc.h"
#include "speech/speechvoice.h"
#include "support/fixedclock.h"
#include "support/monitorfixture.h"
#include "support/pseudoterminal.h"
#include "support/recordingvoice.h"
#include "support/slmpserverthread.h"
#include "ui_Unit4.h"
#include "widgets/designfonts.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <iostream>

// What the window shows and records when reads fail, and the journal of what it saw and did.
class TestTruthfulMonitoring : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void aFailedReadChangesNothingAndTheGapIsShown();
    void aStationThatStopsAnsweringIsLostAndComesBack_data();
    void aStationThatStopsAnsweringIsLostAndComesBack();
    void aFailedOpenShowsWhy();
    void everyChangeSeenOrMadeIsJournalled();
    void theJournalTabFiltersAndShowsADevice();
    void aRowShownSurvivesAKilledProgram();
    void speakingIsNoLostLink();
    void aQuestionLeftOpenIsNoLostLinkAndPollingGoesOn();
    void aNoticeWaitsForTheTickAndPollingGoesOn();

private:
    TForm4 &startPolling(const QByteArray &station0 = "[Station0]\nKind=Simulator\nScenario=None\n");
    QList<JournalRow> rows() const;
    std::unique_ptr<MonitorFixture> m_f;
    std::shared_ptr<RecordingVoice::Log> m_spoken;
};

void TestTruthfulMonitoring::init()
{
    m_f = std::make_unique<MonitorFixture>();
    m_spoken = std::make_shared<RecordingVoice::Log>();
    installSpeechVoice(std::make_unique<RecordingVoice>(m_spoken));
}

void TestTruthfulMonitoring::cleanup()
{
    m_f.reset();
    releaseSpeechVoice();
}

TForm4 &TestTruthfulMonitoring::startPolling(const QByteArray &station0)
{
    m_f->writeSettings(station0);
    TForm4 &form = m_f->open();
    form.ui->CheckBox2->setEnabled(true);
    form.ui->CheckBox2->setChecked(true);
    form.Button5Click();
    return form;
}

QList<JournalRow> TestTruthfulMonitoring::rows() const
{
    return m_f->journalRows();
}

void TestTruthfulMonitoring::aFailedReadChangesNothingAndTheGapIsShown()
{
    TForm4 &form = startPolling();
    SimulatedPlc &plc = m_f->plc();
    plc.setDevice("X5", 1);
    form.Timer1Timer();
    QCOMPARE(m_f->dataState(), DataState::Current);
    QVERIFY(m_f->dataMark().isEmpty());
    m_spoken->spoken.clear();

    plc.setDevice("X5", 0); // not seen: the PLC stops answering before the next read
    plc.setAnswering(false);
    form.Timer1Timer();
    QCOMPARE(form.ui->Edit3->text(), QString("X005"));
    QCOMPARE(form.ui->Edit4->text(), QString("ON"));
    QCOMPARE(form.WordAryNew[0], qint16(0x20));
    QCOMPARE(form.ui->StringGrid1->cell(6, 1), QString("005"));
    QCOMPARE(m_f->dataState(), DataState::LastKnown);
    QVERIFY(m_f->dataMark().startsWith("最終値"));
    QCOMPARE(fontColor(form.ui->Label5), QColor(0xFF, 0xA5, 0x00));
    QCOMPARE(m_spoken->spoken, QStringList{"通信断\r"}); // the loss, no falling edge
    QVERIFY(form.Timer1.isEnabled());

    plc.setAnswering(true);
    form.Timer1Timer();
    QCOMPARE(m_f->dataState(), DataState::Current);
    QCOMPARE(form.ui->Edit4->text(), QString("OFF"));
    QCOMPARE(m_spoken->spoken.size(), 3); // back, then the change seen after the gap
    QCOMPARE(m_spoken->spoken[1], QString("通信復帰\r"));
    const QList<JournalRow> journal = rows();
    QStringList causes;
    for (const JournalRow &row : journal)
        causes << row.cause + ' ' + row.device;
    // The first read is where things stand; a change across one failed read is seen after the gap.
    QCOMPARE(causes, (QStringList{"program start ", "PLC OPEN ", "first read ", "link lost ", "link back ",
                                  "seen after gap X005"}));
    QCOMPARE(journal[2].newValue, QString("X005"));
}

void TestTruthfulMonitoring::aStationThatStopsAnsweringIsLostAndComesBack_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("pause") << "pause";
    QTest::newRow("drop") << "drop";
}

void TestTruthfulMonitoring::aStationThatStopsAnsweringIsLostAndComesBack()
{
    QFETCH(QString, how);
    SlmpServerThread server("FX5U-32MR/DS");
    QVERIFY(server.port() != 0);
    constexpr int timeout = 200, period = 250;
    TForm4 &form =
        startPolling("[Station0]\nKind=SLMP\nHost=127.0.0.1\nTimeout=" + QByteArray::number(timeout) +
                     "\nPort=" + QByteArray::number(server.port()) + "\n");
    server.run([](SimulatedPlc &plc, SlmpServer &) { plc.setDevice("X3", 1); });
    QTRY_COMPARE(form.ui->Edit3->text(), QString("X003"));
    QTRY_COMPARE(m_f->dataState(), DataState::Current);
    const QStringList cells = [&] {
        QStringList all;
        for (int r = 1; r < 9; ++r)
            for (int c = 1; c < 17; ++c)
                all << form.ui->StringGrid1->cell(c, r);
        return all;
    }();
    m_spoken->spoken.clear();

    QElapsedTimer clock;
    clock.start();
    server.run([&](SimulatedPlc &plc, SlmpServer &s) {
        plc.setDevice("X3", 0);
        if (how == "pause") s.setAnswering(false);
        if (how == "drop") {
            s.setAnswering(false);
            s.dropClients();
        }
    });
    // Generous bounds: the figures are logged, the bounds only catch a state that never comes.
    QTRY_VERIFY_WITH_TIMEOUT(m_f->dataState() != DataState::Current, 2 * period + 2000);
    QTRY_VERIFY_WITH_TIMEOUT(m_f->dataState() == DataState::NoConnection, timeout + period + 2000);
    qInfo() << how << "no connection after" << clock.elapsed() << "ms";
    QVERIFY(m_f->dataMark().startsWith("通信断"));
    QCOMPARE(form.ui->Edit4->text(), QString("ON"));
    QCOMPARE(m_spoken->spoken, QStringList{"通信断\r"});
    QStringList now;
    for (int r = 1; r < 9; ++r)
        for (int c = 1; c < 17; ++c)
            now << form.ui->StringGrid1->cell(c, r);
    QCOMPARE(now, cells);

    server.run([](SimulatedPlc &, SlmpServer &s) { s.setAnswering(true); });
    clock.restart();
    // The link is re-established in the background at most once a second, then the next tick reads.
    QTRY_COMPARE_WITH_TIMEOUT(m_f->dataState(), DataState::Current, 1000 + 2 * period + 3000);
    qInfo() << how << "current again after" << clock.elapsed() << "ms";
    QTRY_COMPARE(form.ui->Edit4->text(), QString("OFF"));
    QStringList causes;
    for (const JournalRow &row : rows())
        causes << row.cause;
    // After a reconnect the first read is where things stand: what changed meanwhile cannot be told.
    const qsizetype back = causes.indexOf("link back");
    QVERIFY(causes.contains("link lost") && back > 0);
    QCOMPARE(causes.value(back + 1), QString("first read"));
    QVERIFY(!causes.contains("seen after gap"));
}

void TestTruthfulMonitoring::aFailedOpenShowsWhy()
{
    TForm4 &form = startPolling("[Station0]\nKind=SLMP\nHost=127.0.0.1\nPort=1\nTimeout=200\n");
    QCOMPARE(m_f->dataState(), DataState::NoConnection);
    QCOMPARE(m_f->dataMark(), QString("通信断 接続拒否"));
    QVERIFY(!form.Timer1.isEnabled());
    form.ui->ComboBox3->setCurrentIndex(42); // no such station
    form.Button5Click();
    QCOMPARE(m_f->dataMark(), QString("通信断 局番未定義"));
}

void TestTruthfulMonitoring::everyChangeSeenOrMadeIsJournalled()
{
    PseudoTerminal handheld;
    QVERIFY(handheld.isValid());
    QVERIFY(QFile::link(handheld.slavePath(), m_f->path("com1")));
    TForm4 &form = startPolling("[Station0]\nKind=Simulator\nScenario=None\n[Ports]\nCOM1=" +
                                m_f->path("com1").toUtf8() + "\n[COM]\nPortNo=COM1.\n");
    QCOMPARE(form.ui->ComboBox4->currentText(), QString("COM1."));
    form.xComments().setRowCountWithHeader(2);
    form.xComments().setCell(1, 0, "X0004");
    form.xComments().setCell(1, 1, "start");
    form.Timer1Timer();
    m_f->plc().setDevice("X4", 1);
    form.Timer1Timer();
    form.ui->Edit8->setText("Y1");
    form.Button3Click(form.ui->Button3);
    form.ui->ComboBox1->setCurrentIndex(1);
    form.ui->ComboBox1->activated(1); // the operator's choice
    form.ApdDataPacket1StringPacket("WR X4 1\r\n");
    form.ApdDataPacket1StringPacket("CF X 20\r\n");

    QStringList seen;
    for (const JournalRow &row : rows())
        seen << QStringList{row.device, row.oldValue, row.newValue, row.source, row.cause, row.comment}.join(
            '|');
    // A device typed as "Y1" or "X4" is named as the polling names it.
    QCOMPARE(seen, (QStringList{"|||PC|program start|", "||FX5U-32MR/ES|PC|PLC OPEN|Simulator scenario=None",
                                "|||PLC|first read|", "X004|0|1|PLC|poll|start",
                                "Y001|0|1|PC|manual inversion|", "|X000|Y000|PC|block selected|",
                                "X004|1|0|handheld|remote WR|start", "|Y000|X040|handheld|block selected|"}));
    // The tab shows what the load read behind the window and every row since.
    QTRY_COMPARE(form.features().journal->page()->model().totalRows(), 8);
}

void TestTruthfulMonitoring::theJournalTabFiltersAndShowsADevice()
{
    TForm4 &form = startPolling();
    for (const char *device : {"X1", "X2", "Y3"}) {
        m_f->plc().setDevice(device, 1);
        form.Timer1Timer();
    }
    JournalPage &page = *form.features().journal->page();
    page.deviceFilter->setText("x");
    page.applyFilter();
    QCOMPARE(page.model().rowCount(), 1); // X1 was the first read, X2 changed, Y3 lies outside the X block
    page.deviceFilter->setText("x002");
    page.applyFilter();
    QCOMPARE(page.model().rowCount(), 1);
    page.table->setCurrentIndex(page.model().index(0, 0));
    Q_EMIT page.table->doubleClicked(page.table->currentIndex());
    QCOMPARE(form.ui->Edit6->text(), QString("X002"));
    QCOMPARE(form.ui->PageControl1->currentIndex(), 0);

    m_f->dialogs->files.push_back(m_f->path("rows"));
    page.exportMatchingRows();
    QCOMPARE(Journal::readRows({m_f->path("rows.csv")}).size(), 1);
}

void TestTruthfulMonitoring::aRowShownSurvivesAKilledProgram()
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {"--show-a-change", m_f->journalFolder()});
    QVERIFY(child.waitForStarted());
    QVERIFY(child.waitForReadyRead(20000));
    const QString shown = QString::fromUtf8(child.readLine()).trimmed();
    QVERIFY2(shown.startsWith("shown X"), qPrintable(shown));
    ::kill(pid_t(child.processId()), SIGKILL);
    QVERIFY(child.waitForFinished());
    const QList<JournalRow> journal = Journal::readRows(Journal(m_f->journalFolder()).stationFiles(0));
    QVERIFY(!journal.isEmpty());
    QCOMPARE(journal.last().device, shown.mid(6));
}

void TestTruthfulMonitoring::speakingIsNoLostLink()
{
    // Each change spoken takes two seconds, as the real voice does; the tick waits for it.
    auto clock = std::make_shared<FixedClock>();
    m_f->clock = clock;
    m_spoken->whileSpeaking = [clock] { clock->ms += 2000; };
    TForm4 &form = startPolling();
    form.Timer1.setEnabled(false); // ticks by hand, on the test's clock
    int changes = 0;
    while (clock->ms < 60000) {
        m_f->plc().setDevice("X3", ++changes % 2);
        clock->ms += 250;
        form.Timer1Timer();
        QTest::qWait(260); // the freshness timer looks meanwhile
        QCOMPARE(m_f->dataState(), DataState::Current);
    }
    QVERIFY(m_spoken->spoken.size() >= changes);
    QVERIFY(!m_spoken->spoken.contains("通信断\r"));
    for (const JournalRow &row : rows())
        QVERIFY2(row.cause != JournalCause::kLinkLost, qPrintable(row.comment));
}

void TestTruthfulMonitoring::aQuestionLeftOpenIsNoLostLinkAndPollingGoesOn()
{
    // An operator who leaves the question open for a while.
    class SlowDialogs : public FakeDialogs
    {
    public:
        bool askYesNo(QWidget *parent, const QString &text) override
        {
            QEventLoop wait;
            QTimer::singleShot(1500, &wait, &QEventLoop::quit);
            wait.exec();
            return FakeDialogs::askYesNo(parent, text);
        }
    };
    {
        Journal crashed(m_f->journalFolder());
        crashed.setStation(0);
        crashed.record("Y10", "0", "1", JournalSource::kPc, JournalCause::kManualInversion);
    }
    m_f->dialogs = std::make_shared<SlowDialogs>();
    m_f->writeSettings("[Station0]\nKind=Simulator\nScenario=None\n");
    TForm4 &form = m_f->open();
    m_f->plc().setDevice("Y10", 1);
    int ticks = 0;
    connect(&form.Timer1, &PollTimer::timeout, this, [&ticks] { ++ticks; });
    form.Button5Click();
    QTRY_COMPARE_WITH_TIMEOUT(m_f->dialogs->questions.size(), 1, 5000);
    qInfo() << ticks << "ticks while the question was open";
    QVERIFY(ticks >= 3);
    QCOMPARE(m_f->dataState(), DataState::Current);
    for (const JournalRow &row : rows())
        QVERIFY2(row.cause != JournalCause::kLinkLost, qPrintable(row.comment));
}

void TestTruthfulMonitoring::aNoticeWaitsForTheTickAndPollingGoesOn()
{
    // An operator who leaves the notice open for a while; it must not be shown from inside a tick.
    class SlowDialogs : public FakeDialogs
    {
    public:
        void message(QWidget *parent, const QString &text) override
        {
            shownInTick = shownInTick || (timer && timer->isTicking());
            QEventLoop wait;
            QTimer::singleShot(1500, &wait, &QEventLoop::quit);
            wait.exec();
            FakeDialogs::message(parent, text);
        }
        const PollTimer *timer = nullptr;
        bool shownInTick = false;
    };
    auto dialogs = std::make_shared<SlowDialogs>();
    m_f->dialogs = dialogs;
    TForm4 &form = startPolling();
    dialogs->timer = &form.Timer1;
    dialogs->messages.clear(); // the missing handheld's port
    form.ui->Edit8->setText("Y10");
    form.Button3Click(form.ui->Button3);
    form.Timer1Timer();
    // The program drives the output back in the same scan as an input moves: the tick speaks that change.
    m_f->plc().setDevice("Y10", 0);
    m_f->plc().setDevice("X3", 1);
    int ticks = 0;
    connect(&form.Timer1, &PollTimer::timeout, this, [&ticks] { ++ticks; });
    QTRY_COMPARE_WITH_TIMEOUT(dialogs->messages.size(), 1, 5000);
    QVERIFY2(dialogs->messages.first().contains("PLC プログラムが元の値に戻しました"),
             qPrintable(dialogs->messages.first()));
    QVERIFY(!dialogs->shownInTick);
    qInfo() << ticks << "ticks while the notice was open";
    QVERIFY(ticks >= 3);
}

namespace {

// The program as far as the killed test needs it: the window on the demo simulator, until a change is
// shown; then it says which and waits to be killed.
int showAChange(const QString &folder)
{
    MonitorFixture f;
    f.writeSettings("[Station0]\nKind=Simulator\nScenario=Demo\n");
    TForm4Services services;
    services.settingsPath = f.settingsPath();
    services.dialogs = f.dialogs;
    services.journalFolder = folder;
    services.checkFolder = folder + QStringLiteral("/checks");
    TForm4 form(services);
    form.Button5Click();
    while (form.ui->Edit3->text().isEmpty())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    std::cout << "shown " << form.ui->Edit3->text().toStdString() << std::endl;
    for (;;)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (argc == 3 && QByteArray(argv[1]) == "--show-a-change")
        return showAChange(QString::fromLocal8Bit(argv[2]));
    TestTruthfulMonitoring test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_truthfulmonitoring.moc"
