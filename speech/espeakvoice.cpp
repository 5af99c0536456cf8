#include "speech/espeakvoice.h"

#include "base/error.h"

#include <espeak-ng/espeak_ng.h>
#include <espeak-ng/speak_lib.h>

#include <optional>

namespace {

// The library's state is global, so its set-up is ours too. It is never terminated (espeak_ng_Terminate
// hangs in synchronous mode) and its output is set up once, since setting it up again would open the sound
// device a second time; the outcome is kept for the rest of the process.
struct Library
{
    std::optional<EspeakVoice::Output> output;
    QString failure;
    bool voiceExists = false;
    qint64 samples = 0;
};

// Kept past static destruction, since SpeechVoice may be released only then.
Library &library()
{
    static Library *const instance = new Library;
    return *instance;
}

int countSamples(short *wav, int count, espeak_EVENT *)
{
    if (wav && count > 0) library().samples += count;
    return 0; // go on synthesising
}

QString statusText(espeak_ng_STATUS status)
{
    char buffer[256] = {};
    espeak_ng_GetStatusCodeMessage(status, buffer, sizeof buffer);
    return QString::fromLocal8Bit(buffer);
}

espeak_ng_STATUS synthesize(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    return espeak_ng_Synthesize(utf8.constData(), size_t(utf8.size()) + 1, 0, POS_CHARACTER, 0,
                                espeakCHARS_UTF8, nullptr, nullptr);
}

QString setUp(EspeakVoice::Output output)
{
    espeak_ng_InitializePath(nullptr);
    espeak_ng_ERROR_CONTEXT context = nullptr;
    espeak_ng_STATUS status = espeak_ng_Initialize(&context);
    espeak_ng_ClearErrorContext(&context);
    if (status != ENS_OK)
        return QStringLiteral("espeak-ng cannot be initialised: %1").arg(statusText(status));

    const int mode = output == EspeakVoice::Output::SoundDevice
                         ? ENOUTPUT_MODE_SYNCHRONOUS | ENOUTPUT_MODE_SPEAK_AUDIO
                         : ENOUTPUT_MODE_SYNCHRONOUS;
    status = espeak_ng_InitializeOutput(espeak_ng_OUTPUT_MODE(mode), 0, nullptr);
    if (status != ENS_OK)
        return QStringLiteral("espeak-ng output cannot be set up: %1").arg(statusText(status));
    espeak_SetSynthCallback(countSamples);

    status = espeak_ng_SetVoiceByName("ja");
    if (status != ENS_OK) return QStringLiteral("Japanese voice of espeak-ng: %1").arg(statusText(status));

    // The sound device is opened at the first synthesis, so an empty one tells whether there is any.
    status = synthesize(QString());
    if (status != ENS_OK) return QStringLiteral("Sound output: %1").arg(statusText(status));
    return QString();
}

} // namespace

EspeakVoice::Creation EspeakVoice::create(Output output)
{
    Library &lib = library();
    if (lib.voiceExists) return {nullptr, QStringLiteral("A voice exists already")};
    if (!lib.output) {
        lib.output = output;
        lib.failure = setUp(output);
    } else if (*lib.output != output) {
        return {nullptr, QStringLiteral("espeak-ng is set up for the other output")};
    }
    if (!lib.failure.isEmpty()) return {nullptr, lib.failure};
    lib.voiceExists = true;
    return {std::unique_ptr<EspeakVoice>(new EspeakVoice), QString()};
}

EspeakVoice::~EspeakVoice()
{
    library().voiceExists = false;
}

int EspeakVoice::sampleRate()
{
    return espeak_ng_GetSampleRate();
}

QString EspeakVoice::spokenText(const Utterance &utterance, const KanaReader &reader)
{
    QString text = utterance.letter;
    if (!text.isEmpty()) text += QChar(u' ');
    text += utterance.digits;
    if (utterance.comment)
        // Half-width katakana and full-width Latin, common in device comments, become the forms the
        // dictionary and the voice know.
        text += reader.reading(utterance.comment->normalized(QString::NormalizationForm_KC)) + QChar(u'\r');
    return text + utterance.ending;
}

void EspeakVoice::speak(const Utterance &utterance)
{
    library().samples = 0;
    const espeak_ng_STATUS status = synthesize(spokenText(utterance, m_reader));
    m_renderedSamples = library().samples;
    if (status != ENS_OK) throw Error(QStringLiteral("音声合成エラー: %1").arg(statusText(status)));
}
