#include "monitoring/polltick.h"

#include "plc/plcaccess.h"

BlockWordReader blockWordsOf(const WatchedValues &watched, const MonitoredBlock &block, PlcAccess &plc)
{
    return [&watched, block, &plc](int w, qint16 &word) {
        const WatchedDevice first{block.letter, block.start + 16 * w};
        if (const WatchedValues::Word *read = watched.word(first)) {
            if (!read->readNow) return watched.status();
            word = qint16(read->value);
            return 0;
        }
        return plc.ReadDeviceBlock2(wordReadName(block.letter, block.start, w, block.fx), 1, &word);
    };
}

QString deviceName(const WatchedDevice &device, bool fx)
{
    if (device.letters == u"X" || device.letters == u"Y")
        return BitDevice{device.letters.front(), device.number}.name(fx);
    return device.letters + QString::number(device.number);
}
