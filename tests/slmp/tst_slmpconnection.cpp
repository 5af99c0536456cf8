#include "monitoring/blockpoll.h"
#include "numbering/numbering.h"
#include "plc/plcstatus.h"
#include "slmp/slmpconnection.h"
#include "support/slmpserverthread.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#include <thread>

using namespace std::chrono_literals;
using Device = SimulatedPlc::Device;

namespace {

const QString kFxCpu = QStringLiteral("FX5U-32MR/ES");
const QString kQCpu = QStringLiteral("Q03UDVCPU");

SlmpStation station(quint16 port, std::chrono::milliseconds timeout = 1000ms)
{
    SlmpStation s;
    s.host = QStringLiteral("127.0.0.1");
    s.port = port;
    s.timeout = timeout;
    return s;
}

qint64 requestsServed(SlmpServerThread &server)
{
    qint64 count = 0;
    server.run([&](SimulatedPlc &, SlmpServer &s) { count = s.requestCount(); });
    return count;
}

// A polling tick's reads, as the window makes them. Returns the words read.
int readTick(SlmpConnection &plc, int start, bool fx, TWordAry &words)
{
    const BlockPoll poll = pollBlock(
        [&plc](const QString &device, qint16 &word) { return plc.readDeviceBlock(device, 1, &word); },
        MonitoredBlock{QStringLiteral("X"), start, fx}, {}, {}, {});
    words = poll.words;
    return poll.failedWord < 0 ? kBlockWords : poll.failedWord;
}

QString toolPath(const char *name)
{
    const QByteArray dir = qgetenv("CORVESSA_TOOLS_DIR");
    return (dir.isEmpty() ? QCoreApplication::applicationDirPath() + QStringLiteral("/../tools")
                          : QString::fromLocal8Bit(dir)) +
           u'/' + QLatin1String(name);
}

// plcsim as a child process; its port comes from its first line.
class PlcSim
{
public:
    explicit PlcSim(quint16 port = 0)
    {
        m_process.start(toolPath("plcsim"), {QStringLiteral("--port"), QString::number(port),
                                             QStringLiteral("--scenario"), QStringLiteral("None")});
        if (!m_process.waitForStarted(5000)) return;
        while (!m_process.canReadLine() && m_process.waitForReadyRead(5000)) {
        }
        const QByteArray line = m_process.readLine().trimmed();
        m_port = quint16(line.mid(line.lastIndexOf(':') + 1).toUInt());
    }
    ~PlcSim() { kill(); }
    quint16 port() const { return m_port; }
    QByteArray command(const QByteArray &line)
    {
        m_process.write(line + '\n');
        while (!m_process.canReadLine() && m_process.waitForReadyRead(5000)) {
        }
        return m_process.readLine().trimmed();
    }
    void kill()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }

private:
    QProcess m_process;
    quint16 m_port = 0;
};

} // namespace

class TestSlmpConnection : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cpuTypeAndXyNumberingFollowTheCpu_data();
    void cpuTypeAndXyNumberingFollowTheCpu();
    void wordsAndBitsRoundTrip();
    void aTickCostsOneRequest_data();
    void aTickCostsOneRequest();
    void refusedBatchFallsBackToSingleWords();
    void readAheadLastsUntilTheEventLoopRuns();
    void setDeviceDropsTheReadAhead();
    void endCodesAreAnswersNotLostLinks();
    void cpuWithoutTypeNameUsesTheStationsCpuName_data();
    void cpuWithoutTypeNameUsesTheStationsCpuName();
    void badNamesSendNothing_data();
    void badNamesSendNothing();
    void openFailsWhenNothingListens();
    void hostNamesAreLookedUpWithinTheTimeout();
    void udpCarriesTheSameOperations();
    void silentPlcCostsOneTimeoutThenRecovers();
    void killedServerIsReconnectedInTheBackground();
};

