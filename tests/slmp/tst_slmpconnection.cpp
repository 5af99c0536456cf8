#include "monitoring/blockpoll.h"
#include "numbering/numbering.h"
#include "plc/plcstatus.h"
#include "plc/readplan.h"
#include "slmp/slmpconnection.h"
#include "support/hostileplc.h"
#include "support/plcsim.h"
#include "support/slmpserverthread.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#include <thread>

using namespace std::chrono_literals;

Q_DECLARE_METATYPE(HostilePlc::Behaviour)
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

SlmpStation station(quint16 port, const slmp::Format &format, SlmpStation::Transport transport,
                    std::chrono::milliseconds timeout = 1000ms)
{
    SlmpStation s = station(port, timeout);
    s.format = format;
    s.transport = transport;
    if (format.frame == slmp::Frame::E1) s.cpuName = kFxCpu; // 1E cannot ask the CPU type
    return s;
}

QString transportName(SlmpStation::Transport transport)
{
    return transport == SlmpStation::Transport::Udp ? QStringLiteral("UDP") : QStringLiteral("TCP");
}

const slmp::Format kFormats[] = {
    {slmp::Frame::E3, slmp::Code::Binary}, {slmp::Frame::E3, slmp::Code::Ascii},
    {slmp::Frame::E4, slmp::Code::Binary}, {slmp::Frame::E4, slmp::Code::Ascii},
    {slmp::Frame::E1, slmp::Code::Binary}, {slmp::Frame::E1, slmp::Code::Ascii},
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
    void silentPlcCostsOneTimeoutThenRecovers();
    void killedServerIsReconnectedInTheBackground();
    void everyFrameAndCodeCarriesTheOperations_data();
    void everyFrameAndCodeCarriesTheOperations();
    void oneEReadsAreSplitAtTheAdaptersLimits();
    void aPortOfAnotherFrameOrCodeIsNamed_data();
    void aPortOfAnotherFrameOrCodeIsNamed();
    void hostilePlcsLoseNothingAndFreezeNothing_data();
    void hostilePlcsLoseNothingAndFreezeNothing();
    void cpuNameIsOneLine();
    void aTickReadsItsPlanInOneRequest_data();
    void aTickReadsItsPlanInOneRequest();
    void framesNoRequestAskedForResetTheConnection();
    void foreignFramesCostOneTimeoutAtMost_data();
    void foreignFramesCostOneTimeoutAtMost();
};

void TestSlmpConnection::cpuTypeAndXyNumberingFollowTheCpu_data()
{
    QTest::addColumn<QString>("cpu");
    QTest::addColumn<bool>("typeName"); // the PLC tells its type; without, the station's CpuName stands in
    QTest::addColumn<slmp::Numbering>("numbering");
    QTest::addColumn<int>("y10Number"); // 0: the station does not open
    QTest::newRow("FX, auto: octal") << kFxCpu << true << slmp::Numbering::Auto << 8;
    QTest::newRow("Q, auto: hexadecimal") << kQCpu << true << slmp::Numbering::Auto << 16;
    QTest::newRow("FX, octal as its name says") << kFxCpu << true << slmp::Numbering::Octal << 8;
    QTest::newRow("Q, hexadecimal as its name says") << kQCpu << true << slmp::Numbering::Hex << 16;
    // The window numbers X and Y by the CPU name; a connection reading them otherwise shows wrong bits.
    QTest::newRow("Q forced octal is refused") << kQCpu << true << slmp::Numbering::Octal << 0;
    QTest::newRow("FX forced hexadecimal is refused") << kFxCpu << true << slmp::Numbering::Hex << 0;
    QTest::newRow("CpuName of a Q forced octal is refused") << kQCpu << false << slmp::Numbering::Octal << 0;
}

void TestSlmpConnection::cpuTypeAndXyNumberingFollowTheCpu()
{
    QFETCH(QString, cpu);
    QFETCH(bool, typeName);
    QFETCH(slmp::Numbering, numbering);
    QFETCH(int, y10Number);
    SlmpServerThread server(cpu);
    server.run([&](SimulatedPlc &, SlmpServer &s) { s.setTypeNameAnswered(typeName); });
    SlmpStation s = station(server.port());
    s.numbering = numbering;
    if (!typeName) s.cpuName = cpu;
    SlmpConnection plc(s);
    if (y10Number == 0) {
        QCOMPARE(plc.open(), PlcStatus::kNumberingContradictsCpu);
        qint32 value = 0;
        QCOMPARE(plc.getDevice(QStringLiteral("Y10"), value), PlcStatus::kNotOpen);
        return;
    }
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

    sim = std::make_unique<PlcSim>(QStringList(), port);
    QCOMPARE(sim->port(), port);
    QCOMPARE(sim->command("set X2 1"), QByteArray("OK"));
    QVERIFY(restored.wait(5000));
    QCOMPARE(readTick(plc, 0, true, words), 8);
    QCOMPARE(words[0], qint16(4));
}

