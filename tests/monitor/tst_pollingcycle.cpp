#include "comments/commenttablemodel.h"
#include "plc/simulatedplc.h"
#include "support/monitorfixture.h"
#include "ui_Unit4.h"
#include "widgets/designfonts.h"

#include <QTest>

// One polling tick after another against the quiet simulated PLC.
class TestPollingCycle : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup() { m_f.reset(); }
    void highestChangeOfATickStaysOnDisplay();
    void aTickWithoutChangeOnlyFlipsTheHeartbeat();
    void fallingEdgeShowsOffInLime();
    void aFailedWordKeepsItsLastGoodValueAndMakesNoEdge();
    void cpuNameDecidesTheModeBeforeReading_data();
    void cpuNameDecidesTheModeBeforeReading();
    void fxBitsBeyondTheEighthRowMarkNoCell();
    void blockSelectionMakesEverySetBitRiseAgain();
    void anErrorInsideTheTickStopsPollingAndKeepsThePreviousFlags();
    void anErrorInTheModeSwitchEndsTheTick();

private:
    TForm4 &startPolling(const QByteArray &station0 = "[Station0]\nKind=Simulator\nScenario=None\n");
    SimulatedPlc &plc() { return m_f->plc(); }
    std::unique_ptr<MonitorFixture> m_f;
};

void TestPollingCycle::init()
{
    m_f = std::make_unique<MonitorFixture>();
}

TForm4 &TestPollingCycle::startPolling(const QByteArray &station0)
{
    m_f->writeSettings(station0);
    TForm4 &form = m_f->open();
    form.Button5Click();
    return form;
}

void TestPollingCycle::highestChangeOfATickStaysOnDisplay()
{
    TForm4 &form = startPolling();
    form.xComments().setRowCountWithHeader(3);
    form.xComments().setCell(1, 0, "X0005");
    form.xComments().setCell(1, 1, "start button");
    form.xComments().setCell(2, 0, "X0012");
    form.xComments().setCell(2, 1, "lamp test");
    plc().setDevice("X1", 1);
    plc().setDevice("X5", 1);
    form.Timer1Timer();
    QCOMPARE(form.ui->Edit3->text(), QString("X005"));
    QCOMPARE(form.ui->Edit4->text(), QString("ON"));
    QCOMPARE(fontColor(form.ui->Edit3), QColor(Qt::red));
    QCOMPARE(fontColor(form.ui->Edit4), QColor(Qt::red));
    QCOMPARE(form.ui->Edit11->text(), QString("start button"));
    QCOMPARE(form.WordAryNew[0], qint16(0x22));
    QCOMPARE(form.ui->StringGrid1->cell(2, 1), QString("001"));
    QCOMPARE(form.ui->StringGrid1->cell(6, 1), QString("005"));
    QVERIFY(form.Timer1.isEnabled());

    plc().setDevice("X12", 1); // flag 10: row 2, column 3 in FX mode
    form.Timer1Timer();
    QCOMPARE(form.ui->Edit3->text(), QString("X012"));
    QCOMPARE(form.ui->Edit11->text(), QString("lamp test"));
    QCOMPARE(form.ui->StringGrid1->cell(3, 2), QString("012"));
}

void TestPollingCycle::aTickWithoutChangeOnlyFlipsTheHeartbeat()
{
    TForm4 &form = startPolling();
    plc().setDevice("X3", 1);
    form.Timer1Timer();
    QCOMPARE(form.ui->Label5->text(), QString("■"));
    form.ui->Edit11->setText("kept");
    form.Timer1Timer();
    QCOMPARE(form.ui->Label5->text(), QString("□"));
    QCOMPARE(form.ui->Edit3->text(), QString("X003"));
    QCOMPARE(form.ui->Edit11->text(), QString("kept"));
    form.Timer1Timer();
    QCOMPARE(form.ui->Label5->text(), QString("■"));
}

void TestPollingCycle::fallingEdgeShowsOffInLime()
{
    TForm4 &form = startPolling();
    plc().setDevice("X7", 1);
    form.Timer1Timer();
    plc().setDevice("X7", 0);
    form.Timer1Timer();
    QCOMPARE(form.ui->Edit3->text(), QString("X007"));
    QCOMPARE(form.ui->Edit4->text(), QString("OFF"));
    QCOMPARE(fontColor(form.ui->Edit3), QColor(Qt::green));
    QCOMPARE(form.ui->StringGrid1->cell(8, 1), QString());
}

void TestPollingCycle::aFailedWordKeepsItsLastGoodValueAndMakesNoEdge()
{
    TForm4 &form = startPolling();
    plc().setDevice("X60", 1);  // flag 48, word 3
    plc().setDevice("X100", 1); // flag 64, word 4
    form.Timer1Timer();
    QCOMPARE(form.ui->Edit3->text(), QString("X100"));

    plc().setFailingRead("X0060");
    plc().setDevice("X101", 1); // not seen: word 4 is not read again
    form.Timer1Timer();
    QCOMPARE(form.WordAryNew[3], qint16(1));
    QCOMPARE(form.WordAryNew[4], qint16(1));
    QVERIFY(form.BitAryNew[48] && form.BitAryNew[64] && !form.BitAryNew[65]);
    QCOMPARE(form.ui->Edit3->text(), QString("X100"));
    QCOMPARE(form.ui->Edit4->text(), QString("ON"));
    QVERIFY(form.Timer1.isEnabled());

    plc().clearFailingReads();
    form.Timer1Timer();
    QCOMPARE(form.ui->Edit3->text(), QString("X101"));
    QVERIFY(form.BitAryNew[48]);
}

