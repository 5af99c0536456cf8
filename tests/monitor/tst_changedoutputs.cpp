#include "journal/journal.h"
#include "monitor/outputspage.h"
#include "outputs/changeddevices.h"
#include "plc/simulatedplc.h"
#include "plc/stationdirectory.h"
#include "speech/speechvoice.h"
#include "support/monitorfixture.h"
#include "support/pseudoterminal.h"
#include "support/recordingvoice.h"
#include "support/slmpserverthread.h"
#include "ui_Unit4.h"

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

// Devices changed from the window or the handheld: the list, pulses, restores, the PLC program driving
// an output back, and the question at the end of a session.
class TestChangedOutputs : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void aPulseEndsWithinOnePollingPeriodOfItsTime_data();
    void aPulseEndsWithinOnePollingPeriodOfItsTime();
    void aPulseAcrossAPauseEndsAfterTheResume();
    void everyChangedDeviceIsListedAndRestoreAllReturnsThem();
    void anOutputTheProgramDrivesIsFlaggedOverridden();
    void closingWithChangedDevicesAsksOnce_data();
    void closingWithChangedDevicesAsksOnce();
    void theNextOpenAfterACrashOffersTheDevicesTheJournalShowsChanged();
    void theDeviceMenusPulseInvertAndRestore();

private:
    TForm4 &startPolling(const QByteArray &settings);
    QStringList causes(const QString &device) const;
    std::unique_ptr<MonitorFixture> m_f;
    std::shared_ptr<RecordingVoice::Log> m_spoken;
    std::unique_ptr<PseudoTerminal> m_handheld;
};

namespace {

constexpr int kPeriodMs = 250;

qint32 simulated(SimulatedPlc &plc, const char *device)
{
    qint32 v = -1;
    plc.getDevice(device, v);
    return v;
}

} // namespace

void TestChangedOutputs::init()
{
    m_f = std::make_unique<MonitorFixture>();
    m_spoken = std::make_shared<RecordingVoice::Log>();
    installSpeechVoice(std::make_unique<RecordingVoice>(m_spoken));
}

void TestChangedOutputs::cleanup()
{
    m_f.reset();
    m_handheld.reset();
    releaseSpeechVoice();
}

// With a handheld on COM1, so that WR lines get their answers.
TForm4 &TestChangedOutputs::startPolling(const QByteArray &settings)
{
    m_handheld = std::make_unique<PseudoTerminal>();
    if (!m_handheld->isValid() || !QFile::link(m_handheld->slavePath(), m_f->path("com1")))
        qFatal("no pseudo-terminal");
    m_f->writeSettings(settings + "[Ports]\nCOM1=" + m_f->path("com1").toUtf8() + "\n[COM]\nPortNo=COM1.\n");
    TForm4 &form = m_f->open();
    form.ui->CheckBox2->setEnabled(true);
    form.ui->CheckBox2->setChecked(true);
    form.Button5Click();
    return form;
}

QStringList TestChangedOutputs::causes(const QString &device) const
{
    QStringList found;
    for (const JournalRow &row : Journal::readRows(m_f->form().journal().stationFiles(0)))
        if (row.device == device) found << row.cause;
    return found;
}

void TestChangedOutputs::aPulseEndsWithinOnePollingPeriodOfItsTime_data()
{
    QTest::addColumn<bool>("network");
    QTest::newRow("simulator") << false;
    QTest::newRow("plcsim") << true;
}

