#include "numbering/generatornumbers.h"
#include "numbering/numbering.h"

#include <QTest>

// The generator's number reading, group end, range display and names.
class TestGeneratorNumbers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void rangesFollowTheGeneratorsMode_data();
    void rangesFollowTheGeneratorsMode();
    void namesAreTheNumberFormsOfTheMode_data();
    void namesAreTheNumberFormsOfTheMode();
};

void TestGeneratorNumbers::rangesFollowTheGeneratorsMode_data()
{
    QTest::addColumn<bool>("fx");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("last");
    QTest::addColumn<QString>("display");
    QTest::addColumn<qint64>("count");

    QTest::newRow("standard 0-70") << false << "0"
                                   << "70"
                                   << "X:0000 ～ 007F" << qint64(128);
    QTest::newRow("FX 0-70") << true << "0"
                             << "70"
                             << "X:0000 ～ 0077" << qint64(64);
    QTest::newRow("first not lowered") << false << "5"
                                       << "10"
                                       << "X:0005 ～ 001F" << qint64(27);
    QTest::newRow("FX last 100") << true << "0"
                                 << "100"
                                 << "X:0000 ～ 0107" << qint64(72);
    QTest::newRow("FX last 8") << true << "0"
                               << "8"
                               << "" << qint64(-1);
    QTest::newRow("FX 9 first") << true << "9"
                                << "7"
                                << "" << qint64(-1);
    QTest::newRow("FX empty first reads 0") << true << ""
                                            << "7"
                                            << "X:0000 ～ 0007" << qint64(8);
    QTest::newRow("standard empty first") << false << ""
                                          << "7"
                                          << "" << qint64(-1);
    QTest::newRow("lower-case hexadecimal") << false << "0"
                                            << "7f"
                                            << "X:0000 ～ 007F" << qint64(128);
    QTest::newRow("standard blank") << false << " 1"
                                    << "7"
                                    << "" << qint64(-1);
    QTest::newRow("standard sign") << false << "-1"
                                   << "7"
                                   << "" << qint64(-1);
    QTest::newRow("first beyond end") << false << "100"
                                      << "10"
                                      << "X:0100 ～ 001F" << qint64(0);
    QTest::newRow("largest number") << false << "0"
                                    << "7FFFFFFF"
                                    << "X:0000 ～ 7FFFFFFF" << qint64(0x80000000);
    QTest::newRow("beyond 31 bits") << false << "0"
                                    << "80000000"
                                    << "" << qint64(-1);
}

void TestGeneratorNumbers::rangesFollowTheGeneratorsMode()
{
    QFETCH(bool, fx);
    QFETCH(QString, first);
    QFETCH(QString, last);
    QFETCH(QString, display);
    QFETCH(qint64, count);
    QCOMPARE(rangeDisplayText(u'X', first, last, fx), display);
    const auto range = generatorRange(first, last, fx);
    QCOMPARE(range.has_value(), count >= 0);
    if (range) QCOMPARE(range->count(), count);
}

void TestGeneratorNumbers::namesAreTheNumberFormsOfTheMode_data()
{
    QTest::addColumn<bool>("fx");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("end");
    QTest::newRow("FX across 4 and 5 digits") << true << 07760 << 010017;
    QTest::newRow("standard across 4 and 5 digits") << false << 0xFFE0 << 0x1001F;
    QTest::newRow("standard largest") << false << 0x7FFFFFF0 << 0x7FFFFFFF;
    QTest::newRow("FX from 0") << true << 0 << 7;
}

void TestGeneratorNumbers::namesAreTheNumberFormsOfTheMode()
{
    QFETCH(bool, fx);
    QFETCH(int, first);
    QFETCH(int, end);
    for (qint64 n = first; n <= end; ++n)
        QCOMPARE(generatedName(u'Y', int(n), fx), QString("Y") + (fx ? IntToOctStr(n, 4) : IntToHex(n, 4)));
}

QTEST_GUILESS_MAIN(TestGeneratorNumbers)
#include "tst_generatornumbers.moc"
