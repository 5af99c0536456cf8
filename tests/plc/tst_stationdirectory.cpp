#include "plc/plcconnection.h"
#include "plc/plcstatus.h"
#include "plc/simulatedplc.h"
#include "plc/stationdirectory.h"

#include <QTest>

#include <memory>

Q_DECLARE_METATYPE(StationDefinitions)

namespace {

StationDefinitions stations(std::initializer_list<std::pair<int, StationDefinition>> sections)
{
    StationDefinitions definitions;
    for (const auto &[station, section] : sections)
        definitions[station] = section;
    return definitions;
}

// Stands in for a kind of station that another unit provides.
class RecordingConnection : public PlcConnection
{
public:
    explicit RecordingConnection(QString host) : m_host(std::move(host)) {}
    int open() override { return PlcStatus::kConnectionFailed; }
    int cpuType(QString &name, int &) override
    {
        name = m_host;
        return PlcStatus::kOk;
    }
    int readDeviceBlock(const QString &, int, qint16 *) override { return PlcStatus::kNotOpen; }
    int getDevice(const QString &, qint32 &) override { return PlcStatus::kNotOpen; }
    int setDevice(const QString &, qint32) override { return PlcStatus::kNotOpen; }
    int readPlan(const ReadPlan &, qint16 *) override { return PlcStatus::kNotOpen; }
    int close() override { return PlcStatus::kOk; }

private:
    QString m_host;
};

} // namespace

class TestStationDirectory : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void stationsAreRoutedByTheirSections_data();
    void stationsAreRoutedByTheirSections();
    void eachSimulatorKeepsItsMemoryForTheWholeRun();
    void otherKindsComeFromTheirRegisteredFactory();
};

void TestStationDirectory::stationsAreRoutedByTheirSections_data()
{
    QTest::addColumn<StationDefinitions>("definitions");
    QTest::addColumn<int>("station");
    QTest::addColumn<QString>("cpuName"); // empty: no connection
    QTest::addColumn<bool>("demo");

    const QString fx = QString::fromLatin1(SimulatedPlc::kDefaultCpuName);
    const StationDefinition q{{"kind", "Simulator"}, {"cpuname", "Q03UDECPU"}, {"scenario", "None"}};
    QTest::newRow("station 0 without a section") << StationDefinitions{} << 0 << fx << true;
    QTest::newRow("station 5 without a section") << StationDefinitions{} << 5 << "" << false;
    QTest::newRow("no station selected") << StationDefinitions{} << -1 << "" << false;
    QTest::newRow("defined station 5") << stations({{5, q}}) << 5 << "Q03UDECPU" << false;
    QTest::newRow("station 0 stays default beside 5") << stations({{5, q}}) << 0 << fx << true;
    QTest::newRow("station 0 redefined") << stations({{0, q}}) << 0 << "Q03UDECPU" << false;
    QTest::newRow("kind and values in any case")
        << stations({{7, {{"KIND", "SIMULATOR"}, {"Scenario", "none"}}}}) << 7 << fx << false;
    QTest::newRow("section without kind is a simulator")
        << stations({{8, {{"cpuname", "FX3U"}}}}) << 8 << "FX3U" << true;
    QTest::newRow("explicit demo") << stations({{9, {{"kind", "simulator"}, {"scenario", "Demo"}}}}) << 9
                                   << fx << true;
    QTest::newRow("unknown kind") << stations({{0, {{"kind", "Modem"}}}}) << 0 << "" << false;
    QTest::newRow("unknown scenario") << stations({{3, {{"scenario", "Busy"}}}}) << 3 << "" << false;
    QTest::newRow("station beyond 99") << stations({{100, q}}) << 100 << "" << false;
}

void TestStationDirectory::stationsAreRoutedByTheirSections()
{
    QFETCH(StationDefinitions, definitions);
    QFETCH(int, station);
    QFETCH(QString, cpuName);
    QFETCH(bool, demo);

    qint64 now = 0;
    StationDirectory directory(definitions, [&now] { return now; });
    std::unique_ptr<PlcConnection> connection = directory.connect(station);
    if (cpuName.isEmpty()) {
        QVERIFY(!connection);
        QVERIFY(!directory.simulator(station));
        return;
    }
    QVERIFY(connection);
    QCOMPARE(connection->open(), PlcStatus::kOk);
    QString name;
    int code = 0;
    QCOMPARE(connection->cpuType(name, code), PlcStatus::kOk);
    QCOMPARE(name, cpuName);

    now = 1000;
    qint32 x0 = -1;
    QCOMPARE(connection->getDevice("X0", x0), PlcStatus::kOk);
    QCOMPARE(x0, demo ? 1 : 0);
    QCOMPARE(directory.simulator(station)->scenario(),
             demo ? SimulatedPlc::Scenario::Demo : SimulatedPlc::Scenario::None);
}

void TestStationDirectory::eachSimulatorKeepsItsMemoryForTheWholeRun()
{
    StationDirectory directory(stations({{1, {{"scenario", "None"}}}}));
    std::shared_ptr<SimulatedPlc> plc = directory.simulator(0);
    QVERIFY(plc);
    QCOMPARE(directory.simulator(0), plc);

    {
        std::unique_ptr<PlcConnection> first = directory.connect(0);
        QCOMPARE(first->open(), PlcStatus::kOk);
        QCOMPARE(first->setDevice("Y7", 1), PlcStatus::kOk);
        QCOMPARE(first->close(), PlcStatus::kOk);
    }
    std::unique_ptr<PlcConnection> again = directory.connect(0);
    QCOMPARE(again->open(), PlcStatus::kOk);
    qint32 value = 0;
    QCOMPARE(again->getDevice("Y7", value), PlcStatus::kOk);
    QCOMPARE(value, 1);

    std::unique_ptr<PlcConnection> other = directory.connect(1);
    QCOMPARE(other->open(), PlcStatus::kOk);
    QCOMPARE(other->getDevice("Y7", value), PlcStatus::kOk);
    QCOMPARE(value, 0);
    QVERIFY(directory.simulator(1) != plc);
}

void TestStationDirectory::otherKindsComeFromTheirRegisteredFactory()
{
    StationDirectory directory(stations({{4, {{"kind", "SLMP"}, {"host", "127.0.0.1"}}}}));
    QVERIFY(!directory.connect(4));

    int calledFor = -1;
    directory.registerKind("slmp", [&calledFor](int station, const StationDefinition &definition) {
        calledFor = station;
        return std::make_unique<RecordingConnection>(definition.value("host"));
    });
    std::unique_ptr<PlcConnection> connection = directory.connect(4);
    QVERIFY(connection);
    QCOMPARE(calledFor, 4);
    QString host;
    int code = 0;
    QCOMPARE(connection->cpuType(host, code), PlcStatus::kOk);
    QCOMPARE(host, QStringLiteral("127.0.0.1"));
    QVERIFY(!directory.simulator(4));
    QVERIFY(directory.connect(0)); // the simulator kind is still there
}

QTEST_GUILESS_MAIN(TestStationDirectory)
#include "tst_stationdirectory.moc"
