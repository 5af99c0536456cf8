#include "slmp/serialstation.h"

#include "base/error.h"
#include "plc/stationkeys.h"
#include "settings/portmap.h"

namespace {

struct Reader
{
    const QString kind;
    const QHash<QString, QString> &keys;

    QString value(const char *name) const
    {
        const StationKey *key = stationKey(kind, QLatin1String(name));
        Q_ASSERT(key);
        if (const std::optional<QString> value = stationValue(keys, *key)) return *value;
        const QString written = keys.value(QString::fromLatin1(name).toLower()).trimmed();
        if (written.isEmpty())
            throw Error(QStringLiteral("%1 station: %2 is missing").arg(kind, QLatin1String(name)));
        throw Error(
            QStringLiteral("%1 station: %2=%3 cannot be used").arg(kind, QLatin1String(name), written));
    }
    quint32 number(const char *name) const
    {
        return *stationKey(kind, QLatin1String(name))->number(value(name));
    }
    QString choice(const char *name) const
    {
        return stationKey(kind, QLatin1String(name))->choice(value(name));
    }
};

} // namespace

int SerialStation::bitsPerCharacter() const
{
    return 1 + int(dataBits) + (parity == QSerialPort::NoParity ? 0 : 1) +
           (stopBits == QSerialPort::TwoStop ? 2 : 1);
}

SerialStation serialStationFromKeys(const QString &kind, const QHash<QString, QString> &keys)
{
    const bool fx = kind.compare(QLatin1String(kFxPortKind), Qt::CaseInsensitive) == 0;
    const Reader in{QString::fromLatin1(fx ? kFxPortKind : kSerialMcKind), keys};
    SerialStation station;
    station.protocol = fx ? SerialStation::Protocol::FxPort : SerialStation::Protocol::SerialMc;
    station.port = in.value("Port");
    station.baud = qint32(in.number("Baud"));
    station.dataBits = in.choice("DataBits") == QLatin1String("8") ? QSerialPort::Data8 : QSerialPort::Data7;
    const QString parity = in.choice("Parity");
    station.parity = parity == QLatin1String("Even")  ? QSerialPort::EvenParity
                     : parity == QLatin1String("Odd") ? QSerialPort::OddParity
                                                      : QSerialPort::NoParity;
    station.stopBits =
        in.choice("StopBits") == QLatin1String("2") ? QSerialPort::TwoStop : QSerialPort::OneStop;
    station.timeout = std::chrono::milliseconds(in.number("Timeout"));
    station.cpuName = in.value("CpuName");
    if (fx) return station;

    const QString frame = in.choice("Frame");
    station.mc.format.frame = frame == QLatin1String("1C")   ? mcserial::Frame::C1
                              : frame == QLatin1String("3C") ? mcserial::Frame::C3
                                                             : mcserial::Frame::C4;
    station.mc.format.crLf = in.choice("Format") == QLatin1String("4");
    station.mc.format.sum = in.choice("Sum") == QLatin1String("1");
    station.mc.route.station = quint8(in.number("Station"));
    station.mc.route.network = quint8(in.number("Network"));
    station.mc.route.pc = quint8(in.number("Pc"));
    station.mc.route.moduleIo = quint16(in.number("ModuleIo"));
    station.mc.route.moduleStation = quint8(in.number("ModuleStation"));
    station.mc.route.selfStation = quint8(in.number("SelfStation"));
    if (station.mc.format.frame == mcserial::Frame::C1 && station.cpuName.isEmpty())
        throw Error(
            QStringLiteral("SerialMC station: a 1C station needs CpuName, since a 1C frame cannot ask "
                           "the CPU type"));
    return station;
}

QString serialDevicePath(const QString &port, const PortMap &ports)
{
    if (port.startsWith(u'/')) return port;
    return ports.devicePath(port.mid(3).toInt());
}

QString serialStationSummary(const SerialStation &station)
{
    const QString line = QStringLiteral("%1 %2%3%4")
                             .arg(station.baud)
                             .arg(int(station.dataBits))
                             .arg(station.parity == QSerialPort::EvenParity  ? u'E'
                                  : station.parity == QSerialPort::OddParity ? u'O'
                                                                             : u'N')
                             .arg(station.stopBits == QSerialPort::TwoStop ? 2 : 1);
    if (station.protocol == SerialStation::Protocol::FxPort)
        return QStringLiteral("%1 %2 %3").arg(QLatin1String(kFxPortKind), station.port, line);
    const mcserial::Format &format = station.mc.format;
    const QString frame = format.frame == mcserial::Frame::C1   ? QStringLiteral("1C")
                          : format.frame == mcserial::Frame::C3 ? QStringLiteral("3C")
                                                                : QStringLiteral("4C");
    return QStringLiteral("%1 %2 %3 format %4 %5 %6")
        .arg(QLatin1String(kSerialMcKind), station.port, frame,
             format.crLf ? QStringLiteral("4") : QStringLiteral("1"),
             format.sum ? QStringLiteral("sum") : QStringLiteral("no sum"), line);
}
