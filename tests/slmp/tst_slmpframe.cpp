#include "slmp/slmpframe.h"

#include <QTest>

using namespace slmp;

Q_DECLARE_METATYPE(slmp::ParseStatus)

namespace {

constexpr quint16 kTimer = 0x0010;

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

Device device(const char *name, bool octal)
{
    return parseDevice(QString::fromLatin1(name), octal).value();
}

} // namespace

class TestSlmpFrame : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void requestsMatchTheDocumentedBytes_data();
    void requestsMatchTheDocumentedBytes();
    void deviceNamesFollowTheirBase_data();
    void deviceNamesFollowTheirBase();
    void repliesAreFramedByTheirLengthField_data();
    void repliesAreFramedByTheirLengthField();
    void payloadsMustHaveTheSizeTheRequestAskedFor();
    void typeNameLosesItsPadding_data();
    void typeNameLosesItsPadding();
    void requestsAreFramedForTheServer_data();
    void requestsAreFramedForTheServer();
    void errorRepliesNameTheRequest();
    void monitoringTimerCountsQuarterSeconds();
};

void TestSlmpFrame::requestsMatchTheDocumentedBytes_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QByteArray>("expected");
    const Route route;
    QTest::newRow("read type name") << readTypeNameRequest(route, kTimer)
                                    << hex("5000 00 ff ff03 00 0600 1000 0101 0000");
    QTest::newRow("X0, one word") << batchReadRequest(route, kTimer, device("X0", false), 1, false)
                                  << hex("5000 00 ff ff03 00 0c00 1000 0104 0000 000000 9c 0100");
    QTest::newRow("Y10 on, hexadecimal CPU")
        << writeBitsRequest(route, kTimer, device("Y10", false), {true})
        << hex("5000 00 ff ff03 00 0d00 1000 0114 0100 100000 9d 0100 10");
    QTest::newRow("Y10 on, FX CPU") << writeBitsRequest(route, kTimer, device("Y10", true), {true})
                                    << hex("5000 00 ff ff03 00 0d00 1000 0114 0100 080000 9d 0100 10");
    QTest::newRow("X20 on FX travels as 16") << batchReadRequest(route, kTimer, device("X20", true), 8, false)
                                             << hex("5000 00 ff ff03 00 0c00 1000 0104 0000 100000 9c 0800");
    QTest::newRow("M100 as a bit") << batchReadRequest(route, kTimer, device("M100", true), 1, true)
                                   << hex("5000 00 ff ff03 00 0c00 1000 0104 0100 640000 90 0100");
    QTest::newRow("D1000 := 0x1234") << writeWordsRequest(route, kTimer, device("D1000", false), {0x1234})
                                     << hex("5000 00 ff ff03 00 0e00 1000 0114 0000 e80300 a8 0100 3412");
    QTest::newRow("three bits, odd count padded")
        << writeBitsRequest(route, kTimer, device("M0", false), {true, false, true})
        << hex("5000 00 ff ff03 00 0e00 1000 0114 0100 000000 90 0300 1010");
    QTest::newRow("ZR at the top of three bytes")
        << batchReadRequest(route, kTimer, device("ZR16777215", false), 1, false)
        << hex("5000 00 ff ff03 00 0c00 1000 0104 0000 ffffff b0 0100");
    const Route routed{0x01, 0x02, 0x03E0, 0x05};
    QTest::newRow("routed to another station")
        << readTypeNameRequest(routed, 4) << hex("5000 01 02 e003 05 0600 0400 0101 0000");
}

void TestSlmpFrame::requestsMatchTheDocumentedBytes()
{
    QFETCH(QByteArray, frame);
    QFETCH(QByteArray, expected);
    QCOMPARE(frame.toHex(' '), expected.toHex(' '));
}

