#pragma once

#include "plc/simulatedplc.h"
#include "slmp/slmpserver.h"
#include "support/servingthread.h"

#include <functional>
#include <memory>

// A simulated PLC served over SLMP on 127.0.0.1 from a thread of its own, so that a client may block on
// the test's thread while the server answers.
class SlmpServerThread
{
public:
    explicit SlmpServerThread(const QString &cpuName, quint16 port = 0);
    ~SlmpServerThread();

    quint16 port() const { return m_port; }
    // Runs f on the server's thread and waits for it to finish.
    void run(const std::function<void(SimulatedPlc &, SlmpServer &)> &f);

private:
    ServingThread m_thread;
    std::unique_ptr<SimulatedPlc> m_plc;
    std::unique_ptr<SlmpServer> m_server;
    quint16 m_port = 0;
};
