#include "plc/stationkeys.h"

#include "plc/simulatedplc.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

using Values = StationKey::Values;

constexpr StationKey kKeys[] = {
    {nullptr, "Kind", kSimulatorKind, "Simulator, SLMP, FxPort or SerialMC", Values::Choice,
     "Simulator|SLMP|FxPort|SerialMC"},
    {kSlmpKind, "Host", nullptr, "the PLC's host name or IP address", Values::HostName},
    {kSlmpKind, "Port", nullptr, "a port number, 1 to 65535", Values::Decimal, nullptr, 1, 65535},
    {kSlmpKind, "Transport", "TCP", "TCP or UDP", Values::Choice, "TCP|UDP"},
    {kSlmpKind, "Frame", "3E", "3E, 4E or 1E", Values::Choice, "3E|4E|1E"},
    {kSlmpKind, "Code", "Binary", "Binary or ASCII", Values::Choice, "Binary|ASCII"},
    {kSlmpKind, "Timeout", "1000", "milliseconds, 1 to 600000", Values::Decimal, nullptr, 1, 600000},
    {kSlmpKind, "Numbering", "Auto", "Auto, Octal or Hex", Values::Choice, "Auto|Octal|Hex"},
    {kSlmpKind, "CpuName", "", "a CPU model name such as FX5U-32MR/DS", Values::Text, nullptr, 0, 0,
     "asked from the PLC"},
    {kSlmpKind, "Network", "00", "hexadecimal, 00 to FF", Values::Hexadecimal, nullptr, 0, 0xFF},
    {kSlmpKind, "Pc", "FF", "hexadecimal, 00 to FF", Values::Hexadecimal, nullptr, 0, 0xFF},
    {kSlmpKind, "ModuleIo", "03FF", "hexadecimal, 0000 to FFFF", Values::Hexadecimal, nullptr, 0, 0xFFFF},
    {kSlmpKind, "Station", "00", "hexadecimal, 00 to FF", Values::Hexadecimal, nullptr, 0, 0xFF},
    // The programming port of FX CPUs: 9600 baud, 7 data bits, even parity, 1 stop bit, always.
    {kFxPortKind, "Port", nullptr, "COM1 to COM32, or the device's path", Values::SerialPort},
    {kFxPortKind, "Baud", "9600", "bits per second, 300 to 921600", Values::Decimal, nullptr, 300, 921600},
    {kFxPortKind, "DataBits", "7", "7 or 8", Values::Choice, "7|8"},
    {kFxPortKind, "Parity", "Even", "None, Even or Odd", Values::Choice, "None|Even|Odd"},
    {kFxPortKind, "StopBits", "1", "1 or 2", Values::Choice, "1|2"},
    {kFxPortKind, "Timeout", "1000", "milliseconds, 1 to 600000", Values::Decimal, nullptr, 1, 600000},
    {kFxPortKind, "CpuName", "", "a CPU model name such as FX3U-32MT/ES", Values::Text, nullptr, 0, 0,
     "read from the PLC's type register"},
    // The MC protocol on a serial line; the line settings default to a serial communication module's
    // factory setting.
    {kSerialMcKind, "Port", nullptr, "COM1 to COM32, or the device's path", Values::SerialPort},
    {kSerialMcKind, "Frame", "4C", "1C, 3C or 4C", Values::Choice, "1C|3C|4C"},
    {kSerialMcKind, "Format", "1", "1 or 4 (4 ends each message with CR LF)", Values::Choice, "1|4"},
    {kSerialMcKind, "Sum", "0", "1 (sum check on) or 0", Values::Choice, "1|0"},
    {kSerialMcKind, "Baud", "9600", "bits per second, 300 to 921600", Values::Decimal, nullptr, 300, 921600},
    {kSerialMcKind, "DataBits", "7", "7 or 8", Values::Choice, "7|8"},
    {kSerialMcKind, "Parity", "None", "None, Even or Odd", Values::Choice, "None|Even|Odd"},
    {kSerialMcKind, "StopBits", "1", "1 or 2", Values::Choice, "1|2"},
    {kSerialMcKind, "Timeout", "1000", "milliseconds, 1 to 600000", Values::Decimal, nullptr, 1, 600000},
    {kSerialMcKind, "CpuName", "", "a CPU model name such as Q06UDVCPU", Values::Text, nullptr, 0, 0,
     "asked from the PLC"},
    {kSerialMcKind, "Station", "00", "hexadecimal, 00 to 1F", Values::Hexadecimal, nullptr, 0, 0x1F},
    {kSerialMcKind, "Network", "00", "hexadecimal, 00 to FF", Values::Hexadecimal, nullptr, 0, 0xFF},
    {kSerialMcKind, "Pc", "FF", "hexadecimal, 00 to FF", Values::Hexadecimal, nullptr, 0, 0xFF},
    {kSerialMcKind, "ModuleIo", "03FF", "hexadecimal, 0000 to FFFF", Values::Hexadecimal, nullptr, 0, 0xFFFF},
    {kSerialMcKind, "ModuleStation", "00", "hexadecimal, 00 to FF", Values::Hexadecimal, nullptr, 0, 0xFF},
    {kSerialMcKind, "SelfStation", "00", "hexadecimal, 00 to 1F", Values::Hexadecimal, nullptr, 0, 0x1F},
    {kSimulatorKind, "CpuName", SimulatedPlc::kDefaultCpuName, "a CPU model name such as FX5U-32MR/ES"},
    {kSimulatorKind, "Scenario", "Demo", "Demo or None", Values::Choice, "Demo|None"},
};

} // namespace

