#pragma once

#include <QCoreApplication>
#include <QString>

// The plcsim of this build: CORVESSA_TOOLS_DIR, or the tools folder beside the benchmarks'.
inline QString plcsimPath()
{
    const QByteArray dir = qgetenv("CORVESSA_TOOLS_DIR");
    return (dir.isEmpty() ? QCoreApplication::applicationDirPath() + QStringLiteral("/../tools")
                          : QString::fromLocal8Bit(dir)) +
           QStringLiteral("/plcsim");
}
