#pragma once

#include "speech/voice.h"

#include <QString>

#include <memory>

// The program's one voice; empty until it has been created. SpeechReady is true only while it exists.
extern std::unique_ptr<Voice> SpeechVoice;
extern bool SpeechReady;

// Last step of creating the monitor window: creates the voice on the sound device, once. A failure is
// dropped without a message and leaves SpeechReady false. Returns SpeechReady.
bool createSpeechVoice();
// Puts a given voice in place, for tests; SpeechReady follows it.
void installSpeechVoice(std::unique_ptr<Voice> voice);
// Program end, after the monitor window is gone.
void releaseSpeechVoice();

// Speaks the change the large display shows (bit name, "ON"/"OFF", comment when comments are spoken)
// and returns when it has been spoken. Errors of the voice are thrown as Error.
void speakChange(const QString &bitName, const QString &state, bool withComment, const QString &comment);
