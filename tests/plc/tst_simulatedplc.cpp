#include "plc/plcstatus.h"
#include "plc/simulatedplc.h"

#include <QTest>

using Device = SimulatedPlc::Device;

namespace {

const QString kFx = QStringLiteral("FX5U-32MR/ES");
const QString kQ = QStringLiteral("Q03UDECPU");

int setPoints(const SimulatedPlc &plc)
{
    int count = 0;
    for (Device device : {Device::X, Device::Y, Device::M}) {
        for (int n = 0; n < plc.pointCount(device); ++n)
            count += *plc.bit(device, n) ? 1 : 0;
    }
    for (int n = 0; n < plc.pointCount(Device::D); ++n)
        count += *plc.word(Device::D, n) != 0 ? 1 : 0;
    return count;
}

quint16 firstInputs(const SimulatedPlc &plc)
{
    return *plc.word(Device::X, 0);
}

} // namespace

class TestSimulatedPlc : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void namesAreReadAsThePlcNumbersThem_data();
    void namesAreReadAsThePlcNumbersThem();
    void blockReadPutsTheNamedDeviceInBitZero();
    void blockReadBeyondTheLastPointFailsWithoutWriting();
    void writesReachOnlyTheNamedDevice();
    void valuesAreStoredAsThePlcKeepsThem();
    void demoShowsOneInputChangeASecondAndOutputsFollow();
    void demoDrivesItsOutputsOnEveryScanAndLeavesTheRest();
    void noScenarioLeavesMemoryAlone();
    void aChosenReadFailsUntilCleared();
};

void TestSimulatedPlc::namesAreReadAsThePlcNumbersThem_data()
{
    QTest::addColumn<QString>("cpu");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("device");
    QTest::addColumn<int>("number");

    const int ok = PlcStatus::kOk;
    const int bad = PlcStatus::kBadDeviceName;
    const int range = PlcStatus::kOutOfRange;
    const int x = int(Device::X), y = int(Device::Y), m = int(Device::M), d = int(Device::D);
    QTest::newRow("X17 octal on FX") << kFx << "X17" << ok << x << 15;
    QTest::newRow("X18 not octal on FX") << kFx << "X18" << bad << 0 << 0;
    QTest::newRow("XA not octal on FX") << kFx << "XA" << bad << 0 << 0;
    QTest::newRow("X1F hexadecimal on Q") << kQ << "X1F" << ok << x << 31;
    QTest::newRow("X17 hexadecimal on Q") << kQ << "X17" << ok << x << 23;
    QTest::newRow("lower case letter and digit") << kQ << "y1a0" << ok << y << 0x1a0;
    QTest::newRow("lower case on FX") << kFx << "x17" << ok << x << 15;
    QTest::newRow("word read name, 4 digits FX") << kFx << "X0160" << ok << x << 112;
    QTest::newRow("word read name, 8 digits Q") << kQ << "X00000010" << ok << x << 16;
    QTest::newRow("ten digits") << kFx << "Y0000000017" << ok << y << 15;
    QTest::newRow("eleven digits") << kFx << "Y00000000017" << bad << 0 << 0;
    QTest::newRow("M decimal on FX") << kFx << "M100" << ok << m << 100;
    QTest::newRow("M decimal on Q") << kQ << "m100" << ok << m << 100;
    QTest::newRow("M hex digit") << kQ << "M1F" << bad << 0 << 0;
    QTest::newRow("D decimal") << kFx << "d19" << ok << d << 19;
    QTest::newRow("last X on FX") << kFx << "X17777" << ok << x << 8191;
    QTest::newRow("past X on FX") << kFx << "X20000" << range << 0 << 0;
    QTest::newRow("last Y on Q") << kQ << "Y1FFF" << ok << y << 8191;
    QTest::newRow("past Y on Q") << kQ << "Y2000" << range << 0 << 0;
    QTest::newRow("last M") << kFx << "M32767" << ok << m << 32767;
    QTest::newRow("past M") << kFx << "M32768" << range << 0 << 0;
    QTest::newRow("last D") << kFx << "D7999" << ok << d << 7999;
    QTest::newRow("past D") << kFx << "D8000" << range << 0 << 0;
    QTest::newRow("huge D") << kFx << "D9999999999" << range << 0 << 0;
    QTest::newRow("empty") << kFx << "" << bad << 0 << 0;
    QTest::newRow("letter only") << kFx << "X" << bad << 0 << 0;
    QTest::newRow("digits only") << kFx << "17" << bad << 0 << 0;
    QTest::newRow("minus sign") << kFx << "X-1" << bad << 0 << 0;
    QTest::newRow("plus sign") << kFx << "X+1" << bad << 0 << 0;
    QTest::newRow("leading blank") << kFx << " X1" << bad << 0 << 0;
    QTest::newRow("trailing blank") << kFx << "X1 " << bad << 0 << 0;
    QTest::newRow("inner blank") << kFx << "X 1" << bad << 0 << 0;
    QTest::newRow("full-width digit") << kFx << QString::fromUtf8("X１") << bad << 0 << 0;
    QTest::newRow("other device") << kFx << "L0" << bad << 0 << 0;
    QTest::newRow("two-letter device") << kFx << "SM0" << bad << 0 << 0;
}

