#include "numbering/generatornumbers.h"

#include "numbering/numbering.h"

namespace {

constexpr int kMinDigits = 4;

} // namespace

QString generatedName(QChar letter, int value, bool fx)
{
    auto number = quint32(value);
    const int shift = fx ? 3 : 4;
    const quint32 mask = fx ? 7 : 15;
    int digits = 1;
    for (quint32 rest = number >> shift; rest != 0; rest >>= shift)
        ++digits;
    digits = std::max(digits, kMinDigits);
    QString text(digits + 1, Qt::Uninitialized);
    QChar *out = text.data();
    out[0] = letter;
    for (int i = digits; i >= 1; --i, number >>= shift)
        out[i] = QLatin1Char("0123456789ABCDEF"[number & mask]);
    return text;
}

int generatorNumber(const QString &text, bool fx)
{
    return fx ? OctStrToIntDef(text, -1) : hexToIntDef(text, -1);
}

int groupEnd(int number, bool fx)
{
    const int size = fx ? 8 : 16;
    return number / size * size + (size - 1); // never past the largest int
}

QString generatorNumberText(int number, bool fx)
{
    return fx ? IntToOctStr(number, kMinDigits) : IntToHex(number, kMinDigits);
}

std::optional<GeneratorRange> generatorRange(const QString &first, const QString &last, bool fx)
{
    const int a = generatorNumber(first, fx);
    const int b = generatorNumber(last, fx);
    if (a < 0 || b < 0) return std::nullopt;
    return GeneratorRange{a, groupEnd(b, fx)};
}

QString rangeDisplayText(QChar letter, const QString &first, const QString &last, bool fx)
{
    const auto range = generatorRange(first, last, fx);
    if (!range) return {};
    return QString(letter) + u':' + generatorNumberText(range->first, fx) + QStringLiteral(" ～ ") +
           generatorNumberText(range->end, fx);
}
