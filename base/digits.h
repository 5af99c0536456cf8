#pragma once

#include <QChar>

// The value of a digit 0-9, A-F or a-f in the given base (2 to 16); -1 for any other character and for
// a digit the base does not have.
int digitValue(QChar c, int base);
