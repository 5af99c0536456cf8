#include "slmp/slmpserver.h"
#include "support/slmpserverthread.h"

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
    const RequestParse parsed = parseRequest(hex(frame));
    return parsed.request;
}

// Reads replies off a socket until count frames have arrived or the wait runs out.
QList<QByteArray> replies(QTcpSocket &socket, int count)
{
    QList<QByteArray> frames;
    QByteArray buffer;
    while (frames.size() < count) {
        ResponseParse parsed = parseResponse(buffer);
        if (parsed.status == ParseStatus::Complete) {
            frames.append(buffer.left(parsed.consumed));
            buffer.remove(0, parsed.consumed);
            continue;
        }
        if (parsed.status == ParseStatus::Malformed || !socket.waitForReadyRead(5000)) break;
        buffer += socket.readAll();
    }
    return frames;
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
    void garbageEndsOnlyThatConnection();
    void consoleLinesSetAndReadDevices();
};

void TestSlmpServer::requestsAreAnsweredAsAPlcDoes_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QByteArray>("reply");
    // Memory: X1 and X11 (octal, = 9) on, D0 = 0x1234, D1 = 0xABCD.
    QTest::newRow("read type name") << hex("5000 00 ff ff03 00 0600 1000 0101 0000")
                                    << hex("d000 00 ff ff03 00 1400 0000") + QByteArray("FX5U-32MR/ES    ") +
                                           hex("0000");
    QTest::newRow("X0, one word") << hex("5000 00 ff ff03 00 0c00 1000 0104 0000 000000 9c 0100")
                                  << hex("d000 00 ff ff03 00 0400 0000 0202");
    QTest::newRow("X0, three bits") << hex("5000 00 ff ff03 00 0c00 1000 0104 0100 000000 9c 0300")
                                    << hex("d000 00 ff ff03 00 0400 0000 0100");
    QTest::newRow("D0, two words") << hex("5000 00 ff ff03 00 0c00 1000 0104 0000 000000 a8 0200")
                                   << hex("d000 00 ff ff03 00 0600 0000 3412 cdab");
    QTest::newRow("random read: D1, X0 word, D0-D1 dword")
        << hex("5000 00 ff ff03 00 1400 1000 0304 0000 02 01 010000a8 0000009c 000000a8")
        << hex("d000 00 ff ff03 00 0a00 0000 cdab 0202 3412 cdab");
    QTest::newRow("unknown command") << hex("5000 00 ff ff03 00 0600 1000 0106 0000")
                                     << hex("d000 00 ff ff03 00 0b00 59c0 00 ff ff03 00 0106 0000");
    QTest::newRow("D in bit units") << hex("5000 00 ff ff03 00 0c00 1000 0104 0100 000000 a8 0100")
                                    << hex("d000 00 ff ff03 00 0b00 5cc0 00 ff ff03 00 0104 0100");
    QTest::newRow("iQ-R subcommand") << hex("5000 00 ff ff03 00 0c00 1000 0104 0200 000000 a8 0100")
                                     << hex("d000 00 ff ff03 00 0b00 5cc0 00 ff ff03 00 0104 0200");
    QTest::newRow("beyond D7999") << hex("5000 00 ff ff03 00 0c00 1000 0104 0000 3f1f00 a8 0200")
                                  << hex("d000 00 ff ff03 00 0b00 56c0 00 ff ff03 00 0104 0000");
    QTest::newRow("device the PLC lacks") << hex("5000 00 ff ff03 00 0c00 1000 0104 0000 000000 b0 0100")
                                          << hex("d000 00 ff ff03 00 0b00 56c0 00 ff ff03 00 0104 0000");
    QTest::newRow("no points") << hex("5000 00 ff ff03 00 0c00 1000 0104 0000 000000 a8 0000")
                               << hex("d000 00 ff ff03 00 0b00 56c0 00 ff ff03 00 0104 0000");
    QTest::newRow("device field cut short") << hex("5000 00 ff ff03 00 0a00 1000 0104 0000 000000 a8")
                                            << hex("d000 00 ff ff03 00 0b00 61c0 00 ff ff03 00 0104 0000");
    QTest::newRow("write with a missing word")
        << hex("5000 00 ff ff03 00 0e00 1000 0114 0000 000000 a8 0200 0100")
        << hex("d000 00 ff ff03 00 0b00 61c0 00 ff ff03 00 0114 0000");
    QTest::newRow("random read count disagrees")
        << hex("5000 00 ff ff03 00 0c00 1000 0304 0000 02 00 000000a8")
        << hex("d000 00 ff ff03 00 0b00 61c0 00 ff ff03 00 0304 0000");
    QTest::newRow("type name with data") << hex("5000 00 ff ff03 00 0700 1000 0101 0000 00")
                                         << hex("d000 00 ff ff03 00 0b00 61c0 00 ff ff03 00 0101 0000");
    QTest::newRow("route echoed") << hex("5000 01 02 e003 05 0c00 1000 0104 0000 000000 a8 0100")
                                  << hex("d000 01 02 e003 05 0400 0000 3412");
}

