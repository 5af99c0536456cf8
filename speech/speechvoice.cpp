#include "speech/speechvoice.h"

#include "speech/devicetokana.h"
#include "speech/espeakvoice.h"

std::unique_ptr<Voice> SpeechVoice;
bool SpeechReady = false;

bool createSpeechVoice()
{
    if (SpeechVoice) return SpeechReady;
    SpeechReady = false;
    try {
        installSpeechVoice(EspeakVoice::create(EspeakVoice::Output::SoundDevice).voice);
    } catch (const std::exception &) {
        // Without a voice the program runs silent; there is nobody to tell.
    }
    return SpeechReady;
}

void installSpeechVoice(std::unique_ptr<Voice> voice)
{
    SpeechVoice = std::move(voice);
    SpeechReady = SpeechVoice != nullptr;
}

void releaseSpeechVoice()
{
    installSpeechVoice(nullptr);
}

void speakChange(const QString &bitName, const QString &state, bool withComment, const QString &comment)
{
    if (SpeechVoice) SpeechVoice->speak(buildUtterance(bitName, state, withComment, comment));
}
