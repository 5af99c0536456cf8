#include "speech/kanareader.h"

#include <QTest>

class TestKanaReader : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void commentsAreReadInKatakanaKeepingBlanksAndLatin_data();
    void commentsAreReadInKatakanaKeepingBlanksAndLatin();
};

void TestKanaReader::commentsAreReadInKatakanaKeepingBlanksAndLatin_data()
{
    QTest::addColumn<QString>("comment");
    QTest::addColumn<QString>("expected");
    QTest::newRow("emergency stop") << QString::fromUtf8("非常停止ボタン")
                                    << QString::fromUtf8("ヒジョウテイシボタン");
    QTest::newRow("homing done") << QString::fromUtf8("原点復帰完了")
                                 << QString::fromUtf8("ゲンテンフッキカンリョウ");
    QTest::newRow("overload") << QString::fromUtf8("油圧ポンプ過負荷")
                              << QString::fromUtf8("ユアツポンプカフカ");
    QTest::newRow("digits and blank")
        << QString::fromUtf8("1号機 起動") << QString::fromUtf8("1ゴウキ キドウ");
    QTest::newRow("axis") << QString::fromUtf8(" X軸  原点 ") << QString::fromUtf8(" Xジク  ゲンテン ");
    QTest::newRow("empty") << ""
                           << "";
}

void TestKanaReader::commentsAreReadInKatakanaKeepingBlanksAndLatin()
{
    QFETCH(QString, comment);
    QFETCH(QString, expected);
    const KanaReader reader;
    QVERIFY2(reader.hasDictionary(), "the UTF-8 MeCab dictionary (mecab-ipadic-utf8) is not installed");
    QCOMPARE(reader.reading(comment), expected);
}

QTEST_APPLESS_MAIN(TestKanaReader)
#include "tst_kanareader.moc"
