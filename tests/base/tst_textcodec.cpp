/*
 * Checks how TextCodec converts between QString and bytes, for code page 932 as the default codec
 * and for UTF-8 and 1252 where they differ. Strict decoding yields an optional that is empty on
 * bad input, while lenient decoding returns text regardless. Encoding puts a question mark where a
 * character has no counterpart and reports the losses through an optional out parameter. Qt Test
 * runs the private slots and calls a test once per row of the matching _data slot. The tests share
 * no state, since they build their codecs locally.
 */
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
    void formsCodePage932LacksBecomeItsCharactersOfTheSameShape_data();
    void formsCodePage932LacksBecomeItsCharactersOfTheSameShape();
    void lenientDecodingKeepsWhatItCannotReadAsReplacements();
    void settingsNameCodePagesOrEncodings_data();
    void settingsNameCodePagesOrEncodings();
};

void TestTextCodec::codePage932UsesTheWindowsMappings()
{
    const TextCodec codec = TextCodec::defaultCodec();
    QCOMPARE(codec.name(), QString("932"));
    // Bytes 82a0 give あ, 8160 gives the fullwidth tilde U+FF5E rather than the wave dash U+301C,
    // and 5c stays a backslash rather than a yen sign.
    QCOMPARE(codec.decode(QByteArray::fromHex("82a081605c")).value(), QString::fromUtf8("あ～\\"));
    QCOMPARE(codec.encode(QString::fromUtf8("非常停止")).toHex(), QByteArray("94f18fed92e28e7e"));
}

void TestTextCodec::strictDecodingRejectsInvalidAndTruncatedBytes_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QByteArray>("bytes");
    // 61 and 62 are plain letters, but 82 opens a two-byte character whose second byte never
    // comes.
    QTest::newRow("932 lone lead byte at the end") << "932" << QByteArray::fromHex("616282");
    QTest::newRow("932 undefined byte") << "932" << QByteArray::fromHex("61ff");
    QTest::newRow("utf-8 stray continuation") << "65001" << QByteArray::fromHex("6180");
}

void TestTextCodec::strictDecodingRejectsInvalidAndTruncatedBytes()
{
    QFETCH(QString, setting);
    QFETCH(QByteArray, bytes);
    // The optional from fromSetting is dereferenced unchecked, so a row here must name a setting
    // the codec accepts.
    QVERIFY(!TextCodec::fromSetting(setting)->decode(bytes).has_value());
}

void TestTextCodec::unrepresentableCharactersBecomeOneQuestionMarkEach()
{
    const TextCodec codec = TextCodec::defaultCodec();
    // The losses sit at index 1 (ø), 302 (€) and 303 (😀, a surrogate pair that still becomes one
    // question mark); the final あ shows that encoding carries on correctly after them.
    const QString text = QString::fromUtf8("aø") + QString(300, u'b') + QString::fromUtf8("€😀あ");
    TextCodec::Losses losses;
    const QByteArray bytes = codec.encode(text, &losses);
    QCOMPARE(bytes, QByteArray("a?") + QByteArray(300, 'b') + QByteArray("??") + QByteArray::fromHex("82a0"));
    // The substitute is an ordinary character, so lossy output still passes strict decoding.
    QVERIFY(codec.decode(bytes).has_value());
    QCOMPARE(losses.count, 3);
    QCOMPARE(losses.first, 1);
    // Reusing the same Losses proves that encode resets it: the old 3 and 1 must give way to 0 and
    // -1, the value for no loss.
    codec.encode(QString::fromUtf8("あ"), &losses);
    QCOMPARE(losses.count, 0);
    QCOMPARE(losses.first, -1);
}

void TestTextCodec::formsCodePage932LacksBecomeItsCharactersOfTheSameShape_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("readBack"); // reading stays strict: the code page's own character
    QTest::newRow("wave dash") << QStringLiteral("\u301C") << QByteArray("8160") << QStringLiteral("\uFF5E");
    QTest::newRow("minus sign") << QStringLiteral("\u2212") << QByteArray("817c") << QStringLiteral("\uFF0D");
    QTest::newRow("em dash") << QStringLiteral("\u2014") << QByteArray("815c") << QStringLiteral("\u2015");
    QTest::newRow("double vertical line")
        << QStringLiteral("\u2016") << QByteArray("8161") << QStringLiteral("\u2225");
    QTest::newRow("cent sign") << QStringLiteral("\u00A2") << QByteArray("8191") << QStringLiteral("\uFFE0");
    QTest::newRow("pound sign") << QStringLiteral("\u00A3") << QByteArray("8192") << QStringLiteral("\uFFE1");
    QTest::newRow("not sign") << QStringLiteral("\u00AC") << QByteArray("81ca") << QStringLiteral("\uFFE2");
    // The expected bytes are written as hex text: 3130 is "10", 8160 the substituted tilde and
    // 3230 "20". The space inside is stripped before comparing.
    QTest::newRow("amid other text, in a long run")
        << QString(300, u'a') + QStringLiteral("10\u301C20") << QByteArray(300, 'a').toHex() + "3130816032 30"
        << QString(300, u'a') + QStringLiteral("10\uFF5E20");
}

void TestTextCodec::formsCodePage932LacksBecomeItsCharactersOfTheSameShape()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, readBack);
    const TextCodec codec = TextCodec::defaultCodec();
    TextCodec::Losses losses;
    const QByteArray encoded = codec.encode(text, &losses);
    QCOMPARE(encoded.toHex(), QByteArray::fromHex(bytes.replace(' ', "")).toHex());
    // A same-shape substitution does not count as a loss, although the text read back differs from
    // the original.
    QCOMPARE(losses.count, 0);
    QCOMPARE(codec.decode(encoded).value(), readBack);
    // Only code page 932 has these shapes to fall back on.
    QCOMPARE(TextCodec::fromSetting("1252")->encode(u"\u301C"), QByteArray("?"));
}

void TestTextCodec::lenientDecodingKeepsWhatItCannotReadAsReplacements()
{
    const TextCodec codec = TextCodec::defaultCodec();
    // The bytes are three two-byte katakana, the undefined ff and 41 for A. A size of 5 means that
    // ff turns into exactly one character and does not swallow the A behind it.
    const QString text = codec.decodeReplacing(QByteArray::fromHex("836583588367ff41"));
    QCOMPARE(text.size(), 5);
    QVERIFY(text.startsWith(QString::fromUtf8("テスト")) && text.endsWith(u'A'));
    QCOMPARE(codec.decodeReplacing("plain"), QString("plain"));
    // A U+FEFF in front is a character, not a byte-order mark to drop.
    QCOMPARE(TextCodec::utf8().decodeReplacing("\xEF\xBB\xBFx"), QStringLiteral("\uFEFFx"));
}

void TestTextCodec::settingsNameCodePagesOrEncodings_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<bool>("utf8");
    QTest::newRow("932") << "932" << true << false;
    QTest::newRow("65001") << "65001" << true << true;
    // Spaces around the number must not stop it from being recognised.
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
    // Only a valid row holds a codec to ask; dereferencing an empty optional would be undefined
    // behaviour.
    if (valid) QCOMPARE(codec->isUtf8(), utf8);
}

// This main creates no application object, so the codec has to work without one.
QTEST_APPLESS_MAIN(TestTextCodec)
#include "tst_textcodec.moc"