void TestSlmpConnection::everyFrameAndCodeCarriesTheOperations_data()
{
    QTest::addColumn<slmp::Format>("format");
    QTest::addColumn<SlmpStation::Transport>("transport");
    for (const slmp::Format &format : kFormats)
        for (const auto transport : {SlmpStation::Transport::Tcp, SlmpStation::Transport::Udp}) {
            const QString name = slmp::formatName(format) + u' ' + transportName(transport);
            QTest::newRow(qPrintable(name)) << format << transport;
        }
}

void TestSlmpConnection::everyFrameAndCodeCarriesTheOperations()
{
    QFETCH(slmp::Format, format);
    QFETCH(SlmpStation::Transport, transport);
    SlmpServerThread server(kFxCpu);
    server.run([&](SimulatedPlc &p, SlmpServer &s) {
        s.setCode(format.code);
        p.setWord(Device::D, 10, 0xBEEF);
    });
    SlmpConnection plc(station(server.port(), format, transport));
    QCOMPARE(plc.open(), 0);
    QString name;
    int code = 0;
    QCOMPARE(plc.cpuType(name, code), 0);
    QCOMPARE(name, kFxCpu);

    // Bits by name in the CPU's octal numbering, words, and a tick of eight words in one request.
    QCOMPARE(plc.setDevice(QStringLiteral("X21"), 1), 0);
    QCOMPARE(plc.setDevice(QStringLiteral("Y17"), 1), 0);
    QCOMPARE(plc.setDevice(QStringLiteral("D11"), -2), 0);
    qint32 value = 0;
    QCOMPARE(plc.getDevice(QStringLiteral("Y17"), value), 0);
    QCOMPARE(value, 1);
    QCOMPARE(plc.getDevice(QStringLiteral("D10"), value), 0);
    QCOMPARE(value, qint32(qint16(0xBEEF)));
    QCOMPARE(plc.getDevice(QStringLiteral("D11"), value), 0);
    QCOMPARE(value, -2);
    server.run([&](SimulatedPlc &p, SlmpServer &) {
        QCOMPARE(p.bit(Device::X, 17), true);
        QCOMPARE(p.bit(Device::Y, 15), true);
    });
    const qint64 before = requestsServed(server);
    TWordAry words{};
    QCOMPARE(readTick(plc, 0, true, words), 8);
    QCOMPARE(requestsServed(server) - before, 1);
    QCOMPARE(words[1], qint16(2));
    QVERIFY(!plc.isLinkDown());
}

void TestSlmpConnection::oneEReadsAreSplitAtTheAdaptersLimits()
{
    SlmpServerThread server(kFxCpu);
    server.run([](SimulatedPlc &p, SlmpServer &) {
        for (int i = 0; i < 100; ++i)
            p.setWord(Device::D, i, quint16(i));
        p.setBit(Device::X, 16 * 39, true);
    });
    SlmpConnection plc(
        station(server.port(), {slmp::Frame::E1, slmp::Code::Binary}, SlmpStation::Transport::Tcp));
    QCOMPARE(plc.open(), 0);
    qint64 before = requestsServed(server);
    qint16 words[100] = {};
    QCOMPARE(plc.readDeviceBlock(QStringLiteral("D0"), 100, words), 0); // 64 and 36
    QCOMPARE(requestsServed(server) - before, 2);
    for (int i = 0; i < 100; ++i)
        QCOMPARE(words[i], qint16(i));
    before = requestsServed(server);
    QCOMPARE(plc.readDeviceBlock(QStringLiteral("X0"), 40, words), 0); // 32 and 8 words of bits
    QCOMPARE(requestsServed(server) - before, 2);
    QCOMPARE(words[39], qint16(1));
}

