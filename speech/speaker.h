#pragma once

#include "speech/speechqueue.h"

#include <QString>

// How the program speaks: the changes of the polling and its own messages ("通信断", "想定外 X013"). It
// knows whether speech is on, the operator's choice and a voice that works, so no caller asks again.
// Speech returns when it has been said, unless it is queued: then it is said in order while the caller
// goes on, so that nothing waits for the voice.
class Speaker
{
public:
    void setOn(bool on) { m_on = on; }
    bool isOn() const;
    void setQueued(bool queued) { m_queued = queued; }
    bool isQueued() const { return m_queued; }

    // The change the large display shows: bit name, "ON" or anything else, the comment when comments
    // are spoken. Nothing while speech is off. Errors of the voice are thrown as Error.
    void change(const QString &bitName, const QString &state, bool withComment, const QString &comment);
    void announce(const QString &text);

private:
    void say(const Utterance &utterance);

    bool m_on = false;
    bool m_queued = false;
    SpeechQueue m_queue;
};
