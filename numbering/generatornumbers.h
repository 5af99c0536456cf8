#pragma once

#include <QString>

#include <optional>

// The numbers of the device list generator, in its own mode: FX mode octal, standard mode
// hexadecimal; names carry at least 4 digits.

// The largest run of names one press may write: 2^20, far beyond the X or Y space of any PLC, and
// a table that size still costs no more than about a hundred megabytes.
constexpr qint64 kMaxGeneratedNames = 1 << 20;

// A field's number: FX mode octal (the empty text reads as 0), standard mode hexadecimal of either case
// (the empty text fails); -1 when the text is no number of the mode. Only numbers of 0 or more are valid.
int generatorNumber(const QString &text, bool fx);
// The last number of the group of 8 (FX mode) or 16 (standard mode) that holds number.
int groupEnd(int number, bool fx);
QString generatorNumberText(int number, bool fx);

struct GeneratorRange
{
    int first;
    int end; // the group end of the last number

    // The number of names, 0 when first lies beyond end.
    qint64 count() const { return first > end ? 0 : qint64(end) - first + 1; }
};

// The range of a first and a last field; none when either is no valid number.
std::optional<GeneratorRange> generatorRange(const QString &first, const QString &last, bool fx);
// "X:0000 ～ 007F", or empty when either field is no valid number.
QString rangeDisplayText(QChar letter, const QString &first, const QString &last, bool fx);
// letter + number written in the mode; formed in one allocation, as a press may form a million.
QString generatedName(QChar letter, int number, bool fx);
