#include "slmp/fxframe.h"

#include "support/controltext.h"

#include <QTest>

using namespace fx;

Q_DECLARE_METATYPE(fx::Request)
Q_DECLARE_METATYPE(fx::ReplyStatus)

namespace {

slmp::Device device(const char *name)
{
    return slmp::parseDevice(QString::fromLatin1(name), true).value();
}

} // namespace

class TestFxFrame : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void requestsMatchThePublishedBytes_data();
    void requestsMatchThePublishedBytes();
    void devicesOutsideThePortsMapHaveNoRequest();
    void repliesAreTakenOrRefused_data();
    void repliesAreTakenOrRefused();
    void typeRegisterNamesTheFamily();
    void thePortSideReadsWhatTheClientSends();
};

void TestFxFrame::requestsMatchThePublishedBytes_data()
{
    QTest::addColumn<Request>("request");
    QTest::addColumn<QByteArray>("bytes");
    // STX, command, address (4 digits), bytes (2 digits), [data], ETX, sum of command..ETX.
    QTest::newRow("X0-X17: byte 0080, 2 bytes")
        << *readRequest(device("X0"), 1) << controlText("<STX>0 0080 02<ETX>5D");
    QTest::newRow("D8001, the type register")
        << *readRequest(device("D8001"), 1) << controlText("<STX>0 0E02 02<ETX>6C");
    QTest::newRow("M8000-M8017, the run state")
        << *readRequest(device("M8000"), 1) << controlText("<STX>0 01E0 02<ETX>6B");
    QTest::newRow("D100-D101") << *readRequest(device("D100"), 2) << controlText("<STX>0 10C8 04<ETX>73");
    QTest::newRow("write Y0-Y17 = 0005")
        << *writeWordsRequest(device("Y0"), {0x0005}) << controlText("<STX>1 00A0 02 0500<ETX>2C");
    // Force: command, bit address low byte first.
    QTest::newRow("force on Y7: bit 0507")
        << *forceRequest(device("Y7"), true) << controlText("<STX>7 0705<ETX>06");
    QTest::newRow("force off X17: bit 040F")
        << *forceRequest(device("X17"), false) << controlText("<STX>8 0F04<ETX>15");
    // FX3 CPUs reach M1024 and up with the extended commands.
    QTest::newRow("extended read M1024")
        << *readRequest(device("M1024"), 1) << controlText("<STX>E00 8880 02<ETX>E2");
    QTest::newRow("extended force on M1024")
        << *forceRequest(device("M1024"), true) << controlText("<STX>E7 008C<ETX>5A");
}

void TestFxFrame::requestsMatchThePublishedBytes()
{
    QFETCH(Request, request);
    QFETCH(QByteArray, bytes);
    QCOMPARE(requestBytes(request), bytes);
    const RequestParse parsed = parseRequest(bytes);
    QCOMPARE(parsed.status, RequestParse::Status::Request);
    QCOMPARE(parsed.consumed, bytes.size());
    QCOMPARE(parsed.request, request);
}

void TestFxFrame::devicesOutsideThePortsMapHaveNoRequest()
{
    QVERIFY(!readRequest(device("X4"), 1));     // a bit device's word starts at a byte
    QVERIFY(!readRequest(device("X370"), 1));   // runs past X377
    QVERIFY(!readRequest(device("D0"), 33));    // more than 64 bytes
    QVERIFY(!forceRequest(device("D0"), true)); // a word has no bit address
    QVERIFY(!readRequest(device("M7680"), 1));
    QVERIFY(readRequest(device("X360"), 1));
    QVERIFY(readRequest(device("D0"), 32));
}

