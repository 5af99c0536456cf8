#include "slmp/mcserialframe.h"

#include "base/digits.h"
#include "slmp/serialframing.h"
#include "slmp/slmpwire.h"

namespace mcserial {
namespace {

using slmp::wire::hexDigits;
using slmp::wire::hexValue;

using serialframing::kAck;
using serialframing::kEnq;
using serialframing::kEtx;
using serialframing::kNak;
using serialframing::kStx;
using serialframing::sumCheck;

// The data of the serial frames is written as an ASCII 3E frame writes it.
constexpr slmp::Format kAsciiData{slmp::Frame::E3, slmp::Code::Ascii};

QByteArray routeChars(Frame frame, const Route &route)
{
    switch (frame) {
    case Frame::C1:
        return hexDigits(route.station, 2) + hexDigits(route.pc, 2);
    case Frame::C3:
        return "F9" + hexDigits(route.station, 2) + hexDigits(route.network, 2) + hexDigits(route.pc, 2) +
               hexDigits(route.selfStation, 2);
    case Frame::C4:
        return "F8" + hexDigits(route.station, 2) + hexDigits(route.network, 2) + hexDigits(route.pc, 2) +
               hexDigits(route.moduleIo, 4) + hexDigits(route.moduleStation, 2) +
               hexDigits(route.selfStation, 2);
    }
    return {};
}

qsizetype routeSize(Frame frame)
{
    return frame == Frame::C1 ? 4 : frame == Frame::C3 ? 10 : 16;
}

std::optional<Route> routeOf(Frame frame, const QByteArray &chars)
{
    if (chars.size() != routeSize(frame)) return std::nullopt;
    const auto field = [&](qsizetype at, qsizetype digits) { return hexValue(chars.mid(at, digits)); };
    Route route;
    if (frame == Frame::C1) {
        const auto station = field(0, 2);
        const auto pc = field(2, 2);
        if (!station || !pc) return std::nullopt;
        route.station = quint8(*station);
        route.pc = quint8(*pc);
        return route;
    }
    if (chars.left(2) != (frame == Frame::C3 ? "F9" : "F8")) return std::nullopt;
    const auto station = field(2, 2);
    const auto network = field(4, 2);
    const auto pc = field(6, 2);
    if (!station || !network || !pc) return std::nullopt;
    route.station = quint8(*station);
    route.network = quint8(*network);
    route.pc = quint8(*pc);
    qsizetype at = 8;
    if (frame == Frame::C4) {
        const auto moduleIo = field(8, 4);
        const auto moduleStation = field(12, 2);
        if (!moduleIo || !moduleStation) return std::nullopt;
        route.moduleIo = quint16(*moduleIo);
        route.moduleStation = quint8(*moduleStation);
        at = 14;
    }
    const auto self = field(at, 2);
    if (!self) return std::nullopt;
    route.selfStation = quint8(*self);
    return route;
}

QByteArray ending(const Format &format)
{
    return format.crLf ? QByteArray("\r\n") : QByteArray();
}

// 1C names a device in five characters: its letters, then its number in the device's base.
std::optional<QByteArray> device1C(quint32 number, quint8 code, bool octalInputs)
{
    const slmp::DeviceKind *kind = slmp::deviceKindByCode(code);
    if (!kind) return std::nullopt;
    const QByteArray letters(kind->letters);
    const QByteArray digits = QByteArray::number(number, slmp::deviceBase(*kind, octalInputs))
                                  .toUpper()
                                  .rightJustified(5 - letters.size(), '0');
    if (letters.size() + digits.size() != 5) return std::nullopt;
    return letters + digits;
}

std::optional<slmp::Device> deviceOf1C(const QByteArray &chars, bool octalInputs)
{
    for (const qsizetype letters : {2, 1}) {
        const slmp::DeviceKind *kind = slmp::deviceKindOf(QString::fromLatin1(chars.left(letters)));
        if (!kind || qsizetype(qstrlen(kind->letters)) != letters) continue;
        quint32 number = 0;
        for (const char c : chars.mid(letters)) {
            const int digit = digitValue(QLatin1Char(c), slmp::deviceBase(*kind, octalInputs));
            if (digit < 0) return std::nullopt;
            number = number * quint32(slmp::deviceBase(*kind, octalInputs)) + quint32(digit);
        }
        return slmp::Device{kind->code, number, kind->bit};
    }
    return std::nullopt;
}

// The A-compatible command of a request in the 3E terms: BR, WR, BW or WW.
QByteArray command1C(const slmp::Request &r)
{
    const bool bits = r.subcommand == slmp::kBitUnits;
    if (r.command == slmp::kBatchRead) return bits ? "BR" : "WR";
    if (r.command == slmp::kBatchWrite) return bits ? "BW" : "WW";
    return {};
}

std::optional<QByteArray> body1C(const Header &header, const slmp::Request &r)
{
    const QByteArray command = command1C(r);
    if (command.isEmpty() || r.data.size() < 6 ||
        (r.subcommand != slmp::kWordUnits && r.subcommand != slmp::kBitUnits))
        return std::nullopt;
    const quint8 code = quint8(r.data.at(3));
    const slmp::DeviceKind *kind = slmp::deviceKindByCode(code);
    const int points = slmp::get16(r.data, 4);
    const bool write = r.command == slmp::kBatchWrite;
    const bool bitUnits = r.subcommand == slmp::kBitUnits;
    if (!kind || points < 1 ||
        points > (bitUnits ? maxBitPoints(Frame::C1, write) : maxWordPoints(Frame::C1, kind->bit, write)))
        return std::nullopt;
    const std::optional<QByteArray> device = device1C(slmp::get24(r.data, 0), code, header.octalInputs);
    if (!device) return std::nullopt;
    // A wait of 0: the PLC answers as soon as it can.
    QByteArray body = command + '0' + *device + hexDigits(quint32(points & 0xFF), 2);
    const QByteArray payload = r.data.mid(6);
    if (write)
        body += bitUnits ? slmp::wire::bitsToWire(payload, points, kAsciiData)
                         : slmp::wire::toWire({slmp::wire::Payload::Kind::Words, 0}, kAsciiData, payload);
    return body;
}

slmp::Request asciiRequest(const Header &header, slmp::Request r)
{
    r.header.format = kAsciiData;
    r.header.octalInputs = header.octalInputs;
    return r;
}

} // namespace

int maxWordPoints(Frame frame, bool bitDevice, bool write)
{
    if (frame == Frame::C1) return bitDevice ? (write ? 10 : 32) : 64;
    return 480;
}

int maxBitPoints(Frame frame, bool write)
{
    if (frame == Frame::C1) return write ? 160 : 256;
    return write ? 3584 : 7168;
}

QByteArray requestBytes(const Header &header, const slmp::Request &request)
{
    const slmp::Request r = asciiRequest(header, request);
    QByteArray body;
    if (header.format.frame == Frame::C1) {
        const std::optional<QByteArray> b = body1C(header, r);
        if (!b) return {};
        body = *b;
    } else {
        const std::optional<QByteArray> data = slmp::asciiRequestData(r);
        if (!data) return {};
        body = hexDigits(r.command, 4) + hexDigits(r.subcommand, 4) + *data;
    }
    const QByteArray chars = routeChars(header.format.frame, header.route) + body;
    return kEnq + chars + (header.format.sum ? sumCheck(chars) : QByteArray()) + ending(header.format);
}

Reply parseReply(const Header &header, const slmp::Request &sent, const QByteArray &buffer)
{
    const Format &format = header.format;
    qsizetype start = 0;
    while (start < buffer.size() && buffer.at(start) != kStx && buffer.at(start) != kAck &&
           buffer.at(start) != kNak && buffer.at(start) != kEnq)
        ++start;
    if (start == buffer.size()) return {};
    const QByteArray rest = buffer.mid(start);
    const char first = rest.at(0);

    if (first == kEnq) {
        const QByteArray echo = requestBytes(header, sent);
        if (echo.startsWith(rest)) return {};
        if (rest.startsWith(echo)) return {ReplyStatus::Echo, start + echo.size(), {}, 0};
        return {ReplyStatus::Malformed, start + 1, {}, 0};
    }

    const qsizetype routeEnd = 1 + routeSize(format.frame);
    if (rest.size() < routeEnd) return {};
    const std::optional<Route> route = routeOf(format.frame, rest.mid(1, routeEnd - 1));
    if (!route) return {ReplyStatus::Malformed, start + 1, {}, 0};
    const bool matches = routeChars(format.frame, *route) == routeChars(format.frame, header.route);
    const QByteArray crLf = ending(format);

    if (first == kAck || first == kNak) {
        const qsizetype codeSize = first == kNak ? (format.frame == Frame::C1 ? 2 : 4) : 0;
        const qsizetype size = routeEnd + codeSize + crLf.size();
        if (rest.size() < size) return {};
        if (rest.mid(routeEnd + codeSize, crLf.size()) != crLf)
            return {ReplyStatus::Malformed, start + size, {}, 0};
        if (!matches) return {ReplyStatus::OtherStation, start + size, {}, 0};
        if (first == kAck) {
            const bool write = sent.command == slmp::kBatchWrite;
            return {write ? ReplyStatus::Ack : ReplyStatus::Malformed, start + size, {}, 0};
        }
        const std::optional<quint32> code = hexValue(rest.mid(routeEnd, codeSize));
        if (!code) return {ReplyStatus::Malformed, start + size, {}, 0};
        return {ReplyStatus::Nak, start + size, {}, quint16(*code)};
    }

    const qsizetype etx = rest.indexOf(kEtx, routeEnd);
    const slmp::Request r = asciiRequest(header, sent);
    const slmp::wire::Payload payload = slmp::wire::replyPayload(r);
    if (etx < 0) {
        const qsizetype most = routeEnd + slmp::wire::wireSize(payload, kAsciiData);
        return {rest.size() > most ? ReplyStatus::Malformed : ReplyStatus::Incomplete, 0, {}, 0};
    }
    const qsizetype sumSize = format.sum ? 2 : 0;
    const qsizetype size = etx + 1 + sumSize + crLf.size();
    if (rest.size() < size) return {};
    if (rest.mid(etx + 1 + sumSize, crLf.size()) != crLf)
        return {ReplyStatus::Malformed, start + size, {}, 0};
    if (format.sum && sumCheck(rest.mid(1, etx)) != rest.mid(etx + 1, 2).toUpper())
        return {ReplyStatus::SumError, start + size, {}, 0};
    if (!matches) return {ReplyStatus::OtherStation, start + size, {}, 0};
    const std::optional<QByteArray> data =
        slmp::wire::fromWire(payload, kAsciiData, rest.mid(routeEnd, etx - routeEnd));
    if (sent.command == slmp::kBatchWrite || !data) return {ReplyStatus::Malformed, start + size, {}, 0};
    return {ReplyStatus::Data, start + size, *data, 0};
}

RequestParse parseRequest(const Format &format, bool octalInputs, const QByteArray &buffer)
{
    using Status = RequestParse::Status;
    if (buffer.isEmpty()) return {};
    if (buffer.at(0) != kEnq) {
        const qsizetype next = buffer.indexOf(kEnq);
        return {Status::Malformed, next < 0 ? buffer.size() : next, {}, {}, 0};
    }
    // A request ends where the next begins, or with CR LF in format 4; without a CR LF, format 1 has only
    // the next ENQ or a pause to go by, so the sum or the expected length closes it.
    qsizetype end = -1;
    if (format.crLf) {
        const qsizetype crLf = buffer.indexOf("\r\n");
        if (crLf < 0) {
            if (buffer.size() <= 8192) return {};
            return {Status::Malformed, buffer.size(), {}, {}, 0};
        }
        end = crLf;
    }
    const qsizetype routeEnd = 1 + routeSize(format.frame);
    if (buffer.size() < routeEnd) return {};
    const std::optional<Route> route = routeOf(format.frame, buffer.mid(1, routeEnd - 1));
    const qsizetype skip = end >= 0 ? end + 2 : 1;
    if (!route) return {Status::Malformed, skip, {}, {}, 0};

    slmp::Request r;
    r.header.format = kAsciiData;
    r.header.octalInputs = octalInputs;
    qsizetype at = routeEnd;
    qsizetype dataSize = 0; // characters of data after the fixed fields, for format 1
    if (format.frame == Frame::C1) {
        if (buffer.size() < at + 10)
            return end >= 0 ? RequestParse{Status::Malformed, skip, {}, {}, 0} : RequestParse{};
        const QByteArray command = buffer.mid(at, 2);
        const bool write = command == "BW" || command == "WW";
        const bool bitUnits = command == "BR" || command == "BW";
        if (command != "BR" && command != "WR" && !write) return {Status::Malformed, skip, {}, {}, 0};
        r.command = write ? slmp::kBatchWrite : slmp::kBatchRead;
        r.subcommand = bitUnits ? slmp::kBitUnits : slmp::kWordUnits;
        const std::optional<slmp::Device> device = deviceOf1C(buffer.mid(at + 3, 5), octalInputs);
        const std::optional<quint32> points = hexValue(buffer.mid(at + 8, 2));
        if (!points) return {Status::Malformed, skip, {}, {}, 0};
        const int count = *points == 0 ? 256 : int(*points);
        if (write) dataSize = bitUnits ? count : 4 * count;
        slmp::wire::Writer out(slmp::Code::Binary);
        out.number(device ? device->number : 0, 3);
        out.number(device ? device->code : 0, 1);
        out.number(quint32(count), 2);
        r.data = out.bytes();
        at += 10;
        if (end < 0 && buffer.size() < at + dataSize + (format.sum ? 2 : 0)) return {};
        const qsizetype stop = end >= 0 ? end - (format.sum ? 2 : 0) : at + dataSize;
        const QByteArray payload = buffer.mid(at, stop - at);
        RequestParse parsed{Status::Request, 0, *route, r, 0};
        if (write) {
            const std::optional<QByteArray> data =
                bitUnits
                    ? slmp::wire::bitsFromWire(payload, count, kAsciiData)
                    : slmp::wire::fromWire({slmp::wire::Payload::Kind::Words, count}, kAsciiData, payload);
            if (!data) parsed.refusal = k1CCharacterError;
            parsed.request.data += data.value_or(QByteArray());
        } else if (!payload.isEmpty()) {
            parsed.refusal = k1CCharacterError;
        }
        if (!device) parsed.refusal = k1CCharacterArea;
        at = stop;
        const qsizetype size = at + (format.sum ? 2 : 0) + (format.crLf ? 2 : 0);
        if (buffer.size() < size) return {};
        parsed.consumed = size;
        if (format.sum && sumCheck(buffer.mid(1, at - 1)) != buffer.mid(at, 2).toUpper())
            return {Status::SumError, size, *route, {}, 0};
        return parsed;
    }

    if (buffer.size() < at + 8)
        return end >= 0 ? RequestParse{Status::Malformed, skip, {}, {}, 0} : RequestParse{};
    const std::optional<quint32> command = hexValue(buffer.mid(at, 4));
    const std::optional<quint32> subcommand = hexValue(buffer.mid(at + 4, 4));
    if (!command || !subcommand) return {Status::Malformed, skip, {}, {}, 0};
    r.command = quint16(*command);
    r.subcommand = quint16(*subcommand);
    at += 8;
    if (end < 0) {
        // Format 1: the length follows from the command, for the commands a station serves.
        if (r.command == slmp::kReadTypeName) {
            dataSize = 0;
        } else if (r.command == slmp::kBatchRead || r.command == slmp::kBatchWrite) {
            if (buffer.size() < at + 12) return {};
            const std::optional<quint32> points = hexValue(buffer.mid(at + 8, 4));
            if (!points) return {Status::Malformed, skip, {}, {}, 0};
            dataSize = 12;
            if (r.command == slmp::kBatchWrite)
                dataSize += r.subcommand == slmp::kBitUnits ? qsizetype(*points) : 4 * qsizetype(*points);
        } else {
            return {Status::Malformed, skip, {}, {}, 0};
        }
        if (buffer.size() < at + dataSize + (format.sum ? 2 : 0)) return {};
        end = at + dataSize + (format.sum ? 2 : 0);
    }
    const qsizetype stop = end - (format.sum ? 2 : 0);
    if (stop < at) return {Status::Malformed, skip, {}, {}, 0};
    const qsizetype size = end + (format.crLf ? 2 : 0);
    if (format.sum && sumCheck(buffer.mid(1, stop - 1)) != buffer.mid(stop, 2).toUpper())
        return {Status::SumError, size, *route, {}, 0};
    RequestParse parsed{Status::Request, size, *route, r, 0};
    parsed.request.data = slmp::requestDataFromAscii(r, buffer.mid(at, stop - at), parsed.refusal);
    return parsed;
}

QByteArray dataReply(const Format &format, const Route &route, const QByteArray &chars)
{
    const QByteArray body = routeChars(format.frame, route) + chars + kEtx;
    return kStx + body + (format.sum ? sumCheck(body) : QByteArray()) + ending(format);
}

QByteArray ackReply(const Format &format, const Route &route)
{
    return kAck + routeChars(format.frame, route) + ending(format);
}

QByteArray nakReply(const Format &format, const Route &route, quint16 errorCode)
{
    return kNak + routeChars(format.frame, route) + hexDigits(errorCode, format.frame == Frame::C1 ? 2 : 4) +
           ending(format);
}

} // namespace mcserial
