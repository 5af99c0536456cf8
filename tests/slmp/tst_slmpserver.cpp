#include "slmp/slmpserver.h"
#include "support/plcsim.h"
#include "support/slmpserverthread.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTcpSocket>
#include <QTest>

using namespace slmp;
using PlcDevice = SimulatedPlc::Device;

namespace {

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

Request request(const char *frame)
{
    const RequestParse parsed = parseRequest(hex(frame), Port());
    return parsed.request;
}

// A request as an FX3 adapter reads it off a binary port.
QByteArray read1E(quint8 command, quint8 pc, quint32 number, const char *letters, int points)
{
    QByteArray frame;
    frame.append(char(command));
    frame.append(char(pc));
    frame.append("\x0a\x00", 2);
    for (int i = 0; i < 4; ++i)
        frame.append(char((number >> (8 * i)) & 0xFF));
    frame.append(letters[1]);
    frame.append(letters[0]);
    frame.append(char(points & 0xFF));
    frame.append('\0');
    return frame;
}

// The size of the first 3E binary reply in the buffer, or of a 1E reply without data; 0 while incomplete.
qsizetype replySize(const QByteArray &buffer)
{
    if (buffer.size() >= 2 && quint8(buffer.at(0)) != 0xD0) return 2; // 1E: subheader and complete code
    if (buffer.size() < 9 || buffer.size() < 9 + get16(buffer, 7)) return 0;
    return 9 + get16(buffer, 7);
}

// Reads replies off a socket until count frames have arrived or the wait runs out.
QList<QByteArray> replies(QTcpSocket &socket, int count)
{
    QList<QByteArray> frames;
    QByteArray buffer;
    while (frames.size() < count) {
        if (const qsizetype size = replySize(buffer)) {
            frames.append(buffer.left(size));
            buffer.remove(0, size);
            continue;
        }
        if (!socket.waitForReadyRead(5000)) break;
        buffer += socket.readAll();
    }
    return frames;
}

bool connectTo(QTcpSocket &socket, quint16 port)
{
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(5000);
}

// A D0-D959 read, whose reply is 92 times its size.
const QByteArray kBigRead = QByteArray::fromHex("5000 00 ff ff03 00 0c00 1000 0104 0000 000000 a8 c003");
constexpr qsizetype kBigReplySize = 9 + 2 + 2 * 960;

// Waits until the server's request count stays put for a while; the count it stayed at.
qint64 settledRequestCount(SlmpServerThread &server, QTcpSocket &client)
{
    qint64 last = -1;
    qint64 now = 0;
    QElapsedTimer quiet;
    for (int round = 0; round < 200; ++round) {
        client.waitForBytesWritten(50);
        server.run([&](SimulatedPlc &, SlmpServer &s) { now = s.requestCount(); });
        if (now != last) {
            last = now;
            quiet.start();
        } else if (quiet.hasExpired(500)) {
            break;
        }
    }
    return now;
}

} // namespace

class TestSlmpServer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void requestsAreAnsweredAsAPlcDoes_data();
    void requestsAreAnsweredAsAPlcDoes();
    void writesReachTheDeviceMemory();
    void splitAndPipelinedFramesFromSeveralClients();
    void framesBeforeGarbageAreAnsweredThenTheConnectionEnds();
    void aClientThatDoesNotReadIsNotReadEither();
    void plcsimMemoryStaysFlatWithANonReadingClient();
    void idleConnectionsAreClosed();
    void outOfDescriptorsWaitingClientsAreServedLater();
    void consoleLinesSetAndReadDevices_data();
    void consoleLinesSetAndReadDevices();
};

