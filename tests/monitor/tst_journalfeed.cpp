#include "journal/journal.h"
#include "monitor/journalfeed.h"
#include "monitor/journalpage.h"
#include "plc/plcstatus.h"
#include "speech/speaker.h"
#include "speech/speechvoice.h"
#include "support/featurerig.h"
#include "support/recordingvoice.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;

// The record of what the window sees, without a window: the data state, the link lost and back, the rows
// of changes, first reads, sessions and chatter, and the journal read at a station's first open.
class TestJournalFeed : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void onlyAReadThatFailsLosesTheLink_data();
    void onlyAReadThatFailsLosesTheLink();
    void aLostLinkIsSaidOnceAndItsReturnIsAFirstRead();
    void closingOnPurposeIsQuiet();
    void aFirstReadIsWhereThingsStandNotAChange();
    void aWriteTheReadConfirmsIsOneRow();
    void aChatteringDeviceIsOneRowAndOneSignal();
    void aStationsJournalIsReadOnceAtItsFirstOpen();
    void aCloseBeforeTheReadEndsOffersNothing();

private:
    std::unique_ptr<JournalFeed> makeFeed();
    // Ticks every 250 ms from the clock's time on, until it reaches until.
    void tickUntil(JournalFeed &feed, qint64 until, const TWordAry &words = {});
    QStringList causes(int station = 0) const;
    QString mark() const;

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<FeatureRig> m_rig;
    Speaker m_speaker;
    std::shared_ptr<RecordingVoice::Log> m_spoken;
};

void TestJournalFeed::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_rig = std::make_unique<FeatureRig>();
    m_spoken = std::make_shared<RecordingVoice::Log>();
    installSpeechVoice(std::make_unique<RecordingVoice>(m_spoken));
    m_speaker.setOn(true);
}

void TestJournalFeed::cleanup()
{
    releaseSpeechVoice();
    m_rig.reset();
}

std::unique_ptr<JournalFeed> TestJournalFeed::makeFeed()
{
    FixedClock &clock = m_rig->clock;
    auto journal = std::make_unique<Journal>(
        m_dir->path(), [&clock] { return clock.utcNow(); }, [&clock] { return clock.elapsed(); });
    return std::make_unique<JournalFeed>(
        m_rig->handlers, m_rig->poll, std::move(journal), m_rig->clock, m_speaker,
        [](const QString &device) {
            return device == QStringLiteral("X005") ? QStringLiteral("非常停止") : QString();
        },
        JournalFeed::Where{m_rig->largeDisplay, m_rig->heartbeat, m_rig->bitMap});
}

void TestJournalFeed::tickUntil(JournalFeed &feed, qint64 until, const TWordAry &words)
{
    for (m_rig->clock.ms += 250; m_rig->clock.ms <= until; m_rig->clock.ms += 250)
        feed.tick(m_rig->tick(words));
    m_rig->clock.ms = until;
}

QStringList TestJournalFeed::causes(int station) const
{
    QStringList found;
    for (const JournalRow &row : Journal::readRows(Journal(m_dir->path()).stationFiles(station))) {
        QString text = row.cause;
        if (!row.device.isEmpty()) text += ' ' + row.device;
        if (row.cause == JournalCause::kFirstRead) text += " [" + row.newValue + ']';
        found << text;
    }
    return found;
}

QString TestJournalFeed::mark() const
{
    const QLabel *label = m_rig->window.findChild<QLabel *>(QStringLiteral("DataStateMark"));
    return label->isHidden() ? QString() : label->text();
}

void TestJournalFeed::onlyAReadThatFailsLosesTheLink_data()
{
    QTest::addColumn<int>("awayMs"); // between two good reads, no read asked for
    QTest::newRow("a 2 s utterance") << 2000;
    QTest::newRow("a question left open for 30 s") << 30000;
}

