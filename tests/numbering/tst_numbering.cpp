#include "numbering/numbering.h"

#include <QTest>

class TestNumbering : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void octalParseTakesDefaultOnAnyStrayCharacter_data();
    void octalParseTakesDefaultOnAnyStrayCharacter();
    void numberTextsAreZeroFilledAndNeverCut_data();
    void numberTextsAreZeroFilledAndNeverCut();
    void intPowerWrapsAndTreatsNonPositiveExponentAsOne();
    void hexParseRejectsEmptyForeignAndOverlongTexts_data();
    void hexParseRejectsEmptyForeignAndOverlongTexts();
    void expansionPutsLowestBitFirstAndSignBitLast();
    void nameFormsFollowTheMode_data();
    void nameFormsFollowTheMode();
    void stepsStayBetweenZeroAndTheLargestNumber_data();
    void stepsStayBetweenZeroAndTheLargestNumber();
    void octalRowHeaderReadAsHexPlusColumnSpellsTheOctalBit();
    void fxCpuIsTheOneWhoseNameBeginsWithFX();
};

void TestNumbering::octalParseTakesDefaultOnAnyStrayCharacter_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("def");
    QTest::addColumn<int>("expected");
    QTest::newRow("empty gives 0, not the default") << "" << -1 << 0;
    QTest::newRow("17") << "17" << -1 << 15;
    QTest::newRow("leading zeros") << "0017" << -1 << 15;
    QTest::newRow("777") << "777" << -1 << 511;
    QTest::newRow("digit 8") << "18" << -1 << -1;
    QTest::newRow("digit 9") << "9" << 7 << 7;
    QTest::newRow("inner blank") << "1 7" << -5 << -5;
    QTest::newRow("sign") << "-1" << 3 << 3;
    QTest::newRow("letter") << "1A" << 0 << 0;
    QTest::newRow("full-width digit") << QString::fromUtf8("１") << 4 << 4;
}

void TestNumbering::octalParseTakesDefaultOnAnyStrayCharacter()
{
    QFETCH(QString, text);
    QFETCH(int, def);
    QFETCH(int, expected);
    QCOMPARE(OctStrToIntDef(text, def), expected);
}

void TestNumbering::numberTextsAreZeroFilledAndNeverCut_data()
{
    QTest::addColumn<QString>("actual");
    QTest::addColumn<QString>("expected");
    QTest::newRow("oct 0,3") << IntToOctStr(0, 3) << "000";
    QTest::newRow("oct 8,3") << IntToOctStr(8, 3) << "010";
    QTest::newRow("oct 511,3") << IntToOctStr(511, 3) << "777";
    QTest::newRow("oct 512,3") << IntToOctStr(512, 3) << "1000";
    QTest::newRow("oct 4080,3") << IntToOctStr(4080, 3) << "7760";
    QTest::newRow("oct 16,4") << IntToOctStr(16, 4) << "0020";
    QTest::newRow("hex 8160,3") << IntToHex(8160, 3) << "1FE0";
    QTest::newRow("hex 16,8") << IntToHex(16, 8) << "00000010";
    QTest::newRow("hex 0,1") << IntToHex(0, 1) << "0";
    QTest::newRow("hex negative") << IntToHex(-32, 3) << "FFFFFFE0";
    QTest::newRow("word -1") << wordToHex(-1) << "FFFF";
    QTest::newRow("word -32768") << wordToHex(-32768) << "8000";
    QTest::newRow("word 1") << wordToHex(1) << "0001";
}

void TestNumbering::numberTextsAreZeroFilledAndNeverCut()
{
    QFETCH(QString, actual);
    QFETCH(QString, expected);
    QCOMPARE(actual, expected);
}

void TestNumbering::intPowerWrapsAndTreatsNonPositiveExponentAsOne()
{
    QCOMPARE(IntPower(2, 0), 1);
    QCOMPARE(IntPower(2, 15), 32768);
    QCOMPARE(IntPower(8, 3), 512);
    QCOMPARE(IntPower(2, -3), 1);
    QCOMPARE(IntPower(2, 32), 0);
    QCOMPARE(IntPower(2, 31), int(0x80000000u));
}

void TestNumbering::hexParseRejectsEmptyForeignAndOverlongTexts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("value");
    QTest::newRow("lower case") << "1fe0" << true << 0x1FE0;
    QTest::newRow("leading zeros") << "0000000017" << true << 0x17;
    QTest::newRow("32 bits") << "FFFFFFFF" << true << -1;
    QTest::newRow("33 bits") << "100000000" << false << 0;
    QTest::newRow("empty") << "" << false << 0;
    QTest::newRow("G") << "1G" << false << 0;
    QTest::newRow("blank") << "17 " << false << 0;
    QTest::newRow("prefix") << "$17" << false << 0;
    QTest::newRow("sign") << "-1" << false << 0;
}

void TestNumbering::hexParseRejectsEmptyForeignAndOverlongTexts()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(int, value);
    const auto parsed = parseHex(text);
    QCOMPARE(parsed.has_value(), ok);
    if (ok) QCOMPARE(*parsed, value);
    QCOMPARE(hexToIntDef(text, -7), ok ? value : -7);
}

void TestNumbering::expansionPutsLowestBitFirstAndSignBitLast()
{
    TWordAry words{};
    words[2] = -32767; // bits 0 and 15
    words[7] = 0x0005;
    const TBitAry bits = expandWords(words);
    for (int f = 0; f < 128; ++f) {
        const bool expected = f == 32 || f == 47 || f == 112 || f == 114;
        QVERIFY2(bits[f] == expected, qPrintable(QString::number(f)));
    }
}

