#include "widgets/polltimer.h"

#include <QSignalSpy>
#include <QTest>

// The polling timer against a clock that moves only when told.
class TestPollTimer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void handlersOutsideATickNeverPutItOffPastOneInterval_data();
    void handlersOutsideATickNeverPutItOffPastOneInterval();
    void insideATickSwitchingOnRestartsTheInterval();
    void aTickThatLeavesItOffStopsIt();
};

namespace {

// A timer whose ticks switch it off and on as the polling tick does.
struct Fixture
{
    Fixture()
    {
        timer.setClock([this] { return now; });
        timer.setInterval(250);
        QObject::connect(&timer, &PollTimer::timeout, &timer, [this] {
            timer.setEnabled(false);
            if (inTick) inTick();
            timer.setEnabled(true);
        });
    }

    // Waits for one tick on the real clock; the fake clock stands still meanwhile.
    bool tickOnce()
    {
        QSignalSpy ticks(&timer, &PollTimer::timeout);
        return ticks.wait(5000);
    }

    PollTimer timer;
    qint64 now = 0;
    std::function<void()> inTick;
};

} // namespace

void TestPollTimer::handlersOutsideATickNeverPutItOffPastOneInterval_data()
{
    QTest::addColumn<qint64>("after"); // ms after the tick ended
    QTest::addColumn<int>("mostRemaining");
    QTest::newRow("right after the tick") << qint64(0) << 250;
    QTest::newRow("100 ms after") << qint64(100) << 150;
    QTest::newRow("200 ms after") << qint64(200) << 50;
    QTest::newRow("due") << qint64(250) << 0;
    QTest::newRow("overdue") << qint64(900) << 0;
}

void TestPollTimer::handlersOutsideATickNeverPutItOffPastOneInterval()
{
    QFETCH(qint64, after);
    QFETCH(int, mostRemaining);
    Fixture f;
    f.timer.setEnabled(true);
    QVERIFY(f.tickOnce());
    // A handler: off at its start, on at its end.
    f.now = after;
    f.timer.setEnabled(false);
    QCOMPARE(f.timer.remainingTime(), -1);
    f.timer.setEnabled(true);
    QVERIFY(f.timer.isEnabled());
    QVERIFY(f.timer.remainingTime() <= mostRemaining);
    QVERIFY(f.timer.remainingTime() >= 0);
    QCOMPARE(f.timer.interval(), 250);
}

void TestPollTimer::insideATickSwitchingOnRestartsTheInterval()
{
    Fixture f;
    // A request handled while the tick waits for its voice, which takes 600 ms.
    f.inTick = [&f] {
        f.now += 100;
        f.timer.setEnabled(false);
        f.timer.setEnabled(true);
        f.now += 500;
    };
    f.timer.setEnabled(true);
    QVERIFY(f.tickOnce());
    // The next tick counts from the tick's own end, not from the request's.
    f.now += 200;
    f.timer.setEnabled(false);
    f.timer.setEnabled(true);
    QVERIFY(f.timer.remainingTime() > 0);
    QVERIFY(f.timer.remainingTime() <= 50);
}

void TestPollTimer::aTickThatLeavesItOffStopsIt()
{
    PollTimer timer;
    timer.setInterval(1);
    QSignalSpy ticks(&timer, &PollTimer::timeout);
    QObject::connect(&timer, &PollTimer::timeout, &timer, [&timer] { timer.setEnabled(false); });
    timer.setEnabled(true);
    QVERIFY(ticks.wait(5000));
    QTest::qWait(20);
    QCOMPARE(ticks.count(), 1);
    QVERIFY(!timer.isEnabled());
}

QTEST_GUILESS_MAIN(TestPollTimer)
#include "tst_polltimer.moc"
