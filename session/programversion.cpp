#include "session/programversion.h"

QString programVersion()
{
    return QStringLiteral(CORVESSA_VERSION);
}
