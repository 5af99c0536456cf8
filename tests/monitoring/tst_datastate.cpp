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
    QTest::newRow("opened, first tick not due")
        << QList<Step>{{0, "open"}} << qint64(400) << DataState::Current;
    QTest::newRow("opened, no read for long")
        << QList<Step>{{0, "open"}} << qint64(600) << DataState::LastKnown;
    QTest::newRow("good read") << QList<Step>{{0, "open"}, {250, "good"}} << qint64(700)
                               << DataState::Current;
    QTest::newRow("good read grows old")
        << QList<Step>{{0, "open"}, {250, "good"}} << qint64(751) << DataState::LastKnown;
    QTest::newRow("one failure") << QList<Step>{{0, "open"}, {250, "good"}, {500, "fail", timedOut}}
                                 << qint64(500) << DataState::LastKnown;
    QTest::newRow("failing up to time-out and period")
        << QList<Step>{{0, "open"}, {250, "good"}, {500, "fail", timedOut}, {1500, "fail", timedOut}}
        << qint64(1500) << DataState::LastKnown;
    QTest::newRow("failing beyond time-out and period")
        << QList<Step>{{0, "open"}, {250, "good"}, {500, "fail", timedOut}, {1500, "fail", timedOut}}
        << qint64(1501) << DataState::NoConnection;
    QTest::newRow("polling stopped without a failure")
        << QList<Step>{{0, "open"}, {250, "good"}} << qint64(9000) << DataState::LastKnown;
    QTest::newRow("link down at once")
        << QList<Step>{{0, "open"}, {250, "good"}, {500, "fail", PlcStatus::kLinkDown}} << qint64(500)
        << DataState::NoConnection;
    QTest::newRow("back after failures")
        << QList<Step>{{0, "open"}, {500, "fail", PlcStatus::kLinkDown}, {3000, "good"}} << qint64(3000)
        << DataState::Current;
    QTest::newRow("open failed") << QList<Step>{{0, "openfail"}} << qint64(0) << DataState::NoConnection;
    QTest::newRow("closed") << QList<Step>{{0, "open"}, {250, "good"}, {300, "close"}} << qint64(300)
                            << DataState::NoConnection;
}

void TestDataState::stateFollowsReadsAndTime()
{
    QFETCH(QList<Step>, steps);
    QFETCH(qint64, now);
    QFETCH(DataState, state);
    DataFreshness freshness(250ms);
    freshness.setTimeout(1000ms);
    for (const Step &step : steps) {
        if (step.what == "open") freshness.opened(step.at);
        if (step.what == "openfail") freshness.openFailed("connection refused");
        if (step.what == "close") freshness.closed();
        if (step.what == "good") freshness.readSucceeded(step.at);
        if (step.what == "fail") freshness.readFailed(step.status);
    }
    QCOMPARE(freshness.state(now), state);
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
    QTest::newRow("no connection") << DataState::NoConnection << std::optional<qint64>(12000) << "timed out"
                                   << "通信断 timed out  最終値 12.0 秒前";
    QTest::newRow("never read") << DataState::NoConnection << std::optional<qint64>() << "connection refused"
                                << "通信断 connection refused";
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
