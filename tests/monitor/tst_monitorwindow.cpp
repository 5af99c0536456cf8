#include "plc/simulatedplc.h"
#include "support/monitorfixture.h"
#include "ui_Unit4.h"

#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QTest>

// The monitor window's start, settings, mode switch, block selection and PLC session.
class TestMonitorWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { QLocale::setDefault(QLocale::c()); }
    void firstStartUsesDefaultsAndCreatesTheFileInOrder();
    void savedChoicesComeBackAfterARestart();
    void unusableSavedChoicesLeaveNothingSelected_data();
    void unusableSavedChoicesLeaveNothingSelected();
    void scalesFollowTheLocalesDecimalSeparator();
    void aSettingsFileThatCannotBeWrittenIsReportedAndKept_data();
    void aSettingsFileThatCannotBeWrittenIsReportedAndKept();
    void aSettingsFileThatCannotBeReadIsReportedAndNeverWritten();
    void settingsInCodePage932ComeBackByteForByte();
    void modeSwitchRewritesListsHeadersAndFields();
    void blockSelectionTakesTheListsAndClearsThePreviousSample();
    void plcOpenStartsPollingOnlyOnADefinedStation_data();
    void plcOpenStartsPollingOnlyOnADefinedStation();
    void plcCloseStopsPollingAndClearsOnlyTheHeartbeat();
    void widthScaleSetsTableColumnsTruncated();
    void anchoredControlsFollowAResize();
};

static QList<QByteArray> sectionNames(const QByteArray &ini)
{
    QList<QByteArray> names;
    for (const QByteArray &line : ini.split('\n'))
        if (line.startsWith('[')) names.append(line.trimmed());
    return names;
}

void TestMonitorWindow::firstStartUsesDefaultsAndCreatesTheFileInOrder()
{
    MonitorFixture f;
    QFile::remove(f.settingsPath());
    TForm4 &form = f.open();
    QCOMPARE(form.ui->ComboBox3->currentIndex(), 0);
    QCOMPARE(form.ui->ComboBox3->count(), 100);
    QCOMPARE(form.ui->ComboBox3->itemText(0), QString(" 0 : "));
    QCOMPARE(form.ui->ComboBox4->currentIndex(), -1);
    QCOMPARE(form.ui->Edit10->text(), QString());
    QCOMPARE(form.ui->Edit1->text(), QString("0.80"));
    QCOMPARE(form.ui->Edit2->text(), QString("0.50"));
    QCOMPARE(form.GB_SgTScale, 0.8);
    QCOMPARE(form.ui->StringGrid4->columnCellWidth(0), 75);
    QCOMPARE(form.ui->StringGrid4->columnCellWidth(1), 275);
    QCOMPARE(form.ui->StringGrid2->columnWidth(1), 225);
    QCOMPARE(form.ui->StringGrid4->cell(0, 0), QString(" 論理番号"));
    QCOMPARE(form.ui->StringGrid4->cell(0, 100), QString("99"));
    QVERIFY(!form.Timer1.isEnabled());
    QVERIFY(form.GB_fxFlag);
    QCOMPARE(form.GB_DeviceHead, QString("X"));
    QVERIFY(!form.ui->CheckBox1->isEnabled() && !form.ui->CheckBox2->isEnabled() &&
            !form.ui->CheckBox3->isEnabled());
    f.close();

    const QByteArray ini = f.readSettings();
    QCOMPARE(sectionNames(ini), (QList<QByteArray>{"[PLC]", "[COM]", "[Device]", "[MXCompo]", "[Grid]"}));
    QVERIFY(ini.contains("StationNo=0"));
    QVERIFY(ini.contains("StationNo99="));
    QVERIFY(ini.contains("TextScale=0.8\n") || ini.contains("TextScale=0.8\r\n"));
    QVERIFY(ini.contains("WidthScale=0.5"));
    QVERIFY(f.dialogs->errors.isEmpty());
}