void TestSlmpServer::requestsAreAnsweredAsAPlcDoes()
{
    QFETCH(QByteArray, frame);
    QFETCH(QByteArray, reply);
    SimulatedPlc plc(QString::fromLatin1(SimulatedPlc::kDefaultCpuName), SimulatedPlc::Scenario::None);
    plc.setBit(PlcDevice::X, 1, true);
    plc.setBit(PlcDevice::X, 9, true);
    plc.setWord(PlcDevice::D, 0, 0x1234);
    plc.setWord(PlcDevice::D, 1, 0xABCD);
    SlmpServer server(plc);
    const RequestParse parsed = parseRequest(frame);
    QCOMPARE(parsed.status, ParseStatus::Complete);
    QCOMPARE(server.reply(parsed.request).toHex(' '), reply.toHex(' '));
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
    first.connectToHost(QHostAddress::LocalHost, server.port());
    second.connectToHost(QHostAddress::LocalHost, server.port());
    QVERIFY(first.waitForConnected(5000));
    QVERIFY(second.waitForConnected(5000));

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

void TestSlmpServer::garbageEndsOnlyThatConnection()
{
    SlmpServerThread server(QStringLiteral("Q03UDVCPU"));
    QTcpSocket bad;
    QTcpSocket good;
    bad.connectToHost(QHostAddress::LocalHost, server.port());
    good.connectToHost(QHostAddress::LocalHost, server.port());
    QVERIFY(bad.waitForConnected(5000));
    QVERIFY(good.waitForConnected(5000));

    // A framed request too short for a command is answered; bytes that are no frame end the connection.
    bad.write(hex("5000 00 ff ff03 00 0200 1000"));
    const QList<QByteArray> answered = replies(bad, 1);
    QCOMPARE(answered.size(), 1);
    QCOMPARE(parseResponse(answered.front()).response.endCode, kEndLengthMismatch);
    bad.write("GET / HTTP/1.0\r\n\r\n");
    QVERIFY(bad.state() == QAbstractSocket::UnconnectedState || bad.waitForDisconnected(5000));

    good.write(hex("5000 00 ff ff03 00 0600 1000 0101 0000"));
    QCOMPARE(replies(good, 1).size(), 1);
}

void TestSlmpServer::consoleLinesSetAndReadDevices()
{
    SimulatedPlc plc(QString::fromLatin1(SimulatedPlc::kDefaultCpuName), SimulatedPlc::Scenario::None);
    SlmpServer server(plc);
    QCOMPARE(server.command(QStringLiteral("set X17 1")), QStringLiteral("OK"));
    QCOMPARE(plc.bit(PlcDevice::X, 15), true);
    QCOMPARE(server.command(QStringLiteral("get x17")), QStringLiteral("1"));
    QCOMPARE(server.command(QStringLiteral("set D5 0x10")), QStringLiteral("OK"));
    QCOMPARE(server.command(QStringLiteral("get D5")), QStringLiteral("16"));
    QCOMPARE(server.command(QStringLiteral("set X18 1")), QStringLiteral("NG"));
    QCOMPARE(server.command(QStringLiteral("get")), QStringLiteral("??"));
    QCOMPARE(server.command(QStringLiteral("pause")), QStringLiteral("OK"));
    QCOMPARE(server.command(QStringLiteral("resume")), QStringLiteral("OK"));
}

QTEST_GUILESS_MAIN(TestSlmpServer)
#include "tst_slmpserver.moc"
