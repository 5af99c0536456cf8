#include "speech/devicetokana.h"
#include "speech/espeakvoice.h"

#include <QTest>

class TestEspeakVoice : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void voiceGetsBlankAfterLetterAndCommentReading_data();
    void voiceGetsBlankAfterLetterAndCommentReading();
    void japaneseVoiceRendersAnUtteranceOfPlausibleLength();
    void letterIsHeardBeforeTheReadings();
    void oneVoiceAtATimeAndAgainAfterRelease();

private:
    static double renderedSeconds(EspeakVoice &voice, const Utterance &utterance);
};

double TestEspeakVoice::renderedSeconds(EspeakVoice &voice, const Utterance &utterance)
{
    voice.speak(utterance);
    return double(voice.renderedSamples()) / EspeakVoice::sampleRate();
}

void TestEspeakVoice::voiceGetsBlankAfterLetterAndCommentReading_data()
{
    QTest::addColumn<QString>("bitName");
    QTest::addColumn<bool>("withComment");
    QTest::addColumn<QString>("comment");
    QTest::addColumn<QString>("expected");
    QTest::newRow("X01F ON") << "X01F" << false << "" << QString::fromUtf8("X ゼロ イチ エフ オンン");
    QTest::newRow("kanji comment read") << "X01F" << true << QString::fromUtf8("非常停止ボタン")
                                        << QString::fromUtf8("X ゼロ イチ エフ ヒジョウテイシボタン\rオンン");
    QTest::newRow("half-width kana widened")
        << "Y7" << true << QString::fromUtf8("ｴｱｰ ＯＫ") << QString::fromUtf8("Y ナナ エアー OK\rオンン");
    QTest::newRow("empty comment") << "Y7" << true << "" << QString::fromUtf8("Y ナナ \rオンン");
    QTest::newRow("no letter, no blank") << "" << false << "" << QString::fromUtf8("オンン");
}

void TestEspeakVoice::voiceGetsBlankAfterLetterAndCommentReading()
{
    QFETCH(QString, bitName);
    QFETCH(bool, withComment);
    QFETCH(QString, comment);
    QFETCH(QString, expected);
    const KanaReader reader;
    QCOMPARE(EspeakVoice::spokenText(buildUtterance(bitName, "ON", withComment, comment), reader), expected);
}

void TestEspeakVoice::japaneseVoiceRendersAnUtteranceOfPlausibleLength()
{
    auto created = EspeakVoice::create(EspeakVoice::Output::Memory);
    QVERIFY2(created.voice, qPrintable(created.failure));
    const double plain = renderedSeconds(*created.voice, buildUtterance("X01F", "ON", false, QString()));
    const double commented = renderedSeconds(
        *created.voice, buildUtterance("X01F", "ON", true, QString::fromUtf8("非常停止ボタン")));
    qInfo("X01F ON: %.2f s, with the comment 非常停止ボタン: %.2f s", plain, commented);
    // A voice that fell back to another language spells the katakana out and takes far longer.
    QVERIFY2(plain > 0.5 && plain < 10, qPrintable(QString::number(plain)));
    QVERIFY2(commented > plain && commented < 10, qPrintable(QString::number(commented)));
}

void TestEspeakVoice::letterIsHeardBeforeTheReadings()
{
    auto created = EspeakVoice::create(EspeakVoice::Output::Memory);
    QVERIFY2(created.voice, qPrintable(created.failure));
    const double withLetter = renderedSeconds(*created.voice, buildUtterance("X0", "ON", false, QString()));
    const double withoutLetter = renderedSeconds(*created.voice, buildUtterance("", "ON", false, QString()));
    Utterance digitsOnly = buildUtterance("X0", "ON", false, QString());
    digitsOnly.letter.clear();
    const double digits = renderedSeconds(*created.voice, digitsOnly);
    QVERIFY(digits > withoutLetter);
    QVERIFY2(withLetter > digits + 0.1, qPrintable(QStringLiteral("%1 %2").arg(withLetter).arg(digits)));
}

void TestEspeakVoice::oneVoiceAtATimeAndAgainAfterRelease()
{
    const Utterance utterance = buildUtterance("Y1A0", "OFF", false, QString());
    auto first = EspeakVoice::create(EspeakVoice::Output::Memory);
    QVERIFY2(first.voice, qPrintable(first.failure));
    const double before = renderedSeconds(*first.voice, utterance);

    const auto second = EspeakVoice::create(EspeakVoice::Output::Memory);
    QVERIFY(!second.voice);
    QVERIFY(!second.failure.isEmpty());

    first.voice.reset();
    const auto device = EspeakVoice::create(EspeakVoice::Output::SoundDevice);
    QVERIFY(!device.voice);
    auto again = EspeakVoice::create(EspeakVoice::Output::Memory);
    QVERIFY2(again.voice, qPrintable(again.failure));
    const double after = renderedSeconds(*again.voice, utterance);
    QVERIFY2(qAbs(after - before) < 0.05, qPrintable(QStringLiteral("%1 %2").arg(before).arg(after)));
}

QTEST_APPLESS_MAIN(TestEspeakVoice)
#include "tst_espeakvoice.moc"