void TestSlmpConnection::aPortOfAnotherFrameOrCodeIsNamed_data()
{
    QTest::addColumn<slmp::Format>("format");
    QTest::addColumn<SlmpStation::Transport>("transport");
    QTest::addColumn<bool>("asciiPort");
    QTest::addColumn<bool>("only1E");
    QTest::addColumn<int>("status");
    const auto tcp = SlmpStation::Transport::Tcp;
    const auto udp = SlmpStation::Transport::Udp;
    const slmp::Format e3{slmp::Frame::E3, slmp::Code::Binary};
    const slmp::Format e3Ascii{slmp::Frame::E3, slmp::Code::Ascii};
    const slmp::Format e1{slmp::Frame::E1, slmp::Code::Binary};
    const slmp::Format e1Ascii{slmp::Frame::E1, slmp::Code::Ascii};
    QTest::newRow("binary on an ASCII port") << e3 << tcp << true << false << PlcStatus::kRepliesInAscii;
    QTest::newRow("binary on an ASCII port, UDP") << e3 << udp << true << false << PlcStatus::kRepliesInAscii;
    QTest::newRow("1E binary on an ASCII port") << e1 << tcp << true << false << PlcStatus::kRepliesInAscii;
    QTest::newRow("1E ASCII on a binary port")
        << e1Ascii << tcp << false << false << PlcStatus::kRepliesInBinary;
    QTest::newRow("3E on an FX3 adapter") << e3 << tcp << false << true << PlcStatus::kRepliesIn1E;
    QTest::newRow("3E ASCII on an FX3 adapter") << e3Ascii << tcp << true << true << PlcStatus::kRepliesIn1E;
    // A binary port does not answer ASCII at all.
    QTest::newRow("ASCII on a binary port") << e3Ascii << tcp << false << false << PlcStatus::kTimedOut;
}

void TestSlmpConnection::aPortOfAnotherFrameOrCodeIsNamed()
{
    QFETCH(slmp::Format, format);
    QFETCH(SlmpStation::Transport, transport);
    QFETCH(bool, asciiPort);
    QFETCH(bool, only1E);
    QFETCH(int, status);
    SlmpServerThread server(kFxCpu);
    server.run([&](SimulatedPlc &, SlmpServer &s) {
        s.setCode(asciiPort ? slmp::Code::Ascii : slmp::Code::Binary);
        s.setOnly1E(only1E);
    });
    SlmpConnection plc(station(server.port(), format, transport, 300ms));
    const int opened = plc.open();
    if (transport == SlmpStation::Transport::Udp) { // only an answer tells that a PLC is there
        QCOMPARE(opened, status);
        return;
    }
    QCOMPARE(opened, 0);
    qint16 word = 0;
    QCOMPARE(plc.readDeviceBlock(QStringLiteral("X0"), 1, &word), status);
}

void TestSlmpConnection::hostilePlcsLoseNothingAndFreezeNothing_data()
{
    QTest::addColumn<HostilePlc::Behaviour>("behaviour");
    QTest::addColumn<slmp::Format>("format");
    QTest::addColumn<SlmpStation::Transport>("transport");
    QTest::addColumn<int>("status"); // of the first read
    QTest::addColumn<bool>("down");  // the station is down afterwards, and stays down
    using B = HostilePlc::Behaviour;
    const slmp::Format e3;
    const slmp::Format e4{slmp::Frame::E4, slmp::Code::Binary};
    const auto tcp = SlmpStation::Transport::Tcp;
    const auto udp = SlmpStation::Transport::Udp;
    const int timedOut = PlcStatus::kTimedOut;
    const int refused = PlcStatus::kEndCodeBase + slmp::kEndOutOfRange;
    const struct
    {
        const char *name;
        B behaviour;
        int tcpStatus;
        int udpStatus;
        bool down;
    } rows[] = {
        {"silent", B::Silent, timedOut, timedOut, true},
        {"answers only the probe", B::AnswersOnlyTypeName, timedOut, timedOut, true},
        // A datagram that does not fit is dropped; on TCP the stream is out of step.
        {"wrong size", B::WrongSize, PlcStatus::kBadReply, timedOut, true},
        {"partial", B::Partial, timedOut, timedOut, true},
        {"duplicated", B::Duplicated, 0, 0, false},
        {"closes mid-frame", B::ClosesMidFrame, PlcStatus::kLinkDown, timedOut, true},
        {"end code", B::EndCode, refused, refused, false},
    };
    for (const auto &row : rows)
        for (const auto transport : {tcp, udp})
            QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(row.name, transportName(transport))))
                << row.behaviour << e3 << transport << (transport == tcp ? row.tcpStatus : row.udpStatus)
                << row.down;
    // A late answer to another serial number is passed over; a 3E frame could not tell it.
    QTest::newRow("stale answer first, 4E, TCP") << B::StaleAnswerFirst << e4 << tcp << 0 << false;
    QTest::newRow("stale answer first, 4E, UDP") << B::StaleAnswerFirst << e4 << udp << 0 << false;
}

