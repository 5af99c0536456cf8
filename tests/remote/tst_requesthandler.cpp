#include "remote/requesthandler.h"

#include "base/textcodec.h"
#include "support/fakeplc.h"

#include <QTest>

Q_DECLARE_METATYPE(RemoteCommand)
Q_DECLARE_METATYPE(TWordAry)
Q_DECLARE_METATYPE(std::optional<BlockChoice>)

class TestRequestHandler : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void requestBytesAreDecodedWithoutLosingTheLine_data();
    void requestBytesAreDecodedWithoutLosingTheLine();
    void commandIsRecognisedAfterTrimming_data();
    void commandIsRecognisedAfterTrimming();
    void readReplyHasFixedColumnsAndAnOptionalComment_data();
    void readReplyHasFixedColumnsAndAnOptionalComment();
    void replyCharactersOutsideTheCodePageBecomeItsDefaultCharacter();
    void writeInvertsTheNamedDevice_data();
    void writeInvertsTheNamedDevice();
    void chooseSelectsListEntries_data();
    void chooseSelectsListEntries();
};

void TestRequestHandler::requestBytesAreDecodedWithoutLosingTheLine_data()
{
    QTest::addColumn<QString>("codePage");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");

    const QString bad(QChar::ReplacementCharacter);
    QTest::newRow("932 valid") << "932" << QByteArray::fromHex("434620582032300d0a")
                               << QString::fromUtf8("CF X 20\r\n");
    QTest::newRow("932 double-byte") << "932" << QByteArray::fromHex("525220826082a00d0a")
                                     << QString::fromUtf8("RR Ａあ\r\n");
    QTest::newRow("932 undefined byte")
        << "932" << QByteArray::fromHex("5244ff82a00d0a") << "RD" + bad + QString::fromUtf8("あ\r\n");
    QTest::newRow("932 lead byte without trail byte")
        << "932" << QByteArray::fromHex("4350820d0a") << "CP" + bad + "\r\n";
    QTest::newRow("932 lead byte at the end") << "932" << QByteArray::fromHex("435055 82") << "CPU" + bad;
    QTest::newRow("utf-8 stray continuation")
        << "65001" << QByteArray::fromHex("5244 80 e38182 0d0a") << "RD" + bad + QString::fromUtf8("あ\r\n");
}

void TestRequestHandler::requestBytesAreDecodedWithoutLosingTheLine()
{
    QFETCH(QString, codePage);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QCOMPARE(decodeRequest(bytes, *TextCodec::fromSetting(codePage)), text);
}

void TestRequestHandler::commandIsRecognisedAfterTrimming_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("trimmed");
    QTest::addColumn<RemoteCommand>("command");

    QTest::newRow("CPU") << QByteArray("CPU\r\n") << "CPU" << RemoteCommand::Cpu;
    QTest::newRow("CPU between blanks and controls") << QByteArray("  \t\x01"
                                                                   "CPU \x1f\r\r\n")
                                                     << "CPU" << RemoteCommand::Cpu;
    QTest::newRow("! is no blank") << QByteArray(" !CPU\r\n") << "!CPU" << RemoteCommand::Unknown;
    QTest::newRow("cpu") << QByteArray("cpu\r\n") << "cpu" << RemoteCommand::Unknown;
    QTest::newRow("CPUX") << QByteArray("CPUX\r\n") << "CPUX" << RemoteCommand::Unknown;
    QTest::newRow("empty line") << QByteArray("\r\n") << "" << RemoteCommand::Unknown;
    QTest::newRow("blanks only") << QByteArray("   \r\n") << "" << RemoteCommand::Unknown;
    QTest::newRow("RD") << QByteArray("RD\r\n") << "RD" << RemoteCommand::Read;
    QTest::newRow("RD with anything after") << QByteArray("RDXYZ\r\n") << "RDXYZ" << RemoteCommand::Read;
    QTest::newRow("RD LF CPU is one RD") << QByteArray("RD\nCPU\r\n") << "RD\nCPU" << RemoteCommand::Read;
    QTest::newRow("rd") << QByteArray("rd\r\n") << "rd" << RemoteCommand::Unknown;
    QTest::newRow("R alone") << QByteArray("R\r\n") << "R" << RemoteCommand::Unknown;
    QTest::newRow("WR") << QByteArray("WR Y10 1\r\n") << "WR Y10 1" << RemoteCommand::Write;
    QTest::newRow("CF") << QByteArray("CF X 20\r\n") << "CF X 20" << RemoteCommand::Choose;
    QTest::newRow("Cf") << QByteArray("Cf X 20\r\n") << "Cf X 20" << RemoteCommand::Unknown;
    QTest::newRow("CP") << QByteArray("CP\r\n") << "CP" << RemoteCommand::Unknown;
}

