#include "settings/settingspath.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#ifndef CORVESSA_INSTALL_BINDIR
#define CORVESSA_INSTALL_BINDIR ""
#endif

namespace {

bool sameFolder(const QFileInfo &folder, const QString &other)
{
    if (other.isEmpty()) return false;
    const QString canonical = folder.canonicalFilePath();
    return !canonical.isEmpty() && canonical == QFileInfo(other).canonicalFilePath();
}

} // namespace

QString settingsFilePath()
{
    return settingsFileFor(QCoreApplication::applicationFilePath(), installFolder());
}

QString settingsFileFor(const QString &programPath, const QString &installFolder)
{
    const QString beside = programPath + QLatin1String(".ini");
    const QFileInfo programFolder(QFileInfo(programPath).absolutePath());
    if (QFileInfo::exists(beside) ||
        (programFolder.isWritable() && !sameFolder(programFolder, installFolder)))
        return beside;
    // The settings file itself comes with the first save; a save never makes folders.
    const QString folder =
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QLatin1String("/corvessa");
    QDir().mkpath(folder);
    return folder + QLatin1String("/corvessa.ini");
}

QString installFolder()
{
    return QStringLiteral(CORVESSA_INSTALL_BINDIR);
}