void TestSlmpConnection::hostilePlcsLoseNothingAndFreezeNothing()
{
    QFETCH(HostilePlc::Behaviour, behaviour);
    QFETCH(slmp::Format, format);
    QFETCH(SlmpStation::Transport, transport);
    QFETCH(int, status);
    QFETCH(bool, down);
    // Short time-outs and reconnects at a tenth of their usual spacing: the same ticks, a tenth the wait.
    constexpr auto kTimeout = 100ms;
    constexpr auto kSpacing = 25ms;
    HostilePlc hostile(kFxCpu);
    SlmpConnection plc(station(hostile.port(), format, transport, kTimeout));
    plc.setReconnectInterval(100ms);
    QSignalSpy restored(&plc, &SlmpConnection::linkRestored);
    QCOMPARE(plc.open(), 0);
    QString name;
    int code = 0;
    QCOMPARE(plc.cpuType(name, code), 0);
    TWordAry words{};
    QCOMPARE(readTick(plc, 0, true, words), 8);
    QCoreApplication::processEvents();
    hostile.setBehaviour(behaviour);

    // Twelve ticks, as the window makes them, while the station reconnects in the background:
    // each reads what the PLC holds as of that tick, and all of them together block one time-out at most
    // when the station is down.
    qint64 blocked = 0;
    for (int tick = 0; tick < 12; ++tick) {
        hostile.run([&](SimulatedPlc &p) { p.setWord(Device::X, 0, quint16(tick + 1)); });
        QElapsedTimer clock;
        clock.start();
        qint16 word = 0;
        const int got = plc.readDeviceBlock(QStringLiteral("X0000"), 1, &word);
        blocked += clock.elapsed();
        if (tick == 0) QCOMPARE(got, status);
        if (got == 0) QCOMPARE(word, qint16(tick + 1));
        QCOMPARE(plc.isLinkDown(), down);
        QTest::qWait(int(kSpacing.count()));
    }
    if (down) // after the first time-out every call fails at once
        QVERIFY2(blocked < kTimeout.count() * 3 / 2,
                 qPrintable(QStringLiteral("blocked %1 ms").arg(blocked)));
    QCOMPARE(restored.count(), 0); // answers to anything but a read do not bring the station back
}

void TestSlmpConnection::cpuNameIsOneLine()
{
    SlmpServerThread server(QStringLiteral("FX\r\nOK\r\nRD\r\n"));
    SlmpConnection plc(station(server.port()));
    QCOMPARE(plc.open(), 0);
    QString name;
    int code = 0;
    QCOMPARE(plc.cpuType(name, code), 0);
    QCOMPARE(name, QStringLiteral("FX  OK  RD"));
    qint32 value = -1;
    QCOMPARE(plc.getDevice(QStringLiteral("X17"), value), 0); // still an FX: octal
}

void TestSlmpConnection::aTickReadsItsPlanInOneRequest_data()
{
    QTest::addColumn<slmp::Format>("format");
    QTest::addColumn<SlmpStation::Transport>("transport");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<int>("requests"); // of a tick after the first
    // Ranges: X0–X577 (the check's X0–X377 and the shown block X400–X577), Y0–Y377, ten single words.
    constexpr int kRanges = 12;
    for (const slmp::Format &format : kFormats)
        for (const auto transport : {SlmpStation::Transport::Tcp, SlmpStation::Transport::Udp})
            for (const bool refused : {false, true}) {
                const bool oneE = format.frame == slmp::Frame::E1;
                if (oneE && refused) continue;
                const QString name = QStringLiteral("%1, %2%3")
                                         .arg(slmp::formatName(format), transportName(transport),
                                              refused ? QStringLiteral(", refused") : QString());
                QTest::newRow(qPrintable(name))
                    << format << transport << refused << (oneE || refused ? kRanges : 1);
            }
}

