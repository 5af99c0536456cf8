#include "slmp/mcserialframe.h"

#include "support/controltext.h"

#include <QTest>

using namespace mcserial;

Q_DECLARE_METATYPE(mcserial::Header)
Q_DECLARE_METATYPE(mcserial::ReplyStatus)
Q_DECLARE_METATYPE(slmp::Request)

namespace {

Header header(Frame frame, bool crLf, bool sum, bool octal = false)
{
    return Header{Format{frame, crLf, sum}, Route{}, octal};
}

slmp::Device device(const char *name, bool octal = false)
{
    return slmp::parseDevice(QString::fromLatin1(name), octal).value();
}

slmp::Request readWords(const char *name, int points, bool octal = false)
{
    return slmp::readRequest({}, device(name, octal), points, false);
}

} // namespace

class TestMcSerialFrame : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void requestsMatchThePublishedLayout_data();
    void requestsMatchThePublishedLayout();
    void repliesAreTakenOrRefused_data();
    void repliesAreTakenOrRefused();
    void theStationSideAnswersInTheFrame();
};

void TestMcSerialFrame::requestsMatchThePublishedLayout_data()
{
    QTest::addColumn<Header>("header");
    QTest::addColumn<slmp::Request>("request");
    QTest::addColumn<QByteArray>("bytes");
    // 4C, format 1, sum: ENQ, frame ID F8, station 00, network 00, PC FF, module I/O 03FF, module
    // station 00, self-station 00, command 0401 (batch read), subcommand 0000 (words), device X*000000,
    // points 0001, sum of everything after ENQ.
    QTest::newRow("4C format 1, X0 one word")
        << header(Frame::C4, false, true) << readWords("X0", 1)
        << controlText("<ENQ>F8 00 00 FF 03FF 00 00 0401 0000 X*000000 0001 61");
    // 3C, format 4, no sum: frame ID F9, station, network, PC, self-station, command, then CR LF.
    QTest::newRow("3C format 4 without sum, D100 two words")
        << header(Frame::C3, true, false) << readWords("D100", 2)
        << controlText("<ENQ>F9 00 00 FF 00 0401 0000 D*000100 0002<CR><LF>");
    QTest::newRow("4C type name") << header(Frame::C4, false, true) << slmp::typeNameRequest({})
                                  << controlText("<ENQ>F8 00 00 FF 03FF 00 00 0101 0000 FB");
    // 1C: station 00, PC FF, command WR, wait 0, device X0040 (octal on an FX CPU), points 01, sum.
    QTest::newRow("1C word read of X40 on FX")
        << header(Frame::C1, false, true, true) << readWords("X40", 1, true)
        << controlText("<ENQ>00 FF WR 0 X0040 01 42");
    QTest::newRow("1C bit write Y7 on")
        << header(Frame::C1, false, true, true) << slmp::writeBitsRequest({}, device("Y7", true), {true})
        << controlText("<ENQ>00 FF BW 0 Y0007 01 1 67");
    QTest::newRow("1C cannot ask the type")
        << header(Frame::C1, false, true) << slmp::typeNameRequest({}) << QByteArray();
    QTest::newRow("1C takes 32 words of bits")
        << header(Frame::C1, false, true) << readWords("X0", 33) << QByteArray();
}

void TestMcSerialFrame::requestsMatchThePublishedLayout()
{
    QFETCH(Header, header);
    QFETCH(slmp::Request, request);
    QFETCH(QByteArray, bytes);
    QCOMPARE(requestBytes(header, request), bytes);
    if (bytes.isEmpty()) return;
    const RequestParse parsed = parseRequest(header.format, header.octalInputs, bytes);
    QCOMPARE(parsed.status, RequestParse::Status::Request);
    QCOMPARE(parsed.consumed, bytes.size());
    QCOMPARE(parsed.refusal, quint16(0));
    QCOMPARE(parsed.route, header.route);
    QCOMPARE(parsed.request.command, request.command);
    QCOMPARE(parsed.request.subcommand, request.subcommand);
    QCOMPARE(parsed.request.data.toHex(), request.data.toHex());
}

