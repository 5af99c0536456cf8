#pragma once

#include <QThread>

#include <functional>

// A thread with an event loop of its own for a server of the tests, so that a client may block on the
// test's thread while the server answers. Functions run on it while the caller waits.
class ServingThread
{
public:
    ServingThread();
    ~ServingThread();
    ServingThread(const ServingThread &) = delete;
    ServingThread &operator=(const ServingThread &) = delete;

    void run(const std::function<void()> &f);

private:
    QThread m_thread;
    QObject *m_context;
};
