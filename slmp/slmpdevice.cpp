#include "slmp/slmpdevice.h"

#include "base/digits.h"

#include <array>

namespace slmp {
namespace {

// Two-letter names first, so that a longer name is never read as a shorter one plus digits.
constexpr std::array<DeviceKind, 21> kKinds{{
    {"SB", 0xA1, true, 16},  {"SW", 0xB5, false, 16}, {"SM", 0x91, true, 10},  {"SD", 0xA9, false, 10},
    {"ZR", 0xB0, false, 10}, {"TS", 0xC1, true, 10},  {"TC", 0xC0, true, 10},  {"TN", 0xC2, false, 10},
    {"CS", 0xC4, true, 10},  {"CC", 0xC3, true, 10},  {"CN", 0xC5, false, 10}, {"X", 0x9C, true, 0},
    {"Y", 0x9D, true, 0},    {"M", 0x90, true, 10},   {"L", 0x92, true, 10},   {"F", 0x93, true, 10},
    {"V", 0x94, true, 10},   {"B", 0xA0, true, 16},   {"D", 0xA8, false, 10},  {"W", 0xB4, false, 16},
    {"R", 0xAF, false, 10},
}};

} // namespace

const DeviceKind *deviceKindOf(const QString &name)
{
    for (const DeviceKind &kind : kKinds) {
        if (name.startsWith(QLatin1String(kind.letters), Qt::CaseInsensitive)) return &kind;
    }
    return nullptr;
}

const DeviceKind *deviceKindByCode(quint8 code)
{
    for (const DeviceKind &kind : kKinds) {
        if (kind.code == code) return &kind;
    }
    return nullptr;
}

std::optional<Device> parseDevice(const QString &name, bool octalInputs)
{
    const DeviceKind *kind = deviceKindOf(name);
    if (!kind) return std::nullopt;
    const int base = kind->base != 0 ? kind->base : (octalInputs ? 8 : 16);
    const QStringView digits = QStringView(name).mid(qsizetype(qstrlen(kind->letters)));
    if (digits.isEmpty()) return std::nullopt;
    quint32 number = 0;
    for (const QChar c : digits) {
        const int digit = digitValue(c, base);
        if (digit < 0) return std::nullopt;
        number = number * quint32(base) + quint32(digit);
        if (number > kMaxDeviceNumber) return std::nullopt;
    }
    return Device{kind->code, number, kind->bit};
}

} // namespace slmp
