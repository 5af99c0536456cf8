#include "plc/readplan.h"
#include "slmp/slmpframe.h"
#include "slmp/slmpplan.h"
#include "slmp/slmpwire.h"

#include <QTest>

#include <algorithm>
#include <numeric>

using namespace slmp;

Q_DECLARE_METATYPE(slmp::ParseStatus)
Q_DECLARE_METATYPE(slmp::Request)
Q_DECLARE_METATYPE(slmp::Format)
Q_DECLARE_METATYPE(slmp::PlanRead)
Q_DECLARE_METATYPE(WordRange)

namespace {

constexpr quint16 kTimer = 0x0010;
constexpr quint16 k1ETimer = 0x000A; // 2500 ms, as in the adapter's documented examples
constexpr quint16 kSerial = 0x1234;

const Format k3EBinary{Frame::E3, Code::Binary};
const Format k3EAscii{Frame::E3, Code::Ascii};
const Format k4EBinary{Frame::E4, Code::Binary};
const Format k4EAscii{Frame::E4, Code::Ascii};
const Format k1EBinary{Frame::E1, Code::Binary};
const Format k1EAscii{Frame::E1, Code::Ascii};

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// Binary frames are written as hexadecimal bytes, ASCII frames as the text they are; blanks only part
// fields, and '_' stands for a blank that travels.
QByteArray bytesOf(const Format &format, const char *text)
{
    return format.code == Code::Ascii ? QByteArray(text).replace(' ', "").replace('_', ' ') : hex(text);
}

Device device(const char *name, bool octal = false)
{
    return parseDevice(QString::fromLatin1(name), octal).value();
}

Header header(const Format &format, bool octal = false)
{
    Header h;
    h.format = format;
    h.timer = format.frame == Frame::E1 ? k1ETimer : kTimer;
    h.serial = kSerial;
    h.octalInputs = octal;
    return h;
}

// The requests the client sends, in every format.
struct Sample
{
    const char *name;
    Request (*make)(const Header &);
};

const Sample kSamples[] = {
    {"type name", [](const Header &h) { return typeNameRequest(h); }},
    {"X0 one word", [](const Header &h) { return readRequest(h, device("X0"), 1, false); }},
    {"X20 eight words, FX", [](const Header &h) { return readRequest(h, device("X20", true), 8, false); }},
    {"M100 eight bits", [](const Header &h) { return readRequest(h, device("M100"), 8, true); }},
    {"Y1 one bit", [](const Header &h) { return readRequest(h, device("Y1"), 1, true); }},
    {"D1000 := 1234", [](const Header &h) { return writeWordsRequest(h, device("D1000"), {0x1234}); }},
    {"M0 := 1 0 1",
     [](const Header &h) {
         return writeBitsRequest(h, device("M0"), {true, false, true});
     }},
    {"random D100 X20",
     [](const Header &h) {
         return randomReadRequest(h, {device("D100"), device("X20", true)});
     }},
    {"blocks D100 X20",
     [](const Header &h) {
         return multiBlockReadRequest(h, {{device("D100"), 2}},
                                      {{device("X20", true), 1}, {device("Y0"), 3}});
     }},
};

// Requests that a 1E frame has no command for.
bool only3E4E(const char *sample)
{
    const QByteArray name(sample);
    return name == "type name" || name.startsWith("random") || name.startsWith("blocks");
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
    void repliesAreFramedAndFitTheirRequest_data();
    void repliesAreFramedAndFitTheirRequest();
    void aLateFourEReplyIsNeverTakenForTheCurrentOne();
    void repliesOfAnotherFrameOrCodeAreRecognised_data();
    void repliesOfAnotherFrameOrCodeAreRecognised();
    void everyRequestRoundTripsThroughTheServerSide_data();
    void everyRequestRoundTripsThroughTheServerSide();
    void requestsAreFramedForTheServer_data();
    void requestsAreFramedForTheServer();
    void repliesMatchTheDocumentedBytes_data();
    void repliesMatchTheDocumentedBytes();
    void payloadsMustHaveTheSizeTheRequestAskedFor();
    void typeNameIsOneCleanLine_data();
    void typeNameIsOneCleanLine();
    void monitoringTimerCountsQuarterSeconds();
    void plansTakeTheFewestRequestsTheLimitsAllow_data();
    void plansTakeTheFewestRequestsTheLimitsAllow();
};

void TestSlmpFrame::requestsMatchTheDocumentedBytes_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QByteArray>("expected");
    const auto row = [](const char *name, const Request &request, const char *expected) {
        QTest::newRow(name) << requestBytes(request) << bytesOf(request.header.format, expected);
    };
    const Header e3 = header(k3EBinary);
    row("3E type name", typeNameRequest(e3), "5000 00 ff ff03 00 0600 1000 0101 0000");
    row("3E X0, one word", readRequest(e3, device("X0"), 1, false),
        "5000 00 ff ff03 00 0c00 1000 0104 0000 000000 9c 0100");
    row("3E Y10 on, hexadecimal CPU", writeBitsRequest(e3, device("Y10"), {true}),
        "5000 00 ff ff03 00 0d00 1000 0114 0100 100000 9d 0100 10");
    row("3E Y10 on, FX CPU", writeBitsRequest(e3, device("Y10", true), {true}),
        "5000 00 ff ff03 00 0d00 1000 0114 0100 080000 9d 0100 10");
    row("3E X20 on FX travels as 16", readRequest(e3, device("X20", true), 8, false),
        "5000 00 ff ff03 00 0c00 1000 0104 0000 100000 9c 0800");
    row("3E M100 as a bit", readRequest(e3, device("M100"), 1, true),
        "5000 00 ff ff03 00 0c00 1000 0104 0100 640000 90 0100");
    row("3E D1000 := 0x1234", writeWordsRequest(e3, device("D1000"), {0x1234}),
        "5000 00 ff ff03 00 0e00 1000 0114 0000 e80300 a8 0100 3412");
    row("3E three bits, odd count padded", writeBitsRequest(e3, device("M0"), {true, false, true}),
        "5000 00 ff ff03 00 0e00 1000 0114 0100 000000 90 0300 1010");
    row("3E ZR at the top of three bytes", readRequest(e3, device("ZR16777215"), 1, false),
        "5000 00 ff ff03 00 0c00 1000 0104 0000 ffffff b0 0100");
    Header routed = e3;
    routed.route = Route{0x01, 0x02, 0x03E0, 0x05};
    routed.timer = 4;
    row("3E routed to another station", typeNameRequest(routed), "5000 01 02 e003 05 0600 0400 0101 0000");

