#pragma once

#include <QString>

#include <optional>

// Device names as the engineering tool writes them, and the device codes they travel as.
namespace slmp {

// How X and Y numbers are written: decided by the CPU, or forced by the station.
enum class Numbering
{
    Auto,
    Octal,
    Hex
};

constexpr quint32 kMaxDeviceNumber = 0xFFFFFF; // three bytes on the wire

struct DeviceKind
{
    const char *letters;
    quint8 code;
    bool bit;
    int base; // 0: octal or hexadecimal by the numbering of X and Y
};

struct Device
{
    quint8 code = 0;
    quint32 number = 0;
    bool bit = false;
};

// The kind that a name's letters select, without reading its number; null for unknown letters.
const DeviceKind *deviceKindOf(const QString &name);
const DeviceKind *deviceKindByCode(quint8 code);

// "X20", "d100", "ZR0": null when the letters are unknown, the digits do not fit the device's base or
// the number does not fit three bytes.
std::optional<Device> parseDevice(const QString &name, bool octalInputs);

} // namespace slmp
