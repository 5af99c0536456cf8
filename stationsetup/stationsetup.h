#pragma once

#include <QString>
#include <QStringList>

// The station setup program (corvessa-stations): lists, shows, sets, removes and tests the [Station<n>]
// sections of the settings file, keeping every other section, key and comment of the file as it is.
//   list | show N | set N Key=Value... | remove N | test N    [--file PATH]
// A Value left empty on set removes the key.
struct StationSetupResult
{
    static constexpr int kFailed = 1;   // the command could not be done, or the test failed
    static constexpr int kBadUsage = 2; // the command line itself is wrong

    int exitCode = 0;
    QString output; // standard output
    QString errors; // standard error
};

// Runs one command line; arguments[0] is the program's name. Works on settingsPath unless --file names
// another file.
StationSetupResult runStationSetup(const QStringList &arguments, const QString &settingsPath);

// The settings file of the monitor program beside the tool, or one folder up as in the build tree, as
// the program itself finds it; that of a program beside the tool when neither folder holds one.
QString monitorSettingsPath(const QString &toolDirectory, const QString &installFolder);