void TestMcSerialFrame::repliesAreTakenOrRefused_data()
{
    QTest::addColumn<Header>("header");
    QTest::addColumn<slmp::Request>("sent");
    QTest::addColumn<QByteArray>("buffer");
    QTest::addColumn<ReplyStatus>("status");
    QTest::addColumn<int>("consumed");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("errorCode");
    const Header c4 = header(Frame::C4, false, true);
    const Header c4f4 = header(Frame::C4, true, true);
    const Header c1 = header(Frame::C1, false, true);
    const slmp::Request read = readWords("X0", 1);
    const slmp::Request write = slmp::writeBitsRequest({}, device("Y7"), {true});
    // STX, the route, the word 0005, ETX, sum.
    const QByteArray good = controlText("<STX>F8 00 00 FF 03FF 00 00 0005<ETX>41");
    const QByteArray word = QByteArray("\x05\x00", 2);
    const QByteArray none;
    QTest::newRow("4C data") << c4 << read << good << ReplyStatus::Data << 24 << word << 0;
    QTest::newRow("4C format 4 data") << c4f4 << read << good + "\r\n"
                                      << ReplyStatus::Data << 26 << word << 0;
    QTest::newRow("format 4 without CR LF")
        << c4f4 << read << good + "xx" << ReplyStatus::Malformed << 26 << none << 0;
    QTest::newRow("split") << c4 << read << good.left(12) << ReplyStatus::Incomplete << 0 << none << 0;
    QTest::newRow("wrong sum") << c4 << read << controlText("<STX>F8 00 00 FF 03FF 00 00 0005<ETX>42")
                               << ReplyStatus::SumError << 24 << none << 0;
    QTest::newRow("NAK with code") << c4 << read << controlText("<NAK>F8 00 00 FF 03FF 00 00 C059")
                                   << ReplyStatus::Nak << 21 << none << 0xC059;
    QTest::newRow("short") << c4 << read << controlText("<STX>F8 00 00 FF 03FF 00 00 05<ETX>E1")
                           << ReplyStatus::Malformed << 22 << none << 0;
    QTest::newRow("noise between frames")
        << c4 << read << QByteArray("\xFF\x7F!", 3) + good << ReplyStatus::Data << 27 << word << 0;
    QTest::newRow("echo of the request")
        << c4 << read << requestBytes(c4, read) + good << ReplyStatus::Echo << 39 << none << 0;
    QTest::newRow("another station") << c4 << read << controlText("<STX>F8 01 00 FF 03FF 00 00 0005<ETX>42")
                                     << ReplyStatus::OtherStation << 24 << none << 0;
    QTest::newRow("1C data") << c1 << readWords("X0", 1) << controlText("<STX>00 FF 0005<ETX>B4")
                             << ReplyStatus::Data << 12 << word << 0;
    QTest::newRow("1C ACK") << c1 << write << controlText("<ACK>00 FF") << ReplyStatus::Ack << 5 << none << 0;
    QTest::newRow("1C NAK") << c1 << write << controlText("<NAK>00 FF 06") << ReplyStatus::Nak << 7 << none
                            << 6;
    QTest::newRow("1C ACK to a read")
        << c1 << read << controlText("<ACK>00 FF") << ReplyStatus::Malformed << 5 << none << 0;
}

void TestMcSerialFrame::repliesAreTakenOrRefused()
{
    QFETCH(Header, header);
    QFETCH(slmp::Request, sent);
    QFETCH(QByteArray, buffer);
    QFETCH(ReplyStatus, status);
    QFETCH(int, consumed);
    QFETCH(QByteArray, data);
    QFETCH(int, errorCode);
    const Reply reply = parseReply(header, sent, buffer);
    QCOMPARE(reply.status, status);
    QCOMPARE(reply.consumed, qsizetype(consumed));
    QCOMPARE(reply.data.toHex(), data.toHex());
    QCOMPARE(int(reply.errorCode), errorCode);
}

void TestMcSerialFrame::theStationSideAnswersInTheFrame()
{
    const Format c4{Frame::C4, false, true};
    QCOMPARE(dataReply(c4, Route{}, "0005"), controlText("<STX>F8 00 00 FF 03FF 00 00 0005<ETX>41"));
    QCOMPARE(ackReply(Format{Frame::C1, true, true}, Route{}), controlText("<ACK>00 FF<CR><LF>"));
    QCOMPARE(nakReply(Format{Frame::C3, false, false}, Route{}, 0xC059),
             controlText("<NAK>F9 00 00 FF 00 C059"));
    // A wrong sum is NAKed; bytes before a request are passed over.
    const QByteArray bad = controlText("<ENQ>F8 00 00 FF 03FF 00 00 0401 0000 X*000000 0001 62");
    QCOMPARE(parseRequest(c4, false, bad).status, RequestParse::Status::SumError);
    const RequestParse noise = parseRequest(c4, false, "zz" + bad);
    QCOMPARE(noise.status, RequestParse::Status::Malformed);
    QCOMPARE(noise.consumed, 2);
    // The reply to the type name request: model in 16 characters, model code in 4 digits.
    const QByteArray typeName =
        controlText("<STX>F8 00 00 FF 03FF 00 00") + "FX5U-32MR/ES    4A21" + controlText("<ETX>F4");
    const Reply reply = parseReply(Header{c4, Route{}, false}, slmp::typeNameRequest({}), typeName);
    QCOMPARE(reply.status, ReplyStatus::Data);
    QCOMPARE(slmp::typeNameFromData(reply.data)->model, QStringLiteral("FX5U-32MR/ES"));
}

QTEST_APPLESS_MAIN(TestMcSerialFrame)
#include "tst_mcserialframe.moc"
