#pragma once

#include "numbering/numbering.h"

#include <QList>
#include <QString>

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
};

// A bit that differs from the previous tick.
struct Edge
{
    int flag;
    bool rising;

    bool operator==(const Edge &) const = default;
};

// Everything one polling tick decides.
struct BlockPoll
{
    TWordAry words{};
    TBitAry bits{};
    QList<Edge> edges;   // in ascending flag order
    int failedWord = -1; // the word whose read failed; -1 when all were read

    // The change that stays on display: the highest flag that changed.
    std::optional<Edge> lastChange() const;
};

// Reads one word by its device name; 0 for success, as the PLC access component answers.
using WordReader = std::function<int(const QString &device, qint16 &word)>;

// Reads the block's words in order, one word a read (a network station answers all of them from the
// first request). A failed read counts as all zero and ends the reading: the words after it keep
// their value in previous. Errors of the component pass through.
BlockPoll pollBlock(const WordReader &read, const MonitoredBlock &block, const TWordAry &previousWords,
                    const TBitAry &previousBits);
BlockPoll pollBlock(PlcAccess &plc, const MonitoredBlock &block, const TWordAry &previousWords,
                    const TBitAry &previousBits);

QList<Edge> findEdges(const TBitAry &before, const TBitAry &after);