void TestMonitorWindow::savedChoicesComeBackAfterARestart()
{
    MonitorFixture f;
    f.writeSettings("; kept by hand\n[Station0]\nKind=Simulator\nScenario=None\n"
                    "[mxcompo]\nStationNo57=Press line\n[Grid]\nWidthScale=0.8333\nTextScale=1.25\n"
                    "[Device]\nCommentFileName=/nowhere/list.csv\n");
    TForm4 &form = f.open();
    QCOMPARE(form.ui->StringGrid4->cell(1, 58), QString("Press line"));
    QCOMPARE(form.ui->ComboBox3->itemText(57), QString(" 57 : Press line"));
    QCOMPARE(form.ui->Edit2->text(), QString("0.83"));
    QCOMPARE(form.GB_SgWScale, 0.83);
    QCOMPARE(form.ui->Edit1->text(), QString("1.25"));
    QCOMPARE(form.ui->Edit10->text(), QString("/nowhere/list.csv"));
    form.ui->ComboBox3->setCurrentIndex(57);
    form.ui->StringGrid4->setCell(1, 3, "edited");
    QCOMPARE(form.ui->ComboBox3->itemText(2), QString(" 2 : ")); // the list follows at the next start
    f.close();

    const QByteArray ini = f.readSettings();
    QVERIFY(ini.startsWith("; kept by hand\n[Station0]\nKind=Simulator\nScenario=None\n"));
    QVERIFY(ini.contains("WidthScale=0.83\n"));
    TForm4 &again = f.open();
    QCOMPARE(again.ui->ComboBox3->currentIndex(), 57);
    QCOMPARE(again.ui->ComboBox3->itemText(2), QString(" 2 : edited"));
}

void TestMonitorWindow::unusableSavedChoicesLeaveNothingSelected_data()
{
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<int>("station");
    QTest::addColumn<QString>("scale");
    QTest::newRow("station 150") << QByteArray("[PLC]\nStationNo=150\n") << -1 << "0.80";
    QTest::newRow("station -1") << QByteArray("[PLC]\nStationNo=-1\n") << -1 << "0.80";
    QTest::newRow("station not a number") << QByteArray("[PLC]\nStationNo=abc\n") << 0 << "0.80";
    QTest::newRow("station in hex") << QByteArray("[PLC]\nStationNo=$1F\n") << 31 << "0.80";
    QTest::newRow("scale not a number") << QByteArray("[Grid]\nTextScale=big\n") << 0 << "0.80";
    QTest::newRow("absent port") << QByteArray("[COM]\nPortNo=COM31.\n") << 0 << "0.80";
}

void TestMonitorWindow::unusableSavedChoicesLeaveNothingSelected()
{
    QFETCH(QByteArray, settings);
    QFETCH(int, station);
    QFETCH(QString, scale);
    MonitorFixture f;
    f.writeSettings("[Ports]\nCOM31=/nonexistent/tty\n" + settings);
    TForm4 &form = f.open();
    QCOMPARE(form.ui->ComboBox3->currentIndex(), station);
    QCOMPARE(form.ui->Edit1->text(), scale);
    QCOMPARE(form.ui->ComboBox4->currentIndex(), -1);
    f.close();
    QVERIFY(f.readSettings().contains("[COM]\nPortNo=\n"));
    QVERIFY(f.readSettings().contains(QByteArray("StationNo=") + QByteArray::number(station) + "\n"));
}

void TestMonitorWindow::scalesFollowTheLocalesDecimalSeparator()
{
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    MonitorFixture f;
    f.writeSettings("[Grid]\nTextScale=1,5\nWidthScale=0.75\n"); // the second uses a foreign separator
    TForm4 &form = f.open();
    QCOMPARE(form.ui->Edit1->text(), QString("1,50"));
    QCOMPARE(form.GB_SgTScale, 1.5);
    QCOMPARE(form.ui->Edit2->text(), QString("0,50"));
    form.ui->Edit2->setText("0,75");
    QCOMPARE(form.ui->StringGrid2->columnWidth(1), 337);
    f.close();
    QVERIFY(f.readSettings().contains("TextScale=1,5\n"));
    QVERIFY(f.readSettings().contains("WidthScale=0,75\n"));
}

