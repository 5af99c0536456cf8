#include "plc/plcstatus.h"
#include "plc/simulatedplc.h"
#include "plc/simulatorconnection.h"

#include <QTest>

#include <memory>

using Device = SimulatedPlc::Device;

class TestSimulatorConnection : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void nothingButOpenAndCloseWorksWhileClosed();
    void memoryOutlivesTheConnection();
    void everyOperationBringsTheScenarioUpToTheClock_data();
    void everyOperationBringsTheScenarioUpToTheClock();
};

void TestSimulatorConnection::nothingButOpenAndCloseWorksWhileClosed()
{
    auto plc = std::make_shared<SimulatedPlc>(QStringLiteral("FX3U"), SimulatedPlc::Scenario::None);
    SimulatorConnection connection(plc, [] { return qint64(0); });
    QString name = QStringLiteral("old");
    int code = 99;
    qint16 word = 0;
    qint32 value = 0;

    for (int pass = 0; pass < 2; ++pass) {
        QCOMPARE(connection.cpuType(name, code), PlcStatus::kNotOpen);
        QVERIFY(name.isEmpty());
        QCOMPARE(connection.readDeviceBlock("X0", 1, &word), PlcStatus::kNotOpen);
        QCOMPARE(connection.getDevice("X0", value), PlcStatus::kNotOpen);
        QCOMPARE(connection.setDevice("Y0", 1), PlcStatus::kNotOpen);
        QVERIFY(!*plc->bit(Device::Y, 0));

        QCOMPARE(connection.open(), PlcStatus::kOk);
        QCOMPARE(connection.open(), PlcStatus::kOk);
        QCOMPARE(connection.cpuType(name, code), PlcStatus::kOk);
        QCOMPARE(name, QStringLiteral("FX3U"));
        QCOMPARE(connection.close(), PlcStatus::kOk);
    }
    QCOMPARE(connection.close(), PlcStatus::kOk);
}

void TestSimulatorConnection::memoryOutlivesTheConnection()
{
    auto plc = std::make_shared<SimulatedPlc>(QStringLiteral("Q03UDE"), SimulatedPlc::Scenario::None);
    {
        SimulatorConnection first(plc);
        QCOMPARE(first.open(), PlcStatus::kOk);
        QCOMPARE(first.setDevice("y1f", 1), PlcStatus::kOk);
    }
    SimulatorConnection second(plc);
    QCOMPARE(second.open(), PlcStatus::kOk);
    qint16 word = 0;
    QCOMPARE(second.readDeviceBlock("Y10", 1, &word), PlcStatus::kOk);
    QCOMPARE(quint16(word), quint16(0x8000));
}

void TestSimulatorConnection::everyOperationBringsTheScenarioUpToTheClock_data()
{
    QTest::addColumn<QString>("operation");
    QTest::newRow("cpu type") << "cpuType";
    QTest::newRow("block read") << "readDeviceBlock";
    QTest::newRow("get") << "getDevice";
    QTest::newRow("set") << "setDevice";
}

void TestSimulatorConnection::everyOperationBringsTheScenarioUpToTheClock()
{
    QFETCH(QString, operation);
    auto plc = std::make_shared<SimulatedPlc>();
    qint64 now = 0;
    SimulatorConnection connection(plc, [&now] { return now; });
    QCOMPARE(connection.open(), PlcStatus::kOk);
    QVERIFY(!*plc->bit(Device::X, 0));

    now = 3000; // Gray code 2: X1 on, X0 off
    QString name;
    int code = 0;
    qint16 word = 0;
    qint32 value = 0;
    if (operation == "cpuType")
        QCOMPARE(connection.cpuType(name, code), PlcStatus::kOk);
    else if (operation == "readDeviceBlock")
        QCOMPARE(connection.readDeviceBlock("M0", 1, &word), PlcStatus::kOk);
    else if (operation == "getDevice")
        QCOMPARE(connection.getDevice("M0", value), PlcStatus::kOk);
    else
        QCOMPARE(connection.setDevice("M0", 1), PlcStatus::kOk);
    QCOMPARE(*plc->word(Device::X, 0), quint16(0b10));
    QCOMPARE(*plc->word(Device::Y, 0), quint16(0b10));
}

QTEST_GUILESS_MAIN(TestSimulatorConnection)
#include "tst_simulatorconnection.moc"
