#pragma once

#include "plc/simulatedplc.h"
#include "slmp/serialplcserver.h"
#include "support/servingthread.h"

#include <functional>
#include <memory>

// A simulated PLC served on a pseudo-terminal from a thread of its own, so that a client may block on
// the test's thread while the server answers. With a link, the link names the pseudo-terminal, and the
// server's "unplug" and "plug" take it away and make a new one.
class SerialServerThread
{
public:
    SerialServerThread(const QString &cpuName, SerialPlcServer::Protocol protocol,
                       const mcserial::Format &format = {}, const QString &link = {});
    ~SerialServerThread();

    QString path() const { return m_path; }
    // Runs f on the server's thread and waits for it to finish.
    void run(const std::function<void(SimulatedPlc &, SerialPlcServer &)> &f);
    // One console line ("set X1 1", "pause", "unplug") and the server's answer.
    QString command(const QString &line);

private:
    ServingThread m_thread;
    std::unique_ptr<SimulatedPlc> m_plc;
    std::unique_ptr<SerialPlcServer> m_server;
    QString m_path;
};
