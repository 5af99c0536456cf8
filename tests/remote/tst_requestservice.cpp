#include "base/error.h"
#include "base/textcodec.h"
#include "remote/requestservice.h"
#include "support/fakeplc.h"

#include <QTest>

// What answering one request line decides, without a window or a port.
class TestRequestService : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void eachCommandGivesItsAnswer_data();
    void eachCommandGivesItsAnswer();
    void aFailingLookupEndsTheLineBeforeAnyReply();
};

void TestRequestService::eachCommandGivesItsAnswer_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("lastChange");
    QTest::addColumn<RemoteCommand>("command");
    QTest::addColumn<std::optional<QString>>("reply");
    QTest::addColumn<bool>("takeWords");
    QTest::addColumn<std::optional<BlockChoice>>("block");

    const QString words = QString("0001") + QString(28, '0') + QString(32, '0');
    using R = std::optional<QString>;
    using B = std::optional<BlockChoice>;
    QTest::newRow("CPU") << QByteArray(" CPU \r\n") << "" << RemoteCommand::Cpu << R("FX5U") << false << B();
    QTest::newRow("RD with a comment")
        << QByteArray("RD\r\n") << "X000" << RemoteCommand::Read << R(words + " X 0000 start") << true << B();
    QTest::newRow("RD before any change")
        << QByteArray("RD 1\r\n") << "" << RemoteCommand::Read << R(words + " X 0000") << true << B();
    QTest::newRow("WR") << QByteArray("WR Y10 1\r\n") << "" << RemoteCommand::Write << R("ON") << false
                        << B();
    QTest::newRow("CF") << QByteArray("CF Y 20\r\n") << "" << RemoteCommand::Choose << R("OK") << false
                        << B(BlockChoice{1, 2});
    QTest::newRow("CF without a blank owes nothing")
        << QByteArray("CF Y20\r\n") << "" << RemoteCommand::Choose << R() << false << B();
    QTest::newRow("unknown") << QByteArray("cpu\r\n") << "" << RemoteCommand::Unknown << R("??") << false
                             << B();
}

void TestRequestService::eachCommandGivesItsAnswer()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, lastChange);
    QFETCH(RemoteCommand, command);
    QFETCH(std::optional<QString>, reply);
    QFETCH(bool, takeWords);
    QFETCH(std::optional<BlockChoice>, block);

    FakePlc plc;
    const TWordAry current{1}, previous{};
    const RequestContext context{
        current, previous, "X",        0,
        true,    "FX5U",   lastChange, [](const QString &device) { return device == "X000" ? "start" : ""; },
        plc};
    const Request request = readRequest(line, TextCodec::defaultCodec());
    QCOMPARE(request.command, command);
    const RequestAnswer answer = answerRequest(request, context);
    QCOMPARE(answer.reply, reply);
    QCOMPARE(answer.takeWords, takeWords);
    QCOMPARE(answer.block, block);
    QCOMPARE(answer.shownBeforeSending, command == RemoteCommand::Choose && reply.has_value());
    QCOMPARE(plc.calls.size(), command == RemoteCommand::Write ? 2 : 0);
}

void TestRequestService::aFailingLookupEndsTheLineBeforeAnyReply()
{
    FakePlc plc;
    const TWordAry words{};
    const RequestContext context{
        words, words, "X", 0, true, "", "X001", [](const QString &) -> QString { throw Error("X 1"); }, plc};
    QVERIFY_THROWS_EXCEPTION(Error, answerRequest({"RD", RemoteCommand::Read}, context));
}

QTEST_APPLESS_MAIN(TestRequestService)
#include "tst_requestservice.moc"