    // ASCII: every number in hexadecimal digits, highest first; devices by letters and written digits.
    const Header a3 = header(k3EAscii);
    row("3E ASCII type name", typeNameRequest(a3), "5000 00 FF 03FF 00 000C 0010 0101 0000");
    row("3E ASCII X0, one word", readRequest(a3, device("X0"), 1, false),
        "5000 00 FF 03FF 00 0018 0010 0401 0000 X*000000 0001");
    row("3E ASCII X20 on FX travels as written",
        readRequest(header(k3EAscii, true), device("X20", true), 8, false),
        "5000 00 FF 03FF 00 0018 0010 0401 0000 X*000020 0008");
    row("3E ASCII Y1A0, hexadecimal", readRequest(a3, device("Y1A0"), 1, true),
        "5000 00 FF 03FF 00 0018 0010 0401 0001 Y*0001A0 0001");
    row("3E ASCII M100, eight bits, decimal", readRequest(a3, device("M100"), 8, true),
        "5000 00 FF 03FF 00 0018 0010 0401 0001 M*000100 0008");
    row("3E ASCII D1000 := 0x1234", writeWordsRequest(a3, device("D1000"), {0x1234}),
        "5000 00 FF 03FF 00 001C 0010 1401 0000 D*001000 0001 1234");
    row("3E ASCII three bits, a character each", writeBitsRequest(a3, device("M0"), {true, false, true}),
        "5000 00 FF 03FF 00 001B 0010 1401 0001 M*000000 0003 101");
    row("3E ASCII two-letter device", readRequest(a3, device("SW1F"), 2, false),
        "5000 00 FF 03FF 00 0018 0010 0401 0000 SW00001F 0002");
    row("3E ASCII cannot write ZR beyond six digits", readRequest(a3, device("ZR16777215"), 1, false), "");

    // A tick's plan in one request: blocks of word devices first, then blocks of bit devices in words.
    const QList<Block> dBlock{{device("D100"), 2}}, xBlock{{device("X20", true), 1}};
    row("3E multiple blocks", multiBlockReadRequest(e3, dBlock, xBlock),
        "5000 00 ff ff03 00 1400 1000 0604 0000 01 01 640000 a8 0200 100000 9c 0100");
    row("3E random read, word units", randomReadRequest(e3, {device("D100"), device("X20", true)}),
        "5000 00 ff ff03 00 1000 1000 0304 0000 02 00 640000 a8 100000 9c");
    row("3E ASCII multiple blocks, FX", multiBlockReadRequest(header(k3EAscii, true), dBlock, xBlock),
        "5000 00 FF 03FF 00 0028 0010 0406 0000 01 01 D*000100 0002 X*000020 0001");
    row("3E ASCII random read, FX",
        randomReadRequest(header(k3EAscii, true), {device("D100"), device("X20", true)}),
        "5000 00 FF 03FF 00 0020 0010 0403 0000 02 00 D*000100 X*000020");
    row("4E multiple blocks", multiBlockReadRequest(header(k4EBinary), dBlock, xBlock),
        "5400 3412 0000 00 ff ff03 00 1400 1000 0604 0000 01 01 640000 a8 0200 100000 9c 0100");
    row("1E has no multiple blocks", multiBlockReadRequest(header(k1EBinary), dBlock, xBlock), "");
    row("4E X0, one word", readRequest(header(k4EBinary), device("X0"), 1, false),
        "5400 3412 0000 00 ff ff03 00 0c00 1000 0104 0000 000000 9c 0100");
    row("4E type name", typeNameRequest(header(k4EBinary)),
        "5400 3412 0000 00 ff ff03 00 0600 1000 0101 0000");
    row("4E ASCII X0, one word", readRequest(header(k4EAscii), device("X0"), 1, false),
        "5400 1234 0000 00 FF 03FF 00 0018 0010 0401 0000 X*000000 0001");

