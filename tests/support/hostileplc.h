#pragma once

#include "plc/simulatedplc.h"
#include "support/servingthread.h"

#include <atomic>
#include <functional>
#include <memory>

class HostilePlcServer;

// A PLC on 127.0.0.1, TCP and UDP at one port and 3E or 4E binary frames, that answers reads (0401, 0403,
// 0406) the way half-working or hostile PLCs do; every other request it answers as the simulator server
// would.
class HostilePlc
{
public:
    enum class Behaviour
    {
        Normal,
        Silent,              // answers nothing at all
        AnswersOnlyTypeName, // answers the CPU type request, never a read
        WrongSize,           // a word more than asked for
        Partial,             // the first half of each answer, then nothing
        Duplicated,          // every answer twice
        ClosesMidFrame,      // half an answer, then the connection ends (UDP: half a datagram)
        EndCode,             // refuses every read with end code C056
        StaleAnswerFirst,    // the answer to the read before, then the right one
        ForeignFlood         // never the answer, but answers to other requests, one every millisecond
    };

    explicit HostilePlc(const QString &cpuName = QString::fromLatin1(SimulatedPlc::kDefaultCpuName));
    ~HostilePlc();

    quint16 port() const { return m_port; }
    void setBehaviour(Behaviour behaviour) { m_behaviour = behaviour; }
    // Sends bytes no request asked for to every client.
    void push(const QByteArray &bytes);
    // TCP connections accepted so far.
    int connections();
    // Runs f on the PLC's thread and waits for it.
    void run(const std::function<void(SimulatedPlc &)> &f);

private:
    ServingThread m_thread;
    std::unique_ptr<SimulatedPlc> m_plc;
    std::unique_ptr<HostilePlcServer> m_server;
    std::atomic<Behaviour> m_behaviour{Behaviour::Normal};
    quint16 m_port = 0;
};
