#include "speech/speaker.h"

#include "speech/speechvoice.h"

bool Speaker::isOn() const
{
    return m_on && SpeechReady;
}

void Speaker::announce(const QString &text)
{
    if (isOn()) speakAnnouncement(text);
}
