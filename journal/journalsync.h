#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// An open file descriptor, closed with its last owner.
class OpenFd
{
public:
    explicit OpenFd(int fd) : m_fd(fd) {}
    ~OpenFd();
    OpenFd(const OpenFd &) = delete;
    OpenFd &operator=(const OpenFd &) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

// Makes written journal rows durable on the disk on a thread of its own, at most once a period. A row is
// with the kernel as soon as it is written, so a crash of the program loses none; only a power loss can
// lose the last period, and the window's thread never waits for the disk.
class JournalSync
{
public:
    using SyncFile = std::function<int(int fd)>; // fdatasync(2) unless a test says otherwise
    using Clock = std::chrono::steady_clock;

    explicit JournalSync(std::chrono::milliseconds period = std::chrono::seconds(1), SyncFile sync = {});
    // Syncs what is left, once, then ends the thread.
    ~JournalSync();
    JournalSync(const JournalSync &) = delete;
    JournalSync &operator=(const JournalSync &) = delete;

    // The file has new bytes. It stays open until they are synced, even when the journal closes it.
    void written(const std::shared_ptr<OpenFd> &file);

private:
    void run();

    std::chrono::milliseconds m_period;
    SyncFile m_sync;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::vector<std::shared_ptr<OpenFd>> m_pending;
    bool m_stop = false;
    std::thread m_thread;
};