void TestJournalFeed::onlyAReadThatFailsLosesTheLink()
{
    QFETCH(int, awayMs);
    auto feed = makeFeed();
    QSignalSpy lost(feed.get(), &JournalFeed::linkLost);
    feed->opened(0, 0, 1000ms, "Simulator");
    TWordAry words{};
    for (int change = 0; change < 30; ++change) {
        words[0] = qint16(change % 2);
        tickUntil(*feed, m_rig->clock.ms + 250, words);
        // The freshness timer runs meanwhile, as it does inside the voice or the question's loop.
        m_rig->clock.ms += awayMs;
        QTest::qWait(300);
        QCOMPARE(feed->state(), DataState::Current);
    }
    QCOMPARE(lost.size(), 0);
    QVERIFY(!causes().contains("link lost"));
    QVERIFY(m_spoken->spoken.isEmpty());
}

void TestJournalFeed::aLostLinkIsSaidOnceAndItsReturnIsAFirstRead()
{
    auto feed = makeFeed();
    QSignalSpy lost(feed.get(), &JournalFeed::linkLost);
    QSignalSpy back(feed.get(), &JournalFeed::linkBack);
    feed->opened(0, 0, 1000ms, "Simulator");
    tickUntil(*feed, 250);
    // A read that times out: last known at once, no connection after the time-out and a period.
    m_rig->clock.ms = 1500;
    feed->tick(m_rig->tick(std::nullopt));
    QCOMPARE(feed->state(), DataState::LastKnown);
    QVERIFY2(mark().startsWith("最終値"), qPrintable(mark()));
    QCOMPARE(lost.size(), 1);
    QCOMPARE(m_spoken->spoken, QStringList{"通信断\r"});
    m_rig->clock.ms = 2800;
    feed->tick(m_rig->tick(std::nullopt));
    QCOMPARE(feed->state(), DataState::NoConnection);
    QVERIFY2(mark().startsWith("通信断 応答なし"), qPrintable(mark()));
    QCOMPARE(lost.size(), 1);

    // Back with X005 on: where things stand now, not a change that happened at this moment.
    m_rig->clock.ms = 3000;
    feed->tick(m_rig->tick(TWordAry{0x20}));
    QCOMPARE(feed->state(), DataState::Current);
    QCOMPARE(back.size(), 1);
    QCOMPARE(m_spoken->spoken.last(), QString("通信復帰\r"));
    const QList<JournalRow> rows = Journal::readRows(Journal(m_dir->path()).stationFiles(0));
    QCOMPARE(causes(), (QStringList{"program start", "PLC OPEN", "first read []", "link lost", "link back",
                                    "first read [X005]"}));
    QCOMPARE(rows[3].comment, QString("timed out")); // file words in the file
    QCOMPARE(rows[1].newValue, QString("FX5U-32MR/ES"));
    QCOMPARE(rows[1].comment, QString("Simulator"));
}

void TestJournalFeed::closingOnPurposeIsQuiet()
{
    auto feed = makeFeed();
    QSignalSpy lost(feed.get(), &JournalFeed::linkLost);
    feed->opened(0, 0, 1000ms, "Simulator");
    tickUntil(*feed, 500);
    feed->closed();
    m_rig->clock.ms = 5000;
    QTest::qWait(300);
    QCOMPARE(feed->state(), DataState::Stopped);
    QVERIFY2(mark().startsWith("停止中"), qPrintable(mark()));
    QCOMPARE(lost.size(), 0);
    QVERIFY(m_spoken->spoken.isEmpty());
    feed->programStopping();
    QCOMPARE(causes().mid(3), (QStringList{"PLC CLOSE", "program stop"}));
}

void TestJournalFeed::aFirstReadIsWhereThingsStandNotAChange()
{
    auto feed = makeFeed();
    feed->opened(0, 0, 1000ms, "Simulator");
    TWordAry words{0x21}; // X000 and X005 were on before anyone watched
    tickUntil(*feed, 250, words);
    words[0] = 0x20;
    tickUntil(*feed, 500, words);
    QCOMPARE(causes(), (QStringList{"program start", "PLC OPEN", "first read [X000 X005]", "poll X000"}));
    QCOMPARE(Journal::readRows(Journal(m_dir->path()).stationFiles(0)).last().comment, QString());

    // Another station: no data of its own until it is read, and its first read is no change either.
    feed->opened(4, 0, 1000ms, "Simulator");
    QCOMPARE(feed->state(), DataState::NoData);
    QCOMPARE(mark(), QString("データなし"));
    m_rig->watch.forget();
    tickUntil(*feed, 750, TWordAry{0x1});
    QCOMPARE(causes(4), (QStringList{"program start", "PLC OPEN", "first read [X000]"}));
}

