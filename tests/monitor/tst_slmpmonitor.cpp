#include "plc/simulatedplc.h"
#include "support/monitorfixture.h"
#include "support/slmpserverthread.h"
#include "ui_Unit4.h"

#include <QTest>

#include <functional>

namespace {

using SetDevice = std::function<void(const QString &device, int value)>;

// The same operator story on whatever station 0 is: open, then four ticks while inputs change.
QList<QStringList> story(MonitorFixture &f, bool startFx, const SetDevice &set)
{
    TForm4 &form = f.open();
    form.ui->CheckBox1->setChecked(startFx);
    form.Button5Click();
    QList<QStringList> views;
    const QList<QList<std::pair<const char *, int>>> changes = {
        {{"X1", 1}, {"X5", 1}}, {{"X17", 1}}, {{"X5", 0}}, {}};
    for (const auto &tick : changes) {
        for (const auto &[device, value] : tick)
            set(QString::fromLatin1(device), value);
        form.Timer1Timer();
        views.append(monitorView(form));
        QCoreApplication::processEvents(); // the tick ends as it does under the event loop
    }
    return views;
}

} // namespace

// A station of kind SLMP pointed at the simulator server polls the way the built-in simulator does.
class TestSlmpMonitor : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void slmpStationShowsWhatTheBuiltInSimulatorShows_data();
    void slmpStationShowsWhatTheBuiltInSimulatorShows();
};

void TestSlmpMonitor::slmpStationShowsWhatTheBuiltInSimulatorShows_data()
{
    QTest::addColumn<QString>("cpu");
    QTest::addColumn<bool>("typeName");   // the server tells its CPU type
    QTest::addColumn<QByteArray>("keys"); // of the SLMP station besides Kind, Host and Port
    QTest::addColumn<bool>("startFx");    // the mode before the first tick
    QTest::addColumn<bool>("fx");         // the mode the CPU name chooses
    QTest::addColumn<int>("x17Flag");     // where X17 lands in the block
    QTest::newRow("FX5 from standard mode") << "FX5U-32MR/DS" << true << QByteArray() << false << true << 15;
    QTest::newRow("Q from FX mode") << "Q03UDVCPU" << true << QByteArray() << true << false << 23;
    QTest::newRow("Q built-in port named by the station")
        << "Q03UDVCPU" << false << QByteArray("CpuName=Q03UDVCPU\n") << true << false << 23;
    // Every frame and code of the MC protocol.
    QTest::newRow("FX5 over 4E") << "FX5U-32MR/DS" << true << QByteArray("Frame=4E\n") << false << true << 15;
    QTest::newRow("FX5 in ASCII") << "FX5U-32MR/DS" << true << QByteArray("Code=ASCII\n") << false << true
                                  << 15;
    QTest::newRow("Q over 4E in ASCII, UDP")
        << "Q03UDVCPU" << true << QByteArray("Frame=4E\nCode=ASCII\nTransport=UDP\n") << true << false << 23;
    QTest::newRow("FX3 adapter over 1E")
        << "FX3U-32MT/ES" << false << QByteArray("Frame=1E\nCpuName=FX3U-32MT/ES\n") << false << true << 15;
    QTest::newRow("FX3 adapter over 1E in ASCII, UDP")
        << "FX3U-32MT/ES" << false
        << QByteArray("Frame=1E\nCode=ASCII\nTransport=UDP\nCpuName=FX3U-32MT/ES\n") << false << true << 15;
}

void TestSlmpMonitor::slmpStationShowsWhatTheBuiltInSimulatorShows()
{
    QFETCH(QString, cpu);
    QFETCH(bool, typeName);
    QFETCH(QByteArray, keys);
    QFETCH(bool, startFx);
    QFETCH(bool, fx);
    QFETCH(int, x17Flag);

    MonitorFixture simulated;
    simulated.writeSettings("[Station0]\nKind=Simulator\nScenario=None\nCpuName=" + cpu.toLatin1() + "\n");
    const QList<QStringList> expected = story(simulated, startFx, [&](const QString &device, int value) {
        simulated.plc().setDevice(device, value);
    });

    SlmpServerThread server(cpu);
    QVERIFY(server.port() != 0);
    server.run([&](SimulatedPlc &, SlmpServer &s) {
        s.setTypeNameAnswered(typeName);
        s.setCode(keys.contains("Code=ASCII") ? slmp::Code::Ascii : slmp::Code::Binary);
    });
    MonitorFixture networked;
    networked.writeSettings(
        "[Station0]\nKind=SLMP\nHost=127.0.0.1\nPort=" + QByteArray::number(server.port()) + "\n" + keys);
    const QList<QStringList> seen = story(networked, startFx, [&](const QString &device, int value) {
        server.run([&](SimulatedPlc &plc, SlmpServer &) { plc.setDevice(device, value); });
    });

    QCOMPARE(seen, expected);
    // Both could be wrong alike; the second tick shows X17 in the CPU's numbering.
    TForm4 &form = networked.form();
    QCOMPARE(form.ui->Edit9->text(), cpu);
    QCOMPARE(form.GB_fxFlag, fx);
    QCOMPARE(seen.at(1).at(1), QString("edge X017 ON #ff0000"));
    const int perRow = fx ? 8 : 16;
    QVERIFY2(seen.at(1).at(4).contains(
                 QStringLiteral("%1,%2=017").arg(x17Flag % perRow + 1).arg(x17Flag / perRow + 1)),
             qPrintable(seen.at(1).at(4)));
    QCOMPARE(seen.at(2).at(1), QString("edge X005 OFF #00ff00"));
}

QTEST_MAIN(TestSlmpMonitor)
#include "tst_slmpmonitor.moc"