void TestSlmpConnection::cpuTypeAndXyNumberingFollowTheCpu_data()
{
    QTest::addColumn<QString>("cpu");
    QTest::addColumn<slmp::Numbering>("numbering");
    QTest::addColumn<int>("y10Number");
    QTest::newRow("FX, auto: octal") << kFxCpu << slmp::Numbering::Auto << 8;
    QTest::newRow("Q, auto: hexadecimal") << kQCpu << slmp::Numbering::Auto << 16;
    QTest::newRow("Q forced octal") << kQCpu << slmp::Numbering::Octal << 8;
    QTest::newRow("FX forced hexadecimal") << kFxCpu << slmp::Numbering::Hex << 16;
}

void TestSlmpConnection::cpuTypeAndXyNumberingFollowTheCpu()
{
    QFETCH(QString, cpu);
    QFETCH(slmp::Numbering, numbering);
    QFETCH(int, y10Number);
    SlmpServerThread server(cpu);
    SlmpStation s = station(server.port());
    s.numbering = numbering;
    SlmpConnection plc(s);
    QCOMPARE(plc.open(), 0);

    // Before GetCpuType: the numbering is learnt on the way.
    QCOMPARE(plc.setDevice(QStringLiteral("Y10"), 1), 0);
    server.run([&](SimulatedPlc &p, SlmpServer &) { QCOMPARE(p.bit(Device::Y, y10Number), true); });
    qint32 value = -1;
    QCOMPARE(plc.getDevice(QStringLiteral("y10"), value), 0);
    QCOMPARE(value, 1);

    QString name;
    int code = -1;
    QCOMPARE(plc.cpuType(name, code), 0);
    QCOMPARE(name, cpu);
}

void TestSlmpConnection::wordsAndBitsRoundTrip()
{
    SlmpServerThread server(kQCpu);
    SlmpConnection plc(station(server.port()));
    QCOMPARE(plc.open(), 0);
    QCOMPARE(plc.setDevice(QStringLiteral("D100"), -2), 0);
    QCOMPARE(plc.setDevice(QStringLiteral("D101"), 0x1234), 0);
    qint32 value = 0;
    QCOMPARE(plc.getDevice(QStringLiteral("D100"), value), 0);
    QCOMPARE(value, -2);
    qint16 words[3] = {};
    QCOMPARE(plc.readDeviceBlock(QStringLiteral("D100"), 3, words), 0);
    QCOMPARE(words[0], qint16(-2));
    QCOMPARE(words[1], qint16(0x1234));
    QCOMPARE(words[2], qint16(0));

    QCOMPARE(plc.setDevice(QStringLiteral("M5"), 1), 0);
    QCOMPARE(plc.setDevice(QStringLiteral("X1F"), 1), 0);
    QCOMPARE(plc.getDevice(QStringLiteral("M5"), value), 0);
    QCOMPARE(value, 1);
    QCOMPARE(plc.readDeviceBlock(QStringLiteral("X10"), 1, words), 0);
    QCOMPARE(quint16(words[0]), quint16(0x8000));
    QCOMPARE(plc.setDevice(QStringLiteral("X1F"), 0), 0);
    QCOMPARE(plc.getDevice(QStringLiteral("X1F"), value), 0);
    QCOMPARE(value, 0);
}

void TestSlmpConnection::aTickCostsOneRequest_data()
{
    QTest::addColumn<QString>("cpu");
    QTest::addColumn<bool>("readAhead");
    QTest::addColumn<int>("requests");
    QTest::newRow("FX, read ahead") << kFxCpu << true << 1;
    QTest::newRow("Q, read ahead") << kQCpu << true << 1;
    QTest::newRow("FX, word by word") << kFxCpu << false << 8;
}

void TestSlmpConnection::aTickCostsOneRequest()
{
    QFETCH(QString, cpu);
    QFETCH(bool, readAhead);
    QFETCH(int, requests);
    const bool fx = isFxCpuName(cpu);
    const int start = fx ? 32 : 64;
    SlmpServerThread server(cpu);
    TWordAry expected{};
    server.run([&](SimulatedPlc &p, SlmpServer &) {
        for (int w = 0; w < 8; ++w) {
            expected[w] = qint16(0x8000 + w); // the sign bit and the word's own index
            p.setBit(Device::X, start + 16 * w + 15, true);
            for (int k = 0; k < 3; ++k)
                p.setBit(Device::X, start + 16 * w + k, (w >> k) & 1);
        }
    });
    SlmpConnection plc(station(server.port()));
    plc.setReadAheadEnabled(readAhead);
    QCOMPARE(plc.open(), 0);
    QString name;
    int code = 0;
    QCOMPARE(plc.cpuType(name, code), 0);

    const qint64 before = requestsServed(server);
    TWordAry words{};
    QCOMPARE(readTick(plc, start, fx, words), 8);
    QCOMPARE(requestsServed(server) - before, requests);
    for (int w = 0; w < 8; ++w)
        QCOMPARE(quint16(words[w]), quint16(expected[w]));
}