void TestJournalFeed::aWriteTheReadConfirmsIsOneRow()
{
    auto feed = makeFeed();
    feed->opened(0, 0, 1000ms, "Simulator");
    tickUntil(*feed, 250);
    feed->record({"X005", "0", "1", JournalSource::kPc, JournalCause::kManualInversion, {}});
    tickUntil(*feed, 500, TWordAry{0x20});
    tickUntil(*feed, 750, TWordAry{0});
    QCOMPARE(causes().mid(3), (QStringList{"manual inversion X005", "poll X005"}));
    QCOMPARE(Journal::readRows(Journal(m_dir->path()).stationFiles(0))[3].comment, QString("非常停止"));
}

void TestJournalFeed::aChatteringDeviceIsOneRowAndOneSignal()
{
    auto feed = makeFeed();
    QSignalSpy chattering(feed.get(), &JournalFeed::chattering);
    feed->opened(0, 0, 1000ms, "Simulator");
    TWordAry words{};
    tickUntil(*feed, 250, words);
    for (int i = 1; i <= 12; ++i) {
        words[0] = qint16(i % 2);
        tickUntil(*feed, m_rig->clock.ms + 250, words);
    }
    QCOMPARE(chattering.size(), 1);
    QCOMPARE(chattering.first().first().toString(), QString("X000"));
    tickUntil(*feed, 7000, words);
    // Five plain changes, the sixth in three seconds starts the chatter; the rest are counted.
    QTRY_VERIFY2(causes().size() == 10, qPrintable(causes().join(", ")));
    const QStringList found = causes().mid(3);
    QCOMPARE(found.mid(0, 5), QStringList(5, "poll X000"));
    QCOMPARE(found[5], QString("chatter 6/3s X000"));
    QCOMPARE(found[6], QString("chatter 6/3s X000"));
}

void TestJournalFeed::aStationsJournalIsReadOnceAtItsFirstOpen()
{
    {
        // An hour before the feed's clock, whatever day the test runs on.
        const FixedClock &clock = m_rig->clock;
        Journal old(
            m_dir->path(), [&clock] { return clock.utcNow().addSecs(-3600); }, [] { return qint64(0); });
        old.setStation(2);
        old.record("Y10", "0", "1", JournalSource::kPc, JournalCause::kManualInversion);
    }
    auto feed = makeFeed();
    QSignalSpy opened(feed.get(), &JournalFeed::stationOpened);
    feed->opened(2, PlcStatus::kConnectionRefused, 1000ms, "SLMP host=10.0.0.9"); // shown, not handed on
    QCOMPARE(mark(), QString("通信断 接続拒否"));
    QTRY_COMPARE(feed->page()->model().totalRows(), 3);
    QCOMPARE(opened.size(), 0);
    feed->opened(2, 0, 1000ms, "SLMP host=10.0.0.9");
    QVERIFY(opened.wait());
    const QList<JournalRow> rows = opened.first().at(1).value<QList<JournalRow>>();
    QCOMPARE(rows.first().device, QString("Y10"));
    QCOMPARE(opened.first().at(2).toString(), QString("SLMP host=10.0.0.9"));
    feed->opened(2, 0, 1000ms, "SLMP host=10.0.0.9");
    QVERIFY(!opened.wait(500));
}

void TestJournalFeed::aCloseBeforeTheReadEndsOffersNothing()
{
    {
        const FixedClock &clock = m_rig->clock;
        Journal old(
            m_dir->path(), [&clock] { return clock.utcNow().addSecs(-3600); }, [] { return qint64(0); });
        old.setStation(2);
        old.record("Y10", "0", "1", JournalSource::kPc, JournalCause::kManualInversion);
    }
    auto feed = makeFeed();
    QSignalSpy opened(feed.get(), &JournalFeed::stationOpened);
    feed->opened(2, 0, 1000ms, "SLMP host=10.0.0.9");
    feed->closed(); // before the read, which runs beside the window, has ended
    QVERIFY(!opened.wait(500));
    QVERIFY(!feed->page()->isLoading());
}

QTEST_MAIN(TestJournalFeed)
#include "tst_journalfeed.moc"
