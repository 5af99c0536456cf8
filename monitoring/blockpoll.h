#pragma once

#include "numbering/numbering.h"

#include <QList>
#include <QString>

#include <bitset>
#include <functional>
#include <optional>

class PlcAccess;

inline constexpr int kBlockWords = 8;
inline constexpr int kBlockFlags = 128;

// The monitored block: 128 bits from a first device number, named in the numbering mode.
struct MonitoredBlock
{
    QString letter; // "X" or "Y"
    int start = 0;
    bool fx = true;

    // A flag's device as the large display shows it and the comment lookup takes it.
    QString deviceName(int flag) const { return bitName(letter, start, flag, fx); }
    QString numberText(int flag) const { return bitNumberText(start, flag, fx); }
    // The flag of a device of the block, however its name is written; -1 for any other device or text.
    int flagOf(QStringView device) const;
};

// A bit that differs from the previous good read of its word.
struct Edge
{
    int flag;
    bool rising;
    bool afterGap = false; // first seen in the first good read after reads of its word failed

    bool operator==(const Edge &) const = default;
};

// What the polling knows of each word of the block: whether it was read since the block was selected,
// and whether its last read failed, so that its value is the last good one.
struct WordStates
{
    std::bitset<kBlockWords> known;
    std::bitset<kBlockWords> stale;

    bool operator==(const WordStates &) const = default;
};

// Everything one polling tick decides.
struct BlockPoll
{
    TWordAry words{}; // each word's last good value; 0 for a word never read
    WordStates states;
    TBitAry bits{};
    QList<Edge> edges;    // in ascending flag order, only of words read in this tick
    int failedWord = -1;  // the word whose read failed; -1 when all were read
    int failedStatus = 0; // why it failed

    // The change that stays on display: the highest flag that changed.
    std::optional<Edge> lastChange() const;
};

// Reads one word by its device name; 0 for success, as the PLC access component answers.
using WordReader = std::function<int(const QString &device, qint16 &word)>;
// Reads word w (0 to 7) of the block, however it was fetched; 0 for success.
using BlockWordReader = std::function<int(int w, qint16 &word)>;

// Reads the block's words in order, one word a read (a network station answers all of them from the
// first request). A failed read ends the reading; the failed word and those after it keep their last
// good value and change nothing: a read that fails is never a change. Errors of the component pass
// through.
BlockPoll pollBlock(const WordReader &read, const MonitoredBlock &block, const TWordAry &previousWords,
                    const WordStates &previousStates, const TBitAry &previousBits);
BlockPoll pollBlock(PlcAccess &plc, const MonitoredBlock &block, const TWordAry &previousWords,
                    const WordStates &previousStates, const TBitAry &previousBits);
BlockPoll pollBlock(const BlockWordReader &read, const MonitoredBlock &block, const TWordAry &previousWords,
                    const WordStates &previousStates, const TBitAry &previousBits);

// The flags that differ, in ascending order.
QList<Edge> findEdges(const TBitAry &before, const TBitAry &after);
