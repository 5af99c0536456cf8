#pragma once

#include "monitoring/blockpoll.h"

#include <QDateTime>

// One polling tick as every feature sees it: what was read, for which station and block, the edges the
// poll found, what the polling knew of the words before, and when.
struct PollTick
{
    int station = -1;
    QString cpuName;
    MonitoredBlock block;
    BlockPoll poll;
    WordStates before;
    QDateTime utc;
    qint64 ms = 0; // monotonic

    bool readSucceeded() const { return poll.failedWord < 0; }
    // The words this tick read.
    std::bitset<kBlockWords> read() const { return poll.states.known & ~poll.states.stale; }
    // Of those, the words whose previous read succeeded too: a change there happened between two good reads.
    std::bitset<kBlockWords> continuous() const { return read() & before.known & ~before.stale; }
};
