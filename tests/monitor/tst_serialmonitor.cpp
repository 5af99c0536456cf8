#include "plc/simulatedplc.h"
#include "support/monitorfixture.h"
#include "support/pseudoterminal.h"
#include "support/serialserverthread.h"
#include "ui_Unit4.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

Q_DECLARE_METATYPE(mcserial::Format)

namespace {

constexpr auto kCpu = "FX3U-32MT/ES";

// Open, then three ticks while inputs change.
QList<QStringList> story(MonitorFixture &f, const std::function<void(const char *, int)> &set)
{
    TForm4 &form = f.open();
    form.Button5Click();
    form.Timer1.setEnabled(false); // ticks by hand
    QList<QStringList> views;
    const QList<QList<std::pair<const char *, int>>> changes = {
        {{"X1", 1}, {"X5", 1}}, {{"X17", 1}}, {{"X5", 0}}};
    for (const auto &tick : changes) {
        for (const auto &[device, value] : tick)
            set(device, value);
        form.Timer1Timer();
        views.append(monitorView(form));
        QCoreApplication::processEvents();
    }
    return views;
}

} // namespace

// Stations on a serial line, against the simulated PLC on a pseudo-terminal, poll and write as the
// built-in simulator does, and are lost and found again as a network station is.
class TestSerialMonitor : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void serialStationShowsAndWritesWhatTheSimulatorDoes_data();
    void serialStationShowsAndWritesWhatTheSimulatorDoes();
    void aSilentOrUnpluggedLineIsNoConnectionUntilItIsBack_data();
    void aSilentOrUnpluggedLineIsNoConnectionUntilItIsBack();
};

void TestSerialMonitor::serialStationShowsAndWritesWhatTheSimulatorDoes_data()
{
    QTest::addColumn<QByteArray>("keys");
    QTest::addColumn<mcserial::Format>("format");
    QTest::newRow("FX port") << QByteArray("Kind=FxPort\nCpuName=FX3U-32MT/ES\n") << mcserial::Format{};
    QTest::newRow("MC 1C format 4 with sum")
        << QByteArray("Kind=SerialMC\nFrame=1C\nFormat=4\nSum=1\nCpuName=FX3U-32MT/ES\n")
        << mcserial::Format{mcserial::Frame::C1, true, true};
    QTest::newRow("MC 4C format 1") << QByteArray("Kind=SerialMC\nFrame=4C\n")
                                    << mcserial::Format{mcserial::Frame::C4, false, false};
}

void TestSerialMonitor::serialStationShowsAndWritesWhatTheSimulatorDoes()
{
    QFETCH(QByteArray, keys);
    QFETCH(mcserial::Format, format);

    MonitorFixture simulated;
    simulated.writeSettings(QByteArray("[Station0]\nKind=Simulator\nScenario=None\nCpuName=") + kCpu + "\n");
    const QList<QStringList> expected = story(simulated, [&](const char *device, int value) {
        simulated.plc().setDevice(QString::fromLatin1(device), value);
    });

    const bool fx = keys.contains("FxPort");
    SerialServerThread line(QString::fromLatin1(kCpu),
                            fx ? SerialPlcServer::Protocol::FxPort : SerialPlcServer::Protocol::Mc, format);
    QVERIFY(!line.path().isEmpty());
    // The handheld terminal on a port of its own at the same time.
    PseudoTerminal handheld;
    MonitorFixture serial;
    QVERIFY(handheld.isValid() && QFile::link(handheld.slavePath(), serial.path("com1")));
    serial.writeSettings("[Station0]\n" + keys + "Timeout=300\nPort=" + line.path().toLocal8Bit() +
                         "\n[Ports]\nCOM1=" + serial.path("com1").toUtf8() + "\n[COM]\nPortNo=COM1.\n");
    const QList<QStringList> seen = story(serial, [&](const char *device, int value) {
        line.command(QStringLiteral("set %1 %2").arg(QLatin1String(device)).arg(value));
    });
    QCOMPARE(seen, expected);
    QCOMPARE(seen.at(1).at(1), QString("edge X017 ON #ff0000"));

    // The operator inverts an output, and the handheld another.
    TForm4 &form = serial.form();
    form.ui->Edit8->setText("Y7");
    form.Button3Click(form.ui->Button3);
    QCOMPARE(line.command(QStringLiteral("get Y7")), QStringLiteral("1"));
    form.ApdDataPacket1StringPacket("WR Y20 1\r\n");
    QCOMPARE(line.command(QStringLiteral("get Y20")), QStringLiteral("1"));
    form.ApdDataPacket1StringPacket("WR Y20 1\r\n");
    QCOMPARE(line.command(QStringLiteral("get Y20")), QStringLiteral("0"));
}

void TestSerialMonitor::aSilentOrUnpluggedLineIsNoConnectionUntilItIsBack_data()
{
    QTest::addColumn<QString>("away");
    QTest::addColumn<QString>("back");
    QTest::newRow("stops answering") << "pause"
                                     << "resume";
    QTest::newRow("cable pulled out") << "unplug"
                                      << "plug";
}

void TestSerialMonitor::aSilentOrUnpluggedLineIsNoConnectionUntilItIsBack()
{
    QFETCH(QString, away);
    QFETCH(QString, back);
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("ttyPLC"));
    SerialServerThread line(QString::fromLatin1(kCpu), SerialPlcServer::Protocol::FxPort, {}, link);
    MonitorFixture f;
    f.writeSettings("[Station0]\nKind=FxPort\nTimeout=200\nPort=" + link.toLocal8Bit() + "\n");
    TForm4 &form = f.open();
    form.Button5Click();
    line.command(QStringLiteral("set X3 1"));
    QTRY_COMPARE(form.ui->Edit3->text(), QString("X003"));
    QTRY_COMPARE(f.dataState(), DataState::Current);

    QVERIFY(!line.command(away).isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(f.dataState(), DataState::NoConnection, 5000);
    QVERIFY(f.dataMark().startsWith(QStringLiteral("通信断")));
    if (away == QLatin1String("unplug"))
        QVERIFY2(f.dataMark().contains(QStringLiteral("シリアルポートがありません")),
                 qPrintable(f.dataMark()));

    QVERIFY(!line.command(back).isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(f.dataState(), DataState::Current, 5000);
    line.command(QStringLiteral("set X3 0"));
    QTRY_COMPARE(form.ui->Edit4->text(), QString("OFF"));
}

QTEST_MAIN(TestSerialMonitor)
#include "tst_serialmonitor.moc"
