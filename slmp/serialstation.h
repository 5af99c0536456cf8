#pragma once

#include "slmp/mcserialframe.h"

#include <QHash>
#include <QSerialPort>
#include <QString>

#include <chrono>

class PortMap;

// A PLC on a serial line, as read from its station section: the programming port of an FX CPU (FxPort) or
// the MC protocol (SerialMC).
struct SerialStation
{
    enum class Protocol
    {
        FxPort,
        SerialMc
    };

    Protocol protocol = Protocol::FxPort;
    QString port; // as written: COM<n> or a device path
    qint32 baud = 9600;
    QSerialPort::DataBits dataBits = QSerialPort::Data7;
    QSerialPort::Parity parity = QSerialPort::EvenParity;
    QSerialPort::StopBits stopBits = QSerialPort::OneStop;
    std::chrono::milliseconds timeout{1000};
    QString cpuName;     // when empty, read from the PLC
    mcserial::Header mc; // SerialMC: frame, format, sum and route

    // Bits a character takes on the line: start, data, parity and stop bits.
    int bitsPerCharacter() const;
};

// The keys of a station of kind FxPort or SerialMC, in lower case. Throws Error naming the first key that
// is missing or cannot be used, or saying why keys cannot go together (a 1C frame cannot ask the CPU
// type, so it needs CpuName).
SerialStation serialStationFromKeys(const QString &kind, const QHash<QString, QString> &keys);

// The device a Port value names: COM<n> through the port map, a path as it is.
QString serialDevicePath(const QString &port, const PortMap &ports);

// "FxPort COM3 9600 7E1", "SerialMC /dev/ttyUSB0 4C format 1 sum 19200 8N1": what a station reaches.
QString serialStationSummary(const SerialStation &station);
