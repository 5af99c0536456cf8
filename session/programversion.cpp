#include "session/programversion.h"

#include <QStringList>

#include <algorithm>

QString programVersion()
{
    // Month and day of the release with two digits, as the window's caption has always shown them.
    QStringList parts = QStringLiteral(CORVESSA_VERSION).split(u'.');
    for (int i = 1; i < std::min<qsizetype>(parts.size(), 3); ++i)
        parts[i] = parts[i].rightJustified(2, u'0');
    return parts.join(u'.');
}
