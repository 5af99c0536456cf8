#include "recordingvoice.h"

#include "base/error.h"

void RecordingVoice::speak(const Utterance &utterance)
{
    m_log->spoken.append(utterance.text());
    if (m_log->whileSpeaking) m_log->whileSpeaking();
    if (m_log->fail) throw Error(QStringLiteral("音声合成エラー: test"));
}
