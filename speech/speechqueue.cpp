#include "speech/speechqueue.h"

#include "base/error.h"
#include "speech/voice.h"

SpeechQueue::~SpeechQueue()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_waiting.clear();
    }
    m_changed.notify_all();
    if (m_thread.joinable()) m_thread.join();
}

void SpeechQueue::enqueue(Voice &voice, const Utterance &utterance)
{
    std::unique_lock lock(m_mutex);
    throwFailure(lock);
    if (!m_thread.joinable()) m_thread = std::thread([this] { run(); });
    if (m_waiting.size() >= size_t(kWaiting)) m_waiting.pop_front();
    m_waiting.push_back({&voice, utterance});
    lock.unlock();
    m_changed.notify_all();
}

void SpeechQueue::drain()
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_waiting.empty() && !m_speaking; });
    throwFailure(lock);
}

void SpeechQueue::throwFailure(std::unique_lock<std::mutex> &lock)
{
    if (!m_failure) return;
    const QString failure = *std::exchange(m_failure, std::nullopt);
    lock.unlock();
    throw Error(failure);
}

void SpeechQueue::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_stopping || !m_waiting.empty(); });
        if (m_stopping) return;
        const Item item = m_waiting.front();
        m_waiting.pop_front();
        m_speaking = true;
        lock.unlock();
        std::optional<QString> failure;
        try {
            item.voice->speak(item.utterance);
        } catch (const std::exception &e) {
            failure = errorMessage(e);
        }
        lock.lock();
        m_speaking = false;
        if (failure) {
            // What waits would fail the same way; the one failure is told.
            m_failure = failure;
            m_waiting.clear();
        }
        m_changed.notify_all();
    }
}
