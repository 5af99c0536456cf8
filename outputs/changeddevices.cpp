#include "outputs/changeddevices.h"

#include "journal/journalrow.h"
#include "numbering/numbering.h"
#include "plc/plcaccess.h"
#include "plc/plcstatus.h"
#include "settings/inifile.h"

#include <algorithm>

namespace {

ChangedDevice firstChange(const QString &device, qint32 before, qint32 after, const QString &source,
                          const QDateTime &at)
{
    ChangedDevice row;
    row.device = device;
    row.original = before;
    row.now = after;
    row.source = source;
    row.since = at;
    return row;
}

} // namespace

ChangedDevices::ChangedDevices(WallClock wall)
    : m_wall(wall ? std::move(wall) : WallClock([] { return QDateTime::currentDateTimeUtc(); }))
{
}

const ChangedDevice *ChangedDevices::find(const QString &device) const
{
    const QString name = shownDeviceName(device, m_fx);
    const auto it = std::find_if(m_devices.cbegin(), m_devices.cend(),
                                 [&](const ChangedDevice &row) { return row.device == name; });
    return it == m_devices.cend() ? nullptr : &*it;
}

ChangedDevice *ChangedDevices::findMutable(const QString &device)
{
    return const_cast<ChangedDevice *>(find(device));
}

void ChangedDevices::wrote(const QString &device, qint32 before, qint32 after, const QString &source,
                           const QString &cause)
{
    ChangedDevice *row = findMutable(device);
    if (!row) {
        m_devices.append(firstChange(shownDeviceName(device, m_fx), before, after, source, m_wall()));
        row = &m_devices.last();
    }
    row->now = after;
    // The latest write wins over whatever was still owed.
    row->owed.reset();
    row->pulsing = row->failing = row->overridden = row->leftAsIs = false;
    row->watchTicks = after != row->original ? 0 : -1;
    if (record && !cause.isEmpty()) record(row->device, before, after, source, cause, QString());
}

void ChangedDevices::written(const QString &device, qint32 before, qint32 after, const QString &source)
{
    if (before == after && !find(device)) return;
    wrote(device, before, after, source, QString());
    removeBack();
    changed();
}

void ChangedDevices::pulsed(const QString &device, qint32 before, qint32 after, const QString &source,
                            qint64 dueAt)
{
    wrote(device, before, after, source, JournalCause::kPulse);
    ChangedDevice *row = findMutable(device);
    row->owed = before;
    row->owedAt = dueAt;
    row->pulsing = true;
    changed();
}

void ChangedDevices::polled(const Reader &value, PlcAccess &plc, qint64 now)
{
    bool any = false;
    QStringList found;
    for (ChangedDevice &row : m_devices) {
        const std::optional<qint32> v = value(row.device);
        if (!v) continue;
        if (row.watchTicks >= 0) {
            ++row.watchTicks;
            if (*v == row.original && row.now != row.original) {
                row.overridden = true;
                row.watchTicks = -1;
                found.append(row.device);
                if (record)
                    record(row.device, row.now, *v, JournalSource::kPlc, JournalCause::kOverridden,
                           QString());
            } else if (row.watchTicks >= kOverrideTicks) {
                row.watchTicks = -1;
            }
        }
        if (row.now != *v) {
            any = true;
            row.leftAsIs = false;
        }
        row.now = *v;
    }
    if (any || !found.isEmpty()) {
        removeBack();
        changed();
    }
    if (overridden)
        for (const QString &device : found)
            overridden(device);
    makeDue(plc, now);
}

void ChangedDevices::makeDue(PlcAccess &plc, qint64 now)
{
    QStringList due;
    for (const ChangedDevice &row : m_devices)
        if (row.owed && row.owedAt <= now) due.append(row.device);
    for (const QString &device : due)
        if (ChangedDevice *row = findMutable(device))
            putBack(plc, *row, *row->owed, JournalCause::kRestore, now);
}

bool ChangedDevices::restore(PlcAccess &plc, const QString &device, qint64 now)
{
    ChangedDevice *row = findMutable(device);
    return row && putBack(plc, *row, row->original, JournalCause::kRestore, now);
}

bool ChangedDevices::restoreAll(PlcAccess &plc, qint64 now)
{
    QStringList all;
    for (const ChangedDevice &row : m_devices)
        all.append(row.device);
    bool back = true;
    for (const QString &device : all)
        back = restore(plc, device, now) && back;
    return back;
}

