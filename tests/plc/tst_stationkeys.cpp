#include "plc/stationkeys.h"

#include <QTest>

class TestStationKeys : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void valuesAreJudgedByTheirKey_data();
    void valuesAreJudgedByTheirKey();
    void absentKeysTakeTheirDefault();
};

void TestStationKeys::valuesAreJudgedByTheirKey_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("kind in any case") << "Simulator"
                                      << "kind"
                                      << "slmp" << true;
    QTest::newRow("unknown kind") << "Simulator"
                                  << "Kind"
                                  << "Modbus" << false;
    QTest::newRow("host name") << "SLMP"
                               << "Host"
                               << "plc-7.line3" << true;
    QTest::newRow("host with a blank") << "SLMP"
                                       << "Host"
                                       << "plc 7" << false;
    QTest::newRow("lowest port") << "SLMP"
                                 << "Port"
                                 << "1" << true;
    QTest::newRow("highest port") << "SLMP"
                                  << "Port"
                                  << "65535" << true;
    QTest::newRow("port 0") << "SLMP"
                            << "Port"
                            << "0" << false;
    QTest::newRow("port beyond 16 bits") << "SLMP"
                                         << "Port"
                                         << "65536" << false;
    QTest::newRow("hexadecimal with 0x") << "SLMP"
                                         << "ModuleIo"
                                         << "0x03e0" << true;
    QTest::newRow("hexadecimal beyond a byte") << "SLMP"
                                               << "Station"
                                               << "100" << false;
    QTest::newRow("hexadecimal digits only") << "SLMP"
                                             << "Network"
                                             << "G0" << false;
    QTest::newRow("empty is no value") << "SLMP"
                                       << "Transport"
                                       << "" << false;
    QTest::newRow("frame in any case") << "SLMP"
                                       << "Frame"
                                       << "1e" << true;
    QTest::newRow("frame of no PLC") << "SLMP"
                                     << "Frame"
                                     << "2E" << false;
    QTest::newRow("code") << "SLMP"
                          << "Code"
                          << "ascii" << true;
    QTest::newRow("code of no port") << "SLMP"
                                     << "Code"
                                     << "Hex" << false;
    QTest::newRow("scenario") << "Simulator"
                              << "Scenario"
                              << "NONE" << true;
    QTest::newRow("any CPU name") << "Simulator"
                                  << "CpuName"
                                  << "Q03UDECPU" << true;
}

void TestStationKeys::valuesAreJudgedByTheirKey()
{
    QFETCH(QString, kind);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(bool, accepted);
    const StationKey *found = stationKey(kind, key);
    QVERIFY(found);
    QCOMPARE(found->accepts(value), accepted);
    QCOMPARE(stationValue({{key.toLower(), value}}, *found).has_value(), accepted || value.isEmpty());
}

void TestStationKeys::absentKeysTakeTheirDefault()
{
    const StationDefinition none;
    QCOMPARE(stationValue(none, *stationKey("SLMP", "Timeout")), QString("1000"));
    QCOMPARE(stationValue(none, *stationKey("Simulator", "Scenario")), QString("Demo"));
    QCOMPARE(stationValue(none, *stationKey("SLMP", "CpuName")), QString()); // asked from the PLC
    QVERIFY(!stationValue(none, *stationKey("SLMP", "Port")));               // required
    QVERIFY(!stationKey("Simulator", "Host"));                               // a key of another kind
}

QTEST_GUILESS_MAIN(TestStationKeys)
#include "tst_stationkeys.moc"