    // 1E: the command is the subheader, PC number FF, the number before the device letters in binary
    // and after them in ASCII; 256 points travel as 0.
    const Header e1 = header(k1EBinary);
    row("1E M100, eight bits (documented)", readRequest(e1, device("M100"), 8, true),
        "00 ff 0a00 64000000 204d 08 00");
    row("1E X0, one word", readRequest(e1, device("X0"), 1, false), "01 ff 0a00 00000000 2058 01 00");
    row("1E X20 on FX travels as 16", readRequest(e1, device("X20", true), 8, false),
        "01 ff 0a00 10000000 2058 08 00");
    row("1E D0, 256 words", readRequest(e1, device("D0"), 256, false), "01 ff 0a00 00000000 2044 00 00");
    row("1E three bits, odd count padded", writeBitsRequest(e1, device("M0"), {true, false, true}),
        "02 ff 0a00 00000000 204d 03 00 1010");
    row("1E D1000 := 0x1234", writeWordsRequest(e1, device("D1000"), {0x1234}),
        "03 ff 0a00 e8030000 2044 01 00 3412");
    row("1E TN timer value", readRequest(e1, device("TN5"), 1, false), "01 ff 0a00 05000000 4e54 01 00");
    row("1E has no type name request", typeNameRequest(e1), "");
    row("1E has no ZR", readRequest(e1, device("ZR0"), 1, false), "");
    row("1E takes at most 256 points", readRequest(e1, device("D0"), 257, false), "");
    const Header a1 = header(k1EAscii);
    row("1E ASCII M100, eight bits (documented)", readRequest(a1, device("M100"), 8, true),
        "00 FF 000A 4D20 00000064 08 00");
    row("1E ASCII X20 on FX is the number 10 hexadecimal", readRequest(a1, device("X20", true), 8, false),
        "01 FF 000A 5820 00000010 08 00");
    row("1E ASCII three bits padded with 0", writeBitsRequest(a1, device("M0"), {true, false, true}),
        "02 FF 000A 4D20 00000000 03 00 1010");
    row("1E ASCII D1000 := 0x1234", writeWordsRequest(a1, device("D1000"), {0x1234}),
        "03 FF 000A 4420 000003E8 01 00 1234");
}

