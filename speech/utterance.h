#pragma once

#include <QString>

#include <optional>

// One spoken change, kept in its parts so that a voice can treat the letter and the comment on its own;
// text() is the utterance exactly as it is defined.
struct Utterance
{
    QString letter;                 // the device letter, empty when the bit name was empty
    QString digits;                 // the readings of the device number
    std::optional<QString> comment; // present when comments are spoken, possibly empty
    QString ending;                 // "オンン" or "オフ"

    QString text() const
    {
        QString result = letter + digits;
        if (comment) result += *comment + QChar(u'\r');
        return result + ending;
    }
};
