#include "base/textcodec.h"

#include <QTest>

class TestTextCodec : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void codePage932UsesTheWindowsMappings();
    void strictDecodingRejectsInvalidAndTruncatedBytes_data();
    void strictDecodingRejectsInvalidAndTruncatedBytes();
    void unrepresentableCharactersBecomeOneQuestionMarkEach();
    void settingsNameCodePagesOrEncodings_data();
    void settingsNameCodePagesOrEncodings();
};

void TestTextCodec::codePage932UsesTheWindowsMappings()
{
    const TextCodec codec = TextCodec::defaultCodec();
    QCOMPARE(codec.name(), QString("932"));
    QCOMPARE(codec.decode(QByteArray::fromHex("82a081605c")).value(), QString::fromUtf8("あ～\\"));
    QCOMPARE(codec.encode(QString::fromUtf8("非常停止")).toHex(), QByteArray("94f18fed92e28e7e"));
}

void TestTextCodec::strictDecodingRejectsInvalidAndTruncatedBytes_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("932 lone lead byte at the end") << "932" << QByteArray::fromHex("616282");
    QTest::newRow("932 undefined byte") << "932" << QByteArray::fromHex("61ff");
    QTest::newRow("utf-8 stray continuation") << "65001" << QByteArray::fromHex("6180");
}

void TestTextCodec::strictDecodingRejectsInvalidAndTruncatedBytes()
{
    QFETCH(QString, setting);
    QFETCH(QByteArray, bytes);
    QVERIFY(!TextCodec::fromSetting(setting)->decode(bytes).has_value());
}

void TestTextCodec::unrepresentableCharactersBecomeOneQuestionMarkEach()
{
    const TextCodec codec = TextCodec::defaultCodec();
    const QString text = QString::fromUtf8("aø") + QString(300, u'b') + QString::fromUtf8("€😀あ");
    const QByteArray bytes = codec.encode(text);
    QCOMPARE(bytes, QByteArray("a?") + QByteArray(300, 'b') + QByteArray("??") + QByteArray::fromHex("82a0"));
    QVERIFY(codec.decode(bytes).has_value());
}

void TestTextCodec::settingsNameCodePagesOrEncodings_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<bool>("utf8");
    QTest::newRow("932") << "932" << true << false;
    QTest::newRow("65001") << "65001" << true << true;
    QTest::newRow("1252") << " 1252 " << true << false;
    QTest::newRow("name") << "UTF-8" << true << true;
    QTest::newRow("unknown number") << "12345" << false << false;
    QTest::newRow("unknown name") << "klingon" << false << false;
    QTest::newRow("empty") << "" << false << false;
}

void TestTextCodec::settingsNameCodePagesOrEncodings()
{
    QFETCH(QString, setting);
    QFETCH(bool, valid);
    QFETCH(bool, utf8);
    const auto codec = TextCodec::fromSetting(setting);
    QCOMPARE(codec.has_value(), valid);
    if (valid) QCOMPARE(codec->isUtf8(), utf8);
}

QTEST_APPLESS_MAIN(TestTextCodec)
#include "tst_textcodec.moc"
