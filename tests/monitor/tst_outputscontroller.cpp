#include "base/clock.h"
#include "journal/journalrow.h"
#include "monitor/outputscontroller.h"
#include "monitor/outputspage.h"
#include "plc/actutltype.h"
#include "plc/deviceinversion.h"
#include "plc/simulatedplc.h"
#include "plc/stationdirectory.h"
#include "settings/inifile.h"
#include "slmp/stationkinds.h"
#include "speech/speaker.h"
#include "speech/speechvoice.h"
#include "support/featurerig.h"
#include "support/recordingvoice.h"
#include "support/slmpserverthread.h"
#include "widgets/polltimer.h"

#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

// The devices this program changed, without a window: pulses, restores, outputs the PLC program drives
// back, and the questions at the end of a session, after a crash and when the link comes back.
class TestOutputsController : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void aWriteIsListedJournalledAndRestored();
    void aPulseEndsWithinOnePollingPeriodOfItsTime_data();
    void aPulseEndsWithinOnePollingPeriodOfItsTime();
    void aPulseAcrossAPauseEndsAfterTheResume();
    void anOutputTheProgramDrivesIsFlaggedOverriddenOnce();
    void theEndOfASessionAsksOnce_data();
    void theEndOfASessionAsksOnce();
    void aCrashedSessionsDevicesAreOfferedFromTheJournal();
    void aReturningLinkAsksOnceAfterTheTick();

private:
    // Station 0 of settings, opened; the controller on it.
    void open(const QByteArray &settings);
    qint32 value(const char *device);
    QStringList causes() const;

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<FeatureRig> m_rig;
    std::unique_ptr<ActUtlType> m_plc;
    PollTimer m_poll;
    Clock m_clock;
    Speaker m_speaker;
    std::shared_ptr<RecordingVoice::Log> m_spoken;
    std::unique_ptr<OutputsController> m_outputs;
    QList<JournalEntry> m_journal;
};

namespace {

constexpr int kPeriodMs = 250;

} // namespace

void TestOutputsController::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_rig = std::make_unique<FeatureRig>();
    m_spoken = std::make_shared<RecordingVoice::Log>();
    installSpeechVoice(std::make_unique<RecordingVoice>(m_spoken));
    m_speaker.setOn(true);
    m_journal.clear();
}

void TestOutputsController::cleanup()
{
    m_outputs.reset();
    m_plc.reset();
    m_rig.reset();
    releaseSpeechVoice();
}

void TestOutputsController::open(const QByteArray &settings)
{
    const QString path = m_dir->filePath("corvessa.ini");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(settings);
    file.close();
    m_plc = std::make_unique<ActUtlType>(makeStationDirectory(IniFile(path)));
    m_plc->setActLogicalStationNumber(0);
    QCOMPARE(m_plc->Open(), 0);
    m_outputs = std::make_unique<OutputsController>(
        m_rig->handlers, *m_plc, m_poll, m_clock, m_speaker, [](const QString &) { return QString(); },
        &m_rig->window);
    connect(m_outputs.get(), &OutputsController::journal, this,
            [this](const JournalEntry &entry) { m_journal.append(entry); });
}

qint32 TestOutputsController::value(const char *device)
{
    qint32 v = -1;
    m_plc->GetDevice(device, v);
    return v;
}

QStringList TestOutputsController::causes() const
{
    QStringList found;
    for (const JournalEntry &entry : m_journal)
        found << entry.device + ' ' + entry.cause;
    return found;
}

void TestOutputsController::aWriteIsListedJournalledAndRestored()
{
    open("[Station0]\nKind=Simulator\nScenario=None\n");
    QSignalSpy written(m_outputs.get(), &OutputsController::deviceWritten);
    for (const auto &[device, source] :
         {std::pair{"y7", JournalSource::kPc}, {"X3", JournalSource::kHandheld}})
        m_outputs->inverted(device, invertDevice(*m_plc, device), source, JournalCause::kManualInversion);
    QCOMPARE(written.size(), 2);
    QCOMPARE(written.first().first().toString(), QString("Y007"));
    QTableWidget *table = m_outputs->page()->table;
    QCOMPARE(table->rowCount(), 2);
    QCOMPARE(table->item(1, OutputsPage::Source)->text(), QString("端末"));
    m_outputs->restoreAll();
    QCOMPARE(table->rowCount(), 0);
    QCOMPARE(value("Y7"), 0);
    QCOMPARE(causes(),
             (QStringList{"Y007 manual inversion", "X003 manual inversion", "Y007 restore", "X003 restore"}));
}

