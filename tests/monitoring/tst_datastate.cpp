#include "monitoring/datastate.h"
#include "plc/plcstatus.h"

#include <QTest>

using namespace std::chrono_literals;

// How fresh the block's values are, from the outcome of each read and the time, without a window.
class TestDataState : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void stateFollowsReadsAndTime_data();
    void stateFollowsReadsAndTime();
    void theFirstCauseIsTheReason();
    void theMarkTellsStateReasonAndAge_data();
    void theMarkTellsStateReasonAndAge();
};

namespace {

// What happened at a time: "open", "openfail", "close", a "good" read or a read that failed ("fail").
struct Step
{
    qint64 at;
    QString what;
    int status = 0;
};

} // namespace

void TestDataState::stateFollowsReadsAndTime_data()
{
    QTest::addColumn<QList<Step>>("steps");
    QTest::addColumn<qint64>("now");
    QTest::addColumn<DataState>("state");

    // Period 250 ms, time-out 1000 ms.
    const int timedOut = PlcStatus::kTimedOut;
    QTest::newRow("nothing opened") << QList<Step>{} << qint64(0) << DataState::Idle;
    QTest::newRow("opened, not read yet") << QList<Step>{{0, "open"}} << qint64(400) << DataState::NoData;
    QTest::newRow("good read") << QList<Step>{{0, "open"}, {250, "good"}} << qint64(700)
                               << DataState::Current;
    // Speaking, a question left open, a long handler: no read was asked for, so none failed.
    QTest::newRow("no read asked for a long time")
        << QList<Step>{{0, "open"}, {250, "good"}} << qint64(30000) << DataState::Current;
    QTest::newRow("one failure") << QList<Step>{{0, "open"}, {250, "good"}, {1500, "fail", timedOut}}
                                 << qint64(1500) << DataState::LastKnown;
    // The time-out counts from the first failure, not from the last good read: one time-out is no
    // lost connection yet.
    QTest::newRow("failing up to time-out and period")
        << QList<Step>{{0, "open"}, {250, "good"}, {1500, "fail", timedOut}, {2750, "fail", timedOut}}
        << qint64(2750) << DataState::LastKnown;
    QTest::newRow("failing beyond time-out and period")
        << QList<Step>{{0, "open"}, {250, "good"}, {1500, "fail", timedOut}, {2751, "fail", timedOut}}
        << qint64(2751) << DataState::NoConnection;
    QTest::newRow("link down at once")
        << QList<Step>{{0, "open"}, {250, "good"}, {500, "fail", PlcStatus::kLinkDown}} << qint64(500)
        << DataState::NoConnection;
    QTest::newRow("back after failures")
        << QList<Step>{{0, "open"}, {500, "fail", PlcStatus::kLinkDown}, {3000, "good"}} << qint64(3000)
        << DataState::Current;
    QTest::newRow("open failed") << QList<Step>{{0, "openfail"}} << qint64(0) << DataState::NoConnection;
    QTest::newRow("closed on purpose")
        << QList<Step>{{0, "open"}, {250, "good"}, {300, "close"}} << qint64(300) << DataState::Stopped;
    QTest::newRow("another station, not read yet")
        << QList<Step>{{0, "open"}, {250, "good"}, {300, "other"}} << qint64(400) << DataState::NoData;
    QTest::newRow("the same station again")
        << QList<Step>{{0, "open"}, {250, "good"}, {300, "close"}, {400, "open"}} << qint64(450)
        << DataState::Current;
}

void TestDataState::stateFollowsReadsAndTime()
{
    QFETCH(QList<Step>, steps);
    QFETCH(qint64, now);
    QFETCH(DataState, state);
    DataFreshness freshness(250ms);
    freshness.setTimeout(1000ms);
    for (const Step &step : steps) {
        if (step.what == "open") freshness.opened(1);
        if (step.what == "other") freshness.opened(2);
        if (step.what == "openfail") freshness.openFailed(1, PlcStatus::kConnectionRefused);
        if (step.what == "close") freshness.closed();
        if (step.what == "good") freshness.readSucceeded(step.at);
        if (step.what == "fail") freshness.readFailed(step.status, step.at);
    }
    QCOMPARE(freshness.state(now), state);
}

void TestDataState::theFirstCauseIsTheReason()
{
    DataFreshness freshness(250ms);
    freshness.opened(1);
    freshness.readSucceeded(250);
    freshness.readFailed(PlcStatus::kTimedOut, 1500);
    freshness.readFailed(PlcStatus::kLinkDown, 1750); // the program closed its socket after the time-out
    QCOMPARE(freshness.state(1750), DataState::NoConnection);
    QCOMPARE(freshness.reason(1750), PlcStatus::kTimedOut);
    QCOMPARE(plcStatusScreenText(freshness.reason(1750)), QString("応答なし"));
    freshness.readSucceeded(2000);
    QCOMPARE(freshness.reason(2000), 0);
}

void TestDataState::theMarkTellsStateReasonAndAge_data()
{
    QTest::addColumn<DataState>("state");
    QTest::addColumn<std::optional<qint64>>("age");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("mark");
    QTest::newRow("current") << DataState::Current << std::optional<qint64>(10) << ""
                             << "";
    QTest::newRow("idle") << DataState::Idle << std::optional<qint64>() << ""
                          << "";
    QTest::newRow("last known") << DataState::LastKnown << std::optional<qint64>(3249) << ""
                                << "最終値 3.2 秒前";
    QTest::newRow("no connection") << DataState::NoConnection << std::optional<qint64>(12000) << "応答なし"
                                   << "通信断 応答なし  最終値 12.0 秒前";
    QTest::newRow("never read") << DataState::NoConnection << std::optional<qint64>() << "接続拒否"
                                << "通信断 接続拒否";
    QTest::newRow("stopped") << DataState::Stopped << std::optional<qint64>(1500) << ""
                             << "停止中  最終値 1.5 秒前";
    QTest::newRow("no data yet") << DataState::NoData << std::optional<qint64>() << ""
                                 << "データなし";
}

void TestDataState::theMarkTellsStateReasonAndAge()
{
    QFETCH(DataState, state);
    QFETCH(std::optional<qint64>, age);
    QFETCH(QString, reason);
    QFETCH(QString, mark);
    QCOMPARE(dataStateMark(state, age, reason), mark);
}

QTEST_APPLESS_MAIN(TestDataState)
#include "tst_datastate.moc"
