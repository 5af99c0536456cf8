#include "monitoring/blockpoll.h"

#include "plc/plcaccess.h"

int MonitoredBlock::flagOf(QStringView device) const
{
    const std::optional<BitDevice> parsed = parseBitDevice(device, fx);
    if (!parsed || letter.size() != 1 || parsed->letter != letter.front()) return -1;
    const qint64 flag = qint64(parsed->number) - start;
    return flag >= 0 && flag < kBlockFlags ? int(flag) : -1;
}

std::optional<Edge> BlockPoll::lastChange() const
{
    if (edges.isEmpty()) return std::nullopt;
    return edges.back();
}

BlockPoll pollBlock(PlcAccess &plc, const MonitoredBlock &block, const TWordAry &previousWords,
                    const WordStates &previousStates, const TBitAry &previousBits)
{
    const WordReader read = [&plc](const QString &device, qint16 &word) {
        return plc.ReadDeviceBlock2(device, 1, &word);
    };
    return pollBlock(read, block, previousWords, previousStates, previousBits);
}

BlockPoll pollBlock(const WordReader &read, const MonitoredBlock &block, const TWordAry &previousWords,
                    const WordStates &previousStates, const TBitAry &previousBits)
{
    const BlockWordReader byIndex = [&](int w, qint16 &word) {
        return read(wordReadName(block.letter, block.start, w, block.fx), word);
    };
    return pollBlock(byIndex, block, previousWords, previousStates, previousBits);
}

BlockPoll pollBlock(const BlockWordReader &read, const MonitoredBlock &, const TWordAry &previousWords,
                    const WordStates &previousStates, const TBitAry &previousBits)
{
    BlockPoll poll;
    poll.states = previousStates;
    std::bitset<kBlockWords> readNow;
    for (int w = 0; w < kBlockWords; ++w) {
        qint16 word = 0;
        const int status = read(w, word);
        if (status != 0) {
            poll.failedWord = w;
            poll.failedStatus = status;
            break;
        }
        poll.words[w] = word;
        readNow.set(w);
    }
    for (int w = 0; w < kBlockWords; ++w) {
        if (readNow[w]) continue;
        // A word the block never read stays empty rather than showing another block's value.
        poll.words[w] = previousStates.known[w] ? previousWords[w] : 0;
    }
    poll.states.known |= readNow;
    poll.states.stale = ~readNow & poll.states.known;
    poll.bits = expandWords(poll.words);
    for (const Edge &edge : findEdges(previousBits, poll.bits)) {
        const int w = edge.flag / 16;
        if (readNow[w]) poll.edges.append(Edge{edge.flag, edge.rising, previousStates.stale[w]});
    }
    return poll;
}

QList<Edge> findEdges(const TBitAry &before, const TBitAry &after)
{
    QList<Edge> edges;
    for (int i = 0; i < kBlockFlags; ++i)
        if (before[i] != after[i]) edges.append(Edge{i, after[i]});
    return edges;
}
