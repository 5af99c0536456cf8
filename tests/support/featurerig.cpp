#include "featurerig.h"

#include "plc/plcstatus.h"
#include "widgets/stringgrid.h"

#include <QLabel>

FeatureRig::FeatureRig()
    : largeDisplay(new QWidget(&window)), heartbeat(new QLabel(&window)), bitMap(new StringGrid(&window))
{
}

FeatureRig::~FeatureRig() = default;

void FeatureRig::watchWith(const MonitoredBlock &block)
{
    if (block.letter != lastBlock.letter || block.start != lastBlock.start) {
        // As a block selection does.
        states = {};
        bits.fill(false);
        lastBlock = block;
    }
    QList<WatchedDevice> devices = watched;
    for (int w = 0; w < kBlockWords; ++w)
        devices.append({block.letter, block.start + 16 * w});
    watch.watch(devices);
}

PollTick FeatureRig::tick(const std::optional<TWordAry> &read, int station, MonitoredBlock block)
{
    watchWith(block);
    QList<qint16> data;
    for (const WordRange &range : watch.plan().ranges())
        for (int w = 0; w < range.words; ++w) {
            const WatchedDevice first{range.letters, range.first + (range.isBitDevice() ? 16 : 1) * w};
            const int offset = first.number - block.start;
            const bool blockWord = read && first.letters == block.letter && offset >= 0 && offset % 16 == 0 &&
                                   offset / 16 < kBlockWords;
            data.append(blockWord ? (*read)[size_t(offset / 16)] : qint16(others.value(first)));
        }
    return take(watch.take(data.constData(), read ? 0 : PlcStatus::kTimedOut), station, block);
}

PollTick FeatureRig::read(PlcAccess &source, int station, MonitoredBlock block)
{
    watchWith(block);
    return take(watch.read(source), station, block);
}

PollTick FeatureRig::take(const WatchedValues &values, int station, const MonitoredBlock &block)
{
    const BlockPoll poll = pollBlock(blockWordsOf(values, block, plc), block, words, states, bits);
    const PollTick tick{station, QStringLiteral("FX5U-32MR/ES"), block, poll, states, values, clock.utcNow(),
                        clock.ms};
    words = poll.words;
    states = poll.states;
    bits = poll.bits;
    return tick;
}
