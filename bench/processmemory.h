#pragma once

// What the process holds in memory, from /proc/self/status, for benchmarks that compare peaks.

#include <QByteArray>
#include <QFile>

#include <malloc.h>

namespace processmemory {

// A figure of /proc/self/status in MB: VmHWM, the peak resident memory since the last reset, or VmRSS,
// the memory resident now.
inline double statusMb(const QByteArray &key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(key + ':'))
            return line.mid(key.size() + 1).trimmed().split(' ').first().toDouble() / 1024;
    return 0;
}

inline double peakRssMb()
{
    return statusMb("VmHWM");
}

inline double rssMb()
{
    return statusMb("VmRSS");
}

inline void resetPeakRss()
{
    malloc_trim(0);
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly)) clear.write("5");
}

} // namespace processmemory