void TestSlmpFrame::requestsMatchTheDocumentedBytes()
{
    QFETCH(QByteArray, frame);
    QFETCH(QByteArray, expected);
    QCOMPARE(frame, expected);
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

void TestSlmpFrame::repliesAreFramedAndFitTheirRequest_data()
{
    QTest::addColumn<Request>("sent");
    QTest::addColumn<QByteArray>("buffer");
    QTest::addColumn<ParseStatus>("status");
    QTest::addColumn<int>("consumed");
    QTest::addColumn<int>("endCode");
    QTest::addColumn<QByteArray>("data"); // in the 3E binary layout
    QTest::addColumn<int>("infoCommand"); // of the error information block; -1 without one
    const auto complete = ParseStatus::Complete;
    const auto incomplete = ParseStatus::Incomplete;
    const auto malformed = ParseStatus::Malformed;
    const auto other = ParseStatus::OtherRequest;
    const auto row = [](const char *name, const Request &sent, const char *buffer, ParseStatus status,
                        int consumed, int endCode = 0, const QByteArray &data = {}, int infoCommand = -1) {
        QTest::newRow(name) << sent << bytesOf(sent.header.format, buffer) << status << consumed << endCode
                            << data << infoCommand;
    };
    const Request word3E = readRequest(header(k3EBinary), device("D0"), 1, false);
    const Request name3E = typeNameRequest(header(k3EBinary));
    const Request write3E = writeWordsRequest(header(k3EBinary), device("D0"), {1});
    row("3E one word", word3E, "d000 00 ff ff03 00 0400 0000 3412", complete, 13, 0, hex("3412"));
    row("3E write acknowledged", write3E, "d000 00 ff ff03 00 0200 0000", complete, 11);
    row("3E error with information block", name3E, "d000 00 ff ff03 00 0b00 59c0 00 ff ff03 00 0101 0000",
        complete, 20, 0xC059, {}, 0x0101);
    row("3E error without information block", word3E, "d000 00 ff ff03 00 0200 56c0", complete, 11, 0xC056);
    row("3E error naming another request", word3E, "d000 00 ff ff03 00 0b00 59c0 00 ff ff03 00 0101 0000",
        other, 20, 0xC059, {}, 0x0101);
    row("3E split inside the header", word3E, "d000 00 ff ff", incomplete, 0);
    row("3E split inside the data", word3E, "d000 00 ff ff03 00 0400 0000 34", incomplete, 0);
    row("3E first byte only", word3E, "d0", incomplete, 0);
    row("3E joined with the next reply", word3E,
        "d000 00 ff ff03 00 0400 0000 3412 d000 00 ff ff03 00 0200 0000", complete, 13, 0, hex("3412"));
    row("3E two words where one was asked", word3E, "d000 00 ff ff03 00 0600 0000 3412 7856", malformed, 0);
    row("3E type name answering a word read", word3E,
        "d000 00 ff ff03 00 1400 0000 4658 3555 2020 2020 2020 2020 2020 2020 0000", malformed, 0);
    row("3E length too short for an end code", word3E, "d000 00 ff ff03 00 0100 00", malformed, 0);
    row("3E request subheader", word3E, "5000 00 ff ff03 00 0200 0000", malformed, 0);
    row("3E absurd length", word3E, "d000 00 ff ff03 00 ffff", malformed, 0);
    row("3E nothing yet", word3E, "", incomplete, 0);

    const Request word3A = readRequest(header(k3EAscii), device("D0"), 2, false);
    const Request bits3A = readRequest(header(k3EAscii), device("M0"), 3, true);
    const Request name3A = typeNameRequest(header(k3EAscii));
    row("3E ASCII two words", word3A, "D000 00FF 03FF 00 000C 0000 1234 ABCD", complete, 30, 0,
        hex("3412 cdab"));
    row("3E ASCII lower-case digits read too", word3A, "D000 00ff 03ff 00 000c 0000 1234 abcd", complete, 30,
        0, hex("3412 cdab"));
    row("3E ASCII three bits, a character each", bits3A, "D000 00FF 03FF 00 0007 0000 101", complete, 25, 0,
        hex("1010"));
    row("3E ASCII type name", name3A, "D000 00FF 03FF 00 0018 0000 Q03UDVCPU_______ 0366", complete, 42, 0,
        QByteArray("Q03UDVCPU       ") + hex("6603"));
    row("3E ASCII error with information block", word3A, "D000 00FF 03FF 00 0016 C056 00FF03FF00 0401 0000",
        complete, 40, 0xC056, {}, 0x0401);
    row("3E ASCII split in the data", word3A, "D000 00FF 03FF 00 000C 0000 1234 AB", incomplete, 0);
    row("3E ASCII digit that is no digit", word3A, "D000 00FF 03FF 00 000C 0000 12G4 ABCD", malformed, 0);
    row("3E ASCII bit that is neither 0 nor 1", bits3A, "D000 00FF 03FF 00 0007 0000 121", malformed, 0);

    const Request word4E = readRequest(header(k4EBinary), device("D0"), 1, false);
    row("4E reply with its serial number", word4E, "d400 3412 0000 00 ff ff03 00 0400 0000 3412", complete,
        17, 0, hex("3412"));
    row("4E reply to another serial number", word4E, "d400 3312 0000 00 ff ff03 00 0400 0000 7856", other,
        17);
    row("4E split in the serial number", word4E, "d400 34", incomplete, 0);
    row("4E 3E reply", word4E, "d000 00 ff ff03 00 0400 0000 3412", malformed, 0);
    const Request word4A = readRequest(header(k4EAscii), device("D0"), 1, false);
    row("4E ASCII reply with its serial number", word4A, "D400 1234 0000 00FF03FF00 0008 0000 0102", complete,
        34, 0, hex("0201"));
    row("4E ASCII reply to another serial number", word4A, "D400 1233 0000 00FF03FF00 0008 0000 0102", other,
        34);

    const Request word1E = readRequest(header(k1EBinary), device("D0"), 1, false);
    const Request bits1E = readRequest(header(k1EBinary), device("M100"), 8, true);
    row("1E one word", word1E, "81 00 3412", complete, 4, 0, hex("3412"));
    row("1E eight bits (documented)", bits1E, "80 00 1010 0110", complete, 6, 0, hex("10100110"));
    row("1E joined with the next reply", word1E, "81 00 3412 81 00", complete, 4, 0, hex("3412"));
    row("1E complete code", word1E, "81 56", complete, 2, 0x5600);
    row("1E abnormal code after 5B", word1E, "81 5b 10 00", complete, 4, 0x5B10);
    row("1E abnormal code cut short", word1E, "81 5b 10", incomplete, 0);
    row("1E split in the data", word1E, "81 00 34", incomplete, 0);
    row("1E reply to a bit read", word1E, "80 00 10", malformed, 0);
    row("1E no complete code", word1E, "81 47", malformed, 0);
    const Request word1A = readRequest(header(k1EAscii), device("D0"), 1, false);
    const Request bits1A = readRequest(header(k1EAscii), device("M0"), 3, true);
    row("1E ASCII one word", word1A, "81 00 1234", complete, 8, 0, hex("3412"));
    row("1E ASCII three bits and the padding", bits1A, "80 00 1010", complete, 8, 0, hex("1010"));
    row("1E ASCII three bits without the padding wait", bits1A, "80 00 101", incomplete, 0);
    row("1E ASCII abnormal code", word1A, "81 5B 10 00", complete, 8, 0x5B10);
}

void TestSlmpFrame::repliesAreFramedAndFitTheirRequest()
{
    QFETCH(Request, sent);
    QFETCH(QByteArray, buffer);
    QFETCH(ParseStatus, status);
    QFETCH(int, consumed);
    QFETCH(int, endCode);
    QFETCH(QByteArray, data);
    QFETCH(int, infoCommand);
    const ResponseParse parsed = parseResponse(sent, buffer);
    QCOMPARE(parsed.status, status);
    QCOMPARE(int(parsed.consumed), consumed);
    if (status != ParseStatus::Complete && status != ParseStatus::OtherRequest) return;
    QCOMPARE(int(parsed.response.endCode), endCode);
    if (status == ParseStatus::Complete) QCOMPARE(parsed.response.data.toHex(' '), data.toHex(' '));
    QCOMPARE(parsed.response.errorInfo ? int(parsed.response.errorInfo->command) : -1, infoCommand);
}

void TestSlmpFrame::aLateFourEReplyIsNeverTakenForTheCurrentOne()
{
    // The request with serial 0x1235 timed out; its answer arrives while 0x1236 waits for its own.
    Header h = header(k4EBinary);
    h.serial = 0x1236;
    const Request current = readRequest(h, device("D0"), 1, false);
    const QByteArray late = hex("d400 3512 0000 00 ff ff03 00 0400 0000 0100");
    const QByteArray own = hex("d400 3612 0000 00 ff ff03 00 0400 0000 0200");
    QByteArray buffer = late + own;
    ResponseParse parsed = parseResponse(current, buffer);
    QCOMPARE(parsed.status, ParseStatus::OtherRequest);
    QCOMPARE(parsed.response.serial, quint16(0x1235));
    buffer.remove(0, parsed.consumed);
    parsed = parseResponse(current, buffer);
    QCOMPARE(parsed.status, ParseStatus::Complete);
    QCOMPARE(parsed.response.data, hex("0200"));
}

void TestSlmpFrame::repliesOfAnotherFrameOrCodeAreRecognised_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("recognised");
    QTest::addColumn<Format>("format");
    QTest::newRow("3E binary") << hex("d000 00 ff ff03 00 0200 0000") << true << k3EBinary;
    QTest::newRow("3E ASCII, C050 of an ASCII port")
        << QByteArray("D00000FF03FF000016C05000FF03FF0004010000") << true << k3EAscii;
    QTest::newRow("4E binary") << hex("d400 3412 0000") << true << k4EBinary;
    QTest::newRow("4E ASCII") << QByteArray("D4001234") << true << k4EAscii;
    QTest::newRow("1E port, 3E request as unknown command") << hex("d0 50") << true << k1EBinary;
    QTest::newRow("1E ASCII port, 3E request as unknown command") << QByteArray("D050") << true << k1EAscii;
    QTest::newRow("1E ASCII port, binary request") << QByteArray("8154") << true << k1EAscii;
    QTest::newRow("1E binary port, ASCII request") << hex("b0 50") << true << k1EBinary;
    QTest::newRow("1E binary words") << hex("81 00 3412") << true << k1EBinary;
    QTest::newRow("web server") << QByteArray("HTTP/1.0 400") << false << Format();
    QTest::newRow("one byte") << hex("d0") << false << Format();
}

