#include "base/error.h"
#include "base/textcodec.h"
#include "remote/requestservice.h"
#include "session/checksettings.h"
#include "settings/inifile.h"
#include "support/fakeplc.h"

#include <QTemporaryDir>
#include <QTest>

// What answering one request line decides, without a window or a port.
class TestRequestService : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void eachCommandGivesItsAnswer_data();
    void eachCommandGivesItsAnswer();
    void aFailingLookupEndsTheLineBeforeAnyReply();
    void checkConfirmationsOnlyWhenSwitchedOn_data();
    void checkConfirmationsOnlyWhenSwitchedOn();
    void checkConfirmationsAreOffByDefault();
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

void TestRequestService::checkConfirmationsOnlyWhenSwitchedOn_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("on");
    QTest::addColumn<RemoteCommand>("command");
    QTest::addColumn<QString>("remark");

    for (const bool on : {false, true}) {
        const QByteArray state = on ? " (on)" : " (off)";
        const auto when = [on](RemoteCommand command) { return on ? command : RemoteCommand::Unknown; };
        QTest::newRow("OK" + state) << QByteArray("OK\r\n") << on << when(RemoteCommand::Pass) << "";
        QTest::newRow("NG" + state) << QByteArray("NG  broken TB1-4 \r\n") << on << when(RemoteCommand::Fail)
                                    << (on ? "broken TB1-4" : "");
        QTest::newRow("NX" + state) << QByteArray("NX\r\n") << on << when(RemoteCommand::Skip) << "";
        QTest::newRow("NP" + state) << QByteArray("NP\r\n") << on << when(RemoteCommand::Point) << "";
        // A fail needs a remark; nothing else is taken for one.
        QTest::newRow("NG alone" + state) << QByteArray("NG\r\n") << on << RemoteCommand::Unknown << "";
        QTest::newRow("OKAY" + state) << QByteArray("OKAY\r\n") << on << RemoteCommand::Unknown << "";
        QTest::newRow("ok" + state) << QByteArray("ok\r\n") << on << RemoteCommand::Unknown << "";
        QTest::newRow("RD" + state) << QByteArray("RD\r\n") << on << RemoteCommand::Read << "";
    }
}

void TestRequestService::checkConfirmationsOnlyWhenSwitchedOn()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, on);
    QFETCH(RemoteCommand, command);
    QFETCH(QString, remark);

    FakePlc plc;
    const TWordAry words{};
    const RequestContext context{
        words, words, "X", 0, true, "", "", [](const QString &) { return QString(); }, plc};
    const Request request = readRequest(line, TextCodec::defaultCodec(), on);
    QCOMPARE(request.command, command);
    const RequestAnswer answer = answerRequest(request, context);
    const bool confirms = command == RemoteCommand::Pass || command == RemoteCommand::Fail ||
                          command == RemoteCommand::Skip || command == RemoteCommand::Point;
    QCOMPARE(answer.confirmation, confirms ? std::optional<RemoteCommand>(command) : std::nullopt);
    QCOMPARE(answer.remark, remark);
    // The check answers a confirmation; an unknown line is "??" as ever.
    if (confirms) QCOMPARE(answer.reply, std::nullopt);
    if (command == RemoteCommand::Unknown) QCOMPARE(answer.reply, std::optional<QString>("??"));
    QVERIFY(plc.calls.isEmpty());
}

void TestRequestService::checkConfirmationsAreOffByDefault()
{
    const QTemporaryDir dir;
    IniFile ini(dir.filePath("corvessa.ini"));
    QVERIFY(!CheckSettings::load(ini).handheld);
    ini.setValue("Check", "Handheld", "1");
    QVERIFY(CheckSettings::load(ini).handheld);
}

QTEST_APPLESS_MAIN(TestRequestService)
#include "tst_requestservice.moc"