void TestSlmpServer::requestsAreAnsweredAsAPlcDoes_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("port"); // 0 binary, 1 ASCII, 2 an FX3 adapter's binary port
    const auto row = [](const char *name, const QByteArray &frame, const QByteArray &reply, int port = 0) {
        QTest::newRow(name) << frame << reply << port;
    };
    // Memory: X1 and X11 (octal, = 9) on, D0 = 0x1234, D1 = 0xABCD.
    row("read type name", hex("5000 00 ff ff03 00 0600 1000 0101 0000"),
        hex("d000 00 ff ff03 00 1400 0000") + QByteArray("FX5U-32MR/ES    ") + hex("0000"));
    row("X0, one word", hex("5000 00 ff ff03 00 0c00 1000 0104 0000 000000 9c 0100"),
        hex("d000 00 ff ff03 00 0400 0000 0202"));
    row("X0, three bits", hex("5000 00 ff ff03 00 0c00 1000 0104 0100 000000 9c 0300"),
        hex("d000 00 ff ff03 00 0400 0000 0100"));
    row("D0, two words", hex("5000 00 ff ff03 00 0c00 1000 0104 0000 000000 a8 0200"),
        hex("d000 00 ff ff03 00 0600 0000 3412 cdab"));
    row("random read: D1, X0 word, D0-D1 dword",
        hex("5000 00 ff ff03 00 1400 1000 0304 0000 02 01 010000a8 0000009c 000000a8"),
        hex("d000 00 ff ff03 00 0a00 0000 cdab 0202 3412 cdab"));
    row("unknown command", hex("5000 00 ff ff03 00 0600 1000 0106 0000"),
        hex("d000 00 ff ff03 00 0b00 59c0 00 ff ff03 00 0106 0000"));
    row("D in bit units", hex("5000 00 ff ff03 00 0c00 1000 0104 0100 000000 a8 0100"),
        hex("d000 00 ff ff03 00 0b00 5cc0 00 ff ff03 00 0104 0100"));
    row("iQ-R subcommand", hex("5000 00 ff ff03 00 0c00 1000 0104 0200 000000 a8 0100"),
        hex("d000 00 ff ff03 00 0b00 5cc0 00 ff ff03 00 0104 0200"));
    row("beyond D7999", hex("5000 00 ff ff03 00 0c00 1000 0104 0000 3f1f00 a8 0200"),
        hex("d000 00 ff ff03 00 0b00 56c0 00 ff ff03 00 0104 0000"));
    row("device the PLC lacks", hex("5000 00 ff ff03 00 0c00 1000 0104 0000 000000 b0 0100"),
        hex("d000 00 ff ff03 00 0b00 56c0 00 ff ff03 00 0104 0000"));
    row("no points", hex("5000 00 ff ff03 00 0c00 1000 0104 0000 000000 a8 0000"),
        hex("d000 00 ff ff03 00 0b00 56c0 00 ff ff03 00 0104 0000"));
    row("device field cut short", hex("5000 00 ff ff03 00 0a00 1000 0104 0000 000000 a8"),
        hex("d000 00 ff ff03 00 0b00 61c0 00 ff ff03 00 0104 0000"));
    row("write with a missing word", hex("5000 00 ff ff03 00 0e00 1000 0114 0000 000000 a8 0200 0100"),
        hex("d000 00 ff ff03 00 0b00 61c0 00 ff ff03 00 0114 0000"));
    row("random read count disagrees", hex("5000 00 ff ff03 00 0c00 1000 0304 0000 02 00 000000a8"),
        hex("d000 00 ff ff03 00 0b00 61c0 00 ff ff03 00 0304 0000"));
    row("type name with data", hex("5000 00 ff ff03 00 0700 1000 0101 0000 00"),
        hex("d000 00 ff ff03 00 0b00 61c0 00 ff ff03 00 0101 0000"));
    row("route echoed", hex("5000 01 02 e003 05 0c00 1000 0104 0000 000000 a8 0100"),
        hex("d000 01 02 e003 05 0400 0000 3412"));
    row("too short for a command", hex("5000 00 ff ff03 00 0200 1000"),
        hex("d000 00 ff ff03 00 0b00 61c0 00 ff ff03 00 0000 0000"));

    row("4E D0, two words", hex("5400 0100 0000 00 ff ff03 00 0c00 1000 0104 0000 000000 a8 0200"),
        hex("d400 0100 0000 00 ff ff03 00 0600 0000 3412 cdab"));
    row("3E ASCII X0, one word", "500000FF03FF000018001004010000X*0000000001", "D00000FF03FF00000800000202",
        1);
    row("3E ASCII X10-X12 on FX, three bits", "500000FF03FF000018001004010001X*0000100003",
        "D00000FF03FF0000070000010", 1);
    row("3E ASCII D0 := 0x00FF", "500000FF03FF00001C001014010000D*000000000100FF", "D00000FF03FF0000040000",
        1);
    row("4E ASCII type name", "54000001000000FF03FF00000C001001010000",
        "D4000001000000FF03FF0000180000FX5U-32MR/ES    0000", 1);
    row("3E ASCII out of range", "500000FF03FF000018001004010000D*0080000001",
        "D00000FF03FF000016C05600FF03FF0004010000", 1);
    row("binary request on an ASCII port", hex("5000 00 ff ff03 00 0c00 1000 0104 0000 000000 9c 0100"),
        "D00000FF03FF000016C05000FF03FF0004010000", 1);
    row("ASCII request on a binary port", "500000FF03FF000018001004010000X*0000000001", "");

    row("1E X0, one word", read1E(0x01, 0xFF, 0, "X ", 1), hex("81 00 0202"));
    row("1E X10-X12 on FX, three bits", read1E(0x00, 0xFF, 8, "X ", 3), hex("80 00 0100"));
    row("1E D0, two words", read1E(0x01, 0xFF, 0, "D ", 2), hex("81 00 3412 cdab"));
    row("1E ASCII D0, two words", "01FF000A4420000000000200", "81001234ABCD", 1);
    row("1E PC number other than FF", read1E(0x01, 0x00, 0, "X ", 1), hex("81 5b 10 00"));
    row("1E more than 32 words of X", read1E(0x01, 0xFF, 0, "X ", 33), hex("81 56"));
    row("1E more than 64 words of D", read1E(0x01, 0xFF, 0, "D ", 65), hex("81 56"));
    row("1E word read of X from X10", read1E(0x01, 0xFF, 8, "X ", 1), hex("81 58"));
    row("1E bits of D", read1E(0x00, 0xFF, 0, "D ", 1), hex("80 58"));
    row("1E beyond D7999", read1E(0x01, 0xFF, 7999, "D ", 2), hex("81 56"));
    row("1E unknown command", hex("16 ff 0a00"), hex("96 50"));
    row("binary 1E on an ASCII port", read1E(0x01, 0xFF, 0, "X ", 1), "8154", 1);
    row("3E on an FX3 adapter", hex("5000 00 ff ff03 00 0c00 1000 0104 0000 000000 9c 0100"), hex("d0 50"),
        2);
}

