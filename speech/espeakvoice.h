#pragma once

#include "speech/kanareader.h"
#include "speech/voice.h"

#include <QString>

#include <memory>

// The Japanese voice of espeak-ng. The library is one per process: it is set up by the first creation,
// for one kind of output, and stays set up until the process ends. At most one voice exists at a time.
class EspeakVoice : public Voice
{
public:
    enum class Output
    {
        SoundDevice, // played on the default audio output; speak() returns when it has been played
        Memory,      // rendered and only counted, for checking the voice without a sound device
    };

    struct Creation
    {
        std::unique_ptr<EspeakVoice> voice; // empty when creation failed
        QString failure;                    // why, when it failed
    };

    // Fails when the library cannot be initialised, the Japanese voice is missing, the sound device
    // cannot be opened, or a voice exists already.
    static Creation create(Output output);
    ~EspeakVoice() override;

    void speak(const Utterance &utterance) override;

    // Audio of the last utterance spoken with memory output.
    qint64 renderedSamples() const { return m_renderedSamples; }
    static int sampleRate();

    // What the voice is given: a blank after the letter (a Latin letter running into katakana is
    // swallowed, so X and Y would sound alike) and the comment as its katakana reading, since the
    // Japanese voice cannot read kanji.
    static QString spokenText(const Utterance &utterance, const KanaReader &reader);

private:
    EspeakVoice() = default;

    KanaReader m_reader;
    qint64 m_renderedSamples = 0;
};
