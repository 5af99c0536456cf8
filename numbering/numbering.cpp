#include "numbering/numbering.h"

#include "base/digits.h"

#include <algorithm>
#include <limits>

int IntPower(int base, int exponent)
{
    quint32 result = 1;
    for (int i = 0; i < exponent; ++i)
        result *= static_cast<quint32>(base);
    return static_cast<int>(result);
}

int OctStrToIntDef(const QString &text, int def)
{
    const int n = int(text.size());
    quint32 sum = 0;
    for (int p = 1; p <= n; ++p) {
        const QChar c = text.at(p - 1);
        if (c < u'0' || c > u'7') return def;
        sum += quint32(c.unicode() - u'0') * static_cast<quint32>(IntPower(8, n - p));
    }
    return static_cast<int>(sum);
}

QString IntToOctStr(int value, int minWidth)
{
    QString text;
    while (value != 0) {
        text.prepend(QString::number(value % 8)); // a negative value keeps its sign per digit
        value /= 8;
    }
    if (text.size() < minWidth) text.prepend(QString(minWidth - text.size(), u'0'));
    return text;
}

QString IntToHex(int value, int minWidth)
{
    return QString::number(static_cast<quint32>(value), 16).toUpper().rightJustified(minWidth, u'0');
}

QString wordToHex(qint16 word)
{
    return IntToHex(static_cast<quint16>(word), 4);
}

bool isFxCpuName(const QString &cpuName)
{
    return cpuName.startsWith(QLatin1String("FX"));
}

std::optional<int> parseHex(const QString &text)
{
    if (text.isEmpty()) return std::nullopt;
    quint64 value = 0;
    for (const QChar c : text) {
        const int digit = digitValue(c, 16);
        if (digit < 0) return std::nullopt;
        value = value * 16 + quint64(digit);
        if (value > 0xFFFFFFFFull) return std::nullopt;
    }
    return static_cast<int>(static_cast<quint32>(value));
}

int hexToIntDef(const QString &text, int def)
{
    return parseHex(text).value_or(def);
}

TBitAry expandWords(const TWordAry &words)
{
    TBitAry bits{};
    for (int w = 0; w < 8; ++w)
        for (int k = 0; k < 16; ++k)
            bits[16 * w + k] = (static_cast<quint16>(words[w]) >> k) & 1u;
    return bits;
}

int flagsPerRow(bool fx)
{
    return fx ? 8 : 16;
}

static QString numberText(int value, int minWidth, bool fx)
{
    return fx ? IntToOctStr(value, minWidth) : IntToHex(value, minWidth);
}

QString wordReadName(const QString &letter, int start, int word, bool fx)
{
    return letter + numberText(start + 16 * word, fx ? 4 : 8, fx);
}

QString bitNumberText(int start, int flag, bool fx)
{
    return numberText(start + flag, 3, fx);
}

QString bitName(const QString &letter, int start, int flag, bool fx)
{
    return letter + bitNumberText(start, flag, fx);
}

QString columnHeaderText(int column)
{
    return IntToHex(column - 1, 1);
}

QString modeSwitchRowHeaderText(int row)
{
    return IntToHex(16 * (row - 1), 3);
}

QString blockRowHeaderText(int start, int row, bool fx)
{
    return fx ? IntToOctStr(start + 8 * (row - 1), 3) : IntToHex(start + 16 * (row - 1), 3);
}

QString startListItemText(int index, bool fx)
{
    return fx ? IntToOctStr(16 * index, 3) : IntToHex(32 * index, 3);
}

QStringList startListItems(bool fx)
{
    QStringList items;
    items.reserve(256);
    for (int i = 0; i < 256; ++i)
        items.append(startListItemText(i, fx));
    return items;
}

int startFromListIndex(int index, bool fx)
{
    return (fx ? 16 : 32) * index;
}

QString manualFieldText(const QString &letter, int start, bool fx)
{
    return letter + numberText(start, 3, fx);
}

QString BitDevice::name(bool fx) const
{
    return letter + numberText(number, 3, fx);
}

std::optional<BitDevice> parseBitDevice(QStringView text, bool fx)
{
    const QStringView name = text.trimmed();
    if (name.size() < 2) return std::nullopt;
    const QChar letter = name.front().toUpper();
    if (letter != u'X' && letter != u'Y') return std::nullopt;
    const int base = fx ? 8 : 16;
    qint64 number = 0;
    for (const QChar c : name.mid(1)) {
        const int digit = digitValue(c, base);
        if (digit < 0) return std::nullopt;
        number = number * base + digit;
        if (number > std::numeric_limits<int>::max()) return std::nullopt;
    }
    return BitDevice{letter, int(number)};
}

QString shownDeviceName(const QString &name, bool fx)
{
    const std::optional<BitDevice> device = parseBitDevice(name, fx);
    return device ? device->name(fx) : name.toUpper();
}

SteppedField stepManualField(const QString &text, int delta, bool fx)
{
    const QString digits = text.mid(1);
    const qint64 read = fx ? OctStrToIntDef(digits, 0) : hexToIntDef(digits, 0);
    const int m = int(std::clamp<qint64>(read + delta, 0, std::numeric_limits<int>::max()));
    return {text.left(1) + numberText(m, 3, fx), m};
}

QString gridClickNumberText(const QString &rowHeader, const QString &columnHeader)
{
    return IntToHex(hexToIntDef(rowHeader, 0) + hexToIntDef(columnHeader, 0), 3);
}

int lastChangeNumber(const QString &bitName, bool fx)
{
    const QString digits = bitName.mid(1);
    return fx ? OctStrToIntDef(digits, -1) : hexToIntDef(digits, -1);
}

QString remoteStartText(int start)
{
    return IntToHex(start, 4);
}

int remoteStartNumber(const QString &text)
{
    return hexToIntDef(text, 1);
}

int remoteStartListIndex(int number, bool fx)
{
    return number / (fx ? 16 : 32);
}