void TestNumbering::nameFormsFollowTheMode_data()
{
    QTest::addColumn<QString>("actual");
    QTest::addColumn<QString>("expected");
    QTest::newRow("FX word read 0") << wordReadName("X", 0, 0, true) << "X0000";
    QTest::newRow("FX word read 1") << wordReadName("X", 0, 1, true) << "X0020";
    QTest::newRow("FX word read 7") << wordReadName("X", 0, 7, true) << "X0160";
    QTest::newRow("std word read 1") << wordReadName("Y", 0, 1, false) << "Y00000010";
    QTest::newRow("FX bit name") << bitName("X", 16, 7, true) << "X027";
    QTest::newRow("std bit name") << bitName("Y", 0x1A0, 0, false) << "Y1A0";
    QTest::newRow("column header F") << columnHeaderText(16) << "F";
    QTest::newRow("mode row header") << modeSwitchRowHeaderText(16) << "0F0";
    QTest::newRow("FX block row header") << blockRowHeaderText(32, 2, true) << "050";
    QTest::newRow("std block row header") << blockRowHeaderText(32, 2, false) << "030";
    QTest::newRow("FX start item last") << startListItemText(255, true) << "7760";
    QTest::newRow("std start item 1") << startListItemText(1, false) << "020";
    QTest::newRow("std start item last") << startListItemText(255, false) << "1FE0";
    QTest::newRow("FX manual field") << manualFieldText("Y", 32, true) << "Y040";
    QTest::newRow("remote start") << remoteStartText(32) << "0020";
    QTest::newRow("FX negative start") << manualFieldText("X", -16, true) << "X-20";
    // A device as typed, named as the bit map names it.
    QTest::newRow("shown x3") << shownDeviceName("x3", false) << "X003";
    QTest::newRow("shown FX X3") << shownDeviceName("X3", true) << "X003";
    QTest::newRow("shown y1f") << shownDeviceName("y1f", false) << "Y01F";
    QTest::newRow("shown zeros") << shownDeviceName("Y00010", true) << "Y010";
    QTest::newRow("shown 4 digits") << shownDeviceName("X1FE0", false) << "X1FE0";
    QTest::newRow("shown X0") << shownDeviceName("X0", false) << "X000";
    QTest::newRow("shown FX no octal") << shownDeviceName("x18", true) << "X18";
    QTest::newRow("shown bare letter") << shownDeviceName("x", false) << "X";
    QTest::newRow("shown too long") << shownDeviceName("X100000000000", true) << "X100000000000";
    QTest::newRow("shown over 31 bits") << shownDeviceName("Y80000000", false) << "Y80000000";
    QTest::newRow("shown word device") << shownDeviceName("d5", false) << "D5";
    QTest::newRow("shown other bit device") << shownDeviceName("m100", true) << "M100";
}

void TestNumbering::nameFormsFollowTheMode()
{
    QFETCH(QString, actual);
    QFETCH(QString, expected);
    QCOMPARE(actual, expected);
}

void TestNumbering::stepsStayBetweenZeroAndTheLargestNumber_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("delta");
    QTest::addColumn<bool>("fx");
    QTest::addColumn<QString>("expected");
    QTest::newRow("minus at zero") << "X000" << -1 << true << "X000";
    QTest::newRow("std carry") << "X7FF" << 1 << false << "X800";
    QTest::newRow("FX carry") << "X777" << 1 << true << "X1000";
    QTest::newRow("unreadable counts from 0") << "Xzz" << 1 << false << "X001";
    QTest::newRow("empty field") << "" << 1 << true << "001";
    QTest::newRow("letter kept") << "q017" << 1 << true << "q020";
    QTest::newRow("plus stops at the largest std number") << "X7FFFFFFF" << 1 << false << "X7FFFFFFF";
    QTest::newRow("plus stops at the largest FX number") << "Y17777777777" << 1 << true << "Y17777777777";
    QTest::newRow("minus below the largest") << "X7FFFFFFF" << -1 << false << "X7FFFFFFE";
}

void TestNumbering::stepsStayBetweenZeroAndTheLargestNumber()
{
    QFETCH(QString, text);
    QFETCH(int, delta);
    QFETCH(bool, fx);
    QFETCH(QString, expected);
    QCOMPARE(stepManualField(text, delta, fx).text, expected);
}

void TestNumbering::octalRowHeaderReadAsHexPlusColumnSpellsTheOctalBit()
{
    QCOMPARE(gridClickNumberText("020", "5"), QString("025"));
    QCOMPARE(gridClickNumberText("020", "A"), QString("02A"));
    QCOMPARE(gridClickNumberText("??", "3"), QString("003"));
    QCOMPARE(lastChangeNumber("X106", true), 70);
    QCOMPARE(lastChangeNumber("X", false), -1);
    QCOMPARE(remoteStartListIndex(0x20, true), 2);
    QCOMPARE(remoteStartNumber("zz"), 1);
}

void TestNumbering::fxCpuIsTheOneWhoseNameBeginsWithFX()
{
    QVERIFY(isFxCpuName(QStringLiteral("FX5U-32MR/ES")));
    QVERIFY(isFxCpuName(QStringLiteral("FX3U")));
    QVERIFY(!isFxCpuName(QStringLiteral("Q03UDVCPU")));
    QVERIFY(!isFxCpuName(QStringLiteral("R04CPU")));
    QVERIFY(!isFxCpuName(QString()));
    QVERIFY(!isFxCpuName(QStringLiteral("fx5u"))); // as the window tests it
}

QTEST_APPLESS_MAIN(TestNumbering)
#include "tst_numbering.moc"
