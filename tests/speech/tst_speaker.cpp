#include "base/error.h"
#include "speech/speaker.h"
#include "speech/speechvoice.h"
#include "support/heldvoice.h"

#include <QTest>

// Speech beside the polling: nothing waits for the voice, the changes are said in order, and only the
// last few of those that wait.
class TestSpeaker : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { releaseSpeechVoice(); }
    void queuedSpeechLetsTheCallerGoOn();
    void aFailureOfTheVoiceIsToldOnce();
};

void TestSpeaker::queuedSpeechLetsTheCallerGoOn()
{
    const auto log = std::make_shared<HeldVoice::Log>();
    installSpeechVoice(std::make_unique<HeldVoice>(log));
    Speaker speaker;
    speaker.setOn(true);
    speaker.setQueued(true);
    // The voice is busy with the first while five more come.
    speaker.change(QStringLiteral("X0"), QStringLiteral("ON"), false, {});
    QVERIFY(log->started.tryAcquire(1, 10000));
    for (const char *device : {"X1", "X2", "X3", "X4"})
        speaker.change(QString::fromLatin1(device), QStringLiteral("ON"), false, {});
    speaker.announce(QStringLiteral("想定外 X005"));
    log->finish.release(4);
    QVERIFY(log->started.tryAcquire(3, 10000));
    // Spoken synchronously again: what is queued goes first, and the call returns when all is said.
    speaker.setQueued(false);
    log->finish.release(1);
    speaker.change(QStringLiteral("Y7"), QStringLiteral("OFF"), false, {});
    const QMutexLocker lock(&log->mutex);
    QCOMPARE(log->spoken,
             (QStringList{"Xゼロ オンン", "Xサン オンン", "Xヨン オンン", "想定外 X005\r", "Yナナ オフ"}));
}

void TestSpeaker::aFailureOfTheVoiceIsToldOnce()
{
    const auto log = std::make_shared<HeldVoice::Log>();
    log->fail = true;
    installSpeechVoice(std::make_unique<HeldVoice>(log));
    Speaker speaker;
    speaker.setOn(true);
    speaker.setQueued(true);
    speaker.change(QStringLiteral("X0"), QStringLiteral("ON"), false, {});
    log->finish.release(1);
    QVERIFY(log->started.tryAcquire(1, 10000));
    speaker.setQueued(false);
    QVERIFY_THROWS_EXCEPTION(Error, speaker.announce(QStringLiteral("通信断")));
    log->fail = false;
    log->finish.release(1);
    speaker.announce(QStringLiteral("通信断"));
    QCOMPARE(log->spoken.size(), 2);
}

QTEST_GUILESS_MAIN(TestSpeaker)
#include "tst_speaker.moc"