void TestSlmpServer::requestsAreAnsweredAsAPlcDoes()
{
    QFETCH(QByteArray, frame);
    QFETCH(QByteArray, reply);
    QFETCH(int, port);
    SimulatedPlc plc(QString::fromLatin1(SimulatedPlc::kDefaultCpuName), SimulatedPlc::Scenario::None);
    plc.setBit(PlcDevice::X, 1, true);
    plc.setBit(PlcDevice::X, 9, true);
    plc.setWord(PlcDevice::D, 0, 0x1234);
    plc.setWord(PlcDevice::D, 1, 0xABCD);
    SlmpServer server(plc);
    const RequestParse parsed =
        parseRequest(frame, Port{port == 1 ? Code::Ascii : Code::Binary, true, port == 2});
    QCOMPARE(parsed.status, ParseStatus::Complete);
    QCOMPARE(server.reply(parsed), reply);
}

void TestSlmpServer::writesReachTheDeviceMemory()
{
    SimulatedPlc plc(QStringLiteral("Q03UDVCPU"), SimulatedPlc::Scenario::None);
    SlmpServer server(plc);
    const QByteArray ok = hex("d000 00 ff ff03 00 0200 0000");
    QCOMPARE(server.reply(request("5000 00 ff ff03 00 0d00 1000 0114 0100 100000 9d 0100 10")).toHex(),
             ok.toHex());
    QCOMPARE(plc.bit(PlcDevice::Y, 16), true);
    QCOMPARE(server.reply(request("5000 00 ff ff03 00 0e00 1000 0114 0100 050000 90 0300 0110")).toHex(),
             ok.toHex());
    QCOMPARE(plc.bit(PlcDevice::M, 5), false);
    QCOMPARE(plc.bit(PlcDevice::M, 6), true);
    QCOMPARE(plc.bit(PlcDevice::M, 7), true);
    QCOMPARE(server.reply(request("5000 00 ff ff03 00 1000 1000 0114 0000 000000 a8 0200 ffff 0100")).toHex(),
             ok.toHex());
    QCOMPARE(plc.word(PlcDevice::D, 0), quint16(0xFFFF));
    QCOMPARE(plc.word(PlcDevice::D, 1), quint16(1));
    QCOMPARE(server.reply(request("5000 00 ff ff03 00 0e00 1000 0114 0000 200000 9c 0100 0180")).toHex(),
             ok.toHex());
    QCOMPARE(plc.word(PlcDevice::X, 0x20), quint16(0x8001));
}