void TestOutputsController::aPulseEndsWithinOnePollingPeriodOfItsTime_data()
{
    QTest::addColumn<bool>("network");
    QTest::newRow("simulator") << false;
    QTest::newRow("plcsim") << true;
}

void TestOutputsController::aPulseEndsWithinOnePollingPeriodOfItsTime()
{
    QFETCH(bool, network);
    SlmpServerThread server("FX5U-32MR/DS");
    open(network ? "[Station0]\nKind=SLMP\nHost=127.0.0.1\nTimeout=500\nPort=" +
                       QByteArray::number(server.port()) + "\n"
                 : "[Station0]\nKind=Simulator\nScenario=None\n");
    m_outputs->setPulseMs(400);
    QElapsedTimer held;
    held.start();
    m_outputs->pulse("y10");
    QCOMPARE(value("Y10"), 1);
    QTRY_VERIFY2_WITH_TIMEOUT(m_outputs->devices().devices().isEmpty(), qPrintable(causes().join(", ")),
                              400 + 2 * kPeriodMs + 500);
    qInfo() << "pulse held" << held.elapsed() << "ms";
    QVERIFY(held.elapsed() >= 400);
    QCOMPARE(value("Y10"), 0);
    QCOMPARE(causes(), (QStringList{"Y010 pulse", "Y010 restore"}));
}

void TestOutputsController::aPulseAcrossAPauseEndsAfterTheResume()
{
    SlmpServerThread server("FX5U-32MR/DS");
    open("[Station0]\nKind=SLMP\nHost=127.0.0.1\nTimeout=200\nPort=" + QByteArray::number(server.port()) +
         "\n");
    m_outputs->setPulseMs(200);
    QTimer ticks;
    // The window's ticks read the plan, which is also what brings a station back after a pause.
    connect(&ticks, &QTimer::timeout, this, [this] {
        m_rig->watched = m_outputs->watchedDevices(true);
        m_rig->clock.ms = m_clock.elapsed();
        m_outputs->tick(m_rig->read(*m_plc));
    });
    ticks.start(kPeriodMs);
    m_outputs->pulse("Y10");
    server.run([](SimulatedPlc &, SlmpServer &s) { s.setAnswering(false); });
    QTRY_VERIFY_WITH_TIMEOUT(m_outputs->devices().find("Y10")->failing, 2000);
    QTest::qWait(3 * kPeriodMs);
    QVERIFY(m_outputs->page()->table->item(0, OutputsPage::State)->text().startsWith("復元失敗"));

    server.run([](SimulatedPlc &, SlmpServer &s) { s.setAnswering(true); });
    QTRY_VERIFY2_WITH_TIMEOUT(m_outputs->devices().devices().isEmpty(), qPrintable(causes().join(", ")),
                              1000 + 3 * kPeriodMs + 1000);
    QCOMPARE(value("Y10"), 0);
    const QStringList steps = causes();
    QCOMPARE(steps.first(), QString("Y010 pulse"));
    QCOMPARE(steps.count("Y010 restore failed"), 1); // retried quietly every tick
    QVERIFY(steps.contains("Y010 restore"));
}

void TestOutputsController::anOutputTheProgramDrivesIsFlaggedOverriddenOnce()
{
    open("[Station0]\nKind=Simulator\nScenario=Demo\n");
    m_outputs->inverted("Y0", invertDevice(*m_plc, "Y0"), JournalSource::kPc, JournalCause::kManualInversion);
    m_rig->watched = m_outputs->watchedDevices(true);
    for (int i = 0; i < 4; ++i)
        m_outputs->tick(m_rig->read(*m_plc));
    QVERIFY(m_outputs->devices().find("Y0")->overridden);
    QTRY_COMPARE(m_rig->dialogs->messages.size(), 1);
    QVERIFY(m_rig->dialogs->messages.first().startsWith("Y000 は PLC プログラム"));
    QCOMPARE(m_spoken->spoken.filter("戻しました").size(), 1);
    QCOMPARE(causes(), (QStringList{"Y000 manual inversion", "Y000 overridden"}));
    QVERIFY(m_outputs->page()->table->item(0, OutputsPage::State)->text().contains("上書き"));
    // It holds its original value again, so the end of the session has nothing to ask.
    m_outputs->closing();
    QVERIFY(m_rig->dialogs->questions.isEmpty());
}

void TestOutputsController::theEndOfASessionAsksOnce_data()
{
    QTest::addColumn<bool>("yes");
    QTest::newRow("yes") << true;
    QTest::newRow("no") << false;
}

