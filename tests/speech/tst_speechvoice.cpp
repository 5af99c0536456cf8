#include "base/error.h"
#include "speech/speechvoice.h"
#include "support/recordingvoice.h"

#include <QTest>

class TestSpeechVoice : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { releaseSpeechVoice(); }
    void changeIsHandedToTheVoiceAsOneUtterance();
    void failingVoiceRaisesError();
    void voiceInPlaceIsNotReplaced();
    void releasedVoiceLeavesSpeechNotReady();
    void creationOnTheSoundDeviceEitherSucceedsOrLeavesNoVoice();
};

void TestSpeechVoice::changeIsHandedToTheVoiceAsOneUtterance()
{
    const auto log = std::make_shared<RecordingVoice::Log>();
    installSpeechVoice(std::make_unique<RecordingVoice>(log));
    QVERIFY(SpeechReady);
    speakChange("X01F", "ON", true, QString::fromUtf8("非常停止"));
    speakChange("Y7", "OFF", false, QString::fromUtf8("非常停止"));
    QCOMPARE(log->spoken, QStringList({QString::fromUtf8("Xゼロ イチ エフ 非常停止\rオンン"),
                                       QString::fromUtf8("Yナナ オフ")}));
}

void TestSpeechVoice::failingVoiceRaisesError()
{
    const auto log = std::make_shared<RecordingVoice::Log>();
    log->fail = true;
    installSpeechVoice(std::make_unique<RecordingVoice>(log));
    QVERIFY_THROWS_EXCEPTION(Error, speakChange("X0", "ON", false, QString()));
}

void TestSpeechVoice::voiceInPlaceIsNotReplaced()
{
    installSpeechVoice(std::make_unique<RecordingVoice>(std::make_shared<RecordingVoice::Log>()));
    const Voice *installed = SpeechVoice.get();
    QVERIFY(createSpeechVoice());
    QCOMPARE(SpeechVoice.get(), installed);
}

void TestSpeechVoice::releasedVoiceLeavesSpeechNotReady()
{
    installSpeechVoice(std::make_unique<RecordingVoice>(std::make_shared<RecordingVoice::Log>()));
    releaseSpeechVoice();
    QVERIFY(!SpeechReady);
    QVERIFY(!SpeechVoice);
    speakChange("X0", "ON", false, QString());
}

void TestSpeechVoice::creationOnTheSoundDeviceEitherSucceedsOrLeavesNoVoice()
{
    // Whether there is a sound device depends on the machine; either way nothing is thrown and the
    // two variables agree.
    const bool ready = createSpeechVoice();
    QCOMPARE(SpeechReady, ready);
    QCOMPARE(SpeechVoice != nullptr, ready);
    QCOMPARE(createSpeechVoice(), ready);
}

QTEST_APPLESS_MAIN(TestSpeechVoice)
#include "tst_speechvoice.moc"
