#include "slmp/slmpstation.h"

#include "base/error.h"
#include "plc/stationkeys.h"

namespace {

// The key's value by the station key table: its default when absent, an Error when missing or unusable.
QString valueOf(const QHash<QString, QString> &keys, const char *name, const StationKey **found = nullptr)
{
    const StationKey *key = stationKey(QString::fromLatin1(kSlmpKind), QLatin1String(name));
    Q_ASSERT(key);
    if (found) *found = key;
    if (const std::optional<QString> value = stationValue(keys, *key)) return *value;
    const QString written = keys.value(QString::fromLatin1(name).toLower()).trimmed();
    if (written.isEmpty())
        throw Error(QStringLiteral("SLMP station: %1 is missing").arg(QLatin1String(name)));
    throw Error(QStringLiteral("SLMP station: %1=%2 cannot be used").arg(QLatin1String(name), written));
}

quint32 numberOf(const QHash<QString, QString> &keys, const char *name)
{
    const StationKey *key = nullptr;
    const QString value = valueOf(keys, name, &key);
    return *key->number(value);
}

bool is(const QString &value, const char *choice)
{
    return value.compare(QLatin1String(choice), Qt::CaseInsensitive) == 0;
}

} // namespace

SlmpStation slmpStationFromKeys(const QHash<QString, QString> &keys)
{
    SlmpStation station;
    station.host = valueOf(keys, "Host");
    station.port = quint16(numberOf(keys, "Port"));
    station.transport =
        is(valueOf(keys, "Transport"), "UDP") ? SlmpStation::Transport::Udp : SlmpStation::Transport::Tcp;
    station.timeout = std::chrono::milliseconds(numberOf(keys, "Timeout"));
    const QString numbering = valueOf(keys, "Numbering");
    station.numbering = is(numbering, "Octal") ? slmp::Numbering::Octal
                        : is(numbering, "Hex") ? slmp::Numbering::Hex
                                               : slmp::Numbering::Auto;
    station.cpuName = valueOf(keys, "CpuName");
    station.route.network = quint8(numberOf(keys, "Network"));
    station.route.pc = quint8(numberOf(keys, "Pc"));
    station.route.moduleIo = quint16(numberOf(keys, "ModuleIo"));
    station.route.station = quint8(numberOf(keys, "Station"));
    return station;
}