void TestSlmpServer::splitAndPipelinedFramesFromSeveralClients()
{
    SlmpServerThread server(QStringLiteral("Q03UDVCPU"));
    server.run([](SimulatedPlc &p, SlmpServer &s) {
        p.setWord(PlcDevice::D, 7, 0x0102);
        s.setScanTime(std::chrono::milliseconds(5));
    });
    const QByteArray read = hex("5000 00 ff ff03 00 0c00 1000 0104 0000 070000 a8 0100");
    const QByteArray typeName = hex("5000 00 ff ff03 00 0600 1000 0101 0000");
    const QByteArray readReply = hex("d000 00 ff ff03 00 0400 0000 0201");

    QTcpSocket first;
    QTcpSocket second;
    QVERIFY(connectTo(first, server.port()));
    QVERIFY(connectTo(second, server.port()));

    // Split in the header and in the data, on one connection while the other pipelines.
    first.write(read.left(4));
    first.flush();
    second.write(typeName + read + read);
    second.flush();
    QVERIFY(!first.waitForReadyRead(50));
    first.write(read.mid(4, 10));
    first.flush();
    QVERIFY(!first.waitForReadyRead(50));
    first.write(read.mid(14));

    const QList<QByteArray> firstReplies = replies(first, 1);
    QCOMPARE(firstReplies.size(), 1);
    QCOMPARE(firstReplies.front().toHex(' '), readReply.toHex(' '));
    const QList<QByteArray> secondReplies = replies(second, 3);
    QCOMPARE(secondReplies.size(), 3);
    QVERIFY(secondReplies.at(0).contains("Q03UDVCPU"));
    QCOMPARE(secondReplies.at(1).toHex(' '), readReply.toHex(' '));
    QCOMPARE(secondReplies.at(2).toHex(' '), readReply.toHex(' '));
}

void TestSlmpServer::framesBeforeGarbageAreAnsweredThenTheConnectionEnds()
{
    SlmpServerThread server(QStringLiteral("Q03UDVCPU"));
    server.run([](SimulatedPlc &p, SlmpServer &s) {
        p.setWord(PlcDevice::D, 7, 0x0102);
        s.setScanTime(
            std::chrono::milliseconds(20)); // the replies are still to come when the garbage is read
    });
    QTcpSocket bad;
    QTcpSocket good;
    QVERIFY(connectTo(bad, server.port()));
    QVERIFY(connectTo(good, server.port()));

    // In one segment: a framed request too short for a command, a read, then bytes of no frame (a 1E port
    // takes their first byte for an unknown command).
    bad.write(hex("5000 00 ff ff03 00 0200 1000") +
              hex("5000 00 ff ff03 00 0c00 1000 0104 0000 070000 a8 0100") + "GET / HTTP/1.0\r\n\r\n");
    const QList<QByteArray> answered = replies(bad, 3);
    QCOMPARE(answered.size(), 3);
    QCOMPARE(get16(answered.at(0), 9), kEndLengthMismatch);
    QCOMPARE(answered.at(1), hex("d000 00 ff ff03 00 0400 0000 0201"));
    QCOMPARE(answered.at(2), hex("c7 50"));
    QVERIFY(bad.state() == QAbstractSocket::UnconnectedState || bad.waitForDisconnected(5000));

    good.write(hex("5000 00 ff ff03 00 0600 1000 0101 0000"));
    QCOMPARE(replies(good, 1).size(), 1);
}

