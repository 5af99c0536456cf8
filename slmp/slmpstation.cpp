#include "slmp/slmpstation.h"

#include "base/error.h"
#include "numbering/numbering.h"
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
    const QString frame = valueOf(keys, "Frame");
    station.format.frame = is(frame, "1E")   ? slmp::Frame::E1
                           : is(frame, "4E") ? slmp::Frame::E4
                                             : slmp::Frame::E3;
    station.format.code = is(valueOf(keys, "Code"), "ASCII") ? slmp::Code::Ascii : slmp::Code::Binary;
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
    if (station.format.frame == slmp::Frame::E1 && station.cpuName.isEmpty())
        throw Error(
            QStringLiteral("SLMP station: a 1E station needs CpuName, since a 1E frame cannot ask the "
                           "CPU type"));
    return station;
}

bool numberingAgrees(slmp::Numbering numbering, const QString &cpuName)
{
    return numberingConflict(numbering, cpuName).isEmpty();
}

QString numberingConflict(slmp::Numbering numbering, const QString &cpuName)
{
    if (numbering == slmp::Numbering::Auto) return {};
    const bool octal = numbering == slmp::Numbering::Octal;
    if (octal == isFxCpuName(cpuName)) return {};
    const QString cpu = cpuName.isEmpty() ? QStringLiteral("a CPU that does not tell its name")
                                          : QStringLiteral("CPU %1").arg(cpuName);
    return QStringLiteral("Numbering=%1 contradicts %2, whose X and Y the window numbers in %3; use "
                          "Numbering=Auto")
        .arg(octal ? QStringLiteral("Octal") : QStringLiteral("Hex"), cpu,
             octal ? QStringLiteral("hexadecimal") : QStringLiteral("octal"));
}
