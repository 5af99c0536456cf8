#pragma once

#include "monitoring/blockpoll.h"
#include "monitoring/wordwatch.h"

#include <QDateTime>

// One polling tick as every feature sees it: what was read, for which station and block, the edges the
// poll found, what the polling knew of the words before, and when.
struct PollTick
{
    int station = -1;
    QString cpuName;
    MonitoredBlock block;
    BlockPoll poll;    // the shown block as the window reads it
    WordStates before; // what the polling knew of the block's words before this tick
    WatchedValues
        watched; // every watched word (the block, a check's points, changed devices) and its changes
    QDateTime utc;
    qint64 ms = 0; // monotonic

    bool readSucceeded() const { return poll.failedWord < 0 && watched.readSucceeded(); }
    // The words this tick read.
    std::bitset<kBlockWords> read() const { return poll.states.known & ~poll.states.stale; }
    // Of those, the words whose previous read succeeded too: a change there happened between two good reads.
    std::bitset<kBlockWords> continuous() const { return read() & before.known & ~before.stale; }
};

// The block's words as a tick read them with everything else that is watched; a word the watch does not
// hold is read on its own.
BlockWordReader blockWordsOf(const WatchedValues &watched, const MonitoredBlock &block, PlcAccess &plc);
// A watched device as the window names it.
QString deviceName(const WatchedDevice &device, bool fx);