void TestRequestHandler::commandIsRecognisedAfterTrimming()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, trimmed);
    QFETCH(RemoteCommand, command);
    const QString line = trimRequest(decodeRequest(bytes, TextCodec::defaultCodec()));
    QCOMPARE(line, trimmed);
    QCOMPARE(recognizeCommand(line), command);
}

void TestRequestHandler::readReplyHasFixedColumnsAndAnOptionalComment_data()
{
    QTest::addColumn<TWordAry>("current");
    QTest::addColumn<TWordAry>("previous");
    QTest::addColumn<QString>("letter");
    QTest::addColumn<int>("start");
    QTest::addColumn<QString>("comment");
    QTest::addColumn<QString>("reply");

    const QString zeros(64, u'0');
    QTest::newRow("before any tick") << TWordAry{} << TWordAry{} << "X" << 0 << "" << zeros + " X 0000";
    QTest::newRow("words as bit patterns") << TWordAry{-1, 1, -32768, 0x7fff, 0x1234, 0, 0, 0x00a0}
                                           << TWordAry{0, 0, 0, 0, 0, 0, 0, -2} << "Y" << 32 << ""
                                           << "FFFF00018000"
                                              "7FFF123400000000"
                                              "00A0"
                                              "0000000000000000"
                                              "000000000000FFFE Y 0020";
    QTest::newRow("comment after a blank")
        << TWordAry{} << TWordAry{} << "X" << 0x1fe0 << QString::fromUtf8("非常停止 SW")
        << zeros + QString::fromUtf8(" X 1FE0 非常停止 SW");
    QTest::newRow("start beyond 4 digits")
        << TWordAry{} << TWordAry{} << "X" << 0x12345 << "" << zeros + " X 12345";
}

void TestRequestHandler::readReplyHasFixedColumnsAndAnOptionalComment()
{
    QFETCH(TWordAry, current);
    QFETCH(TWordAry, previous);
    QFETCH(QString, letter);
    QFETCH(int, start);
    QFETCH(QString, comment);
    QFETCH(QString, reply);
    QCOMPARE(readReply(current, previous, letter, start, comment), reply);
}

void TestRequestHandler::replyCharactersOutsideTheCodePageBecomeItsDefaultCharacter()
{
    // The wave dash of an input method goes out as the code page's own, not as "?".
    const QString reply = readReply({}, {}, "X", 0, QString::fromUtf8("ø弁〜€"));
    const QByteArray expected = QByteArray(64, '0') + " X 0000 ?" + QByteArray::fromHex("95d98160") + "?\r\n";
    QCOMPARE(encodeReply(reply, TextCodec::defaultCodec()).toHex(), expected.toHex());
}