void TestSlmpFrame::repliesOfAnotherFrameOrCodeAreRecognised()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, recognised);
    QFETCH(Format, format);
    const std::optional<Format> seen = recogniseReply(reply);
    QCOMPARE(seen.has_value(), recognised);
    if (recognised) QCOMPARE(formatName(*seen), formatName(format));
}

void TestSlmpFrame::everyRequestRoundTripsThroughTheServerSide_data()
{
    QTest::addColumn<Request>("request");
    for (const Format &format : {k3EBinary, k3EAscii, k4EBinary, k4EAscii, k1EBinary, k1EAscii})
        for (const Sample &sample : kSamples) {
            if (format.frame == Frame::E1 && only3E4E(sample.name)) continue;
            const QByteArray name = formatName(format).toLatin1() + ", " + sample.name;
            QTest::newRow(name.constData()) << sample.make(header(format, true));
        }
}

void TestSlmpFrame::everyRequestRoundTripsThroughTheServerSide()
{
    QFETCH(Request, request);
    const Format format = request.header.format;
    const QByteArray bytes = requestBytes(request);
    QVERIFY(!bytes.isEmpty());

    // The server reads the same request out of the bytes, split or joined with the next one.
    const RequestParse parsed = parseRequest(bytes + bytes, Port{format.code, true, false});
    QCOMPARE(parsed.status, ParseStatus::Complete);
    QCOMPARE(int(parsed.consumed), int(bytes.size()));
    QCOMPARE(parsed.refusal, quint16(0));
    QVERIFY(!parsed.silent && !parsed.lost);
    QCOMPARE(parseRequest(bytes.chopped(1), Port{format.code, true, false}).status, ParseStatus::Incomplete);
    const Request &seen = parsed.request;
    QCOMPARE(formatName(seen.header.format), formatName(format));
    QCOMPARE(seen.command, request.command);
    QCOMPARE(seen.subcommand, request.subcommand);
    QCOMPARE(seen.data.toHex(' '), request.data.toHex(' '));
    QCOMPARE(seen.header.timer, request.header.timer);
    if (format.frame == Frame::E4) QCOMPARE(seen.header.serial, request.header.serial);

    // Its reply, with data of the size asked for, comes back to the client as that data.
    QByteArray data;
    if (request.command == kReadTypeName) data = typeNameData(QStringLiteral("FX5U-32MR/ES"), 0x4A21);
    if (request.command == kBatchRead) {
        const int points = get16(request.data, 4);
        data = request.subcommand == kBitUnits ? bitsData(QList<bool>(points, true))
                                               : wordsData(QList<quint16>(points, 0xA55A));
    }
    if (request.command == kRandomRead || request.command == kMultiBlockRead)
        data = wordsData(QList<quint16>(wire::replyPayload(request).points, 0xA55A));
    const QByteArray reply = replyBytes(seen, 0, data);
    const ResponseParse answered = parseResponse(request, reply);
    QCOMPARE(answered.status, ParseStatus::Complete);
    QCOMPARE(int(answered.consumed), int(reply.size()));
    QCOMPARE(answered.response.data.toHex(' '), data.toHex(' '));
    for (qsizetype n = 0; n < reply.size(); ++n)
        QCOMPARE(parseResponse(request, reply.left(n)).status, ParseStatus::Incomplete);
    // Refused, it gives the end code back.
    const quint16 refusal = format.frame == Frame::E1 ? k1EBadPcNumber : kEndOutOfRange;
    const ResponseParse refused = parseResponse(request, replyBytes(seen, refusal));
    QCOMPARE(refused.status, ParseStatus::Complete);
    QCOMPARE(refused.response.endCode, refusal);
}

