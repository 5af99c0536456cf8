#include "monitoring/chatterwatch.h"

#include <QTest>

// Which changes of a device make it chatter, as the polling sees them.
class TestChatterWatch : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void whatThePollingSeesOfAToggledContact_data();
    void whatThePollingSeesOfAToggledContact();
    void aChatteringDeviceIsSummarisedPerWindowUntilItCalmsDown();
};

void TestChatterWatch::whatThePollingSeesOfAToggledContact_data()
{
    QTest::addColumn<int>("toggleMs");
    QTest::addColumn<int>("chatterWithinMs"); // -1: never in 20 s
    QTest::newRow("every 50 ms") << 50 << 3000;
    QTest::newRow("once a second") << 1000 << -1;
    QTest::newRow("every 600 ms") << 600 << -1;
}

void TestChatterWatch::whatThePollingSeesOfAToggledContact()
{
    QFETCH(int, toggleMs);
    QFETCH(int, chatterWithinMs);
    ChatterWatch watch;
    bool level = false;
    qint64 startedAt = -1;
    // A tick every 250 ms sees the level of the contact at that moment.
    for (qint64 ms = 250; ms <= 20000 && startedAt < 0; ms += 250) {
        const bool now = (ms / toggleMs) % 2 == 1;
        if (now == level) continue;
        level = now;
        if (watch.change("X3", ms) == ChatterWatch::Verdict::Started) startedAt = ms;
    }
    if (chatterWithinMs < 0) {
        QCOMPARE(startedAt, -1);
    } else {
        QVERIFY2(startedAt > 0 && startedAt <= chatterWithinMs, qPrintable(QString::number(startedAt)));
        QCOMPARE(watch.startedWith("X3"), watch.rule().changes);
    }
}

void TestChatterWatch::aChatteringDeviceIsSummarisedPerWindowUntilItCalmsDown()
{
    ChatterWatch watch({4, 2});
    qint64 ms = 0;
    for (int i = 0; i < 4; ++i)
        QCOMPARE(watch.change("Y1", ms += 250, "0", "1"),
                 i < 3 ? ChatterWatch::Verdict::Plain : ChatterWatch::Verdict::Started);
    const qint64 started = ms;
    for (int i = 0; i < 5; ++i)
        QCOMPARE(watch.change("Y1", ms += 250, i % 2 ? "1" : "0", i % 2 ? "0" : "1"),
                 ChatterWatch::Verdict::Counted);
    QVERIFY(watch.due(started + 1999).isEmpty());
    QList<ChatterWatch::Summary> due = watch.due(started + 2000);
    QCOMPARE(due.size(), 1);
    QCOMPARE(due[0].changes, 5);
    QVERIFY(due[0].goesOn);
    QCOMPARE(due[0].first, QString("0"));
    QCOMPARE(due[0].last, QString("1"));
    // One change in the next window: it has calmed down, and its next changes are plain again.
    QCOMPARE(watch.change("Y1", started + 2500, "1", "0"), ChatterWatch::Verdict::Counted);
    due = watch.due(started + 4000);
    QCOMPARE(due.size(), 1);
    QVERIFY(!due[0].goesOn);
    QVERIFY(!watch.isChattering("Y1"));
    QCOMPARE(watch.change("Y1", started + 4100), ChatterWatch::Verdict::Plain);
}

QTEST_GUILESS_MAIN(TestChatterWatch)
#include "tst_chatterwatch.moc"