void TestSlmpConnection::refusedBatchFallsBackToSingleWords()
{
    SlmpServerThread server(kFxCpu);
    int count = 0;
    server.run([&](SimulatedPlc &p, SlmpServer &) {
        count = p.pointCount(Device::X);
        p.setBit(Device::X, count - 1, true);
    });
    // The last three words exist, the fourth lies beyond the device: the batch of eight gets an end code.
    const int start = count - 3 * 16;
    SlmpConnection plc(station(server.port()));
    QCOMPARE(plc.open(), 0);
    QString name;
    int code = 0;
    plc.cpuType(name, code);
    TWordAry words{};
    QCOMPARE(readTick(plc, start, true, words), 3);
    QCOMPARE(quint16(words[2]), quint16(0x8000));
    QVERIFY(!plc.isLinkDown());
}

void TestSlmpConnection::readAheadLastsUntilTheEventLoopRuns()
{
    SlmpServerThread server(kFxCpu);
    SlmpConnection plc(station(server.port()));
    QCOMPARE(plc.open(), 0);
    QString name;
    int code = 0;
    plc.cpuType(name, code);
    TWordAry words{};
    QCOMPARE(readTick(plc, 0, true, words), 8);
    QCOMPARE(words[1], qint16(0));

    server.run([](SimulatedPlc &p, SlmpServer &) { p.setBit(Device::X, 16, true); });
    QCoreApplication::processEvents();
    QCOMPARE(plc.readDeviceBlock(QStringLiteral("X0000"), 1, &words[0]), 0);
    QCOMPARE(plc.readDeviceBlock(QStringLiteral("X0020"), 1, &words[1]), 0);
    QCOMPARE(words[1], qint16(1));

    // A name out of the block's order is read afresh, not served from the snapshot.
    server.run([](SimulatedPlc &p, SlmpServer &) { p.setBit(Device::X, 16, false); });
    QCOMPARE(plc.readDeviceBlock(QStringLiteral("X0020"), 1, &words[1]), 0);
    QCOMPARE(words[1], qint16(0));
}

void TestSlmpConnection::setDeviceDropsTheReadAhead()
{
    SlmpServerThread server(kFxCpu);
    SlmpConnection plc(station(server.port()));
    QCOMPARE(plc.open(), 0);
    qint16 word = -1;
    QCOMPARE(plc.readDeviceBlock(QStringLiteral("Y0000"), 1, &word), 0);
    QCOMPARE(plc.setDevice(QStringLiteral("Y21"), 1), 0);
    QCOMPARE(plc.readDeviceBlock(QStringLiteral("Y0020"), 1, &word), 0);
    QCOMPARE(word, qint16(2));
}

void TestSlmpConnection::endCodesAreAnswersNotLostLinks()
{
    SlmpServerThread server(kQCpu);
    SlmpConnection plc(station(server.port()));
    QCOMPARE(plc.open(), 0);
    qint16 word = 0;
    QCOMPARE(plc.readDeviceBlock(QStringLiteral("D9999999"), 1, &word),
             PlcStatus::kEndCodeBase + slmp::kEndOutOfRange);
    qint32 value = 0;
    QVERIFY(plc.getDevice(QStringLiteral("ZR0"), value) > PlcStatus::kEndCodeBase);
    QVERIFY(plc.setDevice(QStringLiteral("D9999999"), 1) > PlcStatus::kEndCodeBase);
    QVERIFY(!plc.isLinkDown());
    QCOMPARE(plc.readDeviceBlock(QStringLiteral("D0"), 1, &word), 0);
}

