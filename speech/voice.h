#pragma once

#include "speech/utterance.h"

// What the monitor needs of a voice: speak one utterance and return when it has been played.
// A failure is thrown as Error.
class Voice
{
public:
    virtual ~Voice() = default;
    virtual void speak(const Utterance &utterance) = 0;
};