void TestPollingCycle::cpuNameDecidesTheModeBeforeReading_data()
{
    QTest::addColumn<QByteArray>("cpu");
    QTest::addColumn<bool>("startFx");
    QTest::addColumn<bool>("fx");
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("name");
    QTest::newRow("FX CPU in standard mode") << QByteArray("FX3U") << false << true << "X20"
                                             << "X020";
    QTest::newRow("Q CPU in FX mode") << QByteArray("Q03UDE") << true << false << "X1F"
                                      << "X01F";
}

void TestPollingCycle::cpuNameDecidesTheModeBeforeReading()
{
    QFETCH(QByteArray, cpu);
    QFETCH(bool, startFx);
    QFETCH(bool, fx);
    QFETCH(QString, device);
    QFETCH(QString, name);
    TForm4 &form = startPolling("[Station0]\nScenario=None\nCpuName=" + cpu + "\n");
    form.ui->CheckBox1->setChecked(startFx);
    plc().setDevice(device, 1);
    form.Timer1Timer();
    QCOMPARE(form.ui->Edit9->text(), QString(cpu));
    QCOMPARE(form.GB_fxFlag, fx);
    QCOMPARE(form.ui->CheckBox1->isChecked(), fx);
    QCOMPARE(form.ui->Edit3->text(), name);
    QCOMPARE(form.ui->ComboBox2->itemText(1), QString("020"));
    QCOMPARE(form.ui->ComboBox2->itemText(255), fx ? QString("7760") : QString("1FE0"));
}

void TestPollingCycle::fxBitsBeyondTheEighthRowMarkNoCell()
{
    TForm4 &form = startPolling();
    plc().setDevice("X106", 1); // flag 70
    form.Timer1Timer();
    QCOMPARE(form.ui->Edit3->text(), QString("X106"));
    for (int r = 1; r < 9; ++r)
        for (int c = 1; c < 17; ++c)
            QVERIFY(form.ui->StringGrid1->cell(c, r).isEmpty());
}

void TestPollingCycle::blockSelectionMakesEverySetBitRiseAgain()
{
    TForm4 &form = startPolling();
    plc().setDevice("Y21", 1);
    plc().setDevice("Y24", 1);
    form.Timer1Timer();
    form.ui->ComboBox1->setCurrentIndex(1);
    form.ui->ComboBox2->setCurrentIndex(1); // Y020
    form.ComboBox1Change();
    form.Timer1Timer();
    QCOMPARE(form.ui->Edit3->text(), QString("Y024"));
    QCOMPARE(form.ui->Edit4->text(), QString("ON"));
    QCOMPARE(form.ui->StringGrid1->cell(2, 1), QString("021"));
}

void TestPollingCycle::anErrorInsideTheTickStopsPollingAndKeepsThePreviousFlags()
{
    TForm4 &form = startPolling();
    form.xComments().setRowCountWithHeader(3);
    form.xComments().setCell(1, 0, "X 1"); // not a number: every lookup that reaches it fails
    form.xComments().setCell(2, 0, "X0002");
    plc().setDevice("X2", 1);
    form.Timer1.setInterval(1); // through the timer, so the standard error path shows the error
    form.Timer1.setEnabled(true);
    QTRY_COMPARE(m_f->dialogs->errors.size(), 1);
    QVERIFY(m_f->dialogs->errors.first().contains(" 1"));
    QVERIFY(!form.Timer1.isEnabled());
    QVERIFY(!form.BitAryOld[2]);
    QCOMPARE(form.ui->Edit3->text(), QString("X002"));

    form.xComments().setCell(1, 0, "X0001");
    form.Timer1Timer();
    QCOMPARE(form.ui->Edit3->text(), QString("X002")); // found again: the flags were kept
    QVERIFY(form.BitAryOld[2]);
}

void TestPollingCycle::anErrorInTheModeSwitchEndsTheTick()
{
    // The CPU is no FX CPU: the tick switches the mode, which moves the bit map's current cell back to
    // the first data cell, and the click handler's comment lookup meets a bad name.
    TForm4 &form = startPolling("[Station0]\nScenario=None\nCpuName=Q03UDE\n");
    form.Timer1.setEnabled(false);
    form.ui->CheckBox1->setChecked(true);
    form.ui->StringGrid1->setCurrentRow(2);
    form.xComments().setCell(1, 0, "X 1");
    plc().setDevice("X1", 1);
    form.Timer1.setInterval(1); // through the timer, so the error meets the tick's own error path
    form.Timer1.setEnabled(true);
    QTRY_COMPARE(m_f->dialogs->errors.size(), 1);
    QVERIFY(m_f->dialogs->errors.first().contains(" 1"));
    QVERIFY(!form.GB_fxFlag); // done before the error
    // Nothing after it: no reads, no heartbeat, and polling stays off.
    QCOMPARE(form.WordAryNew[0], qint16(0));
    QCOMPARE(form.ui->Label5->text(), QString());
    QVERIFY(!form.Timer1.isEnabled());
    QTest::qWait(20);
    QCOMPARE(m_f->dialogs->errors.size(), 1);
}

QTEST_MAIN(TestPollingCycle)
#include "tst_pollingcycle.moc"