void TestSlmpServer::aClientThatDoesNotReadIsNotReadEither()
{
    SlmpServerThread server(QStringLiteral("Q03UDVCPU"));
    QTcpSocket client;
    QVERIFY(connectTo(client, server.port()));
    client.setReadBufferSize(64 * 1024); // this side does not read either, as long as the test wants
    constexpr int kRequests = 30000;     // 58 MB of replies
    for (int i = 0; i < kRequests; ++i)
        client.write(kBigRead);

    // The server stops taking requests while its replies wait; they wait in the kernel, not lost.
    const qint64 taken = settledRequestCount(server, client);
    QVERIFY2(taken < kRequests / 4, qPrintable(QString::number(taken)));

    // Reading takes them all in order.
    client.setReadBufferSize(0);
    qint64 received = 0;
    while (received < kRequests * kBigReplySize && client.waitForReadyRead(5000))
        received += client.readAll().size();
    QCOMPARE(received, kRequests * kBigReplySize);
}

void TestSlmpServer::plcsimMemoryStaysFlatWithANonReadingClient()
{
#ifdef __SANITIZE_ADDRESS__
    QSKIP("AddressSanitizer holds freed memory back; the plain build measures this");
#endif
    PlcSim sim;
    QVERIFY(sim.port() != 0);
    QTcpSocket client;
    QVERIFY(connectTo(client, sim.port()));
    client.setReadBufferSize(64 * 1024);
    client.write(kBigRead); // everything a first request needs is in place before the first figure
    QVERIFY(client.waitForReadyRead(5000));
    const qint64 before = residentKb(sim.pid());

    // 1 MB of requests asks for 96 MB of replies.
    constexpr int kRequests = 50000;
    for (int i = 0; i < kRequests; ++i)
        client.write(kBigRead);
    qint64 pending = client.bytesToWrite();
    QElapsedTimer quiet;
    quiet.start();
    while (!quiet.hasExpired(1000)) { // until plcsim takes no more
        client.waitForBytesWritten(100);
        if (client.bytesToWrite() != pending) {
            pending = client.bytesToWrite();
            quiet.start();
        }
    }
    // Until plcsim's memory stays put: replies it made are all held by then.
    qint64 after = residentKb(sim.pid());
    for (int round = 0; round < 100; ++round) {
        QTest::qWait(300);
        const qint64 now = residentKb(sim.pid());
        if (now == after) break;
        after = now;
    }
    qInfo("plcsim resident memory: %lld kB before, %lld kB after %d pipelined requests not read", before,
          after, kRequests);
    QVERIFY(before > 0);
    QVERIFY2(after - before < 16 * 1024, qPrintable(QStringLiteral("%1 -> %2 kB").arg(before).arg(after)));
}

void TestSlmpServer::idleConnectionsAreClosed()
{
    SlmpServerThread server(QStringLiteral("Q03UDVCPU"));
    server.run([](SimulatedPlc &, SlmpServer &s) { s.setIdleTimeout(std::chrono::milliseconds(300)); });
    QTcpSocket idle;
    QTcpSocket busy;
    QVERIFY(connectTo(idle, server.port()));
    QVERIFY(connectTo(busy, server.port()));
    idle.write(hex("5000 00 ff ff03 00 0c00")); // half a frame, never finished

    const QByteArray typeName = hex("5000 00 ff ff03 00 0600 1000 0101 0000");
    QElapsedTimer clock;
    clock.start();
    while (idle.state() != QAbstractSocket::UnconnectedState && !clock.hasExpired(10000)) {
        busy.write(typeName);
        QCOMPARE(replies(busy, 1).size(), 1);
        idle.waitForDisconnected(100);
    }
    QCOMPARE(idle.state(), QAbstractSocket::UnconnectedState);
    QCOMPARE(busy.state(), QAbstractSocket::ConnectedState);
}

