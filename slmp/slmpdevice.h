#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

class ReadPlan;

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
    int base;           // 0: octal or hexadecimal by the numbering of X and Y
    const char *code1E; // the two letters a 1E frame names it by; nullptr for a device FX3 CPUs lack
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
const DeviceKind *deviceKindBy1ECode(quint16 letters); // first letter in the high byte
// ASCII frames name a device by its letters padded to two with '*' ("X*", "ZR"); a blank may stand for
// the '*'.
QByteArray asciiDeviceCode(const DeviceKind &kind);
const DeviceKind *deviceKindByAsciiCode(const QByteArray &letters);
// The base its numbers are written in.
int deviceBase(const DeviceKind &kind, bool octalInputs);

// "X20", "d100", "ZR0": null when the letters are unknown, the digits do not fit the device's base or
// the number does not fit three bytes.
std::optional<Device> parseDevice(const QString &name, bool octalInputs);

// Every word of a plan, one read a range: read(device, words, out) reads words from device on into out
// and gives a PlcStatus. All or nothing; the first failing range's status.
using RangeReader = std::function<int(const Device &device, int words, QList<quint16> &out)>;
int readPlanByRange(const ReadPlan &plan, qint16 *data, const RangeReader &read);

} // namespace slmp
