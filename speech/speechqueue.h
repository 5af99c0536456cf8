#pragma once

#include "speech/utterance.h"

#include <QString>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

class Voice;

// Utterances spoken one after another on a thread of their own, so that whoever queues them goes on at
// once. Only a few wait: beyond that the oldest waiting is dropped, since what is said late is worth less
// than what happens now.
class SpeechQueue
{
public:
    static constexpr int kWaiting = 3;

    SpeechQueue() = default;
    // Lets the utterance being spoken end; the ones waiting are dropped.
    ~SpeechQueue();
    SpeechQueue(const SpeechQueue &) = delete;
    SpeechQueue &operator=(const SpeechQueue &) = delete;

    // Queues utterance for voice, which must outlive it. A failure of the voice with an earlier utterance
    // is thrown here as Error, once.
    void enqueue(Voice &voice, const Utterance &utterance);
    // Returns when everything queued has been spoken; throws a failure as enqueue does.
    void drain();

private:
    struct Item
    {
        Voice *voice;
        Utterance utterance;
    };
    void run();
    void throwFailure(std::unique_lock<std::mutex> &lock);

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Item> m_waiting;
    bool m_speaking = false;
    bool m_stopping = false;
    std::optional<QString> m_failure;
    std::thread m_thread;
};
