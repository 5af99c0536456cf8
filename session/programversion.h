#pragma once

#include <QString>

// The version of the program that writes a check, as the build names it.
QString programVersion();