void TestFxFrame::repliesAreTakenOrRefused_data()
{
    QTest::addColumn<Request>("sent");
    QTest::addColumn<QByteArray>("buffer");
    QTest::addColumn<ReplyStatus>("status");
    QTest::addColumn<int>("consumed");
    QTest::addColumn<QByteArray>("data");
    const Request read = *readRequest(device("X0"), 1);
    const Request force = *forceRequest(device("Y0"), true);
    const QByteArray good = controlText("<STX>0500<ETX>C8");
    const QByteArray none;
    QTest::newRow("data") << read << good << ReplyStatus::Data << 8 << QByteArray("\x05\x00", 2);
    QTest::newRow("documented type reply")
        << *readRequest(device("D8001"), 1) << controlText("<STX>C256<ETX>E3") << ReplyStatus::Data << 8
        << QByteArray("\xC2\x56");
    QTest::newRow("lower-case sum") << read << controlText("<STX>0500<ETX>c8") << ReplyStatus::Data << 8
                                    << QByteArray("\x05\x00", 2);
    QTest::newRow("split") << read << good.left(6) << ReplyStatus::Incomplete << 0 << none;
    QTest::newRow("wrong sum") << read << controlText("<STX>0500<ETX>C9") << ReplyStatus::SumError << 8
                               << none;
    QTest::newRow("NAK") << read << controlText("<NAK>") << ReplyStatus::Nak << 1 << none;
    QTest::newRow("short") << read << controlText("<STX>05<ETX>C8") << ReplyStatus::Malformed << 6 << none;
    QTest::newRow("not hexadecimal") << read << controlText("<STX>05G0<ETX>DF") << ReplyStatus::Malformed << 8
                                     << none;
    QTest::newRow("noise before") << read << QByteArray("\xFF\x00zz", 4) + good << ReplyStatus::Data << 12
                                  << QByteArray("\x05\x00", 2);
    QTest::newRow("echo of the request")
        << read << requestBytes(read) + good << ReplyStatus::Echo << 11 << none;
    QTest::newRow("part of the echo")
        << read << requestBytes(read).left(5) << ReplyStatus::Incomplete << 0 << none;
    QTest::newRow("ACK to a read") << read << controlText("<ACK>") << ReplyStatus::Malformed << 1 << none;
    QTest::newRow("ACK to a force") << force << controlText("<ACK>") << ReplyStatus::Ack << 1 << none;
    QTest::newRow("data to a force") << force << good << ReplyStatus::Malformed << 8 << none;
    QTest::newRow("endless") << read << controlText("<STX>0500050005000500") << ReplyStatus::Malformed << 0
                             << none;
}

void TestFxFrame::repliesAreTakenOrRefused()
{
    QFETCH(Request, sent);
    QFETCH(QByteArray, buffer);
    QFETCH(ReplyStatus, status);
    QFETCH(int, consumed);
    QFETCH(QByteArray, data);
    const Reply reply = parseReply(sent, buffer);
    QCOMPARE(reply.status, status);
    QCOMPARE(reply.consumed, qsizetype(consumed));
    QCOMPARE(reply.data, data);
}

void TestFxFrame::typeRegisterNamesTheFamily()
{
    QCOMPARE(familyOfType(wordsFromBytes("\xC2\x56").value(0)), QStringLiteral("FX1S")); // 22210
    QCOMPARE(familyOfType(0x6662), QStringLiteral("FX1N"));                              // 26210
    QCOMPARE(familyOfType(24100), QStringLiteral("FX2N"));
    QCOMPARE(familyOfType(12345), QString());
}

void TestFxFrame::thePortSideReadsWhatTheClientSends()
{
    QCOMPARE(parseRequest(controlText("<ENQ><STX>")).status, RequestParse::Status::Enquiry);
    QCOMPARE(parseRequest(controlText("<STX>0 0080 02<ETX>5E")).status, RequestParse::Status::SumError);
    QCOMPARE(parseRequest(controlText("<STX>0 0080")).status, RequestParse::Status::Incomplete);
    QCOMPARE(parseRequest(controlText("<STX>9 0080 02<ETX>66")).status, RequestParse::Status::Malformed);
    const RequestParse noise = parseRequest(QByteArray("ab") + controlText("<STX>"));
    QCOMPARE(noise.status, RequestParse::Status::Malformed);
    QCOMPARE(noise.consumed, 2);
    // Addresses map back to the devices they hold.
    QCOMPARE(deviceAt(0x0081, false, false)->number, 8u);
    QCOMPARE(deviceAt(0x0507, false, true)->code, device("Y7").code);
    QCOMPARE(deviceAt(0x10C8, false, false)->number, 100u);
    QVERIFY(!deviceAt(0x10C9, false, false)); // the high byte of a register
    QCOMPARE(deviceAt(0x8880, true, false)->number, 1024u);
    QCOMPARE(dataReply(QByteArray("\x05\x00", 2)), controlText("<STX>0500<ETX>C8"));
}

QTEST_APPLESS_MAIN(TestFxFrame)
#include "tst_fxframe.moc"
