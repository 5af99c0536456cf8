#include "serialserverthread.h"

SerialServerThread::SerialServerThread(const QString &cpuName, SerialPlcServer::Protocol protocol,
                                       const mcserial::Format &format, const QString &link)
{
    m_thread.run([&] {
        m_plc = std::make_unique<SimulatedPlc>(cpuName, SimulatedPlc::Scenario::None);
        m_server = std::make_unique<SerialPlcServer>(*m_plc, protocol);
        m_server->setMcFormat(format);
        m_path = m_server->openPty(link);
    });
}

SerialServerThread::~SerialServerThread()
{
    m_thread.run([&] {
        m_server.reset();
        m_plc.reset();
    });
}

void SerialServerThread::run(const std::function<void(SimulatedPlc &, SerialPlcServer &)> &f)
{
    m_thread.run([&] { f(*m_plc, *m_server); });
}

QString SerialServerThread::command(const QString &line)
{
    QString answer;
    m_thread.run([&] { answer = m_server->command(line); });
    return answer;
}