void TestSlmpFrame::deviceNamesFollowTheirBase_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("octal");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("number");
    QTest::newRow("X20 octal") << "X20" << true << true << 0x9C << 16;
    QTest::newRow("X20 hexadecimal") << "X20" << false << true << 0x9C << 32;
    QTest::newRow("X0160 octal, tick form") << "X0160" << true << true << 0x9C << 112;
    QTest::newRow("X00000070 hexadecimal, tick form") << "X00000070" << false << true << 0x9C << 112;
    QTest::newRow("lower case y1a0") << "y1a0" << false << true << 0x9D << 0x1A0;
    QTest::newRow("X8 is no octal number") << "X8" << true << false << 0 << 0;
    QTest::newRow("Y1A on FX") << "Y1A" << true << false << 0 << 0;
    QTest::newRow("M decimal") << "M8000" << true << true << 0x90 << 8000;
    QTest::newRow("M with a hex digit") << "M1A" << false << false << 0 << 0;
    QTest::newRow("L") << "L5" << false << true << 0x92 << 5;
    QTest::newRow("F") << "F7" << false << true << 0x93 << 7;
    QTest::newRow("V") << "V3" << false << true << 0x94 << 3;
    QTest::newRow("B hexadecimal") << "B1F" << true << true << 0xA0 << 0x1F;
    QTest::newRow("D") << "D100" << false << true << 0xA8 << 100;
    QTest::newRow("W hexadecimal") << "W1FF" << false << true << 0xB4 << 0x1FF;
    QTest::newRow("SB before B") << "SB10" << false << true << 0xA1 << 0x10;
    QTest::newRow("SW hexadecimal") << "sw1f" << false << true << 0xB5 << 0x1F;
    QTest::newRow("SM") << "SM400" << false << true << 0x91 << 400;
    QTest::newRow("SD") << "SD203" << false << true << 0xA9 << 203;
    QTest::newRow("R") << "R32767" << false << true << 0xAF << 32767;
    QTest::newRow("ZR") << "ZR100" << false << true << 0xB0 << 100;
    QTest::newRow("TS") << "TS1" << false << true << 0xC1 << 1;
    QTest::newRow("TC") << "TC2" << false << true << 0xC0 << 2;
    QTest::newRow("TN") << "TN3" << false << true << 0xC2 << 3;
    QTest::newRow("CS") << "CS4" << false << true << 0xC4 << 4;
    QTest::newRow("CC") << "CC5" << false << true << 0xC3 << 5;
    QTest::newRow("CN") << "cn6" << false << true << 0xC5 << 6;
    QTest::newRow("beyond three bytes") << "ZR16777216" << false << false << 0 << 0;
    QTest::newRow("many leading zeros") << "D0000000000001" << false << true << 0xA8 << 1;
    QTest::newRow("letter only") << "D" << false << false << 0 << 0;
    QTest::newRow("empty") << "" << false << false << 0 << 0;
    QTest::newRow("unknown letter") << "Q10" << false << false << 0 << 0;
    QTest::newRow("sign") << "D-1" << false << false << 0 << 0;
    QTest::newRow("blank inside") << "X 1" << false << false << 0 << 0;
    QTest::newRow("trailing blank") << "X1 " << false << false << 0 << 0;
    QTest::newRow("full-width digit") << QString::fromUtf8("D１") << false << false << 0 << 0;
}

void TestSlmpFrame::deviceNamesFollowTheirBase()
{
    QFETCH(QString, name);
    QFETCH(bool, octal);
    QFETCH(bool, valid);
    QFETCH(int, code);
    QFETCH(int, number);
    const std::optional<Device> parsed = parseDevice(name, octal);
    QCOMPARE(parsed.has_value(), valid);
    if (valid) {
        QCOMPARE(int(parsed->code), code);
        QCOMPARE(int(parsed->number), number);
    }
}