void TestSlmpFrame::requestsAreFramedForTheServer_data()
{
    QTest::addColumn<QByteArray>("buffer");
    QTest::addColumn<int>("port"); // 0 binary, 1 ASCII, 2 an FX3 adapter's binary port
    QTest::addColumn<ParseStatus>("status");
    QTest::addColumn<int>("consumed");
    QTest::addColumn<QString>("replyFormat");
    QTest::addColumn<int>("command");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("refusal");
    QTest::addColumn<QString>("how"); // silent, lost or nothing
    const auto complete = ParseStatus::Complete;
    const auto row = [](const char *name, const QByteArray &buffer, int port, ParseStatus status,
                        int consumed, const char *replyFormat = "", int command = 0,
                        const QByteArray &data = {}, int refusal = 0, const char *how = "") {
        QTest::newRow(name) << buffer << port << status << consumed << QString(replyFormat) << command << data
                            << refusal << QString(how);
    };
    const QByteArray read3E = hex("5000 00 ff ff03 00 0c00 1000 0104 0000 000000 9c 0100");
    row("3E read", read3E, 0, complete, 21, "3E binary", 0x0401, hex("000000 9c 0100"));
    row("3E pipelined: first of two", read3E + read3E, 0, complete, 21, "3E binary", 0x0401,
        hex("000000 9c 0100"));
    row("3E split", read3E.left(12), 0, ParseStatus::Incomplete, 0);
    row("3E too short for a command, still framed", hex("5000 00 ff ff03 00 0200 1000"), 0, complete, 11,
        "3E binary", 0, {}, kEndLengthMismatch);
    row("4E read", hex("5400 3412 0000 00 ff ff03 00 0c00 1000 0104 0000 000000 9c 0100"), 0, complete, 25,
        "4E binary", 0x0401, hex("000000 9c 0100"));
    row("1E word read", hex("01 ff 0a00 10000000 2058 08 00"), 0, complete, 12, "1E binary", 0x0401,
        hex("100000 9c 0800"));
    row("1E word write", hex("03 ff 0a00 e8030000 2044 01 00 3412"), 0, complete, 14, "1E binary", 0x1401,
        hex("e80300 a8 0100 3412"));
    row("1E device FX3 CPUs lack", hex("01 ff 0a00 00000000 2042 01 00"), 0, complete, 12, "1E binary",
        0x0401, hex("000000 00 0100"));
    row("1E waits for its written data", hex("03 ff 0a00 e8030000 2044 02 00 3412"), 0,
        ParseStatus::Incomplete, 0);
    row("1E unknown command", hex("16 ff 0a00"), 0, complete, 4, "1E binary", 0, {}, k1EUnknownCommand,
        "lost");
    row("bytes of no frame end the stream", QByteArray("GET / HTTP/1.0\r\n"), 0, complete, 16, "1E binary", 0,
        {}, k1EUnknownCommand, "lost");
    row("ASCII on a binary port goes unanswered", QByteArray("500000FF03FF00000C001001010000"), 0, complete,
        30, "3E binary", 0x0101, {}, 0, "silent");
    row("first character of an ASCII frame", QByteArray("5"), 0, ParseStatus::Incomplete, 0);

    row("3E ASCII read of X20 on FX", QByteArray("500000FF03FF000018001004010000X*0000200008"), 1, complete,
        42, "3E ASCII", 0x0401, hex("100000 9c 0800"));
    row("3E ASCII blanks for leading zeros", QByteArray("500000FF03FF000018001004010000D     100001"), 1,
        complete, 42, "3E ASCII", 0x0401, hex("0a0000 a8 0100"));
    row("3E ASCII bit write", QByteArray("500000FF03FF00001B001014010001M*0000000003101"), 1, complete, 45,
        "3E ASCII", 0x1401, hex("000000 90 0300 1010"));
    row("3E ASCII device letters unknown", QByteArray("500000FF03FF000018001004010000Q*0000000001"), 1,
        complete, 42, "3E ASCII", 0x0401, hex("000000 00 0100"));
    row("3E ASCII points that are no digits", QByteArray("500000FF03FF000018001004010000D*00000000G1"), 1,
        complete, 42, "3E ASCII", 0x0401, hex("000000 a8 0000"), kEndNotAscii);
    row("3E ASCII bit count disagrees", QByteArray("500000FF03FF00001A001014010001M*000000000310"), 1,
        complete, 44, "3E ASCII", 0x1401, hex("000000 90 0300"), kEndLengthMismatch);
    row("4E ASCII type name", QByteArray("54001234000000FF03FF00000C001001010000"), 1, complete, 38,
        "4E ASCII", 0x0101);
    row("1E ASCII bit read (documented)", QByteArray("00FF000A4D20000000640800"), 1, complete, 24, "1E ASCII",
        0x0401, hex("640000 90 0800"));
    row("binary 3E on an ASCII port is refused in ASCII", read3E, 1, complete, 21, "3E ASCII", 0x0401,
        hex("000000 9c 0100"), kEndNotAscii);
    row("binary 1E on an ASCII port", hex("01 ff 0a00 00000000 2058 01 00"), 1, complete, 12, "1E ASCII", 0,
        {}, k1ENotAscii, "lost");
    row("3E on an FX3 adapter is an unknown 1E command", read3E, 2, complete, 21, "1E binary", 0, {},
        k1EUnknownCommand, "lost");
}

