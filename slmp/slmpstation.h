#pragma once

#include "slmp/slmpdevice.h"
#include "slmp/slmpframe.h"

#include <QHash>
#include <QString>

#include <chrono>

// Where an SLMP station is and how to speak to it, as read from its station section.
struct SlmpStation
{
    enum class Transport
    {
        Tcp,
        Udp
    };

    QString host;
    quint16 port = 0;
    Transport transport = Transport::Tcp;
    slmp::Format format;
    std::chrono::milliseconds timeout{1000};
    slmp::Numbering numbering = slmp::Numbering::Auto;
    QString cpuName; // answers GetCpuType when the PLC does not tell its type
    slmp::Route route;
};

// The keys of an SLMP station in the station key table, in lower case: host, port, transport, frame, code,
// timeout, numbering, cpuname, and the route: network, pc, moduleio, station. Throws Error naming the
// first key that is missing or cannot be used, or saying why keys cannot go together (a 1E station
// cannot ask the CPU type, so it needs CpuName).
SlmpStation slmpStationFromKeys(const QHash<QString, QString> &keys);

// Whether the X and Y numbering a station is set to agrees with a CPU name, the one the window goes by
// (octal for names beginning with "FX"); Auto agrees with every name.
bool numberingAgrees(slmp::Numbering numbering, const QString &cpuName);
// Why the numbering contradicts the name, in words; empty when it agrees.
QString numberingConflict(slmp::Numbering numbering, const QString &cpuName);