bool ChangedDevices::putBack(PlcAccess &plc, ChangedDevice &row, qint32 target, const QString &cause,
                             qint64 now)
{
    const QString device = row.device;
    const qint32 before = row.now;
    int status = plc.SetDevice(device, target);
    qint32 readBack = 0;
    QString problem;
    if (status != 0) {
        problem = QStringLiteral("write failed: ") + plcStatusText(status);
    } else if ((status = plc.GetDevice(device, readBack)) != 0) {
        problem = QStringLiteral("read back failed: ") + plcStatusText(status);
    }
    // The component may have run other handlers; the row may be gone or moved.
    ChangedDevice *current = findMutable(device);
    if (!current) return status == 0 && readBack == target;
    ChangedDevice &r = *current;
    if (!problem.isEmpty()) {
        // Owed until it works: tried again by every poll.
        if (!r.failing && record)
            record(device, before, target, JournalSource::kPc, JournalCause::kRestoreFailed, problem);
        r.owed = target;
        r.owedAt = now;
        r.failing = true;
        changed();
        return false;
    }
    r.owed.reset();
    r.pulsing = r.failing = false;
    r.watchTicks = -1;
    r.now = readBack;
    if (readBack != target) {
        if (record)
            record(device, before, readBack, JournalSource::kPc, JournalCause::kRestoreFailed,
                   QStringLiteral("read back %1").arg(readBack));
        changed();
        return false;
    }
    // Putting back what already holds its value changes nothing worth a row.
    if (record && before != target) record(device, before, target, JournalSource::kPc, cause, QString());
    if (target == r.original) r.overridden = r.leftAsIs = false;
    removeBack();
    changed();
    return target == readBack;
}

void ChangedDevices::stopRetrying()
{
    for (ChangedDevice &row : m_devices) {
        row.owed.reset();
        row.pulsing = false;
        row.watchTicks = -1;
    }
    changed();
}

void ChangedDevices::adopt(const QList<ChangedDevice> &devices)
{
    for (const ChangedDevice &row : devices)
        if (!find(row.device)) m_devices.append(row);
    changed();
}

void ChangedDevices::clear()
{
    m_devices.clear();
    changed();
}

QStringList ChangedDevices::stillChanged() const
{
    QStringList names;
    for (const ChangedDevice &row : m_devices)
        if (row.changed() && !row.overridden && !row.leftAsIs) names.append(row.device);
    return names;
}

void ChangedDevices::leave(const QString &device)
{
    if (ChangedDevice *row = findMutable(device)) row->leftAsIs = true;
}

std::optional<qint64> ChangedDevices::nextDue() const
{
    std::optional<qint64> next;
    for (const ChangedDevice &row : m_devices)
        if (row.owed && !row.failing && (!next || row.owedAt < *next)) next = row.owedAt;
    return next;
}

void ChangedDevices::removeBack()
{
    // An overridden row stays, so the operator sees what the program did.
    m_devices.removeIf(
        [](const ChangedDevice &row) { return !row.changed() && !row.owed && !row.overridden; });
}

void ChangedDevices::changed()
{
    if (changedList) changedList();
}

int pulseMilliseconds(const IniFile &ini)
{
    bool ok = false;
    const int ms = ini.readString(QStringLiteral("Outputs"), QStringLiteral("PulseMs")).trimmed().toInt(&ok);
    return ok ? std::clamp(ms, kShortestPulseMs, kLongestPulseMs) : kDefaultPulseMs;
}

QList<ChangedDevice> leftChangedInJournal(const QList<JournalRow> &rows, bool fx, const QString &identity)
{
    QList<ChangedDevice> devices;
    // Journals written before sessions were recorded say nothing of what was opened: all their rows count.
    const bool sessionsRecorded = std::any_of(rows.cbegin(), rows.cend(), [](const JournalRow &row) {
        return row.cause == JournalCause::kPlcOpen;
    });
    bool sameIdentity = !sessionsRecorded;
    const auto find = [&](const QString &device) {
        const QString name = shownDeviceName(device, fx);
        return std::find_if(devices.begin(), devices.end(),
                            [&](const ChangedDevice &row) { return row.device == name; });
    };
    for (const JournalRow &row : rows) {
        if (row.cause == JournalCause::kPlcOpen) sameIdentity = row.comment == identity;
        if (!sameIdentity) continue;
        const bool write = row.cause == JournalCause::kManualInversion ||
                           row.cause == JournalCause::kRemoteWrite || row.cause == JournalCause::kPulse;
        const bool back = row.cause == JournalCause::kRestore || row.cause == JournalCause::kOverridden;
        if (row.device.isEmpty() || !(write || back || row.cause == JournalCause::kLeftChanged)) continue;
        auto it = find(row.device);
        if (row.cause == JournalCause::kLeftChanged) {
            if (it != devices.end()) devices.erase(it);
            continue;
        }
        if (it == devices.end()) {
            if (!write) continue;
            devices.append(firstChange(shownDeviceName(row.device, fx), row.oldValue.toInt(),
                                       row.newValue.toInt(), row.source, row.utc));
            it = devices.end() - 1;
        }
        it->now = row.newValue.toInt();
        if (!it->changed()) devices.erase(it);
    }
    return devices;
}
