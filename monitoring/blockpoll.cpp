#include "monitoring/blockpoll.h"

#include "plc/plcaccess.h"

std::optional<Edge> BlockPoll::lastChange() const
{
    if (edges.isEmpty()) return std::nullopt;
    return edges.back();
}

BlockPoll pollBlock(PlcAccess &plc, const MonitoredBlock &block, const TWordAry &previousWords,
                    const TBitAry &previousBits)
{
    const WordReader read = [&plc](const QString &device, qint16 &word) {
        return plc.ReadDeviceBlock2(device, 1, &word);
    };
    return pollBlock(read, block, previousWords, previousBits);
}

BlockPoll pollBlock(const WordReader &read, const MonitoredBlock &block, const TWordAry &previousWords,
                    const TBitAry &previousBits)
{
    BlockPoll poll;
    poll.words = previousWords;
    for (int w = 0; w < kBlockWords; ++w) {
        qint16 word = 0;
        if (read(wordReadName(block.letter, block.start, w, block.fx), word) != 0) {
            poll.words[w] = 0;
            poll.failedWord = w;
            break;
        }
        poll.words[w] = word;
    }
    poll.bits = expandWords(poll.words);
    poll.edges = findEdges(previousBits, poll.bits);
    return poll;
}

QList<Edge> findEdges(const TBitAry &before, const TBitAry &after)
{
    QList<Edge> edges;
    for (int i = 0; i < kBlockFlags; ++i)
        if (before[i] != after[i]) edges.append(Edge{i, after[i]});
    return edges;
}