void TestSimulatedPlc::namesAreReadAsThePlcNumbersThem()
{
    QFETCH(QString, cpu);
    QFETCH(QString, name);
    QFETCH(int, status);
    QFETCH(int, device);
    QFETCH(int, number);

    SimulatedPlc plc(cpu, SimulatedPlc::Scenario::None);
    Device resolved = Device::X;
    int resolvedNumber = -1;
    QCOMPARE(plc.resolve(name, resolved, resolvedNumber), status);
    if (status == PlcStatus::kOk) {
        QCOMPARE(int(resolved), device);
        QCOMPARE(resolvedNumber, number);
    }

    // Every operation by name agrees with the resolution, and a refused name writes nothing.
    QCOMPARE(plc.setDevice(name, 1), status);
    qint32 value = -7;
    QCOMPARE(plc.getDevice(name, value), status);
    QCOMPARE(value, status == PlcStatus::kOk ? 1 : -7);
    QCOMPARE(setPoints(plc), status == PlcStatus::kOk ? 1 : 0);
}

void TestSimulatedPlc::blockReadPutsTheNamedDeviceInBitZero()
{
    SimulatedPlc plc(kFx, SimulatedPlc::Scenario::None);
    for (const char *name : {"X0", "X17", "X20", "X37", "X41"})
        QCOMPARE(plc.setDevice(QString::fromLatin1(name), 1), PlcStatus::kOk);

    qint16 words[3] = {};
    QCOMPARE(plc.readDeviceBlock("X0000", 3, words), PlcStatus::kOk);
    QCOMPARE(quint16(words[0]), quint16(0x8001));
    QCOMPARE(words[0], qint16(-32767));
    QCOMPARE(quint16(words[1]), quint16(0x8001));
    QCOMPARE(quint16(words[2]), quint16(0x0002));

    // A start off a word boundary shifts the window, it does not round it.
    qint16 shifted = 0;
    QCOMPARE(plc.readDeviceBlock("X1", 1, &shifted), PlcStatus::kOk);
    QCOMPARE(quint16(shifted), quint16(0xC000));

    QCOMPARE(plc.setDevice("D10", -2), PlcStatus::kOk);
    QCOMPARE(plc.setDevice("D11", 7), PlcStatus::kOk);
    qint16 registers[2] = {};
    QCOMPARE(plc.readDeviceBlock("D10", 2, registers), PlcStatus::kOk);
    QCOMPARE(registers[0], qint16(-2));
    QCOMPARE(registers[1], qint16(7));
}

