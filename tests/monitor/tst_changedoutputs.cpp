#include "journal/journal.h"
#include "monitor/journalfeed.h"
#include "monitor/journalpage.h"
#include "monitor/monitorfeatures.h"
#include "monitor/outputscontroller.h"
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
#include "widgets/stringgrid.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

// How the window reaches the changed outputs: its inversions and the handheld's, PLC CLOSE, closing the
// window, the first PLC OPEN after a crash and the device menus.
class TestChangedOutputs : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void everyChangedDeviceIsListedAndRestoreAllReturnsThem();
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
    for (const JournalRow &row : m_f->journalRows())
        if (row.device == device) found << row.cause;
    return found;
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

    QTableWidget *table = form.features().outputs->page()->table;
    QCOMPARE(table->rowCount(), 3);
    QStringList shown;
    for (int r = 0; r < table->rowCount(); ++r)
        shown << QStringList{table->item(r, OutputsPage::Device)->text(),
                             table->item(r, OutputsPage::Original)->text(),
                             table->item(r, OutputsPage::Now)->text(),
                             table->item(r, OutputsPage::Source)->text()}
                     .join(' ');
    QCOMPARE(shown, (QStringList{"Y007 1 0 PC", "X003 0 1 PC", "Y020 0 1 端末"}));

    form.features().outputs->page()->restoreAllButton->click();
    QVERIFY(form.features().outputs->devices().devices().isEmpty());
    QCOMPARE(table->rowCount(), 0);
    QCOMPARE(simulated(plc, "Y7"), 1);
    QCOMPARE(simulated(plc, "X3"), 0);
    QCOMPARE(simulated(plc, "Y20"), 0);
    QCOMPARE(causes("Y020"), (QStringList{"remote WR", "restore"}));
    // Typed "x3", it has the name under which the tick saw it change.
    QCOMPARE(causes("X003"), (QStringList{"manual inversion", "restore"}));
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
    form.features().outputs->pulse("Y10");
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
    // The journal is read beside the window; what it offers comes after that read.
    QTRY_VERIFY(!form.features().journal->page()->isLoading());
    QTest::qWait(300);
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
    QTRY_COMPARE(m_f->dialogs->questions.size(), 1);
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
    form.show();
    StringGrid *grid = form.ui->StringGrid1;
    // The menu of a bit map cell (X025 in FX mode) or of a device field, as a right click brings it.
    const auto menuOf = [&](QWidget *widget, QPoint pos) {
        Q_EMIT widget->customContextMenuRequested(pos);
        QMenu *menu = nullptr;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *m = qobject_cast<QMenu *>(w); m && m->isVisible()) menu = m;
        return menu;
    };
    const QRect x025 = grid->visualRect(grid->model()->index(3, 6));
    QMenu *menu = menuOf(grid, grid->viewport()->mapTo(grid, x025.center()));
    QVERIFY(menu);
    QCOMPARE(menu->actions().size(), 3);
    QCOMPARE(menu->actions()[0]->text(), QString("パルス (200 ms)")); // the shortest pulse
    QVERIFY(!menu->actions()[2]->isEnabled());
    menu->actions()[1]->trigger(); // invert
    menu->close();
    QCOMPARE(simulated(m_f->plc(), "X25"), 1);
    QCOMPARE(form.ui->Edit6->text(), QString("X025"));

    form.ui->Edit8->setText("y5");
    menu = menuOf(form.ui->Edit8, QPoint(5, 5));
    menu->actions()[0]->trigger(); // pulse
    menu->close();
    QCOMPARE(simulated(m_f->plc(), "Y5"), 1);
    QTRY_COMPARE(simulated(m_f->plc(), "Y5"), 0);
    menu = menuOf(grid, grid->viewport()->mapTo(grid, x025.center()));
    QVERIFY(menu->actions()[2]->isEnabled());
    menu->actions()[2]->trigger(); // restore
    menu->close();
    QCOMPARE(simulated(m_f->plc(), "X25"), 0);
    QCOMPARE(causes("Y005"), (QStringList{"pulse", "restore"}));
    // X025 lies in the watched block: a tick between may have seen it change too.
    const QStringList x025Causes = causes("X025");
    QCOMPARE(x025Causes.first(), QString("manual inversion"));
    QCOMPARE(x025Causes.last(), QString("restore"));
}

QTEST_MAIN(TestChangedOutputs)
#include "tst_changedoutputs.moc"
