#include "featurerig.h"

#include "widgets/stringgrid.h"

#include <QLabel>

FeatureRig::FeatureRig()
    : largeDisplay(new QWidget(&window)), heartbeat(new QLabel(&window)), bitMap(new StringGrid(&window))
{
}

FeatureRig::~FeatureRig() = default;

PollTick FeatureRig::tick(const std::optional<TWordAry> &read, int station, MonitoredBlock block)
{
    if (block.letter != lastBlock.letter || block.start != lastBlock.start) {
        // As a block selection does.
        states = {};
        bits.fill(false);
        lastBlock = block;
    }
    const WordReader reader = [&](const QString &device, qint16 &word) {
        if (!read) return 1;
        for (int w = 0; w < kBlockWords; ++w)
            if (wordReadName(block.letter, block.start, w, block.fx) == device) word = (*read)[size_t(w)];
        return 0;
    };
    const BlockPoll poll = pollBlock(reader, block, words, states, bits);
    const PollTick tick{station, QStringLiteral("FX5U-32MR/ES"), block, poll, states, clock.utcNow(),
                        clock.ms};
    words = poll.words;
    states = poll.states;
    bits = poll.bits;
    return tick;
}
