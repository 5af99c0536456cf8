#pragma once

#include "base/error.h"
#include "speech/voice.h"

#include <QMutex>
#include <QSemaphore>
#include <QStringList>

#include <memory>

// A voice that is still speaking until the test lets it finish, one utterance at a time, from whatever
// thread speaks.
class HeldVoice : public Voice
{
public:
    struct Log
    {
        QMutex mutex;
        QStringList spoken;
        QSemaphore started;
        QSemaphore finish;
        bool fail = false;
    };

    explicit HeldVoice(std::shared_ptr<Log> log) : m_log(std::move(log)) {}

    void speak(const Utterance &utterance) override
    {
        {
            const QMutexLocker lock(&m_log->mutex);
            m_log->spoken.append(utterance.text());
        }
        m_log->started.release();
        m_log->finish.acquire();
        if (m_log->fail) throw Error(QStringLiteral("音声合成エラー: test"));
    }

private:
    std::shared_ptr<Log> m_log;
};