void TestMonitorWindow::aSettingsFileThatCannotBeWrittenIsReportedAndKept_data()
{
    QTest::addColumn<bool>("readOnlyFile");
    QTest::newRow("file without write permission") << true;
    QTest::newRow("directory in its place") << false;
}

void TestMonitorWindow::aSettingsFileThatCannotBeWrittenIsReportedAndKept()
{
    QFETCH(bool, readOnlyFile);
    MonitorFixture f;
    const QByteArray before = "[Station0]\nKind=Simulator\nScenario=None\n[Grid]\nTextScale=1\n";
    f.writeSettings(before);
    TForm4 &form = f.open();
    form.ui->Edit1->setText("2.00");
    if (readOnlyFile) {
        QFile::setPermissions(f.settingsPath(), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    } else {
        QFile::remove(f.settingsPath());
        QDir().mkdir(f.settingsPath());
    }
    f.close();
    QCOMPARE(f.dialogs->errors.size(), 1);
    QVERIFY2(f.dialogs->errors.first().startsWith(f.settingsPath() + " に書き込めません"),
             qPrintable(f.dialogs->errors.first()));
    if (readOnlyFile)
        QCOMPARE(f.readSettings(), before);
    else
        QVERIFY(QFileInfo(f.settingsPath()).isDir());
}

void TestMonitorWindow::aSettingsFileThatCannotBeReadIsReportedAndNeverWritten()
{
    MonitorFixture f;
    // Root reads any file, so a folder stands for the file that cannot be read.
    QVERIFY(QFile::remove(f.settingsPath()));
    QVERIFY(QDir().mkdir(f.settingsPath()));
    TForm4 &form = f.open();
    QCOMPARE(f.dialogs->messages.size(), 1);
    QVERIFY2(f.dialogs->messages.first().contains(f.settingsPath()), qPrintable(f.dialogs->messages.first()));
    form.ui->Edit1->setText("2.00");
    // Readable by the end of the run, it still holds what the program never saw.
    QVERIFY(QDir().rmdir(f.settingsPath()));
    const QByteArray stations = "[MXCompo]\nStationNo0=Press line\n";
    f.writeSettings(stations);
    f.close();
    QVERIFY(f.dialogs->errors.isEmpty());
    QCOMPARE(f.readSettings(), stations);
}

void TestMonitorWindow::settingsInCodePage932ComeBackByteForByte()
{
    // Every key the window writes, as the earlier program left them in code page 932: the station
    // comments テストライン and 〜ライン (read as ～ライン), the comment file D:\コメント.csv.
    QByteArray before = "[PLC]\r\nStationNo=1\r\n[COM]\r\nPortNo=\r\n[Device]\r\nCommentFileName=D:\\" +
                        QByteArray::fromHex("83528381839383672e637376") + "\r\n[MXCompo]\r\n";
    for (int n = 0; n < 100; ++n) {
        before += "StationNo" + QByteArray::number(n) + "=";
        if (n == 0) before += QByteArray::fromHex("836583588367838983438393");
        if (n == 1) before += QByteArray::fromHex("8160838983438393");
        before += "\r\n";
    }
    before += "[Grid]\r\nTextScale=0.8\r\nWidthScale=0.5\r\n[Station0]\r\nScenario=None\r\n";
    MonitorFixture f;
    f.writeSettings(before);
    TForm4 &form = f.open();
    QCOMPARE(form.ui->StringGrid4->cell(1, 1), QString::fromUtf8("テストライン"));
    QCOMPARE(form.ui->StringGrid4->cell(1, 2), QString::fromUtf8("～ライン"));
    QCOMPARE(form.ui->Edit10->text(), QString::fromUtf8("D:\\コメント.csv"));
    f.close();
    QCOMPARE(f.readSettings().toHex(' '), before.toHex(' '));

    // A station comment edited in the run is written in the code page too.
    TForm4 &again = f.open();
    again.ui->StringGrid4->setCell(1, 3, QString::fromUtf8("〜ライン"));
    f.close();
    QVERIFY(f.readSettings().contains("StationNo2=" + QByteArray::fromHex("8160838983438393") + "\r\n"));
}

void TestMonitorWindow::modeSwitchRewritesListsHeadersAndFields()
{
    MonitorFixture f;
    TForm4 &form = f.open();
    StringGrid *grid = form.ui->StringGrid1;
    QCOMPARE(form.ui->ComboBox2->count(), 256);
    QCOMPARE(form.ui->ComboBox2->itemText(1), QString("020"));
    QCOMPARE(form.ui->ComboBox2->itemText(255), QString("7760"));
    QCOMPARE(form.ui->ComboBox2->currentIndex(), 0);

    form.ui->ComboBox1->setCurrentIndex(1);
    form.ui->ComboBox2->setCurrentIndex(3);
    form.ComboBox1Change();
    form.ui->CheckBox1->setChecked(false); // the click runs the mode switch
    QVERIFY(!form.GB_fxFlag);
    QCOMPARE(form.ui->ComboBox2->itemText(255), QString("1FE0"));
    QCOMPARE(form.ui->ComboBox2->currentIndex(), 0);
    QCOMPARE(form.ui->ComboBox1->currentIndex(), 0);
    QCOMPARE(form.ui->Edit6->text(), QString("X000"));
    QCOMPARE(form.ui->Edit8->text(), QString("Y000"));
    QCOMPARE(grid->cell(0, 0), QString("X"));
    QCOMPARE(grid->cell(16, 0), QString("F"));
    QCOMPARE(grid->cell(0, 8), QString("070"));
    QCOMPARE(std::pair(grid->currentColumn(), grid->currentRow()), std::pair(1, 1));
    // The monitored block stays until the next block selection.
    QCOMPARE(form.GB_DeviceHead, QString("Y"));
    QCOMPARE(form.GB_DeviceStartNo, 48);
}

void TestMonitorWindow::blockSelectionTakesTheListsAndClearsThePreviousSample()
{
    MonitorFixture f;
    TForm4 &form = f.open();
    form.BitAryOld.fill(true);
    form.WordAryOld.fill(7);
    form.ui->Edit3->setText("X001");
    form.ui->Edit4->setText("ON");
    form.ui->StringGrid1->setCurrentColumn(5);

    form.ui->ComboBox1->setCurrentIndex(1);
    form.ui->ComboBox2->setCurrentIndex(2);
    QCOMPARE(form.GB_DeviceStartNo, 0); // an index set from code selects nothing by itself
    form.ComboBox1Change();
    QCOMPARE(form.GB_DeviceHead, QString("Y"));
    QCOMPARE(form.GB_DeviceStartNo, 32);
    QCOMPARE(form.ui->Edit6->text(), QString("X040"));
    QCOMPARE(form.ui->Edit8->text(), QString("Y040"));
    QCOMPARE(form.ui->StringGrid1->cell(0, 0), QString("Y"));
    QCOMPARE(form.ui->StringGrid1->cell(0, 2), QString("050"));
    QCOMPARE(form.ui->StringGrid1->currentColumn(), 1);
    QVERIFY(std::none_of(form.BitAryOld.begin(), form.BitAryOld.end(), [](bool b) { return b; }));
    QCOMPARE(form.WordAryOld, TWordAry{});
    QVERIFY(form.ui->Edit3->text().isEmpty() && form.ui->Edit4->text().isEmpty());

    form.ui->CheckBox1->setChecked(false);
    form.ui->ComboBox2->setCurrentIndex(255);
    form.ComboBox1Change();
    QCOMPARE(form.GB_DeviceStartNo, 0x1FE0);
    QCOMPARE(form.ui->Edit6->text(), QString("X1FE0"));
    QCOMPARE(form.ui->StringGrid1->cell(0, 8), QString("2050"));
}

void TestMonitorWindow::plcOpenStartsPollingOnlyOnADefinedStation_data()
{
    QTest::addColumn<int>("station");
    QTest::addColumn<bool>("polling");
    QTest::newRow("station 0") << 0 << true;
    QTest::newRow("undefined station 5") << 5 << false;
    QTest::newRow("no station selected") << -1 << false;
}

void TestMonitorWindow::plcOpenStartsPollingOnlyOnADefinedStation()
{
    QFETCH(int, station);
    QFETCH(bool, polling);
    MonitorFixture f;
    TForm4 &form = f.open();
    form.ui->ComboBox3->setCurrentIndex(station);
    form.ui->Edit9->setText("stale");
    form.ui->ComboBox1->setCurrentIndex(1);
    QTest::mouseClick(form.ui->Button5, Qt::LeftButton);
    QCOMPARE(form.Gb_PLCStationNo, station);
    QCOMPARE(form.ActUtlType1->ActLogicalStationNumber(), station);
    QCOMPARE(form.Timer1.isEnabled(), polling);
    QCOMPARE(form.Timer1.interval(), 250);
    QCOMPARE(form.GB_DeviceHead, QString("Y"));
    QVERIFY(form.ui->Edit9->text().isEmpty());
    QVERIFY(f.dialogs->errors.isEmpty());
}

void TestMonitorWindow::plcCloseStopsPollingAndClearsOnlyTheHeartbeat()
{
    MonitorFixture f;
    TForm4 &form = f.open();
    form.Button5Click();
    form.Timer1Timer();
    QCOMPARE(form.ui->Label5->text(), QString("■"));
    QCOMPARE(form.ui->Edit9->text(), QString(SimulatedPlc::kDefaultCpuName));
    QTest::mouseClick(form.ui->Button6, Qt::LeftButton);
    QVERIFY(!form.Timer1.isEnabled());
    QVERIFY(form.ui->Label5->text().isEmpty());
    QCOMPARE(form.ui->Edit9->text(), QString(SimulatedPlc::kDefaultCpuName));
    form.Button5Click();
    form.Timer1Timer();
    QCOMPARE(form.ui->Label5->text(), QString("■"));
}

void TestMonitorWindow::widthScaleSetsTableColumnsTruncated()
{
    MonitorFixture f;
    TForm4 &form = f.open();
    form.ui->Edit2->setText("0.75");
    QCOMPARE(form.ui->StringGrid2->columnWidth(1), 337);
    QCOMPARE(form.ui->StringGrid3->columnWidth(1), 337);
    QCOMPARE(form.ui->StringGrid4->columnCellWidth(0), 112);
    QCOMPARE(form.ui->StringGrid4->columnCellWidth(1), 412);
    form.ui->Edit2->setText("wide");
    QCOMPARE(form.GB_SgWScale, 0.5);
    QCOMPARE(form.ui->StringGrid2->columnWidth(1), 225);
}

void TestMonitorWindow::anchoredControlsFollowAResize()
{
    MonitorFixture f;
    TForm4 &form = f.open();
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const QRect edit3 = form.ui->Edit3->geometry();
    const QRect edit4 = form.ui->Edit4->geometry();
    const QRect edit11 = form.ui->Edit11->geometry();
    const QRect grid = form.ui->StringGrid1->geometry();
    const QRect button = form.ui->Button5->geometry();
    QCOMPARE(edit3, QRect(3, 216, 655, 182));
    QCOMPARE(grid, QRect(3, 427, 655, 193));
    form.resize(form.width() + 100, form.height() + 50);
    QTRY_COMPARE(form.ui->Edit3->geometry(), edit3.adjusted(0, 0, 100, 50));
    QCOMPARE(form.ui->Edit4->geometry(), edit4.adjusted(0, 0, 100, 0));
    QCOMPARE(form.ui->Edit11->geometry(), edit11.translated(0, 50).adjusted(0, 0, 100, 0));
    QCOMPARE(form.ui->StringGrid1->geometry(), grid.translated(0, 50).adjusted(0, 0, 100, 0));
    QCOMPARE(form.ui->Button5->geometry(), button);
}

QTEST_MAIN(TestMonitorWindow)
#include "tst_monitorwindow.moc"
