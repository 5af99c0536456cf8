#include "slmpserverthread.h"

SlmpServerThread::SlmpServerThread(const QString &cpuName, quint16 port) : m_context(new QObject)
{
    m_context->moveToThread(&m_thread);
    m_thread.start();
    QMetaObject::invokeMethod(
        m_context,
        [&] {
            m_plc = std::make_unique<SimulatedPlc>(cpuName, SimulatedPlc::Scenario::None);
            m_server = std::make_unique<SlmpServer>(*m_plc);
            if (m_server->listen(QHostAddress::LocalHost, port)) m_port = m_server->port();
        },
        Qt::BlockingQueuedConnection);
}

SlmpServerThread::~SlmpServerThread()
{
    QMetaObject::invokeMethod(
        m_context,
        [&] {
            m_server.reset();
            m_plc.reset();
        },
        Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
    delete m_context;
}

void SlmpServerThread::run(const std::function<void(SimulatedPlc &, SlmpServer &)> &f)
{
    QMetaObject::invokeMethod(
        m_context, [&] { f(*m_plc, *m_server); }, Qt::BlockingQueuedConnection);
}