void TestSlmpFrame::repliesAreFramedByTheirLengthField_data()
{
    QTest::addColumn<QByteArray>("buffer");
    QTest::addColumn<ParseStatus>("status");
    QTest::addColumn<int>("consumed");
    QTest::addColumn<int>("endCode");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("hasInfo");
    const auto complete = ParseStatus::Complete;
    const auto incomplete = ParseStatus::Incomplete;
    const auto malformed = ParseStatus::Malformed;
    QTest::newRow("one word") << hex("d000 00 ff ff03 00 0400 0000 3412") << complete << 13 << 0
                              << hex("3412") << false;
    QTest::newRow("write acknowledged")
        << hex("d000 00 ff ff03 00 0200 0000") << complete << 11 << 0 << QByteArray() << false;
    QTest::newRow("error with information block")
        << hex("d000 00 ff ff03 00 0b00 59c0 00 ff ff03 00 0101 0000") << complete << 20 << 0xC059
        << QByteArray() << true;
    QTest::newRow("error without information block")
        << hex("d000 00 ff ff03 00 0200 56c0") << complete << 11 << 0xC056 << QByteArray() << false;
    QTest::newRow("split inside the header")
        << hex("d000 00 ff ff") << incomplete << 0 << 0 << QByteArray() << false;
    QTest::newRow("split inside the data")
        << hex("d000 00 ff ff03 00 0400 0000 34") << incomplete << 0 << 0 << QByteArray() << false;
    QTest::newRow("first byte only") << hex("d0") << incomplete << 0 << 0 << QByteArray() << false;
    QTest::newRow("joined with the next reply")
        << hex("d000 00 ff ff03 00 0400 0000 3412 d000 00 ff ff03 00 0200 0000") << complete << 13 << 0
        << hex("3412") << false;
    QTest::newRow("length too short for an end code")
        << hex("d000 00 ff ff03 00 0100 00") << malformed << 0 << 0 << QByteArray() << false;
    QTest::newRow("request subheader")
        << hex("5000 00 ff ff03 00 0200 0000") << malformed << 0 << 0 << QByteArray() << false;
    QTest::newRow("4E subheader") << hex("d400") << malformed << 0 << 0 << QByteArray() << false;
    QTest::newRow("absurd length") << hex("d000 00 ff ff03 00 ffff") << malformed << 0 << 0 << QByteArray()
                                   << false;
    QTest::newRow("empty") << QByteArray() << incomplete << 0 << 0 << QByteArray() << false;
}

void TestSlmpFrame::repliesAreFramedByTheirLengthField()
{
    QFETCH(QByteArray, buffer);
    QFETCH(ParseStatus, status);
    QFETCH(int, consumed);
    QFETCH(int, endCode);
    QFETCH(QByteArray, data);
    QFETCH(bool, hasInfo);
    const ResponseParse parsed = parseResponse(buffer);
    QCOMPARE(parsed.status, status);
    QCOMPARE(int(parsed.consumed), consumed);
    if (status != ParseStatus::Complete) return;
    QCOMPARE(int(parsed.response.endCode), endCode);
    QCOMPARE(parsed.response.data.toHex(' '), data.toHex(' '));
    QCOMPARE(parsed.response.errorInfo.has_value(), hasInfo);
    if (hasInfo) {
        QCOMPARE(parsed.response.errorInfo->command, kReadTypeName);
        QCOMPARE(parsed.response.errorInfo->route, Route());
    }
}

void TestSlmpFrame::payloadsMustHaveTheSizeTheRequestAskedFor()
{
    QCOMPARE(wordsFromData(hex("3412 ffff"), 2), (QList<quint16>{0x1234, 0xFFFF}));
    QVERIFY(!wordsFromData(hex("3412"), 2));
    QVERIFY(!wordsFromData(hex("3412 ffff 00"), 2));
    QCOMPARE(bitsFromData(hex("10"), 1), QList<bool>{true});
    QCOMPARE(bitsFromData(hex("00"), 1), QList<bool>{false});
    QCOMPARE(bitsFromData(hex("0110"), 3), (QList<bool>{false, true, true}));
    QVERIFY(!bitsFromData(hex("0110"), 1));
    QVERIFY(!bitsFromData(QByteArray(), 1));
    QCOMPARE(bitsData({true, true, false, true, true}).toHex(), QByteArray("110110"));
}

