// Sets up the logical stations of the settings file: list, show, set, remove and test them.

#include "settings/settingspath.h"
#include "stationsetup/stationsetup.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("corvessa-stations"));
    const StationSetupResult result =
        runStationSetup(QCoreApplication::arguments(),
                        monitorSettingsPath(QCoreApplication::applicationDirPath(), installFolder()));
    std::fputs(result.output.toUtf8().constData(), stdout);
    std::fputs(result.errors.toUtf8().constData(), stderr);
    return result.exitCode;
}