void TestSimulatedPlc::blockReadBeyondTheLastPointFailsWithoutWriting()
{
    SimulatedPlc plc(kQ, SimulatedPlc::Scenario::None);
    qint16 words[2] = {0x1111, 0x2222};
    QCOMPARE(plc.readDeviceBlock("X1FF0", 1, words), PlcStatus::kOk);
    words[0] = 0x1111;
    QCOMPARE(plc.readDeviceBlock("X1FF0", 2, words), PlcStatus::kOutOfRange);
    QCOMPARE(plc.readDeviceBlock("X1FF1", 1, words), PlcStatus::kOutOfRange);
    QCOMPARE(plc.readDeviceBlock("D7999", 2, words), PlcStatus::kOutOfRange);
    QCOMPARE(plc.readDeviceBlock("X0", 0, words), PlcStatus::kBadSize);
    QCOMPARE(plc.readDeviceBlock("X0", -1, words), PlcStatus::kBadSize);
    QCOMPARE(plc.readDeviceBlock("X0", 1, nullptr), PlcStatus::kBadSize);
    QCOMPARE(plc.readDeviceBlock("X0", 0x7fffffff, words), PlcStatus::kOutOfRange);
    QCOMPARE(words[0], qint16(0x1111));
    QCOMPARE(words[1], qint16(0x2222));
}

void TestSimulatedPlc::writesReachOnlyTheNamedDevice()
{
    SimulatedPlc plc(kFx, SimulatedPlc::Scenario::None);
    QCOMPARE(plc.setDevice("Y17", 1), PlcStatus::kOk);
    QCOMPARE(plc.setDevice("M15", 1), PlcStatus::kOk);
    QCOMPARE(plc.setDevice("D15", 0x7fff), PlcStatus::kOk);
    QCOMPARE(setPoints(plc), 3);
    QVERIFY(*plc.bit(Device::Y, 15));
    QVERIFY(*plc.bit(Device::M, 15));
    QCOMPARE(*plc.word(Device::D, 15), quint16(0x7fff));
    QVERIFY(!*plc.bit(Device::X, 15));

    // The last points of each device are writable and the write stays there.
    QCOMPARE(plc.setDevice("X17777", 1), PlcStatus::kOk);
    QCOMPARE(plc.setDevice("D7999", 1), PlcStatus::kOk);
    QCOMPARE(setPoints(plc), 5);
    QVERIFY(*plc.bit(Device::X, 8191));

    QCOMPARE(plc.setDevice("Y17", 0), PlcStatus::kOk);
    QCOMPARE(setPoints(plc), 4);
}

void TestSimulatedPlc::valuesAreStoredAsThePlcKeepsThem()
{
    SimulatedPlc plc(kFx, SimulatedPlc::Scenario::None);
    qint32 value = 0;
    // Any non-zero value turns a bit on, and a bit always reads back as 0 or 1.
    for (qint32 on : {1, 2, -1, 0x10000}) {
        QCOMPARE(plc.setDevice("Y5", 0), PlcStatus::kOk);
        QCOMPARE(plc.setDevice("Y5", on), PlcStatus::kOk);
        QCOMPARE(plc.getDevice("Y5", value), PlcStatus::kOk);
        QCOMPARE(value, 1);
    }
    // A register keeps the low 16 bits and reads them back signed.
    QCOMPARE(plc.setDevice("D0", 0x12345), PlcStatus::kOk);
    QCOMPARE(plc.getDevice("D0", value), PlcStatus::kOk);
    QCOMPARE(value, 0x2345);
    QCOMPARE(plc.setDevice("D0", 0xffff), PlcStatus::kOk);
    QCOMPARE(plc.getDevice("D0", value), PlcStatus::kOk);
    QCOMPARE(value, -1);

    // Word access by number to a bit device covers 16 bits, which must all exist.
    QVERIFY(plc.setWord(Device::M, 100, 0x8001));
    QVERIFY(*plc.bit(Device::M, 100) && *plc.bit(Device::M, 115) && !*plc.bit(Device::M, 101));
    QVERIFY(!plc.setWord(Device::M, 32767, 1));
    QVERIFY(!plc.word(Device::X, 8177).has_value());
    QVERIFY(!plc.bit(Device::D, 0).has_value());
    QVERIFY(!plc.setBit(Device::X, -1, true));
}

