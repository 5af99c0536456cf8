#pragma once

#include <QString>

// The settings file of the running program (see settingsFileFor). Needs the application object.
QString settingsFilePath();

// The settings file of the program at programPath: the program's path with ".ini" added (the program
// file has no extension to replace) when that file exists or the program's folder is writable, as in a
// build tree or a portable copy; otherwise corvessa/corvessa.ini in the user's configuration folder
// ($XDG_CONFIG_HOME, by default ~/.config), whose corvessa folder is made then. installFolder, where
// packages put the program, never counts as writable: root may write there, but a program must not
// leave files of its own in it.
QString settingsFileFor(const QString &programPath, const QString &installFolder);

// The folder the build installs the programs to; empty when the build does not say.
QString installFolder();
