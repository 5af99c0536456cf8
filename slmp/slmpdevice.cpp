#include "slmp/slmpdevice.h"

#include "base/digits.h"
#include "plc/plcstatus.h"
#include "plc/readplan.h"

#include <algorithm>
#include <array>

namespace slmp {
namespace {

// Two-letter names first, so that a longer name is never read as a shorter one plus digits.
constexpr std::array<DeviceKind, 21> kKinds{{
    {"SB", 0xA1, true, 16, nullptr},  {"SW", 0xB5, false, 16, nullptr}, {"SM", 0x91, true, 10, nullptr},
    {"SD", 0xA9, false, 10, nullptr}, {"ZR", 0xB0, false, 10, nullptr}, {"TS", 0xC1, true, 10, "TS"},
    {"TC", 0xC0, true, 10, nullptr},  {"TN", 0xC2, false, 10, "TN"},    {"CS", 0xC4, true, 10, "CS"},
    {"CC", 0xC3, true, 10, nullptr},  {"CN", 0xC5, false, 10, "CN"},    {"X", 0x9C, true, 0, "X "},
    {"Y", 0x9D, true, 0, "Y "},       {"M", 0x90, true, 10, "M "},      {"L", 0x92, true, 10, nullptr},
    {"F", 0x93, true, 10, nullptr},   {"V", 0x94, true, 10, nullptr},   {"B", 0xA0, true, 16, nullptr},
    {"D", 0xA8, false, 10, "D "},     {"W", 0xB4, false, 16, nullptr},  {"R", 0xAF, false, 10, "R "},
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

const DeviceKind *deviceKindBy1ECode(quint16 letters)
{
    for (const DeviceKind &kind : kKinds) {
        if (kind.code1E && (quint8(kind.code1E[0]) << 8 | quint8(kind.code1E[1])) == letters) return &kind;
    }
    return nullptr;
}

QByteArray asciiDeviceCode(const DeviceKind &kind)
{
    return QByteArray(kind.letters).leftJustified(2, '*');
}

const DeviceKind *deviceKindByAsciiCode(const QByteArray &letters)
{
    QByteArray spelt = letters;
    if (spelt.size() == 2 && spelt.at(1) == ' ') spelt[1] = '*';
    for (const DeviceKind &kind : kKinds) {
        if (asciiDeviceCode(kind) == spelt) return &kind;
    }
    return nullptr;
}

int deviceBase(const DeviceKind &kind, bool octalInputs)
{
    return kind.base != 0 ? kind.base : (octalInputs ? 8 : 16);
}

std::optional<Device> parseDevice(const QString &name, bool octalInputs)
{
    const DeviceKind *kind = deviceKindOf(name);
    if (!kind) return std::nullopt;
    const int base = deviceBase(*kind, octalInputs);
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

int readPlanByRange(const ReadPlan &plan, qint16 *data, const RangeReader &read)
{
    QList<quint16> all;
    all.reserve(plan.wordCount());
    for (const WordRange &range : plan.ranges()) {
        const DeviceKind *kind = deviceKindOf(range.letters);
        if (!kind || qstrlen(kind->letters) != size_t(range.letters.size())) return PlcStatus::kBadDeviceName;
        QList<quint16> words;
        if (const int status = read(Device{kind->code, quint32(range.first), kind->bit}, range.words, words))
            return status;
        all += words;
    }
    std::transform(all.cbegin(), all.cend(), data, [](quint16 w) { return qint16(w); });
    return 0;
}

} // namespace slmp
