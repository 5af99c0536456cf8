#pragma once

#include "speech/utterance.h"

#include <QString>

// The katakana reading of a device number: every character, read or copied, is followed by one blank.
QString DeviceToKana(const QString &text);

// The utterance for the change shown in the large display: bit name (letter and number), "ON" or anything
// else, and the comment when comments are spoken.
Utterance buildUtterance(const QString &bitName, const QString &state, bool withComment,
                         const QString &comment);