void TestSlmpConnection::cpuWithoutTypeNameUsesTheStationsCpuName_data()
{
    QTest::addColumn<QString>("cpuName");
    QTest::addColumn<int>("y10Number");
    QTest::newRow("no CpuName") << QString() << 16;
    QTest::newRow("CpuName of an FX") << QStringLiteral("FX3U") << 8;
}

void TestSlmpConnection::cpuWithoutTypeNameUsesTheStationsCpuName()
{
    QFETCH(QString, cpuName);
    QFETCH(int, y10Number);
    SlmpServerThread server(kQCpu);
    server.run([](SimulatedPlc &, SlmpServer &s) { s.setTypeNameAnswered(false); });
    SlmpStation s = station(server.port());
    s.cpuName = cpuName;
    SlmpConnection plc(s);
    QCOMPARE(plc.open(), 0);
    for (int tick = 0; tick < 3; ++tick) {
        QString name = QStringLiteral("stale");
        int code = 0;
        const int status = plc.cpuType(name, code);
        QCOMPARE(name, cpuName);
        QCOMPARE(status == 0, !cpuName.isEmpty());
        QVERIFY(!plc.isLinkDown());
    }
    QCOMPARE(plc.setDevice(QStringLiteral("Y10"), 1), 0);
    server.run([&](SimulatedPlc &p, SlmpServer &) { QCOMPARE(p.bit(Device::Y, y10Number), true); });
}

void TestSlmpConnection::badNamesSendNothing_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("digit 8 on FX") << "X8";
    QTest::newRow("hexadecimal digit on FX") << "Y1A";
    QTest::newRow("unknown letter") << "Q10";
    QTest::newRow("no number") << "D";
    QTest::newRow("empty") << "";
    QTest::newRow("beyond three bytes") << "ZR16777216";
    QTest::newRow("blank") << "X 10";
}

void TestSlmpConnection::badNamesSendNothing()
{
    QFETCH(QString, name);
    SlmpServerThread server(kFxCpu);
    SlmpConnection plc(station(server.port()));
    QCOMPARE(plc.open(), 0);
    QString cpu;
    int code = 0;
    QCOMPARE(plc.cpuType(cpu, code), 0);
    const qint64 before = requestsServed(server);
    qint16 word = 0;
    qint32 value = 0;
    QCOMPARE(plc.readDeviceBlock(name, 1, &word), PlcStatus::kBadDeviceName);
    QCOMPARE(plc.getDevice(name, value), PlcStatus::kBadDeviceName);
    QCOMPARE(plc.setDevice(name, 1), PlcStatus::kBadDeviceName);
    QCOMPARE(requestsServed(server), before);
}

void TestSlmpConnection::openFailsWhenNothingListens()
{
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 port = probe.serverPort();
    probe.close();
    SlmpConnection plc(station(port, 300ms));
    QCOMPARE(plc.open(), PlcStatus::kConnectionRefused);
    qint16 word = 0;
    QCOMPARE(plc.readDeviceBlock(QStringLiteral("D0"), 1, &word), PlcStatus::kNotOpen);
}

void TestSlmpConnection::hostNamesAreLookedUpWithinTheTimeout()
{
    SlmpServerThread server(kFxCpu);
    SlmpStation s = station(server.port(), 300ms);
    s.host = QStringLiteral("plc-7.line3");

    // Every address of the name is tried in turn: the first refuses, the second is the PLC.
    SlmpConnection plc(s);
    plc.setHostResolver([](const QString &host) {
        return host == QLatin1String("plc-7.line3")
                   ? QList<QHostAddress>{QHostAddress(QHostAddress::LocalHostIPv6),
                                         QHostAddress(QHostAddress::LocalHost)}
                   : QList<QHostAddress>{};
    });
    QCOMPARE(plc.open(), 0);
    QString name;
    int code = 0;
    QCOMPARE(plc.cpuType(name, code), 0);
    QCOMPARE(name, kFxCpu);

    SlmpConnection unknown(s);
    unknown.setHostResolver([](const QString &) { return QList<QHostAddress>{}; });
    QCOMPARE(unknown.open(), PlcStatus::kHostNotFound);

    // A name server that does not answer costs the station's time-out, not the system's.
    SlmpConnection silent(s);
    silent.setHostResolver([](const QString &) {
        std::this_thread::sleep_for(3s);
        return QList<QHostAddress>{QHostAddress(QHostAddress::LocalHost)};
    });
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(silent.open(), PlcStatus::kTimedOut);
    QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
}

