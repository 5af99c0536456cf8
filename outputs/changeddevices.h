#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

struct JournalRow;

#include <functional>
#include <optional>

class IniFile;
class PlcAccess;

// A device this program wrote, remembered until its value before the first write is back.
struct ChangedDevice
{
    QString device;             // named as the large display names it
    qint32 original;            // before the first write
    qint32 now;                 // as last polled, or as last written
    QString source;             // who wrote it first
    QDateTime since;            // the first write, UTC
    bool overridden = false;    // the PLC program drove it back at once
    std::optional<qint32> owed; // a write still to be made: the end of a pulse, or a failed restore
    qint64 owedAt = 0;          // when it is due (monotonic milliseconds)
    bool pulsing = false;       // owed ends a pulse
    bool failing = false;       // the last try at the owed write failed; it is tried every tick
    int watchTicks = -1;        // ticks polled since a write away from the original; -1: not watched
    bool leftAsIs = false;      // the operator chose to leave it changed; asked again once it changes

    bool changed() const { return now != original; }
};

// The devices this program changed, with what they held before, and what putting them back does.
// Writes go through the PLC access component; its errors pass through. The journal and the window
// hear of every step through the callbacks.
class ChangedDevices
{
public:
    // A polled output back at its original value within this many ticks of our write was driven back
    // by the PLC program.
    static constexpr int kOverrideTicks = 2;

    using WallClock = std::function<QDateTime()>;
    // device, old and new value, source, cause, note (why a restore failed)
    using Recorder = std::function<void(const QString &, qint32, qint32, const QString &, const QString &,
                                        const QString &)>;
    using Reader = std::function<std::optional<qint32>(const QString &device)>;

    explicit ChangedDevices(WallClock wall = {});

    // How X and Y numbers are written (octal in FX mode): a device has one name in the list, however it
    // was typed.
    void setNumbering(bool fx) { m_fx = fx; }

    Recorder record;                                       // every pulse, restore, failure, override
    std::function<void(const QString &device)> overridden; // once a device, as it is found
    std::function<void()> changedList;                     // the list or a row changed

    // A write of ours succeeded: device held before and holds after now.
    void written(const QString &device, qint32 before, qint32 after, const QString &source);
    // Ours too, but the device is to go back to before at dueAt.
    void pulsed(const QString &device, qint32 before, qint32 after, const QString &source, qint64 dueAt);

    // One polling tick: the value of each device that could be read, none for the others. Also makes the
    // owed writes that are due (pulse ends, restores that failed before).
    void polled(const Reader &value, PlcAccess &plc, qint64 now);

    // Writes the original value and reads it back; true when it is back. A failed write is retried by
    // every later poll. Nothing for a device not in the list.
    bool restore(PlcAccess &plc, const QString &device, qint64 now);
    // Every device in the list; true when all are back.
    bool restoreAll(PlcAccess &plc, qint64 now);

    // Nothing owed is tried any more: the session ended. The list stays.
    void stopRetrying();
    // The list as found in an earlier session; the devices are taken as still changed.
    void adopt(const QList<ChangedDevice> &devices);
    void clear();

    const QList<ChangedDevice> &devices() const { return m_devices; }
    const ChangedDevice *find(const QString &device) const;
    // Devices whose value is not their original one, but for those the PLC program drives and those the
    // operator chose to leave as they are.
    QStringList stillChanged() const;
    // The operator chose to leave device as it is: not asked about again until it changes.
    void leave(const QString &device);
    // The next owed write, for a timer that keeps a pulse on time between ticks.
    std::optional<qint64> nextDue() const;
    // Makes the owed writes due at now.
    void makeDue(PlcAccess &plc, qint64 now);

private:
    ChangedDevice *findMutable(const QString &device);
    void wrote(const QString &device, qint32 before, qint32 after, const QString &source,
               const QString &cause);
    bool putBack(PlcAccess &plc, ChangedDevice &row, qint32 target, const QString &cause, qint64 now);
    void removeBack();
    void changed();

    WallClock m_wall;
    bool m_fx = true;
    QList<ChangedDevice> m_devices;
};

// How long a pulse holds: [Outputs] PulseMs of the settings file, milliseconds, kept within 200 to
// 10,000; 1,000 when the key is missing or no number.
inline constexpr int kDefaultPulseMs = 1000;
inline constexpr int kShortestPulseMs = 200;
inline constexpr int kLongestPulseMs = 10000;
int pulseMilliseconds(const IniFile &ini);

// The devices a station's journal shows as changed by this program and never put back: after a session
// that ended without the question at its close. Devices the operator chose to leave are not among them.
// Only what was changed while the station stood for identity counts (the comment of its PLC OPEN rows), so
// another settings file's station of the same number offers nothing. Devices are named in the given
// numbering, however the rows name them.
QList<ChangedDevice> leftChangedInJournal(const QList<JournalRow> &rows, bool fx, const QString &identity);