void TestSlmpFrame::requestsAreFramedForTheServer()
{
    QFETCH(QByteArray, buffer);
    QFETCH(int, port);
    QFETCH(ParseStatus, status);
    QFETCH(int, consumed);
    QFETCH(QString, replyFormat);
    QFETCH(int, command);
    QFETCH(QByteArray, data);
    QFETCH(int, refusal);
    QFETCH(QString, how);
    const RequestParse parsed =
        parseRequest(buffer, Port{port == 1 ? Code::Ascii : Code::Binary, true, port == 2});
    QCOMPARE(parsed.status, status);
    QCOMPARE(int(parsed.consumed), consumed);
    if (status != ParseStatus::Complete) return;
    QCOMPARE(formatName(parsed.request.header.format), replyFormat);
    QCOMPARE(int(parsed.request.command), command);
    if (!data.isEmpty()) QCOMPARE(parsed.request.data.toHex(' '), data.toHex(' '));
    QCOMPARE(int(parsed.refusal), refusal);
    QCOMPARE(parsed.silent, how == "silent");
    QCOMPARE(parsed.lost, how == "lost");
}

void TestSlmpFrame::repliesMatchTheDocumentedBytes_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QByteArray>("expected");
    const auto row = [](const char *name, const Request &answered, quint16 endCode, const QByteArray &data,
                        const char *expected) {
        QTest::newRow(name) << replyBytes(answered, endCode, data)
                            << bytesOf(answered.header.format, expected);
    };
    Request routed = readRequest(header(k3EBinary), device("M0"), 1, true);
    routed.header.route = Route{0x01, 0x02, 0x03E0, 0x05};
    row("3E error names the request", routed, kEndOutOfRange, {},
        "d000 01 02 e003 05 0b00 56c0 01 02 e003 05 0104 0100");
    row("3E one word", readRequest(header(k3EBinary), device("D0"), 1, false), 0, hex("3412"),
        "d000 00 ff ff03 00 0400 0000 3412");
    row("3E ASCII type name", typeNameRequest(header(k3EAscii)), 0, typeNameData("Q03UDVCPU", 0x0366),
        "D000 00FF 03FF 00 0018 0000 Q03UDVCPU_______ 0366");
    row("3E ASCII bits", readRequest(header(k3EAscii), device("M100"), 8, true), 0, hex("10100110"),
        "D000 00FF 03FF 00 000C 0000 10100110");
    row("3E ASCII error", readRequest(header(k3EAscii), device("D0"), 1, false), kEndUnknownCommand, {},
        "D000 00FF 03FF 00 0016 C059 00FF03FF00 0401 0000");
    const Request blocks = multiBlockReadRequest(header(k3EAscii), {{device("D0"), 2}}, {{device("X0"), 1}});
    row("3E ASCII multiple blocks", blocks, 0, hex("3412 cdab 0500"),
        "D000 00FF 03FF 00 0010 0000 1234 ABCD 0005");
    row("4E random read", randomReadRequest(header(k4EBinary), {device("D0"), device("X0")}), 0,
        hex("3412 0500"), "d400 3412 0000 00 ff ff03 00 0600 0000 3412 0500");
    row("4E words", readRequest(header(k4EBinary), device("D0"), 2, false), 0, hex("3412 cdab"),
        "d400 3412 0000 00 ff ff03 00 0600 0000 3412 cdab");
    row("4E ASCII words", readRequest(header(k4EAscii), device("D0"), 2, false), 0, hex("3412 cdab"),
        "D400 1234 0000 00FF03FF00 000C 0000 1234 ABCD");
    row("1E bits (documented)", readRequest(header(k1EBinary), device("M100"), 8, true), 0, hex("10100110"),
        "80 00 10 10 01 10");
    row("1E ASCII bits (documented)", readRequest(header(k1EAscii), device("M100"), 8, true), 0,
        hex("10100110"), "80 00 10100110");
    row("1E ASCII three bits padded", readRequest(header(k1EAscii), device("M0"), 3, true), 0, hex("1010"),
        "80 00 1010");
    row("1E write acknowledged", writeWordsRequest(header(k1EBinary), device("D0"), {1}), 0, {}, "83 00");
    row("1E complete code", readRequest(header(k1EBinary), device("D0"), 1, false), k1EOutOfRange, {},
        "81 56");
    row("1E abnormal code", readRequest(header(k1EBinary), device("D0"), 1, false), k1EBadPcNumber, {},
        "81 5b 10 00");
    row("1E ASCII abnormal code", readRequest(header(k1EAscii), device("D0"), 1, false), k1EBadPcNumber, {},
        "81 5B 10 00");
}

