#pragma once

#include "speech/voice.h"

#include <QStringList>

#include <functional>
#include <memory>

// A voice that notes what it was given instead of speaking; it can be made to fail like a lost output.
class RecordingVoice : public Voice
{
public:
    struct Log
    {
        QStringList spoken; // Utterance::text() of every call
        bool fail = false;
        std::function<void()> whileSpeaking; // e.g. lets a test's clock run on for the utterance's time
    };

    explicit RecordingVoice(std::shared_ptr<Log> log) : m_log(std::move(log)) {}

    void speak(const Utterance &utterance) override;

private:
    std::shared_ptr<Log> m_log;
};