void TestRequestHandler::writeInvertsTheNamedDevice_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<qint32>("value");
    QTest::addColumn<QString>("failing"); // "read" or "write"
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QStringList>("calls");

    QTest::newRow("off becomes on") << "WR Y10 1" << 0 << ""
                                    << "ON" << QStringList{"GetDevice Y10", "SetDevice Y10 1"};
    QTest::newRow("on becomes off") << "WR Y10 0" << 1 << ""
                                    << "OFF" << QStringList{"GetDevice Y10", "SetDevice Y10 0"};
    QTest::newRow("no blank after the device") << "WR Y10" << 0 << ""
                                               << "NG" << QStringList{};
    QTest::newRow("a tab is no blank") << "WR Y10\t1" << 0 << ""
                                       << "NG" << QStringList{};
    QTest::newRow("two blanks pass an empty name") << "WR  Y10 1" << 0 << ""
                                                   << "ON" << QStringList{"GetDevice ", "SetDevice  1"};
    QTest::newRow("third character not examined") << "WR-y1a 1" << 0 << ""
                                                  << "ON" << QStringList{"GetDevice y1a", "SetDevice y1a 1"};
    QTest::newRow("word value 5 writes 4") << "WR D100 x" << 5 << ""
                                           << "OFF" << QStringList{"GetDevice D100", "SetDevice D100 4"};
    QTest::newRow("negative value") << "WR D100 x" << -1 << ""
                                    << "OFF" << QStringList{"GetDevice D100", "SetDevice D100 2"};
    QTest::newRow("lowest value does not overflow")
        << "WR D100 x" << std::numeric_limits<qint32>::min() << ""
        << "OFF" << QStringList{"GetDevice D100", "SetDevice D100 -2147483647"};
    QTest::newRow("failed read writes nothing") << "WR Y10 1" << 0 << "read"
                                                << "NG" << QStringList{"GetDevice Y10"};
    QTest::newRow("failed write") << "WR Y10 1" << 0 << "write"
                                  << "NG" << QStringList{"GetDevice Y10", "SetDevice Y10 1"};
}

void TestRequestHandler::writeInvertsTheNamedDevice()
{
    QFETCH(QString, line);
    QFETCH(qint32, value);
    QFETCH(QString, failing);
    QFETCH(QString, reply);
    QFETCH(QStringList, calls);

    FakePlc plc;
    const std::optional<QString> device = writeDeviceName(line);
    if (device) {
        plc.devices[*device] = value;
        if (failing == "read") plc.failingReads << *device;
        if (failing == "write") plc.failingWrites << *device;
    }
    QCOMPARE(answerWrite(plc, line), reply);
    QCOMPARE(plc.calls, calls);
}

void TestRequestHandler::chooseSelectsListEntries_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("fx");
    QTest::addColumn<std::optional<BlockChoice>>("choice");

    using C = BlockChoice;
    QTest::newRow("X 20 in FX mode") << "CF X 20" << true << std::optional(C{0, 2});
    QTest::newRow("Y 25 in standard mode") << "CF Y 25" << false << std::optional(C{1, 1});
    QTest::newRow("lower-case y chooses X") << "CF y 20" << true << std::optional(C{0, 2});
    QTest::newRow("Z chooses X") << "CF Z 20" << true << std::optional(C{0, 2});
    QTest::newRow("letter is trimmed") << "CF-\tY 40" << true << std::optional(C{1, 4});
    QTest::newRow("lower-case hexadecimal") << "CF Y 1fe0" << false << std::optional(C{1, 255});
    QTest::newRow("not hexadecimal counts as 1") << "CF X zz" << true << std::optional(C{0, 0});
    QTest::newRow("second blank counts as 1") << "CF Y  20" << true << std::optional(C{1, 0});
    QTest::newRow("blank right after the command") << "CF  Y 20" << true << std::optional(C{0, 0});
    QTest::newRow("no blank after the letter") << "CF X20" << true << std::optional<C>();
    QTest::newRow("nothing after CF") << "CF" << true << std::optional<C>();
    QTest::newRow("last FX entry") << "CF X FF0" << true << std::optional(C{0, 255});
    QTest::newRow("past the FX list") << "CF X 1000" << true << std::optional(C{0, 255});
    QTest::newRow("past the standard list") << "CF X 2000" << false << std::optional(C{0, 255});
    QTest::newRow("far past the list") << "CF Y 7FFFFFFF" << false << std::optional(C{1, 255});
    QTest::newRow("-1 truncates to the first entry") << "CF X FFFFFFFF" << true << std::optional(C{0, 0});
    QTest::newRow("below the list") << "CF X FFFFFFC0" << false << std::optional(C{0, 0});
    QTest::newRow("more than 32 bits counts as 1") << "CF X 100000000" << true << std::optional(C{0, 0});
}

void TestRequestHandler::chooseSelectsListEntries()
{
    QFETCH(QString, line);
    QFETCH(bool, fx);
    QFETCH(std::optional<BlockChoice>, choice);
    QCOMPARE(chooseBlock(line, fx), choice);
}

QTEST_APPLESS_MAIN(TestRequestHandler)
#include "tst_requesthandler.moc"
