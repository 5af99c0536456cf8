#pragma once

#include <QString>

// The program's version, one text wherever it is shown or recorded: the window's caption, a check's
// file, the report ("2019.03.06.2").
QString programVersion();