void TestSlmpServer::outOfDescriptorsWaitingClientsAreServedLater()
{
#ifdef __SANITIZE_ADDRESS__
    // The sanitizers' own checks open descriptors, and take a plcsim without any for a fault.
    QSKIP("needs a build without sanitizers");
#endif
    // How much processor time plcsim takes meanwhile is measured in bench/.
    PlcSim sim({}, 0, 24);
    QVERIFY(sim.port() != 0);
    std::vector<std::unique_ptr<QTcpSocket>> clients;
    for (int i = 0; i < 40; ++i) {
        clients.push_back(std::make_unique<QTcpSocket>());
        clients.back()->connectToHost(QHostAddress::LocalHost, sim.port());
        QVERIFY(clients.back()->waitForConnected(5000)); // the kernel completes the handshake
    }
    // A client taken in before the limit is still served; plcsim still takes console lines.
    QTcpSocket &first = *clients.front();
    first.write(hex("5000 00 ff ff03 00 0600 1000 0101 0000"));
    QCOMPARE(replies(first, 1).size(), 1);
    QCOMPARE(sim.command("get X0"), QByteArray("0"));

    // With descriptors free again, waiting connections are served.
    for (int i = 0; i < 30; ++i)
        clients.at(i)->abort();
    QTcpSocket &last = *clients.back();
    last.write(hex("5000 00 ff ff03 00 0600 1000 0101 0000"));
    QCOMPARE(replies(last, 1).size(), 1);
}

void TestSlmpServer::consoleLinesSetAndReadDevices_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("answer");
    QTest::newRow("set a bit") << "set X17 1"
                               << "OK";
    QTest::newRow("hexadecimal value") << "set D5 0x10"
                                       << "OK";
    QTest::newRow("register, highest") << "set D5 65535"
                                       << "OK";
    QTest::newRow("register, lowest") << "set D5 -32768"
                                      << "OK";
    QTest::newRow("register beyond 16 bits") << "set D5 65536"
                                             << "NG";
    QTest::newRow("register below 16 bits") << "set D5 -32769"
                                            << "NG";
    QTest::newRow("bit set to 2") << "set X17 2"
                                  << "NG";
    QTest::newRow("bit set to -1") << "set Y0 -1"
                                   << "NG";
    QTest::newRow("no octal X18 on FX") << "set X18 1"
                                        << "NG";
    QTest::newRow("value no number") << "set D5 five"
                                     << "NG";
    QTest::newRow("get without device") << "get"
                                        << "??";
    QTest::newRow("pause") << "pause"
                           << "OK";
}

void TestSlmpServer::consoleLinesSetAndReadDevices()
{
    QFETCH(QString, line);
    QFETCH(QString, answer);
    SimulatedPlc plc(QString::fromLatin1(SimulatedPlc::kDefaultCpuName), SimulatedPlc::Scenario::None);
    SlmpServer server(plc);
    plc.setWord(PlcDevice::D, 5, 7);
    QCOMPARE(server.command(line), answer);
    const QString device = line.section(u' ', 1, 1);
    if (line.startsWith("set") && answer == "NG" && device == "D5")
        QCOMPARE(server.command("get D5"), QStringLiteral("7")); // a refused value changes nothing
    if (line == "set X17 1") QCOMPARE(server.command("get x17"), QStringLiteral("1"));
    if (line == "set D5 0x10") QCOMPARE(server.command("get D5"), QStringLiteral("16"));
}

QTEST_GUILESS_MAIN(TestSlmpServer)
#include "tst_slmpserver.moc"