void TestSlmpConnection::udpCarriesTheSameOperations()
{
    SlmpServerThread server(kFxCpu);
    SlmpStation s = station(server.port());
    s.transport = SlmpStation::Transport::Udp;
    SlmpConnection plc(s);
    QCOMPARE(plc.open(), 0);
    QString name;
    int code = 0;
    QCOMPARE(plc.cpuType(name, code), 0);
    QCOMPARE(name, kFxCpu);
    QCOMPARE(plc.setDevice(QStringLiteral("X21"), 1), 0);
    TWordAry words{};
    QCOMPARE(readTick(plc, 0, true, words), 8);
    QCOMPARE(words[1], qint16(2));
}

void TestSlmpConnection::silentPlcCostsOneTimeoutThenRecovers()
{
    constexpr auto kTimeout = 300ms;
    SlmpServerThread server(kFxCpu);
    SlmpConnection plc(station(server.port(), kTimeout));
    QSignalSpy restored(&plc, &SlmpConnection::linkRestored);
    QCOMPARE(plc.open(), 0);
    server.run([](SimulatedPlc &, SlmpServer &s) { s.setAnswering(false); });

    // Three ticks and a manual invert while the PLC says nothing: one time-out in all.
    QElapsedTimer clock;
    clock.start();
    for (int tick = 0; tick < 3; ++tick) {
        QString name;
        int code = 0;
        QVERIFY(plc.cpuType(name, code) != 0);
        TWordAry words{};
        QCOMPARE(readTick(plc, 0, true, words), 0);
    }
    qint32 value = 0;
    QVERIFY(plc.getDevice(QStringLiteral("Y0"), value) != 0);
    QVERIFY(plc.setDevice(QStringLiteral("Y0"), 1) != 0);
    QVERIFY(clock.elapsed() < 2 * kTimeout.count());
    QVERIFY(plc.isLinkDown());

    // A TCP connection alone does not bring the link back, and the retries keep to one a second.
    const qint64 before = requestsServed(server);
    QVERIFY(!restored.wait(1500));
    QVERIFY(plc.isLinkDown());
    QVERIFY(requestsServed(server) - before <= 3);
    clock.restart();
    QVERIFY(plc.getDevice(QStringLiteral("Y0"), value) != 0);
    QVERIFY(clock.elapsed() < kTimeout.count() / 2);

    server.run([](SimulatedPlc &p, SlmpServer &s) {
        s.setAnswering(true);
        p.setBit(Device::X, 3, true);
    });
    QVERIFY(restored.wait(5000));
    TWordAry words{};
    QCOMPARE(readTick(plc, 0, true, words), 8);
    QCOMPARE(words[0], qint16(8));
}

void TestSlmpConnection::killedServerIsReconnectedInTheBackground()
{
    auto sim = std::make_unique<PlcSim>();
    if (sim->port() == 0) QSKIP("plcsim did not start");
    const quint16 port = sim->port();
    QCOMPARE(sim->command("set X1 1"), QByteArray("OK"));
    SlmpConnection plc(station(port));
    QSignalSpy restored(&plc, &SlmpConnection::linkRestored);
    QCOMPARE(plc.open(), 0);
    TWordAry words{};
    QCOMPARE(readTick(plc, 0, true, words), 8);
    QCOMPARE(words[0], qint16(2));

    sim->kill();
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(readTick(plc, 0, true, words), 0);
    QCOMPARE(readTick(plc, 0, true, words), 0);
    QVERIFY(clock.elapsed() < 1000);

    sim = std::make_unique<PlcSim>(port);
    QCOMPARE(sim->port(), port);
    QCOMPARE(sim->command("set X2 1"), QByteArray("OK"));
    QVERIFY(restored.wait(5000));
    QCOMPARE(readTick(plc, 0, true, words), 8);
    QCOMPARE(words[0], qint16(4));
}

QTEST_GUILESS_MAIN(TestSlmpConnection)
#include "tst_slmpconnection.moc"
