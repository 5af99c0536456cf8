#pragma once

#include "base/textcodec.h"
#include "settings/stationcount.h"

#include <QLocale>
#include <QString>
#include <QStringList>

class IniFile;

// The operator's choices carried from one run to the next. Values are kept as stored: a station
// number outside 0 to 99 and a port that is not offered are the window's business.
struct MonitorSettings
{
    static constexpr double kDefaultTextScale = 0.8;
    static constexpr double kDefaultWidthScale = 0.5;

    int stationNo = 0;       // [PLC] StationNo; -1 when no station is selected
    QString portNo;          // [COM] PortNo, the port list's text, e.g. "COM4."
    QString commentFileName; // [Device] CommentFileName
    QStringList stationComments = QStringList(kStationCount); // [MXCompo] StationNo0 … StationNo99
    double textScale = kDefaultTextScale;                     // [Grid] TextScale
    double widthScale = kDefaultWidthScale;                   // [Grid] WidthScale
    // [Text] CodePage of the comment file and the serial line; read only, never written. A value
    // that names no known code page falls back to 932 like every other unreadable setting.
    TextCodec textCodec = TextCodec::defaultCodec();

    static MonitorSettings load(const IniFile &ini, const QLocale &locale = QLocale::system());
    // Sets every key in the order a new file shows them and writes the file in one go; throws Error
    // when it cannot be written.
    void save(IniFile &ini, const QLocale &locale = QLocale::system()) const;
};

// A scale as the edit fields show it: fixed, two decimals, no digit grouping ("0.80", "0,83").
QString formatScale(double value, const QLocale &locale = QLocale::system());
// Text in the locale's format, blanks around it allowed, no digit grouping; anything else, and
// infinities and NaN, give the default.
double parseScale(const QString &text, double defaultValue, const QLocale &locale = QLocale::system());
// Pixels from a scale: the product is formed exactly (a scale typed as 0.7 is stored just below it, so
// 20 x 0.7 gives 13, not 14), then truncated toward zero and kept within what a size can be.
int scaledPixels(int pixels, double scale);
// The stored form: 15 significant digits without trailing zeros ("0.8", "1", "0.83"), exponent
// notation only for very large or very small values.
QString generalFloat(double value, const QLocale &locale = QLocale::system());
// Decimal, or hexadecimal after "$" or "0x", with an optional sign; anything else gives 0.
int parseStationNo(const QString &text);