void TestChangedOutputs::aPulseEndsWithinOnePollingPeriodOfItsTime()
{
    QFETCH(bool, network);
    SlmpServerThread server("FX5U-32MR/DS");
    const QByteArray station = network ? "[Station0]\nKind=SLMP\nHost=127.0.0.1\nTimeout=500\nPort=" +
                                             QByteArray::number(server.port()) + "\n"
                                       : "[Station0]\nKind=Simulator\nScenario=None\n";
    TForm4 &form = startPolling(station + "[Outputs]\nPulseMs=400\n");
    QVERIFY(form.Timer1.isEnabled());
    form.pulseDevice("y10");
    QCOMPARE(form.changedDevices().devices().size(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(form.changedDevices().devices().isEmpty(), 400 + 2 * kPeriodMs + 500);

    const QList<JournalRow> rows = Journal::readRows(form.journal().stationFiles(0));
    QCOMPARE(causes("Y010"), (QStringList{"pulse", "restore"}));
    qint64 pulsed = 0, restored = 0;
    for (const JournalRow &row : rows) {
        if (row.cause == "pulse") pulsed = row.utc.toMSecsSinceEpoch();
        if (row.cause == "restore") restored = row.utc.toMSecsSinceEpoch();
    }
    qInfo() << "pulse held" << restored - pulsed << "ms";
    QVERIFY(restored - pulsed >= 400 - kPeriodMs);
    QVERIFY(restored - pulsed <= 400 + kPeriodMs);
    if (network) {
        qint32 v = -1;
        server.run([&](SimulatedPlc &plc, SlmpServer &) { plc.getDevice("Y10", v); });
        QCOMPARE(v, 0);
    } else {
        QCOMPARE(simulated(m_f->plc(), "Y10"), 0);
    }
}

void TestChangedOutputs::aPulseAcrossAPauseEndsAfterTheResume()
{
    SlmpServerThread server("FX5U-32MR/DS");
    TForm4 &form = startPolling("[Station0]\nKind=SLMP\nHost=127.0.0.1\nTimeout=200\nPort=" +
                                QByteArray::number(server.port()) + "\n[Outputs]\nPulseMs=200\n");
    form.pulseDevice("Y10");
    server.run([](SimulatedPlc &, SlmpServer &s) { s.setAnswering(false); });
    QTRY_VERIFY_WITH_TIMEOUT(form.changedDevices().find("Y10")->failing, 2000);
    QTest::qWait(3 * kPeriodMs);
    QVERIFY(form.changedDevices().find("Y10"));
    QVERIFY(form.outputsPage().table->item(0, OutputsPage::State)->text().startsWith("復元失敗"));

    server.run([](SimulatedPlc &, SlmpServer &s) { s.setAnswering(true); });
    QTRY_VERIFY_WITH_TIMEOUT(form.changedDevices().devices().isEmpty(), 1000 + 3 * kPeriodMs + 1000);
    qint32 v = -1;
    server.run([&](SimulatedPlc &plc, SlmpServer &) { plc.getDevice("Y10", v); });
    QCOMPARE(v, 0);
    const QStringList steps = causes("Y010");
    QCOMPARE(steps.first(), QString("pulse"));
    QCOMPARE(steps.count("restore failed"), 1); // retried quietly every tick
    QVERIFY(steps.contains("restore"));
}

void TestChangedOutputs::everyChangedDeviceIsListedAndRestoreAllReturnsThem()
{
    TForm4 &form = startPolling("[Station0]\nKind=Simulator\nScenario=None\n");
    form.Timer1.setEnabled(false); // ticks by hand
    SimulatedPlc &plc = m_f->plc();
    plc.setDevice("Y7", 1);
    form.ui->Edit8->setText("Y7");
    form.Button3Click(form.ui->Button3);
    form.ui->Edit6->setText("x3");
    form.Button3Click(form.ui->Button4);
    form.ApdDataPacket1StringPacket("WR Y20 1\r\n");
    form.Timer1Timer();

    QTableWidget *table = form.outputsPage().table;
    QCOMPARE(table->rowCount(), 3);
    QStringList shown;
    for (int r = 0; r < table->rowCount(); ++r)
        shown << QStringList{table->item(r, OutputsPage::Device)->text(),
                             table->item(r, OutputsPage::Original)->text(),
                             table->item(r, OutputsPage::Now)->text(),
                             table->item(r, OutputsPage::Source)->text()}
                     .join(' ');
    QCOMPARE(shown, (QStringList{"Y007 1 0 PC", "X003 0 1 PC", "Y020 0 1 handheld"}));

    form.outputsPage().restoreAllButton->click();
    QVERIFY(form.changedDevices().devices().isEmpty());
    QCOMPARE(table->rowCount(), 0);
    QCOMPARE(simulated(plc, "Y7"), 1);
    QCOMPARE(simulated(plc, "X3"), 0);
    QCOMPARE(simulated(plc, "Y20"), 0);
    QCOMPARE(causes("Y020"), (QStringList{"remote WR", "restore"}));
    // Typed "x3", it has the name under which the tick saw it change.
    QCOMPARE(causes("X003"), (QStringList{"manual inversion", "poll", "restore"}));
}

void TestChangedOutputs::anOutputTheProgramDrivesIsFlaggedOverridden()
{
    TForm4 &form = startPolling("[Station0]\nKind=Simulator\nScenario=Demo\n");
    form.ui->Edit8->setText("Y0");
    form.Button3Click(form.ui->Button3);
    QVERIFY(form.changedDevices().find("Y0"));
    QTRY_VERIFY_WITH_TIMEOUT(form.changedDevices().find("Y0")->overridden, 3 * kPeriodMs + 200);
    QTRY_COMPARE(m_f->dialogs->messages.size(), 1);
    QVERIFY(m_f->dialogs->messages.first().startsWith("Y000 は PLC プログラム"));
    QCOMPARE(m_spoken->spoken.filter("戻しました").size(), 1);
    QTest::qWait(3 * kPeriodMs);
    QCOMPARE(m_f->dialogs->messages.size(), 1); // once
    QCOMPARE(causes("Y000"), (QStringList{"manual inversion", "overridden"}));
    QVERIFY(form.outputsPage().table->item(0, OutputsPage::State)->text().contains("上書き"));
    // It holds its original value again, so closing has nothing to ask.
    form.Button6Click();
    QVERIFY(m_f->dialogs->questions.isEmpty());
}

void TestChangedOutputs::closingWithChangedDevicesAsksOnce_data()
{
    QTest::addColumn<bool>("yes");
    QTest::addColumn<bool>("window");
    QTest::newRow("PLC CLOSE, yes") << true << false;
    QTest::newRow("PLC CLOSE, no") << false << false;
    QTest::newRow("window closed, yes") << true << true;
}

void TestChangedOutputs::closingWithChangedDevicesAsksOnce()
{
    QFETCH(bool, yes);
    QFETCH(bool, window);
    TForm4 &form = startPolling("[Station0]\nKind=Simulator\nScenario=None\n");
    std::shared_ptr<SimulatedPlc> plc = form.stations().simulator(0);
    form.pulseDevice("Y10");
    form.ApdDataPacket1StringPacket("WR Y11 1\r\n");
    m_f->dialogs->answers = {yes};
    if (window)
        m_f->close();
    else
        form.Button6Click();
    QCOMPARE(m_f->dialogs->questions.size(), 1);
    QVERIFY(m_f->dialogs->questions.first().contains("Y010, Y011"));
    QCOMPARE(simulated(*plc, "Y10"), yes ? 0 : 1);
    QCOMPARE(simulated(*plc, "Y11"), yes ? 0 : 1);
    if (window) return;
    QCOMPARE(causes("Y011"), (QStringList{"remote WR", yes ? "restore" : "left changed"}));
    // Nothing is retried after the close; a later open does not ask about the devices left on purpose.
    QTest::qWait(1000 + kPeriodMs);
    QCOMPARE(simulated(*plc, "Y10"), yes ? 0 : 1);
    form.Button5Click();
    QCOMPARE(m_f->dialogs->questions.size(), 1);
}

void TestChangedOutputs::theNextOpenAfterACrashOffersTheDevicesTheJournalShowsChanged()
{
    {
        Journal crashed(m_f->journalFolder());
        crashed.setStation(0);
        crashed.record("Y10", "0", "1", JournalSource::kPc, JournalCause::kManualInversion);
        crashed.record("Y11", "0", "1", JournalSource::kHandheld, JournalCause::kRemoteWrite);
        crashed.record("Y11", "1", "0", JournalSource::kPc, JournalCause::kRestore);
        crashed.record("Y12", "0", "1", JournalSource::kPc, JournalCause::kPulse);
        crashed.record("Y13", "0", "1", JournalSource::kPc, JournalCause::kManualInversion);
        crashed.record("Y13", "0", "1", JournalSource::kPc, JournalCause::kLeftChanged);
    }
    m_f->writeSettings("[Station0]\nKind=Simulator\nScenario=None\n");
    TForm4 &form = m_f->open();
    for (const char *device : {"Y10", "Y12", "Y13"})
        m_f->plc().setDevice(device, 1);
    m_f->dialogs->answers = {true};
    form.Button5Click();
    QCOMPARE(m_f->dialogs->questions.size(), 1);
    QVERIFY(m_f->dialogs->questions.first().contains("\nY010, Y012\n"));
    QCOMPARE(simulated(m_f->plc(), "Y10"), 0);
    QCOMPARE(simulated(m_f->plc(), "Y12"), 0);
    QCOMPARE(simulated(m_f->plc(), "Y13"), 1);
    QCOMPARE(causes("Y10"), QStringList{"manual inversion"}); // as an older journal named it
    QCOMPARE(causes("Y010"), QStringList{"restore"});
    form.Button6Click();
    form.Button5Click();
    QCOMPARE(m_f->dialogs->questions.size(), 1);
}

void TestChangedOutputs::theDeviceMenusPulseInvertAndRestore()
{
    TForm4 &form = startPolling("[Station0]\nKind=Simulator\nScenario=None\n[Outputs]\nPulseMs=50\n");
    form.Timer1.setEnabled(false);
    QCOMPARE(form.bitMapCellDevice(6, 3), QString("X025"));
    QCOMPARE(form.bitMapCellDevice(9, 3), QString()); // beyond the octal columns
    QCOMPARE(form.bitMapCellDevice(0, 3), QString());

    std::unique_ptr<QMenu> menu(form.deviceMenu("y5", &form));
    const QList<QAction *> actions = menu->actions();
    QCOMPARE(actions.size(), 3);
    QCOMPARE(actions[0]->text(), QString("パルス (200 ms)")); // the shortest pulse
    QVERIFY(!actions[2]->isEnabled());
    actions[1]->trigger(); // invert
    QCOMPARE(simulated(m_f->plc(), "Y5"), 1);
    QCOMPARE(form.ui->Edit8->text(), QString("Y5"));
    menu.reset(form.deviceMenu("Y5", &form));
    QVERIFY(menu->actions()[2]->isEnabled());
    menu->actions()[2]->trigger(); // restore
    QCOMPARE(simulated(m_f->plc(), "Y5"), 0);
    menu->actions()[0]->trigger(); // pulse
    QCOMPARE(simulated(m_f->plc(), "Y5"), 1);
    QTRY_COMPARE(simulated(m_f->plc(), "Y5"), 0);
    QCOMPARE(causes("Y005"), (QStringList{"manual inversion", "restore", "pulse", "restore"}));
}

QTEST_MAIN(TestChangedOutputs)
#include "tst_changedoutputs.moc"
