#include "settings/monitorsettings.h"

#include "base/digits.h"
#include "settings/inifile.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

const QString kStationKey = QStringLiteral("StationNo");

QLocale plainNumbers(QLocale locale)
{
    locale.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
    return locale;
}

} // namespace

QString formatScale(double value, const QLocale &locale)
{
    return plainNumbers(locale).toString(value, 'f', 2);
}

double parseScale(const QString &text, double defaultValue, const QLocale &locale)
{
    bool ok = false;
    const double value = plainNumbers(locale).toDouble(text, &ok);
    return ok && std::isfinite(value) ? value : defaultValue;
}

QString generalFloat(double value, const QLocale &locale)
{
    return plainNumbers(locale).toString(value, 'g', 15);
}

int parseStationNo(const QString &text)
{
    QStringView digits = QStringView(text).trimmed();
    const bool negative = digits.startsWith(u'-');
    if (negative || digits.startsWith(u'+')) digits = digits.mid(1);
    int base = 10;
    if (digits.startsWith(u'$')) {
        base = 16;
        digits = digits.mid(1);
    } else if (digits.startsWith(u"0x", Qt::CaseInsensitive)) {
        base = 16;
        digits = digits.mid(2);
    }
    if (digits.isEmpty()) return 0;
    qint64 magnitude = 0;
    for (const QChar c : digits) {
        const int digit = digitValue(c, base);
        if (digit < 0) return 0;
        magnitude = magnitude * base + digit;
        if (magnitude > qint64(std::numeric_limits<int>::max()) + 1) return 0;
    }
    const qint64 value = negative ? -magnitude : magnitude;
    return value > std::numeric_limits<int>::max() ? 0 : int(value);
}

MonitorSettings MonitorSettings::load(const IniFile &ini, const QLocale &locale)
{
    MonitorSettings settings;
    for (int n = 0; n < kStationCount; ++n)
        settings.stationComments[n] = ini.readString("MXCompo", kStationKey + QString::number(n));
    settings.stationNo = parseStationNo(ini.readString("PLC", kStationKey, "0"));
    settings.portNo = ini.readString("COM", "PortNo");
    settings.commentFileName = ini.readString("Device", "CommentFileName");
    settings.textScale = parseScale(ini.readString("Grid", "TextScale", "0.8"), kDefaultTextScale, locale);
    settings.widthScale = parseScale(ini.readString("Grid", "WidthScale", "0.5"), kDefaultWidthScale, locale);
    if (const auto codec = TextCodec::fromSetting(ini.readString("Text", "CodePage")))
        settings.textCodec = *codec;
    return settings;
}

void MonitorSettings::save(IniFile &ini, const QLocale &locale) const
{
    ini.setValue("PLC", kStationKey, QString::number(stationNo));
    ini.setValue("COM", "PortNo", portNo);
    ini.setValue("Device", "CommentFileName", commentFileName);
    for (int n = 0; n < kStationCount; ++n)
        ini.setValue("MXCompo", kStationKey + QString::number(n), stationComments.value(n));
    ini.setValue("Grid", "TextScale", generalFloat(textScale, locale));
    ini.setValue("Grid", "WidthScale", generalFloat(widthScale, locale));
    ini.save();
}

int scaledPixels(int pixels, double scale)
{
    const long double product =
        std::trunc(static_cast<long double>(pixels) * static_cast<long double>(scale));
    if (std::isnan(product)) return 0;
    return static_cast<int>(std::clamp<long double>(product, -1'000'000, 1'000'000));
}
