#include "plc/actutltype.h"
#include "plc/plcstatus.h"
#include "plc/simulatedplc.h"
#include "plc/stationdirectory.h"

#include <QTest>

#include <memory>

namespace {

std::shared_ptr<StationDirectory> directory()
{
    StationDefinitions definitions;
    definitions[3] = {{"kind", "Simulator"}, {"cpuname", "Q06UDVCPU"}, {"scenario", "None"}};
    return std::make_shared<StationDirectory>(definitions, [] { return qint64(0); });
}

void verifyNothingOpen(ActUtlType &plc)
{
    QVERIFY(!plc.isOpen());
    QString name = QStringLiteral("stale");
    int code = 0;
    qint16 word = 0;
    qint32 value = 0;
    QVERIFY(plc.GetCpuType(name, code) != 0);
    QVERIFY(name.isEmpty());
    QCOMPARE(plc.ReadDeviceBlock2("X0000", 1, &word), PlcStatus::kNotOpen);
    QCOMPARE(plc.GetDevice("X0", value), PlcStatus::kNotOpen);
    QCOMPARE(plc.SetDevice("Y0", 1), PlcStatus::kNotOpen);
}

QString cpuName(ActUtlType &plc)
{
    QString name;
    int code = 0;
    plc.GetCpuType(name, code);
    return name;
}

} // namespace

class TestActUtlType : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void anUndefinedStationDoesNotOpen_data();
    void anUndefinedStationDoesNotOpen();
    void closeIsFineWhetherOrNotOpen();
    void operationsReachTheStationOpenedLast();
    void memorySurvivesCloseAndOpen();
    void aFailingReadIsReportedAndTheNextWordStillReads();
    void theCpuNameIsOneLine_data();
    void theCpuNameIsOneLine();
};

void TestActUtlType::anUndefinedStationDoesNotOpen_data()
{
    QTest::addColumn<int>("station");
    QTest::newRow("none selected") << -1;
    QTest::newRow("no section") << 5;
    QTest::newRow("beyond the table") << 100;
}

void TestActUtlType::anUndefinedStationDoesNotOpen()
{
    QFETCH(int, station);
    ActUtlType plc(directory());
    plc.setActLogicalStationNumber(station);
    QCOMPARE(plc.ActLogicalStationNumber(), station);
    QVERIFY(plc.Open() != 0);
    verifyNothingOpen(plc);

    // An open connection does not survive a failed reopen on another station.
    plc.setActLogicalStationNumber(0);
    QCOMPARE(plc.Open(), 0);
    plc.setActLogicalStationNumber(station);
    QVERIFY(plc.Open() != 0);
    verifyNothingOpen(plc);
}

void TestActUtlType::closeIsFineWhetherOrNotOpen()
{
    ActUtlType plc(directory());
    QCOMPARE(plc.Close(), 0);
    QCOMPARE(plc.Open(), 0);
    QCOMPARE(plc.Close(), 0);
    QCOMPARE(plc.Close(), 0);
    verifyNothingOpen(plc);
}

void TestActUtlType::operationsReachTheStationOpenedLast()
{
    ActUtlType plc(directory());
    QCOMPARE(plc.ActLogicalStationNumber(), 0);
    QCOMPARE(plc.Open(), 0);
    QCOMPARE(cpuName(plc), QString::fromLatin1(SimulatedPlc::kDefaultCpuName));

    // The station number takes effect at the next Open, which reopens.
    plc.setActLogicalStationNumber(3);
    QCOMPARE(cpuName(plc), QString::fromLatin1(SimulatedPlc::kDefaultCpuName));
    QCOMPARE(plc.Open(), 0);
    QCOMPARE(cpuName(plc), QStringLiteral("Q06UDVCPU"));
    QCOMPARE(plc.SetDevice("Y1F", 1), 0);
    qint32 value = 0;
    QCOMPARE(plc.GetDevice("y1f", value), 0);
    QCOMPARE(value, 1);
    QVERIFY(plc.GetDevice("Y1G", value) != 0);
}

void TestActUtlType::memorySurvivesCloseAndOpen()
{
    ActUtlType plc(directory());
    QCOMPARE(plc.Open(), 0);
    QCOMPARE(plc.SetDevice("Y5", 1), 0);
    QCOMPARE(plc.Close(), 0);
    QCOMPARE(plc.Open(), 0);
    qint32 value = 0;
    QCOMPARE(plc.GetDevice("Y5", value), 0);
    QCOMPARE(value, 1);
}

void TestActUtlType::aFailingReadIsReportedAndTheNextWordStillReads()
{
    const std::shared_ptr<StationDirectory> stations = directory();
    ActUtlType plc(stations);
    QCOMPARE(plc.Open(), 0);
    stations->simulator(0)->setFailingRead("X0060");
    QCOMPARE(plc.SetDevice("X110", 1), 0);

    qint16 word = 0;
    QVERIFY(plc.ReadDeviceBlock2("X0060", 1, &word) != 0);
    QCOMPARE(plc.ReadDeviceBlock2("X0060", 1, &word), PlcStatus::kReadFailed);
    QCOMPARE(plc.ReadDeviceBlock2("X0100", 1, &word), 0);
    QCOMPARE(word, qint16(0x0100));
}

void TestActUtlType::theCpuNameIsOneLine_data()
{
    QTest::addColumn<QString>("reported");
    QTest::addColumn<QString>("shown");
    QTest::newRow("lines of the terminal protocol") << "FX\r\nOK\r\nRD\r\n"
                                                    << "FX  OK  RD";
    QTest::newRow("cut at the first NUL")
        << QStringLiteral("FX5U") + QChar(0) + QStringLiteral("\r\nOK") << "FX5U";
    QTest::newRow("other control characters") << QStringLiteral("Q03\x01UDV\u0085CPU\u2028") << "Q03 UDV CPU";
    QTest::newRow("plain") << "Q06UDVCPU"
                           << "Q06UDVCPU";
}

// The name goes to the window's field and on the serial line, where a line break would make lines
// no one sent.
void TestActUtlType::theCpuNameIsOneLine()
{
    QFETCH(QString, reported);
    QFETCH(QString, shown);
    StationDefinitions definitions;
    definitions[0] = {{"cpuname", reported}, {"scenario", "None"}};
    ActUtlType plc(std::make_shared<StationDirectory>(definitions, [] { return qint64(0); }));
    QCOMPARE(plc.Open(), 0);
    QCOMPARE(cpuName(plc), shown);
}

QTEST_GUILESS_MAIN(TestActUtlType)
#include "tst_actutltype.moc"
