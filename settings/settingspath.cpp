#include "settings/settingspath.h"

#include <QCoreApplication>

QString settingsFilePath()
{
    return QCoreApplication::applicationFilePath() + QLatin1String(".ini");
}