void TestOutputsController::theEndOfASessionAsksOnce()
{
    QFETCH(bool, yes);
    open("[Station0]\nKind=Simulator\nScenario=None\n");
    m_outputs->pulse("Y10");
    m_outputs->inverted("Y11", invertDevice(*m_plc, "Y11"), JournalSource::kHandheld,
                        JournalCause::kRemoteWrite);
    m_rig->dialogs->answers = {yes};
    m_outputs->closing();
    QCOMPARE(m_rig->dialogs->questions.size(), 1);
    QVERIFY(m_rig->dialogs->questions.first().contains("Y010, Y011"));
    QCOMPARE(value("Y10"), yes ? 0 : 1);
    QCOMPARE(value("Y11"), yes ? 0 : 1);
    QCOMPARE(causes().last(), QString(yes ? "Y011 restore" : "Y011 left changed"));
    // Nothing is retried after the session ended.
    QTest::qWait(1000 + kPeriodMs);
    QCOMPARE(value("Y10"), yes ? 0 : 1);
}

void TestOutputsController::aCrashedSessionsDevicesAreOfferedFromTheJournal()
{
    open("[Station0]\nKind=Simulator\nScenario=None\n");
    const auto row = [](const QString &device, const QString &before, const QString &after,
                        const QString &cause) {
        JournalRow r;
        r.device = device;
        r.oldValue = before;
        r.newValue = after;
        r.source = JournalSource::kPc;
        r.cause = cause;
        return r;
    };
    const auto open = [](const QString &identity) {
        JournalRow r;
        r.cause = JournalCause::kPlcOpen;
        r.comment = identity;
        return r;
    };
    // Station 0 of another settings file changed Y14; this one changed the rest.
    const QList<JournalRow> rows = {open("SLMP host=10.0.0.9"),
                                    row("Y14", "0", "1", JournalCause::kManualInversion),
                                    open("Simulator"),
                                    row("Y10", "0", "1", JournalCause::kManualInversion),
                                    row("Y11", "0", "1", JournalCause::kRemoteWrite),
                                    row("Y11", "1", "0", JournalCause::kRestore),
                                    row("Y12", "0", "1", JournalCause::kPulse),
                                    row("Y13", "0", "1", JournalCause::kManualInversion),
                                    row("Y13", "0", "1", JournalCause::kLeftChanged)};
    for (const char *device : {"Y10", "Y12", "Y13", "Y14"})
        m_plc->SetDevice(device, 1);
    m_rig->dialogs->answers = {true};
    m_outputs->stationOpened(0, rows, "Simulator");
    // Asked after PLC OPEN, with polling running.
    QVERIFY(m_rig->dialogs->questions.isEmpty());
    QTRY_COMPARE(m_rig->dialogs->questions.size(), 1);
    QVERIFY(m_rig->dialogs->questions.first().contains("\nY010, Y012\n"));
    QCOMPARE(value("Y10"), 0);
    QCOMPARE(value("Y12"), 0);
    QCOMPARE(value("Y13"), 1);
    QCOMPARE(value("Y14"), 1);
}

void TestOutputsController::aReturningLinkAsksOnceAfterTheTick()
{
    open("[Station0]\nKind=Simulator\nScenario=None\n");
    m_outputs->inverted("Y5", invertDevice(*m_plc, "Y5"), JournalSource::kPc, JournalCause::kManualInversion);
    m_outputs->inverted("Y6", invertDevice(*m_plc, "Y6"), JournalSource::kPc, JournalCause::kManualInversion);
    m_outputs->linkLost();
    m_outputs->linkBack();
    QVERIFY(m_rig->dialogs->questions.isEmpty()); // not inside the tick that saw it
    m_rig->dialogs->answers = {false};
    QTRY_COMPARE(m_rig->dialogs->questions.size(), 1);
    QCOMPARE(causes().mid(2), (QStringList{"Y005 left changed", "Y006 left changed"}));
    // No is remembered per device until it changes again.
    m_outputs->linkLost();
    m_outputs->linkBack();
    QTest::qWait(100);
    QCOMPARE(m_rig->dialogs->questions.size(), 1);
    m_outputs->inverted("Y6", invertDevice(*m_plc, "Y6"), JournalSource::kPc, JournalCause::kManualInversion);
    m_outputs->inverted("Y6", invertDevice(*m_plc, "Y6"), JournalSource::kPc, JournalCause::kManualInversion);
    m_outputs->linkLost();
    m_outputs->linkBack();
    QTRY_COMPARE(m_rig->dialogs->questions.size(), 2);
    QVERIFY(m_rig->dialogs->questions.last().contains("\nY006\n"));
}

QTEST_MAIN(TestOutputsController)
#include "tst_outputscontroller.moc"
