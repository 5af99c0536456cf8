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
    void aFailedReadIsNeverAChange_data();
    void aFailedReadIsNeverAChange();
    void wordsNeverReadInTheBlockStayEmpty();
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
    const BlockPoll poll = pollBlock(plc, block, {}, {}, {});
    QStringList expected;
    for (const QString &name : names)
        expected << "ReadDeviceBlock2 " + name + " 1";
    QCOMPARE(plc.calls, expected);
    QCOMPARE(poll.failedWord, -1);
    QCOMPARE(poll.words[1], qint16(-32767));
    QCOMPARE(poll.edges, (QList<Edge>{{16, true}, {31, true}}));
    QCOMPARE(block.deviceName(31), block.fx ? QString("X037") : QString("Y03F"));
}

void TestBlockPoll::aFailedReadIsNeverAChange_data()
{
    QTest::addColumn<int>("failing");
    QTest::newRow("first word") << 0;
    QTest::newRow("word 3") << 3;
    QTest::newRow("last word") << 7;
}

void TestBlockPoll::aFailedReadIsNeverAChange()
{
    QFETCH(int, failing);
    const MonitoredBlock block{"X", 0, true};
    FakePlc plc;
    TWordAry previous;
    previous.fill(0x7);
    WordStates states;
    states.known.set();
    for (int w = 0; w < kBlockWords; ++w)
        plc.blocks[wordReadName("X", 0, w, true)] = {qint16(0x100 + w)};
    plc.failingReads << wordReadName("X", 0, failing, true);

    const BlockPoll poll = pollBlock(plc, block, previous, states, expandWords(previous));
    QCOMPARE(poll.failedWord, failing);
    QCOMPARE(poll.failedStatus, plc.failureStatus);
    QCOMPARE(plc.calls.size(), failing + 1);
    for (int w = 0; w < kBlockWords; ++w) {
        QCOMPARE(poll.words[w], w < failing ? qint16(0x100 + w) : qint16(0x7));
        QCOMPARE(poll.states.stale[w], w >= failing);
    }
    // Only the words read give edges: the failed ones keep their last good value.
    for (const Edge &edge : poll.edges)
        QVERIFY(edge.flag < 16 * failing && !edge.afterGap);

    // The next good read shows what changed meanwhile, as seen after the gap.
    plc.failingReads.clear();
    const BlockPoll next = pollBlock(plc, block, poll.words, poll.states, poll.bits);
    QCOMPARE(next.failedWord, -1);
    QVERIFY(next.states.stale.none());
    QVERIFY(!next.edges.isEmpty());
    for (const Edge &edge : next.edges)
        QCOMPARE(edge.afterGap, edge.flag >= 16 * failing);
}

void TestBlockPoll::wordsNeverReadInTheBlockStayEmpty()
{
    // A block just selected: the words on hand belong to the block before it.
    FakePlc plc;
    plc.blocks["X0000"] = {0x1};
    plc.failingReads << "X0020";
    TWordAry previous;
    previous.fill(-1);
    const BlockPoll poll = pollBlock(plc, MonitoredBlock{"X", 0, true}, previous, {}, {});
    QCOMPARE(poll.words[0], qint16(1));
    for (int w = 1; w < kBlockWords; ++w)
        QCOMPARE(poll.words[w], qint16(0));
    QCOMPARE(poll.edges, (QList<Edge>{{0, true}}));
    QCOMPARE(poll.states.known.to_ulong(), 1ul);
    QVERIFY(poll.states.stale.none());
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