bool StationKey::accepts(const QString &value) const
{
    const QString trimmed = value.trimmed();
    if (trimmed.isEmpty()) return false;
    switch (values) {
    case Values::Text:
        return true;
    case Values::HostName:
        return !trimmed.contains(QRegularExpression(QStringLiteral("\\s")));
    case Values::Choice:
        return !choice(trimmed).isEmpty();
    case Values::SerialPort: {
        if (trimmed.startsWith(u'/')) return !trimmed.contains(QRegularExpression(QStringLiteral("\\s")));
        bool ok = false;
        const int n = trimmed.mid(3).toInt(&ok);
        return trimmed.startsWith(QLatin1String("COM"), Qt::CaseInsensitive) && ok && n >= 1 && n <= 32;
    }
    case Values::Decimal:
    case Values::Hexadecimal:
        return number(trimmed).has_value();
    }
    return false;
}

QString StationKey::choice(const QString &value) const
{
    if (values != Values::Choice) return {};
    const QString trimmed = value.trimmed();
    for (const QString &spelt : QString::fromLatin1(choices).split(u'|'))
        if (trimmed.compare(spelt, Qt::CaseInsensitive) == 0) return spelt;
    return {};
}

std::optional<quint32> StationKey::number(const QString &value) const
{
    if (values != Values::Decimal && values != Values::Hexadecimal) return std::nullopt;
    const int base = values == Values::Hexadecimal ? 16 : 10;
    QString text = value.trimmed();
    if (base == 16 && text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) text = text.mid(2);
    bool ok = false;
    const qulonglong n = text.toULongLong(&ok, base);
    if (!ok || n < minimum || n > maximum) return std::nullopt;
    return quint32(n);
}

std::span<const StationKey> stationKeys()
{
    return kKeys;
}

const StationKey *stationKey(const QString &kind, const QString &name)
{
    for (const StationKey &key : kKeys)
        if ((!key.kind || kind.compare(QLatin1String(key.kind), Qt::CaseInsensitive) == 0) &&
            name.compare(QLatin1String(key.name), Qt::CaseInsensitive) == 0)
            return &key;
    return nullptr;
}

std::optional<QString> stationValue(const StationDefinition &definition, const StationKey &key)
{
    const QString value = definition.value(QString::fromLatin1(key.name).toLower()).trimmed();
    if (value.isEmpty())
        return key.byDefault ? std::optional(QString::fromLatin1(key.byDefault)) : std::nullopt;
    if (!key.accepts(value)) return std::nullopt;
    return value;
}

QString stationSectionName(int station)
{
    return QStringLiteral("Station%1").arg(station);
}
