#pragma once

#include <QString>

// The settings file beside the executable, same name with ".ini" added (the program file has no
// extension to replace). Needs the application object.
QString settingsFilePath();
