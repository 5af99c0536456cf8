#include "servingthread.h"

ServingThread::ServingThread() : m_context(new QObject)
{
    m_context->moveToThread(&m_thread);
    m_thread.start();
}

ServingThread::~ServingThread()
{
    m_thread.quit();
    m_thread.wait();
    delete m_context;
}

void ServingThread::run(const std::function<void()> &f)
{
    QMetaObject::invokeMethod(m_context, f, Qt::BlockingQueuedConnection);
}