void TestSlmpFrame::repliesMatchTheDocumentedBytes()
{
    QFETCH(QByteArray, reply);
    QFETCH(QByteArray, expected);
    QCOMPARE(reply, expected);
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

void TestSlmpFrame::typeNameIsOneCleanLine_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("model");
    QTest::addColumn<int>("code");
    QTest::newRow("blank padding") << QByteArray("Q03UDVCPU       ") + hex("6603") << "Q03UDVCPU" << 0x0366;
    QTest::newRow("NUL padding") << QByteArray("FX5U-32MR/ES\0\0\0\0", 16) + hex("214a") << "FX5U-32MR/ES"
                                 << 0x4A21;
    QTest::newRow("full width") << QByteArray("R120ENCPU-ABCDEF") + hex("0000") << "R120ENCPU-ABCDEF" << 0;
    QTest::newRow("lines of a terminal protocol")
        << QByteArray("FX\r\nOK\r\nRD\r\n    ") + hex("0000") << "FX  OK  RD" << 0;
    QTest::newRow("cut at the first NUL")
        << QByteArray("FX3U\0\r\nOK\r\n\0\0\0\0\0", 16) + hex("0000") << "FX3U" << 0;
    QTest::newRow("tab and escape") << QByteArray("Q\tCPU\x1b[2J       ") + hex("0000") << "Q CPU [2J" << 0;
}

void TestSlmpFrame::typeNameIsOneCleanLine()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, model);
    QFETCH(int, code);
    const std::optional<TypeName> typeName = typeNameFromData(data);
    QVERIFY(typeName);
    QCOMPARE(typeName->model, model);
    QCOMPARE(int(typeName->code), code);
    QVERIFY(!typeNameFromData(data.chopped(1)));
}

void TestSlmpFrame::monitoringTimerCountsQuarterSeconds()
{
    QCOMPARE(monitoringTimer(1000), quint16(4));
    QCOMPARE(monitoringTimer(4000), quint16(16));
    QCOMPARE(monitoringTimer(100), quint16(1));
}

void TestSlmpFrame::plansTakeTheFewestRequestsTheLimitsAllow_data()
{
    QTest::addColumn<Format>("format");
    QTest::addColumn<QList<WordRange>>("ranges");
    QTest::addColumn<PlanRead>("command");
    QTest::addColumn<QList<int>>("words"); // of each request
    // A check of X0–X377 and Y0–Y377 (FX), the shown block X400–X577 and scattered changed outputs.
    QList<WordRange> panel{{"X", 0, 16}, {"Y", 0, 16}, {"X", 256, 8}};
    for (int i = 0; i < 10; ++i)
        panel.append({"Y", 512 + 64 * i, 1});
    QList<WordRange> scattered;
    for (int i = 0; i < 121; ++i)
        scattered.append({"M", 32 * i, 1});
    const QList<WordRange> longRun{{"D", 0, 961}};
    const QList<WordRange> adapter{{"X", 0, 40}, {"D", 0, 100}};
    const QList<int> perRange{24, 16, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    QTest::newRow("panel, blocks") << k3EBinary << panel << PlanRead::MultiBlock << QList<int>{50};
    QTest::newRow("panel, random") << k4EAscii << panel << PlanRead::Random << QList<int>{50};
    QTest::newRow("panel, batches") << k3EBinary << panel << PlanRead::Batch << perRange;
    QTest::newRow("121 ranges, blocks")
        << k3EBinary << scattered << PlanRead::MultiBlock << QList<int>{120, 1};
    QTest::newRow("961 words, blocks") << k3EBinary << longRun << PlanRead::MultiBlock << QList<int>{960, 1};
    QTest::newRow("961 words, random")
        << k3EBinary << longRun << PlanRead::Random << QList<int>{192, 192, 192, 192, 192, 1};
    QTest::newRow("961 words, batches") << k3EBinary << longRun << PlanRead::Batch << QList<int>{960, 1};
    QTest::newRow("1E: batches within the adapter's limits")
        << k1EBinary << adapter << PlanRead::MultiBlock << QList<int>{64, 36, 32, 8};
}

void TestSlmpFrame::plansTakeTheFewestRequestsTheLimitsAllow()
{
    QFETCH(Format, format);
    QFETCH(QList<WordRange>, ranges);
    QFETCH(PlanRead, command);
    QFETCH(QList<int>, words);
    const ReadPlan plan(ranges);
    const std::optional<QList<PlanRequest>> requests = planRequests(header(format, true), plan, command);
    QVERIFY(requests);
    QList<int> sizes;
    QList<int> targets;
    for (const PlanRequest &r : *requests) {
        QVERIFY(!requestBytes(r.request).isEmpty());
        QCOMPARE(wire::replyPayload(r.request).points, int(r.targets.size()));
        sizes.append(int(r.targets.size()));
        targets += r.targets;
    }
    QCOMPARE(sizes, words);
    // Every word of the plan is read once.
    std::sort(targets.begin(), targets.end());
    QList<int> all(plan.wordCount());
    std::iota(all.begin(), all.end(), 0);
    QCOMPARE(targets, all);
}

QTEST_APPLESS_MAIN(TestSlmpFrame)
#include "tst_slmpframe.moc"
