#include "speech/speaker.h"

#include "speech/devicetokana.h"
#include "speech/speechvoice.h"

bool Speaker::isOn() const
{
    return m_on && SpeechReady;
}

void Speaker::change(const QString &bitName, const QString &state, bool withComment, const QString &comment)
{
    if (isOn()) say(buildUtterance(bitName, state, withComment, comment));
}

void Speaker::announce(const QString &text)
{
    // Said like a comment, so a voice reads its kanji.
    if (isOn()) say(Utterance{QString(), QString(), text, QString()});
}

void Speaker::say(const Utterance &utterance)
{
    if (m_queued) {
        m_queue.enqueue(*SpeechVoice, utterance);
        return;
    }
    // What is still queued is said first, and never by two threads at once.
    m_queue.drain();
    SpeechVoice->speak(utterance);
}
