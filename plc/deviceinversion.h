#pragma once

#include <QString>

#include <functional>

class PlcAccess;

// What inverting one device did: read it, then wrote |value - 1| (1 for 0, 0 for 1, 4 for 5).
struct Inversion
{
    enum class Outcome
    {
        ReadFailed, // nothing was written
        WriteFailed,
        Written
    };

    Outcome outcome = Outcome::ReadFailed;
    qint32 read = 0;
    qint32 written = 0;
};

// Reads the device and writes its inversion. readDone runs between the two when the read succeeded.
// Errors of the component pass through.
Inversion invertDevice(PlcAccess &plc, const QString &device, const std::function<void()> &readDone = {});
