#include "slmpserverthread.h"

SlmpServerThread::SlmpServerThread(const QString &cpuName, quint16 port)
{
    m_thread.run([&] {
        m_plc = std::make_unique<SimulatedPlc>(cpuName, SimulatedPlc::Scenario::None);
        m_server = std::make_unique<SlmpServer>(*m_plc);
        if (m_server->listen(QHostAddress::LocalHost, port)) m_port = m_server->port();
    });
}

SlmpServerThread::~SlmpServerThread()
{
    m_thread.run([&] {
        m_server.reset();
        m_plc.reset();
    });
}

void SlmpServerThread::run(const std::function<void(SimulatedPlc &, SlmpServer &)> &f)
{
    m_thread.run([&] { f(*m_plc, *m_server); });
}
