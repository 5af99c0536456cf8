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
    std::chrono::milliseconds timeout{1000};
    slmp::Numbering numbering = slmp::Numbering::Auto;
    QString cpuName; // answers GetCpuType when the PLC does not tell its type
    slmp::Route route;
};

// The keys of an SLMP station in the station key table, in lower case: host, port, transport, timeout,
// numbering, cpuname, and the route: network, pc, moduleio, station. Throws Error naming the first key
// that is missing or cannot be used.
SlmpStation slmpStationFromKeys(const QHash<QString, QString> &keys);