void TestSimulatedPlc::demoShowsOneInputChangeASecondAndOutputsFollow()
{
    SimulatedPlc plc(kFx, SimulatedPlc::Scenario::Demo);
    plc.advanceTo(0);
    QCOMPARE(firstInputs(plc), quint16(0));
    plc.advanceTo(5000);
    QCOMPARE(firstInputs(plc), quint16(0b111));

    quint16 previous = firstInputs(plc);
    for (qint64 second = 6; second < 300; ++second) {
        plc.advanceTo(second * 1000 + 999);
        const quint16 inputs = firstInputs(plc);
        QCOMPARE(qPopulationCount(quint16(inputs ^ previous)), 1);
        QCOMPARE(inputs, quint16(second ^ (second >> 1)));
        for (int k = 0; k < SimulatedPlc::kDemoOutputs; ++k)
            QCOMPARE(*plc.bit(Device::Y, k), *plc.bit(Device::X, k));
        previous = inputs;
    }
    // Nothing but the first 16 inputs and the first 4 outputs moves.
    QCOMPARE(setPoints(plc), qPopulationCount(previous) + qPopulationCount(quint16(previous & 0xf)));
    QCOMPARE(*plc.word(Device::X, 16), quint16(0));
    QCOMPARE(*plc.word(Device::Y, 0) & 0xfff0, 0);
}

void TestSimulatedPlc::demoDrivesItsOutputsOnEveryScanAndLeavesTheRest()
{
    SimulatedPlc plc(kFx, SimulatedPlc::Scenario::Demo);
    plc.advanceTo(1000); // X0 on
    QVERIFY(*plc.bit(Device::Y, 0));
    QCOMPARE(plc.setDevice("Y0", 0), PlcStatus::kOk);
    QCOMPARE(plc.setDevice("Y4", 1), PlcStatus::kOk);
    QCOMPARE(plc.setDevice("X20", 1), PlcStatus::kOk);
    QVERIFY(!*plc.bit(Device::Y, 0));

    plc.advanceTo(1001); // the next scan, same second
    QVERIFY(*plc.bit(Device::Y, 0));
    plc.advanceTo(100000);
    QVERIFY(*plc.bit(Device::Y, 4));
    QVERIFY(*plc.bit(Device::X, 020));
}

void TestSimulatedPlc::noScenarioLeavesMemoryAlone()
{
    SimulatedPlc plc(kFx, SimulatedPlc::Scenario::None);
    QCOMPARE(plc.setDevice("X3", 1), PlcStatus::kOk);
    for (qint64 ms : {0, 1000, 7000, 3600000})
        plc.advanceTo(ms);
    QCOMPARE(setPoints(plc), 1);
    QVERIFY(*plc.bit(Device::X, 3));
}

void TestSimulatedPlc::aChosenReadFailsUntilCleared()
{
    SimulatedPlc plc(kFx, SimulatedPlc::Scenario::None);
    QCOMPARE(plc.setDevice("X60", 1), PlcStatus::kOk);
    plc.setFailingRead("x0060");

    qint16 word = 0x1234;
    qint32 value = 7;
    QCOMPARE(plc.readDeviceBlock("X0060", 1, &word), PlcStatus::kReadFailed);
    QCOMPARE(plc.getDevice("X0060", value), PlcStatus::kReadFailed);
    QCOMPARE(word, qint16(0x1234));
    QCOMPARE(value, 7);
    QCOMPARE(plc.readDeviceBlock("X0040", 1, &word), PlcStatus::kOk);
    QCOMPARE(plc.setDevice("X0060", 0), PlcStatus::kOk);

    plc.clearFailingReads();
    QCOMPARE(plc.readDeviceBlock("X0060", 1, &word), PlcStatus::kOk);
    QCOMPARE(word, qint16(0));
}

QTEST_GUILESS_MAIN(TestSimulatedPlc)
#include "tst_simulatedplc.moc"
