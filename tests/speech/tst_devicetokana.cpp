#include "speech/devicetokana.h"

#include <QTest>

// Expected texts are spelled as code points, so that a look-alike character (a dash for the long-vowel mark,
// a half-width kana) cannot pass.
class TestDeviceToKana : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everyCharacterIsReadOrCopiedAndFollowedByOneBlank_data();
    void everyCharacterIsReadOrCopiedAndFollowedByOneBlank();
    void utteranceIsLetterReadingsCommentAndEnding_data();
    void utteranceIsLetterReadingsCommentAndEnding();
};

void TestDeviceToKana::everyCharacterIsReadOrCopiedAndFollowedByOneBlank_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("0") << "0" << QStringLiteral(u"\u30BC\u30ED ");
    QTest::newRow("1") << "1" << QStringLiteral(u"\u30A4\u30C1 ");
    QTest::newRow("2") << "2" << QStringLiteral(u"\u30CB\u30A4 ");
    QTest::newRow("3") << "3" << QStringLiteral(u"\u30B5\u30F3 ");
    QTest::newRow("4") << "4" << QStringLiteral(u"\u30E8\u30F3 ");
    QTest::newRow("5") << "5" << QStringLiteral(u"\u30B4\u30FC ");
    QTest::newRow("6") << "6" << QStringLiteral(u"\u30ED\u30AF ");
    QTest::newRow("7") << "7" << QStringLiteral(u"\u30CA\u30CA ");
    QTest::newRow("8") << "8" << QStringLiteral(u"\u30CF\u30C1 ");
    QTest::newRow("9") << "9" << QStringLiteral(u"\u30AD\u30E5\u30A6 ");
    QTest::newRow("A") << "A" << QStringLiteral(u"\u30A8\u30A4 ");
    QTest::newRow("B") << "B" << QStringLiteral(u"\u30D3\u30A4 ");
    QTest::newRow("C") << "C" << QStringLiteral(u"\u30B7\u30A4 ");
    QTest::newRow("D") << "D" << QStringLiteral(u"\u30C7\u30FC ");
    QTest::newRow("E") << "E" << QStringLiteral(u"\u30A4\u30A4 ");
    QTest::newRow("F") << "F" << QStringLiteral(u"\u30A8\u30D5 ");
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("1A0") << "1A0" << QStringLiteral(u"\u30A4\u30C1 \u30A8\u30A4 \u30BC\u30ED ");
    QTest::newRow("lower-case a copied") << "a"
                                         << "a ";
    QTest::newRow("G and blank copied") << "G "
                                        << "G   ";
    QTest::newRow("character outside the BMP stays whole")
        << QStringLiteral(u"\U0001F600") << QStringLiteral(u"\U0001F600 ");
}

void TestDeviceToKana::everyCharacterIsReadOrCopiedAndFollowedByOneBlank()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(DeviceToKana(text), expected);
}

void TestDeviceToKana::utteranceIsLetterReadingsCommentAndEnding_data()
{
    const QString on = QStringLiteral(u"\u30AA\u30F3\u30F3");
    const QString off = QStringLiteral(u"\u30AA\u30D5");
    const QString x01f = QStringLiteral(u"X\u30BC\u30ED \u30A4\u30C1 \u30A8\u30D5 ");
    QTest::addColumn<QString>("bitName");
    QTest::addColumn<QString>("state");
    QTest::addColumn<bool>("withComment");
    QTest::addColumn<QString>("comment");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("letter");
    QTest::newRow("X01F ON") << "X01F"
                             << "ON" << false << QString::fromUtf8("非常停止") << x01f + on << "X";
    QTest::newRow("X01F ON with comment") << "X01F"
                                          << "ON" << true << QString::fromUtf8("非常停止")
                                          << x01f + QString::fromUtf8("非常停止\r") + on << "X";
    QTest::newRow("empty comment gives a lone CR") << "X01F"
                                                   << "ON" << true << "" << x01f + "\r" + on << "X";
    QTest::newRow("OFF") << "Y7"
                         << "OFF" << false << "" << QStringLiteral(u"Y\u30CA\u30CA ") + off << "Y";
    QTest::newRow("lower-case on") << "Y7"
                                   << "on" << false << "" << QStringLiteral(u"Y\u30CA\u30CA ") + off << "Y";
    QTest::newRow("ON with blank") << "Y7"
                                   << "ON " << false << "" << QStringLiteral(u"Y\u30CA\u30CA ") + off << "Y";
    QTest::newRow("empty state") << "Y7"
                                 << "" << false << "" << QStringLiteral(u"Y\u30CA\u30CA ") + off << "Y";
    QTest::newRow("empty bit name") << ""
                                    << "ON" << false << "x" << on << "";
    QTest::newRow("letter alone") << "X"
                                  << "OFF" << false << ""
                                  << "X" + off << "X";
}

void TestDeviceToKana::utteranceIsLetterReadingsCommentAndEnding()
{
    QFETCH(QString, bitName);
    QFETCH(QString, state);
    QFETCH(bool, withComment);
    QFETCH(QString, comment);
    QFETCH(QString, expected);
    QFETCH(QString, letter);
    const Utterance u = buildUtterance(bitName, state, withComment, comment);
    QCOMPARE(u.text(), expected);
    QCOMPARE(u.letter, letter);
    QCOMPARE(u.comment.has_value(), withComment);
}

QTEST_APPLESS_MAIN(TestDeviceToKana)
#include "tst_devicetokana.moc"
