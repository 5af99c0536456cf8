#pragma once

#include <QString>
#include <QStringList>

#include <array>
#include <optional>

// Device numbers are octal in FX mode and upper-case hexadecimal in standard mode; every text that
// names a device or a number of the monitored block is formed or read here.

using TWordAry = std::array<qint16, 8>;
using TBitAry = std::array<bool, 128>;

int IntPower(int base, int exponent);
int OctStrToIntDef(const QString &text, int def);
QString IntToOctStr(int value, int minWidth);

// X and Y are numbered in octal on a CPU whose model name begins with "FX", in hexadecimal on any other.
bool isFxCpuName(const QString &cpuName);

// Upper-case hexadecimal, zero-filled to minWidth and never cut; negative values as 32-bit two's complement.
QString IntToHex(int value, int minWidth);
// A 16-bit word is always exactly 4 digits.
QString wordToHex(qint16 word);
// Hexadecimal digits of either case; empty text, any other character or more than 32 bits fail.
std::optional<int> parseHex(const QString &text);
int hexToIntDef(const QString &text, int def);

TBitAry expandWords(const TWordAry &words);

// The name forms, one per use.
int flagsPerRow(bool fx);
QString wordReadName(const QString &letter, int start, int word, bool fx);
QString bitNumberText(int start, int flag, bool fx);
QString bitName(const QString &letter, int start, int flag, bool fx);
QString columnHeaderText(int column);                    // columns 1..16
QString modeSwitchRowHeaderText(int row);                // rows 1..16
QString blockRowHeaderText(int start, int row, bool fx); // rows 1..16
QString startListItemText(int index, bool fx);
// The 256 items of the start list.
QStringList startListItems(bool fx);
int startFromListIndex(int index, bool fx);
QString manualFieldText(const QString &letter, int start, bool fx);
// An X or Y device: its letter and its number, whatever way the number is written.
struct BitDevice
{
    QChar letter; // 'X' or 'Y'
    int number = 0;

    // As the large display names it: the letter and at least 3 digits in the mode's numbering.
    QString name(bool fx) const;
    bool operator==(const BitDevice &) const = default;
};
// The one reading of a device text: an X or Y (either case), then digits of the mode's numbering (octal
// in FX mode, hexadecimal otherwise; leading zeros and blanks around allowed). None for anything else,
// and for a number beyond the largest int.
std::optional<BitDevice> parseBitDevice(QStringView text, bool fx);

// A device named as the bit map and the change field show it, whatever way it was typed: an X or Y
// number with at least 3 digits in the mode's numbering ("x3" is "X003"). Any other device, and a name
// that is no X or Y number of the mode, upper-cased as written.
QString shownDeviceName(const QString &name, bool fx);
// "+"/"-" on a manual field: the new text and its number, from 0 up to the largest int.
struct SteppedField
{
    QString text;
    int number;
};
SteppedField stepManualField(const QString &text, int delta, bool fx);
// Bit map click: header texts read as hexadecimal (0 when unreadable), added, written with 3 digits.
QString gridClickNumberText(const QString &rowHeader, const QString &columnHeader);
// Highlight of the last change: the number of the bit name after its letter, -1 when unreadable.
int lastChangeNumber(const QString &bitName, bool fx);
QString remoteStartText(int start);
int remoteStartNumber(const QString &text); // default 1
int remoteStartListIndex(int number, bool fx);
