#include "base/digits.h"

int digitValue(QChar c, int base)
{
    const char16_t u = c.unicode();
    int digit = -1;
    if (u >= u'0' && u <= u'9')
        digit = u - u'0';
    else if (u >= u'A' && u <= u'F')
        digit = u - u'A' + 10;
    else if (u >= u'a' && u <= u'f')
        digit = u - u'a' + 10;
    return digit < base ? digit : -1;
}
