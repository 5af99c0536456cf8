#pragma once

#include <QString>

// Text that comes from a PLC (its CPU name) as it may be shown, written to a file or sent on the serial
// line: cut at its first NUL, every control character a blank, so that it is always one line.
QString plcText(const QString &text);
