#pragma once

#include "numbering/numbering.h"
#include "plc/readplan.h"

#include <QHash>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

class PlcAccess;

// A device the polling watches: its letters and its number (X and Y numbers as numbers, whatever way
// they are written).
struct WatchedDevice
{
    QString letters; // "X", "Y", "M", "D"
    int number = 0;

    bool isBitDevice() const { return letters != u"D"; }
    // The first device of its word.
    int wordStart() const { return isBitDevice() ? number - number % 16 : number; }
    bool operator==(const WatchedDevice &) const = default;
};
size_t qHash(const WatchedDevice &device, size_t seed = 0);

// A device name as the window names devices: X and Y in the mode's numbering, M and D in decimal. None
// for any other text.
std::optional<WatchedDevice> watchedDevice(const QString &name, bool fx);

// A change between two reads of a watched word.
struct DeviceChange
{
    WatchedDevice device;
    qint32 before;
    qint32 after;
    bool afterGap; // the reads of its word failed in between: when it changed is not known

    bool operator==(const DeviceChange &) const = default;
};

// What one tick read of the watched words, and what it found changed.
class WatchedValues
{
public:
    struct Word
    {
        quint16 value = 0;
        bool known = false;      // read since it is watched on this station
        bool readNow = false;    // read by this tick
        bool firstRead = false;  // read by this tick for the first time
        bool continuous = false; // read by this tick and by the one before
    };

    // The last good value of a device; none before its word was read.
    std::optional<qint32> value(const WatchedDevice &device) const;
    const Word *word(const WatchedDevice &device) const;
    // Every watched word by its first device, in the order of the plan.
    QList<std::pair<WatchedDevice, Word>> words() const;
    // Changes between good reads, in plan order; a word's first read has none.
    const QList<DeviceChange> &changes() const { return m_changes; }
    bool readSucceeded() const { return m_status == 0; }
    int status() const { return m_status; }

private:
    friend class WordWatch;
    std::shared_ptr<const QHash<WatchedDevice, Word>> m_words;
    std::shared_ptr<const QList<WatchedDevice>> m_order;
    QList<DeviceChange> m_changes;
    int m_status = 0;
};

// The one change detector of the polling: the words of every watched device, read in one plan a tick,
// each compared with its last good read. A failed read changes nothing: its words keep their last good
// value and their next good read tells what changed across the gap. Watching another station starts
// from nothing.
class WordWatch
{
public:
    // The devices to watch; the plan is made again only when their words change.
    void watch(const QList<WatchedDevice> &devices);
    const ReadPlan &plan() const { return m_plan; }
    // Reads the plan in one go and compares.
    WatchedValues read(PlcAccess &plc);
    // The same from words already read (data holds plan().wordCount() words) or a failed read.
    WatchedValues take(const qint16 *data, int status);
    // Another station, or a session closed and opened again: every word is read afresh.
    void forget();

private:
    struct State
    {
        quint16 value = 0;
        bool known = false;
        bool stale = false; // its last read failed
    };

    ReadPlan m_plan;
    std::shared_ptr<QList<WatchedDevice>> m_words = std::make_shared<QList<WatchedDevice>>(); // in plan order
    QHash<WatchedDevice, State> m_states;
};
