#include "session/checksettings.h"

#include "settings/inifile.h"

namespace {

const QString kSection = QStringLiteral("Check");

bool isOn(const QString &value)
{
    return value.trimmed() == u"1" || value.trimmed().compare(u"true", Qt::CaseInsensitive) == 0;
}

} // namespace

CheckSettings CheckSettings::load(const IniFile &ini)
{
    CheckSettings settings;
    settings.handheld = isOn(ini.readString(kSection, QStringLiteral("Handheld")));
    settings.autoPass = isOn(ini.readString(kSection, QStringLiteral("AutoPass")));
    bool ok = false;
    const int ms = ini.readString(kSection, QStringLiteral("ResponseMs")).trimmed().toInt(&ok);
    if (ok && ms > 0) settings.responseMs = ms;
    const int confirm = ini.readString(kSection, QStringLiteral("ConfirmMs")).trimmed().toInt(&ok);
    if (ok && confirm >= 0) settings.confirmMs = confirm;
    for (const QString &pair :
         ini.readString(kSection, QStringLiteral("Pairs")).split(u' ', Qt::SkipEmptyParts)) {
        const QStringList ends = pair.split(u'>');
        if (ends.size() == 2 && !ends[0].isEmpty() && !ends[1].isEmpty())
            settings.pairs.append({ends[0], ends[1]});
    }
    return settings;
}
