#include "slmp/slmpstation.h"

#include "base/error.h"

namespace {

QString valueOf(const QHash<QString, QString> &keys, const char *key)
{
    return keys.value(QLatin1String(key)).trimmed();
}

Error badKey(const char *key, const QString &value)
{
    return Error(QStringLiteral("SLMP station: %1=%2 cannot be used").arg(QLatin1String(key), value));
}

quint32 readNumber(const QHash<QString, QString> &keys, const char *key, int base, quint32 def, quint32 max)
{
    QString text = valueOf(keys, key);
    if (text.isEmpty()) return def;
    if (base == 16 && text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) text = text.mid(2);
    bool ok = false;
    const qulonglong value = text.toULongLong(&ok, base);
    if (!ok || value > max) throw badKey(key, text);
    return quint32(value);
}

} // namespace

SlmpStation slmpStationFromKeys(const QHash<QString, QString> &keys)
{
    SlmpStation station;
    station.host = valueOf(keys, "host");
    if (station.host.isEmpty()) throw Error(QStringLiteral("SLMP station: Host is missing"));
    if (valueOf(keys, "port").isEmpty()) throw Error(QStringLiteral("SLMP station: Port is missing"));
    station.port = quint16(readNumber(keys, "port", 10, 0, 0xFFFF));
    if (station.port == 0) throw badKey("port", valueOf(keys, "port"));

    const QString transport = valueOf(keys, "transport");
    if (transport.compare(QLatin1String("UDP"), Qt::CaseInsensitive) == 0)
        station.transport = SlmpStation::Transport::Udp;
    else if (!transport.isEmpty() && transport.compare(QLatin1String("TCP"), Qt::CaseInsensitive) != 0)
        throw badKey("transport", transport);

    const quint32 timeout = readNumber(keys, "timeout", 10, 1000, 600000);
    if (timeout == 0) throw badKey("timeout", valueOf(keys, "timeout"));
    station.timeout = std::chrono::milliseconds(timeout);

    const QString numbering = valueOf(keys, "numbering");
    if (numbering.compare(QLatin1String("Octal"), Qt::CaseInsensitive) == 0)
        station.numbering = slmp::Numbering::Octal;
    else if (numbering.compare(QLatin1String("Hex"), Qt::CaseInsensitive) == 0)
        station.numbering = slmp::Numbering::Hex;
    else if (!numbering.isEmpty() && numbering.compare(QLatin1String("Auto"), Qt::CaseInsensitive) != 0)
        throw badKey("numbering", numbering);

    station.cpuName = valueOf(keys, "cpuname");
    station.route.network = quint8(readNumber(keys, "network", 16, 0x00, 0xFF));
    station.route.pc = quint8(readNumber(keys, "pc", 16, 0xFF, 0xFF));
    station.route.moduleIo = quint16(readNumber(keys, "moduleio", 16, 0x03FF, 0xFFFF));
    station.route.station = quint8(readNumber(keys, "station", 16, 0x00, 0xFF));
    return station;
}