void TestSlmpConnection::aTickReadsItsPlanInOneRequest()
{
    QFETCH(slmp::Format, format);
    QFETCH(SlmpStation::Transport, transport);
    QFETCH(bool, refused);
    QFETCH(int, requests);
    QStringList options{QStringLiteral("--cpu"), kFxCpu, QStringLiteral("--code"),
                        format.code == slmp::Code::Ascii ? QStringLiteral("ASCII")
                                                         : QStringLiteral("Binary")};
    if (refused) options << QStringLiteral("--refuse") << QStringLiteral("0403,0406");
    PlcSim sim(options, 0, 0, true);
    QVERIFY(sim.port() != 0);
    QList<WordRange> ranges{
        {QStringLiteral("X"), 0, 16}, {QStringLiteral("Y"), 0, 16}, {QStringLiteral("X"), 256, 8}};
    for (int i = 0; i < 10; ++i)
        ranges.append({QStringLiteral("Y"), 512 + 64 * i, 1});
    const ReadPlan plan(ranges);
    for (const char *line : {"set X1 1", "set X577 1", "set Y377 1", "set Y1101 1"})
        QCOMPARE(sim.command(line), QByteArray("OK"));

    SlmpConnection plc(station(sim.port(), format, transport));
    QCOMPARE(plc.open(), 0);
    QList<qint16> words(plan.wordCount());
    QCOMPARE(plc.readPlan(plan, words.data()), 0); // learns what the PLC takes
    const int before = sim.repliesSent();
    words.fill(0);
    QCOMPARE(plc.readPlan(plan, words.data()), 0);
    QCOMPARE(sim.repliesSent() - before, requests);
    QCOMPARE(plc.planRead(), refused ? slmp::PlanRead::Batch : slmp::PlanRead::MultiBlock);
    const auto word = [&](const char *letters, int number) {
        return quint16(words.at(plan.wordIndex(QLatin1String(letters), number)));
    };
    QCOMPARE(word("X", 0), quint16(0x0002));
    QCOMPARE(word("X", 0577), quint16(0x8000));
    QCOMPARE(word("Y", 0377), quint16(0x8000));
    QCOMPARE(word("Y", 01101), quint16(0x0002));
    QCOMPARE(word("Y", 01000), quint16(0));
}

void TestSlmpConnection::framesNoRequestAskedForResetTheConnection()
{
    HostilePlc hostile(kFxCpu);
    SlmpConnection plc(station(hostile.port()));
    QCOMPARE(plc.open(), 0);
    const ReadPlan plan({{QStringLiteral("X"), 0, 8}});
    QList<qint16> words(plan.wordCount());
    QCOMPARE(plc.readPlan(plan, words.data()), 0);
    QCOMPARE(hostile.connections(), 1);

    // A peer pushes an answer that would fit the next read: it is no answer, and the stream is
    // started afresh rather than trusted to be in step.
    slmp::Header header;
    const slmp::Request shape =
        slmp::readRequest(header, *slmp::parseDevice(QStringLiteral("X0"), true), 8, false);
    hostile.push(slmp::replyBytes(shape, 0, slmp::wordsData(QList<quint16>(8, 0xFFFF))));
    QTRY_COMPARE(hostile.connections(), 2);
    QCOMPARE(plc.readPlan(plan, words.data()), 0);
    QCOMPARE(words, QList<qint16>(8, 0));
    QVERIFY(!plc.isLinkDown());
}

void TestSlmpConnection::foreignFramesCostOneTimeoutAtMost_data()
{
    QTest::addColumn<slmp::Format>("format");
    QTest::addColumn<SlmpStation::Transport>("transport");
    for (const slmp::Frame frame : {slmp::Frame::E3, slmp::Frame::E4})
        for (const auto transport : {SlmpStation::Transport::Tcp, SlmpStation::Transport::Udp}) {
            const slmp::Format format{frame, slmp::Code::Binary};
            QTest::newRow(
                qPrintable(slmp::formatName(format) + QStringLiteral(", ") + transportName(transport)))
                << format << transport;
        }
}

void TestSlmpConnection::foreignFramesCostOneTimeoutAtMost()
{
    QFETCH(slmp::Format, format);
    QFETCH(SlmpStation::Transport, transport);
    constexpr auto kTimeout = 200ms;
    HostilePlc hostile(kFxCpu);
    SlmpConnection plc(station(hostile.port(), format, transport, kTimeout));
    QCOMPARE(plc.open(), 0);
    QString name;
    int code = 0;
    QCOMPARE(plc.cpuType(name, code), 0);
    hostile.setBehaviour(HostilePlc::Behaviour::ForeignFlood);
    const ReadPlan plan({{QStringLiteral("X"), 0, 8}});
    QList<qint16> words(plan.wordCount());
    for (const int expected : {PlcStatus::kUnexpectedFrames, PlcStatus::kLinkDown}) {
        QElapsedTimer elapsed; // an upper bound only
        elapsed.start();
        QCOMPARE(plc.readPlan(plan, words.data()), expected);
        QVERIFY2(elapsed.elapsed() < (kTimeout + 100ms).count(),
                 qPrintable(QString::number(elapsed.elapsed())));
    }
    QCOMPARE(plcStatusScreenText(PlcStatus::kUnexpectedFrames), QStringLiteral("想定外のフレーム"));
}

QTEST_GUILESS_MAIN(TestSlmpConnection)
#include "tst_slmpconnection.moc"
