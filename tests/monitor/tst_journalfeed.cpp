#include "journal/journal.h"
#include "monitor/journalfeed.h"
#include "monitor/journalpage.h"
#include "speech/speaker.h"
#include "speech/speechvoice.h"
#include "support/featurerig.h"
#include "support/recordingvoice.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// The record of what the window sees, without a window: the data state, the link lost and back, the rows
// of changes and chatter, and the journal read at a station's first open.
class TestJournalFeed : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void theLinkIsLostAndBackOnceWithItsRowsAndWords();
    void changesAreRecordedWithTheirComment();
    void aChatteringDeviceIsOneRowAndOneSignal();
    void aStationsJournalIsReadOnceAtItsFirstOpen();

private:
    std::unique_ptr<JournalFeed> makeFeed();
    QStringList causes() const;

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
        m_rig->handlers, std::move(journal), m_rig->clock, m_speaker,
        [](const QString &device) {
            return device == QStringLiteral("X005") ? QStringLiteral("非常停止") : QString();
        },
        JournalFeed::Where{m_rig->largeDisplay, m_rig->heartbeat, m_rig->bitMap});
}

QStringList TestJournalFeed::causes() const
{
    QStringList found;
    for (const JournalRow &row : Journal::readRows(Journal(m_dir->path()).stationFiles(0)))
        found << (row.device.isEmpty() ? row.cause : row.cause + ' ' + row.device);
    return found;
}

void TestJournalFeed::theLinkIsLostAndBackOnceWithItsRowsAndWords()
{
    auto feed = makeFeed();
    QSignalSpy lost(feed.get(), &JournalFeed::linkLost);
    QSignalSpy back(feed.get(), &JournalFeed::linkBack);
    const auto mark = [this] {
        return m_rig->window.findChild<QLabel *>(QStringLiteral("DataStateMark"))->text();
    };
    feed->opened(0, 0, std::chrono::milliseconds(1000));
    m_rig->clock.ms = 250;
    feed->tick(m_rig->tick(TWordAry{}));
    QCOMPARE(feed->state(), DataState::Current);

    m_rig->clock.ms = 500;
    feed->tick(m_rig->tick(std::nullopt));
    QCOMPARE(feed->state(), DataState::LastKnown);
    QVERIFY(mark().startsWith("最終値"));
    m_rig->clock.ms = 750;
    feed->tick(m_rig->tick(std::nullopt));
    QCOMPARE(lost.size(), 1);
    QCOMPARE(m_spoken->spoken, QStringList{"通信断\r"});

    m_rig->clock.ms = 1000;
    feed->tick(m_rig->tick(TWordAry{}));
    QCOMPARE(feed->state(), DataState::Current);
    QCOMPARE(back.size(), 1);
    QCOMPARE(m_spoken->spoken.last(), QString("通信復帰\r"));
    // Closing on purpose is no lost link.
    feed->closed();
    QCOMPARE(lost.size(), 1);
    QCOMPARE(causes(), (QStringList{"link lost", "link back"}));
}

void TestJournalFeed::changesAreRecordedWithTheirComment()
{
    auto feed = makeFeed();
    feed->opened(0, 0, std::chrono::milliseconds(1000));
    TWordAry words{};
    feed->tick(m_rig->tick(words));
    words[0] = 0x20; // X005
    m_rig->clock.ms = 250;
    feed->tick(m_rig->tick(words));
    m_rig->clock.ms = 500;
    feed->tick(m_rig->tick(std::nullopt));
    words[0] = 0;
    m_rig->clock.ms = 750;
    feed->tick(m_rig->tick(words));
    const QList<JournalRow> rows = Journal::readRows(Journal(m_dir->path()).stationFiles(0));
    QCOMPARE(rows.first().comment, QString("非常停止"));
    QCOMPARE(causes(), (QStringList{"poll X005", "link lost", "link back", "seen after gap X005"}));
    QCOMPARE(feed->page()->model().totalRows(), 4);
}

void TestJournalFeed::aChatteringDeviceIsOneRowAndOneSignal()
{
    auto feed = makeFeed();
    QSignalSpy chattering(feed.get(), &JournalFeed::chattering);
    feed->opened(0, 0, std::chrono::milliseconds(1000));
    TWordAry words{};
    feed->tick(m_rig->tick(words));
    for (int i = 1; i <= 12; ++i) {
        words[0] = qint16(i % 2);
        m_rig->clock.ms = i * 250;
        feed->tick(m_rig->tick(words));
    }
    QCOMPARE(chattering.size(), 1);
    QCOMPARE(chattering.first().first().toString(), QString("X000"));
    // Five plain changes, the sixth in three seconds starts the chatter; the rest are counted.
    for (m_rig->clock.ms = 3250; m_rig->clock.ms <= 7000; m_rig->clock.ms += 250)
        feed->tick(m_rig->tick(words));
    QTRY_VERIFY2(causes().size() == 7, qPrintable(causes().join(", ")));
    const QStringList found = causes();
    QCOMPARE(found.mid(0, 5), QStringList(5, "poll X000"));
    QCOMPARE(found[5], QString("chatter 6/3s X000"));
    QCOMPARE(found[6], QString("chatter 6/3s X000"));
}

void TestJournalFeed::aStationsJournalIsReadOnceAtItsFirstOpen()
{
    {
        Journal old(m_dir->path());
        old.setStation(2);
        old.record("Y10", "0", "1", JournalSource::kPc, JournalCause::kManualInversion);
    }
    auto feed = makeFeed();
    QSignalSpy opened(feed.get(), &JournalFeed::stationOpened);
    feed->opened(2, 1, std::chrono::milliseconds(1000)); // failed: shown, not handed on
    QCOMPARE(feed->page()->model().totalRows(), 1);
    QCOMPARE(opened.size(), 0);
    feed->opened(2, 0, std::chrono::milliseconds(1000));
    QCOMPARE(opened.size(), 1);
    QCOMPARE(opened.first().at(1).value<QList<JournalRow>>().size(), 1);
    feed->opened(2, 0, std::chrono::milliseconds(1000));
    QCOMPARE(opened.size(), 1);
}

QTEST_MAIN(TestJournalFeed)
#include "tst_journalfeed.moc"
