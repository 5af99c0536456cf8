#include "slmp/fxframe.h"

#include "slmp/slmpwire.h"

namespace fx {
namespace {

using slmp::wire::hexDigits;
using slmp::wire::hexValue;

constexpr quint8 kCodeX = 0x9C;
constexpr quint8 kCodeY = 0x9D;
constexpr quint8 kCodeM = 0x90;
constexpr quint8 kCodeD = 0xA8;

// One run of devices in the port's address map. Bit devices take a byte per 8 devices and a bit address
// each; word devices two bytes each and no bit address.
struct Area
{
    quint8 code;
    quint32 first; // the number of the area's first device
    quint32 count;
    quint16 byteAddress; // of the first device
    int bitAddress;      // of the first device; -1: cannot be forced
    bool extended;       // reached with the extended commands only
};

// The map of FX2N CPUs, which later CPUs keep, and the ranges FX3 CPUs add through the extended
// commands. X and Y numbers are plain numbers here: X17 (octal) is 15.
constexpr Area kAreas[] = {
    {kCodeX, 0, 256, 0x0080, 0x0400, false},    // X0-X377
    {kCodeY, 0, 256, 0x00A0, 0x0500, false},    // Y0-Y377
    {kCodeM, 0, 1024, 0x0100, 0x0800, false},   // M0-M1023
    {kCodeM, 8000, 256, 0x01E0, 0x0F00, false}, // M8000-M8255, the special relays
    {kCodeD, 0, 8000, 0x1000, -1, false},       // D0-D7999
    {kCodeD, 8000, 256, 0x0E00, -1, false},     // D8000-D8255, the special registers
    {kCodeM, 1024, 6656, 0x8880, 0x8C00, true}, // M1024-M7679
    {kCodeD, 8256, 256, 0x8200, -1, true},      // D8256-D8511
};

bool isBit(const Area &area)
{
    return area.bitAddress >= 0;
}

quint32 bytesPerDevice(const Area &area, quint32 devices)
{
    return isBit(area) ? devices / 8 : 2 * devices;
}

// The area that holds devices number up to number + span - 1.
const Area *areaOf(const slmp::Device &device, quint32 span)
{
    for (const Area &area : kAreas)
        if (area.code == device.code && device.number >= area.first &&
            quint64(device.number) + span <= quint64(area.first) + area.count)
            return &area;
    return nullptr;
}

QByteArray commandText(Command command, bool extended)
{
    switch (command) {
    case Command::Read:
        return extended ? "E00" : "0";
    case Command::Write:
        return extended ? "E10" : "1";
    case Command::ForceOn:
        return extended ? "E7" : "7";
    case Command::ForceOff:
        return extended ? "E8" : "8";
    }
    return {};
}

// STX, the characters, ETX, the sum of the characters and ETX.
QByteArray framed(const QByteArray &chars)
{
    const QByteArray body = chars + kEtx;
    return kStx + body + serialframing::sumCheck(body);
}

quint16 swapped(quint16 value)
{
    return quint16(value << 8 | value >> 8);
}

} // namespace

std::optional<Request> readRequest(const slmp::Device &device, int words)
{
    const quint32 span = device.bit ? 16u * quint32(words) : quint32(words);
    const Area *area = words > 0 ? areaOf(device, span) : nullptr;
    if (!area || (isBit(*area) && device.number % 8 != 0) || 2 * words > kMaxBytes) return std::nullopt;
    Request request;
    request.command = Command::Read;
    request.extended = area->extended;
    request.address = quint16(area->byteAddress + bytesPerDevice(*area, device.number - area->first));
    request.bytes = 2 * words;
    return request;
}

std::optional<Request> byteReadRequest(const slmp::Device &device)
{
    slmp::Device first = device;
    first.number -= first.number % 8;
    const Area *area = device.bit ? areaOf(first, 8) : nullptr;
    if (!area || !isBit(*area)) return std::nullopt;
    Request request;
    request.extended = area->extended;
    request.address = quint16(area->byteAddress + bytesPerDevice(*area, first.number - area->first));
    request.bytes = 1;
    return request;
}

std::optional<Request> writeWordsRequest(const slmp::Device &device, const QList<quint16> &words)
{
    std::optional<Request> request = readRequest(device, int(words.size()));
    if (!request) return std::nullopt;
    request->command = Command::Write;
    request->data = bytesFromWords(words);
    return request;
}

std::optional<Request> forceRequest(const slmp::Device &device, bool on)
{
    const Area *area = areaOf(device, 1);
    if (!area || !isBit(*area)) return std::nullopt;
    Request request;
    request.command = on ? Command::ForceOn : Command::ForceOff;
    request.extended = area->extended;
    request.address = quint16(quint32(area->bitAddress) + device.number - area->first);
    return request;
}

QByteArray requestBytes(const Request &request)
{
    QByteArray chars = commandText(request.command, request.extended);
    switch (request.command) {
    case Command::Read:
    case Command::Write:
        chars += hexDigits(request.address, 4) + hexDigits(quint32(request.bytes), 2);
        if (request.command == Command::Write) chars += request.data.toHex().toUpper();
        break;
    case Command::ForceOn:
    case Command::ForceOff:
        chars += hexDigits(swapped(request.address), 4);
        break;
    }
    return framed(chars);
}

QString familyOfType(quint16 typeValue)
{
    // D8001 holds the family in its leading digits and the version after them (24xxx: FX2N).
    switch (typeValue / 1000) {
    case 20:
        return QStringLiteral("FX0N");
    case 22:
        return QStringLiteral("FX1S");
    case 24:
        return QStringLiteral("FX2N");
    case 26:
        return QStringLiteral("FX1N");
    default:
        return {};
    }
}

Reply parseReply(const Request &sent, const QByteArray &buffer)
{
    // Noise before a reply: anything that cannot begin one.
    qsizetype start = 0;
    while (start < buffer.size() && buffer.at(start) != kStx && buffer.at(start) != kAck &&
           buffer.at(start) != kNak)
        ++start;
    if (start == buffer.size()) return {ReplyStatus::Incomplete, 0, {}};
    const char first = buffer.at(start);
    const bool read = sent.command == Command::Read;
    if (first == kNak) return {ReplyStatus::Nak, start + 1, {}};
    if (first == kAck) return {read ? ReplyStatus::Malformed : ReplyStatus::Ack, start + 1, {}};

    const QByteArray echo = requestBytes(sent);
    const QByteArray rest = buffer.mid(start);
    if (echo.startsWith(rest)) return {ReplyStatus::Incomplete, 0, {}};
    if (rest.startsWith(echo)) return {ReplyStatus::Echo, start + echo.size(), {}};

    const qsizetype etx = rest.indexOf(kEtx);
    if (etx < 0) {
        // Longer than any reply to this request can be: it will not end well.
        const qsizetype most = 1 + 2 * qsizetype(sent.bytes);
        return {rest.size() > most ? ReplyStatus::Malformed : ReplyStatus::Incomplete, 0, {}};
    }
    if (rest.size() < etx + 3) return {ReplyStatus::Incomplete, 0, {}};
    const qsizetype size = start + etx + 3;
    const QByteArray digits = rest.mid(1, etx - 1);
    if (!read || digits.size() != 2 * sent.bytes) return {ReplyStatus::Malformed, size, {}};
    if (serialframing::sumCheck(rest.mid(1, etx)) != rest.mid(etx + 1, 2).toUpper())
        return {ReplyStatus::SumError, size, {}};
    QByteArray data;
    for (qsizetype at = 0; at < digits.size(); at += 2) {
        const std::optional<quint32> byte = hexValue(digits.mid(at, 2));
        if (!byte) return {ReplyStatus::Malformed, size, {}};
        data.append(char(*byte));
    }
    return {ReplyStatus::Data, size, data};
}

QList<quint16> wordsFromBytes(const QByteArray &bytes)
{
    QList<quint16> words;
    for (qsizetype at = 0; at + 1 < bytes.size(); at += 2)
        words.append(quint16(quint8(bytes.at(at)) | quint8(bytes.at(at + 1)) << 8));
    return words;
}

QByteArray bytesFromWords(const QList<quint16> &words)
{
    QByteArray bytes;
    for (const quint16 word : words) {
        bytes.append(char(word & 0xFF));
        bytes.append(char(word >> 8));
    }
    return bytes;
}

RequestParse parseRequest(const QByteArray &buffer)
{
    using Status = RequestParse::Status;
    if (buffer.isEmpty()) return {};
    if (buffer.at(0) == kEnq) return {Status::Enquiry, 1, {}};
    if (buffer.at(0) != kStx) {
        qsizetype next = 1;
        while (next < buffer.size() && buffer.at(next) != kStx && buffer.at(next) != kEnq)
            ++next;
        return {Status::Malformed, next, {}};
    }
    const qsizetype etx = buffer.indexOf(kEtx);
    // A write of kMaxBytes is the longest request.
    constexpr qsizetype kLongest = 1 + 3 + 4 + 2 + 2 * kMaxBytes + 1 + 2;
    if (etx < 0) {
        if (buffer.size() <= kLongest) return {};
        return {Status::Malformed, 1, {}}; // the STX began no request: look for the next one after it
    }
    if (buffer.size() < etx + 3) return {};
    const qsizetype size = etx + 3;
    const QByteArray chars = buffer.mid(1, etx - 1);
    if (serialframing::sumCheck(buffer.mid(1, etx)) != buffer.mid(etx + 1, 2).toUpper())
        return {Status::SumError, size, {}};

    Request request;
    qsizetype at = 1;
    request.extended = chars.startsWith('E');
    const auto charAt = [&](qsizetype i) { return i < chars.size() ? chars.at(i) : '\0'; };
    const char command = charAt(request.extended ? 1 : 0);
    if (request.extended && (command == '0' || command == '1')) {
        if (charAt(2) != '0') return {Status::Malformed, size, {}};
        at = 3;
    } else if (request.extended) {
        at = 2;
    }
    switch (command) {
    case '0':
        request.command = Command::Read;
        break;
    case '1':
        request.command = Command::Write;
        break;
    case '7':
        request.command = Command::ForceOn;
        break;
    case '8':
        request.command = Command::ForceOff;
        break;
    default:
        return {Status::Malformed, size, {}};
    }
    const std::optional<quint32> address = hexValue(chars.mid(at, 4));
    if (!address || chars.size() < at + 4) return {Status::Malformed, size, {}};
    request.address = quint16(*address);
    if (request.command == Command::ForceOn || request.command == Command::ForceOff) {
        request.address = swapped(request.address);
        if (chars.size() != at + 4) return {Status::Malformed, size, {}};
        return {Status::Request, size, request};
    }
    const std::optional<quint32> bytes = hexValue(chars.mid(at + 4, 2));
    if (!bytes || chars.size() < at + 6 || *bytes == 0 || *bytes > kMaxBytes)
        return {Status::Malformed, size, {}};
    request.bytes = int(*bytes);
    const QByteArray data = chars.mid(at + 6);
    if (request.command == Command::Read ? !data.isEmpty() : data.size() != 2 * request.bytes)
        return {Status::Malformed, size, {}};
    for (qsizetype i = 0; i < data.size(); i += 2) {
        const std::optional<quint32> byte = hexValue(data.mid(i, 2));
        if (!byte) return {Status::Malformed, size, {}};
        request.data.append(char(*byte));
    }
    return {Status::Request, size, request};
}

QByteArray dataReply(const QByteArray &bytes)
{
    return framed(bytes.toHex().toUpper());
}

std::optional<slmp::Device> deviceAt(quint16 address, bool extended, bool bitAddress)
{
    for (const Area &area : kAreas) {
        if (area.extended != extended) continue;
        if (bitAddress) {
            if (!isBit(area) || address < area.bitAddress || address >= quint32(area.bitAddress) + area.count)
                continue;
            return slmp::Device{area.code, area.first + (address - quint32(area.bitAddress)), true};
        }
        const quint32 size = bytesPerDevice(area, area.count);
        if (address < area.byteAddress || address >= area.byteAddress + size) continue;
        const quint32 offset = address - area.byteAddress;
        if (!isBit(area) && offset % 2 != 0) return std::nullopt;
        return slmp::Device{area.code, area.first + (isBit(area) ? 8 * offset : offset / 2), isBit(area)};
    }
    return std::nullopt;
}

} // namespace fx
