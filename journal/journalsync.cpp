#include "journal/journalsync.h"

#include <algorithm>

#include <unistd.h>

OpenFd::~OpenFd()
{
    if (m_fd >= 0) ::close(m_fd);
}

JournalSync::JournalSync(std::chrono::milliseconds period, SyncFile sync)
    : m_period(period), m_sync(sync ? std::move(sync) : SyncFile([](int fd) { return ::fdatasync(fd); }))
{
    m_thread = std::thread([this] { run(); });
}

JournalSync::~JournalSync()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void JournalSync::written(const std::shared_ptr<OpenFd> &file)
{
    bool first;
    {
        const std::lock_guard lock(m_mutex);
        if (std::find(m_pending.begin(), m_pending.end(), file) != m_pending.end()) return;
        first = m_pending.empty();
        m_pending.push_back(file);
    }
    if (first) m_wake.notify_one();
}

void JournalSync::run()
{
    auto last = Clock::now() - m_period;
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stop || !m_pending.empty(); });
        // Not sooner than a period after the last sync: rows that come meanwhile share it.
        m_wake.wait_until(lock, last + m_period, [this] { return m_stop; });
        std::vector<std::shared_ptr<OpenFd>> files = std::move(m_pending);
        m_pending.clear();
        const bool stop = m_stop;
        lock.unlock();
        for (const auto &file : files)
            m_sync(file->fd());
        files.clear(); // closes the files the journal has let go
        last = Clock::now();
        lock.lock();
        if (stop && m_pending.empty()) return;
    }
}
