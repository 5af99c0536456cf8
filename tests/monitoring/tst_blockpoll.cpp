#include "monitoring/blockpoll.h"
#include "support/fakeplc.h"

#include <QTest>

// One polling tick's reading of the block, without a window.
class TestBlockPoll : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void wordsAreReadInOrderUnderTheModesNames_data();
    void wordsAreReadInOrderUnderTheModesNames();
    void aFailedWordReadsAsZeroAndEndsTheReading_data();
    void aFailedWordReadsAsZeroAndEndsTheReading();
    void edgesComeInAscendingFlagOrder();
};

void TestBlockPoll::wordsAreReadInOrderUnderTheModesNames_data()
{
    QTest::addColumn<MonitoredBlock>("block");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("FX, X from 0") << MonitoredBlock{"X", 0, true}
                                  << QStringList{"X0000", "X0020", "X0040", "X0060",
                                                 "X0100", "X0120", "X0140", "X0160"};
    QTest::newRow("standard, Y from 0x20") << MonitoredBlock{"Y", 0x20, false}
                                           << QStringList{"Y00000020", "Y00000030", "Y00000040", "Y00000050",
                                                          "Y00000060", "Y00000070", "Y00000080", "Y00000090"};
}

void TestBlockPoll::wordsAreReadInOrderUnderTheModesNames()
{
    QFETCH(MonitoredBlock, block);
    QFETCH(QStringList, names);
    FakePlc plc;
    plc.blocks[names[1]] = {-32767}; // bits 0 and 15
    const BlockPoll poll = pollBlock(plc, block, {}, {});
    QStringList expected;
    for (const QString &name : names)
        expected << "ReadDeviceBlock2 " + name + " 1";
    QCOMPARE(plc.calls, expected);
    QCOMPARE(poll.failedWord, -1);
    QCOMPARE(poll.words[1], qint16(-32767));
    QCOMPARE(poll.edges, (QList<Edge>{{16, true}, {31, true}}));
    QCOMPARE(block.deviceName(31), block.fx ? QString("X037") : QString("Y03F"));
}

void TestBlockPoll::aFailedWordReadsAsZeroAndEndsTheReading_data()
{
    QTest::addColumn<int>("failing");
    QTest::newRow("first word") << 0;
    QTest::newRow("word 3") << 3;
    QTest::newRow("last word") << 7;
}

void TestBlockPoll::aFailedWordReadsAsZeroAndEndsTheReading()
{
    QFETCH(int, failing);
    const MonitoredBlock block{"X", 0, true};
    FakePlc plc;
    for (int w = 0; w < kBlockWords; ++w)
        plc.blocks[wordReadName("X", 0, w, true)] = {qint16(0x100 + w)};
    plc.failingReads << wordReadName("X", 0, failing, true);
    TWordAry previous;
    previous.fill(0x7);
    const BlockPoll poll = pollBlock(plc, block, previous, expandWords(previous));
    QCOMPARE(poll.failedWord, failing);
    QCOMPARE(plc.calls.size(), failing + 1);
    for (int w = 0; w < kBlockWords; ++w)
        QCOMPARE(poll.words[w], w < failing ? qint16(0x100 + w) : w == failing ? qint16(0) : qint16(0x7));
    // The failed word's set bits fall.
    QVERIFY(poll.edges.contains(Edge{16 * failing, false}));
    QCOMPARE(poll.bits, expandWords(poll.words));
}

void TestBlockPoll::edgesComeInAscendingFlagOrder()
{
    TBitAry before{}, after{};
    before[5] = true;
    after[3] = after[127] = true;
    const QList<Edge> edges = findEdges(before, after);
    QCOMPARE(edges, (QList<Edge>{{3, true}, {5, false}, {127, true}}));
    BlockPoll poll;
    poll.edges = edges;
    QCOMPARE(poll.lastChange(), std::optional(Edge{127, true}));
    QVERIFY(!BlockPoll{}.lastChange());
}

QTEST_APPLESS_MAIN(TestBlockPoll)
#include "tst_blockpoll.moc"