void TestSlmpFrame::typeNameLosesItsPadding_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("model");
    QTest::addColumn<int>("code");
    QTest::newRow("blank padding") << QByteArray("Q03UDVCPU       ") + hex("6603") << "Q03UDVCPU" << 0x0366;
    QTest::newRow("NUL padding") << QByteArray("FX5U-32MR/ES\0\0\0\0", 16) + hex("214a") << "FX5U-32MR/ES"
                                 << 0x4A21;
    QTest::newRow("full width") << QByteArray("R120ENCPU-ABCDEF") + hex("0000") << "R120ENCPU-ABCDEF" << 0;
}

void TestSlmpFrame::typeNameLosesItsPadding()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, model);
    QFETCH(int, code);
    const std::optional<TypeName> typeName = typeNameFromData(data);
    QVERIFY(typeName);
    QCOMPARE(typeName->model, model);
    QCOMPARE(int(typeName->code), code);
    QVERIFY(!typeNameFromData(data.chopped(1)));
    QCOMPARE(typeNameData(model, quint16(code)).toHex(' '),
             (data.left(16).replace('\0', ' ') + data.mid(16)).toHex(' '));
}

void TestSlmpFrame::requestsAreFramedForTheServer_data()
{
    QTest::addColumn<QByteArray>("buffer");
    QTest::addColumn<ParseStatus>("status");
    QTest::addColumn<int>("consumed");
    QTest::addColumn<int>("command");
    QTest::addColumn<QByteArray>("data");
    QTest::newRow("read type name") << hex("5000 00 ff ff03 00 0600 1000 0101 0000") << ParseStatus::Complete
                                    << 15 << 0x0101 << QByteArray();
    QTest::newRow("pipelined: first of two")
        << hex("5000 00 ff ff03 00 0600 1000 0101 0000 5000 00 ff ff03 00 0600 1000 0101 0000")
        << ParseStatus::Complete << 15 << 0x0101 << QByteArray();
    QTest::newRow("batch read") << hex("5000 00 ff ff03 00 0c00 1000 0104 0000 000000 9c 0100")
                                << ParseStatus::Complete << 21 << 0x0401 << hex("000000 9c 0100");
    QTest::newRow("split") << hex("5000 00 ff ff03 00 0c00 1000 0104") << ParseStatus::Incomplete << 0 << 0
                           << QByteArray();
    QTest::newRow("too short for a command, still framed")
        << hex("5000 00 ff ff03 00 0200 1000") << ParseStatus::Malformed << 11 << 0 << QByteArray();
    QTest::newRow("no frame of ours")
        << hex("4745 5420 2f20") << ParseStatus::Malformed << 0 << 0 << QByteArray();
}

void TestSlmpFrame::requestsAreFramedForTheServer()
{
    QFETCH(QByteArray, buffer);
    QFETCH(ParseStatus, status);
    QFETCH(int, consumed);
    QFETCH(int, command);
    QFETCH(QByteArray, data);
    const RequestParse parsed = parseRequest(buffer);
    QCOMPARE(parsed.status, status);
    QCOMPARE(int(parsed.consumed), consumed);
    if (status == ParseStatus::Complete) {
        QCOMPARE(int(parsed.request.command), command);
        QCOMPARE(parsed.request.data.toHex(' '), data.toHex(' '));
    }
}

void TestSlmpFrame::errorRepliesNameTheRequest()
{
    Request request;
    request.route = Route{0x01, 0x02, 0x03E0, 0x05};
    request.command = kBatchRead;
    request.subcommand = kBitUnits;
    QCOMPARE(errorResponseFrame(request, kEndOutOfRange).toHex(' '),
             hex("d000 01 02 e003 05 0b00 56c0 01 02 e003 05 0104 0100").toHex(' '));
    QCOMPARE(responseFrame(Route(), kEndOk, hex("3412")).toHex(' '),
             hex("d000 00 ff ff03 00 0400 0000 3412").toHex(' '));
}

void TestSlmpFrame::monitoringTimerCountsQuarterSeconds()
{
    QCOMPARE(monitoringTimer(1000), quint16(4));
    QCOMPARE(monitoringTimer(4000), quint16(16));
    QCOMPARE(monitoringTimer(100), quint16(1));
}

QTEST_APPLESS_MAIN(TestSlmpFrame)
#include "tst_slmpframe.moc"
