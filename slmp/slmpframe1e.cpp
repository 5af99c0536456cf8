#include "slmp/slmpframe1e.h"

#include "slmp/slmpwire.h"

namespace slmp::e1 {
namespace {

using wire::Reader;
using wire::Writer;

quint16 letters(const DeviceKind &kind)
{
    return quint16(quint8(kind.code1E[0]) << 8 | quint8(kind.code1E[1]));
}

bool isWrite(quint8 command)
{
    return command == k1EWriteBits || command == k1EWriteWords;
}

bool isBits(quint8 command)
{
    return command == k1EReadBits || command == k1EWriteBits;
}

// A complete code that a 1E reply may carry.
bool isCompleteCode(quint32 code)
{
    return code == 0x00 || (code >= 0x50 && code <= 0x60);
}

qsizetype payloadSize(quint8 command, int points, const Format &format)
{
    if (!isWrite(command)) return 0;
    return isBits(command) ? wire::bitsWireSize(points, format)
                           : wire::width(format.code, 2 * qsizetype(points));
}

RequestParse lost(qsizetype size, const Request &request, quint16 refusal)
{
    RequestParse parsed{ParseStatus::Complete, size, request, refusal};
    parsed.lost = true;
    return parsed;
}

} // namespace

QByteArray requestBytes(const Request &r)
{
    const QByteArray &data = r.data;
    if ((r.command != kBatchRead && r.command != kBatchWrite) ||
        (r.subcommand != kWordUnits && r.subcommand != kBitUnits) || data.size() < 6)
        return {};
    const DeviceKind *kind = deviceKindByCode(quint8(data.at(3)));
    const int points = get16(data, 4);
    if (!kind || !kind->code1E || points < 1 || points > 256) return {};
    const Format &format = r.header.format;
    Writer out(format.code);
    out.number(r.command1E, 1);
    out.number(r.header.route.pc, 1);
    out.number(r.header.timer, 2);
    // Binary gives the number first, ASCII the device letters.
    if (format.code == Code::Binary) out.number(get24(data, 0), 4);
    out.number(letters(*kind), 2);
    if (format.code == Code::Ascii) out.number(get24(data, 0), 4);
    out.number(quint32(points & 0xFF), 1); // 256 travels as 0
    out.number(0, 1);
    const QByteArray payload = data.mid(6);
    if (r.command1E == k1EWriteBits) out.raw(wire::bitsToWire(payload, points, format));
    if (r.command1E == k1EWriteWords) out.raw(wire::toWire({wire::Payload::Kind::Words, 0}, format, payload));
    return out.bytes();
}

ResponseParse parseResponse(const Request &sent, const QByteArray &buffer)
{
    const Format &format = sent.header.format;
    Reader in(format.code, buffer);
    if (!in.has(1)) return {ParseStatus::Incomplete, 0, {}};
    if (in.number(1) != quint32(sent.command1E | k1EReplyBit)) return {ParseStatus::Malformed, 0, {}};
    if (!in.has(1)) return {ParseStatus::Incomplete, 0, {}};
    const std::optional<quint32> complete = in.number(1);
    if (!complete || !isCompleteCode(*complete)) return {ParseStatus::Malformed, 0, {}};
    Response response;
    response.route.pc = sent.header.route.pc;
    if (*complete == k1EAbnormal) {
        if (!in.has(2)) return {ParseStatus::Incomplete, 0, {}};
        const std::optional<quint32> abnormal = in.number(1);
        if (!abnormal || !in.number(1)) return {ParseStatus::Malformed, 0, {}};
        response.endCode = quint16(*complete << 8 | *abnormal);
        return {ParseStatus::Complete, in.at(), response};
    }
    if (*complete != 0) {
        response.endCode = quint16(*complete << 8);
        return {ParseStatus::Complete, in.at(), response};
    }
    const wire::Payload payload = wire::replyPayload(sent);
    const qsizetype size = wire::wireSize(payload, format);
    if (in.left() < size) return {ParseStatus::Incomplete, 0, {}};
    const std::optional<QByteArray> data = wire::fromWire(payload, format, in.raw(size));
    if (!data) return {ParseStatus::Malformed, 0, {}};
    response.data = *data;
    return {ParseStatus::Complete, in.at(), response};
}

std::optional<Format> recogniseReply(const QByteArray &bytes)
{
    for (const Code code : {Code::Binary, Code::Ascii}) {
        Reader in(code, bytes);
        const std::optional<quint32> subheader = in.number(1);
        const std::optional<quint32> complete = in.number(1);
        if (subheader && complete && (*subheader & k1EReplyBit) && isCompleteCode(*complete))
            return Format{Frame::E1, code};
    }
    return std::nullopt;
}

RequestParse parseRequest(const QByteArray &buffer, const Port &port)
{
    const Format format{Frame::E1, port.code};
    Reader in(port.code, buffer);
    if (!in.has(1)) return {ParseStatus::Incomplete, 0, {}};
    Request request;
    request.header.format = format;
    request.header.octalInputs = port.octalInputs;
    const std::optional<quint32> command = in.number(1);
    request.command1E = quint8(command.value_or(quint8(buffer.at(0))));
    if (!command) return lost(buffer.size(), request, k1ENotAscii);
    if (*command > k1EWriteWords) return lost(buffer.size(), request, k1EUnknownCommand);
    if (!in.has(1 + 2 + 4 + 2 + 1 + 1)) return {ParseStatus::Incomplete, 0, {}};
    const auto pc = in.number(1);
    const auto timer = in.number(2);
    std::optional<quint32> number;
    std::optional<quint32> code;
    if (port.code == Code::Binary) number = in.number(4);
    code = in.number(2);
    if (port.code == Code::Ascii) number = in.number(4);
    const auto points = in.number(1);
    const auto fixed = in.number(1);
    if (!pc || !timer || !number || !code || !points || !fixed)
        return lost(buffer.size(), request, k1ENotAscii);
    const int count = *points == 0 ? 256 : int(*points);
    const qsizetype payloadWire = payloadSize(quint8(*command), count, format);
    if (in.left() < payloadWire) return {ParseStatus::Incomplete, 0, {}};

    request.header.route.pc = quint8(*pc);
    request.header.timer = quint16(*timer);
    request.command = isWrite(quint8(*command)) ? kBatchWrite : kBatchRead;
    request.subcommand = isBits(quint8(*command)) ? kBitUnits : kWordUnits;
    const DeviceKind *kind = deviceKindBy1ECode(quint16(*code));
    const bool known = kind && *number <= kMaxDeviceNumber;
    Writer data(Code::Binary);
    data.number(known ? *number : 0, 3);
    data.number(known ? kind->code : 0, 1); // code 0: a device no PLC has
    data.number(quint32(count), 2);
    RequestParse parsed{ParseStatus::Complete, in.at() + payloadWire, request};
    const QByteArray payload = in.raw(payloadWire);
    const std::optional<QByteArray> binary =
        !isWrite(quint8(*command)) ? QByteArray()
        : isBits(quint8(*command)) ? wire::bitsFromWire(payload, count, format)
                                   : wire::fromWire({wire::Payload::Kind::Words, count}, format, payload);
    if (!binary) parsed.refusal = k1ENotAscii;
    data.raw(binary.value_or(QByteArray()));
    parsed.request.data = data.bytes();
    return parsed;
}

QByteArray replyBytes(const Request &r, quint16 endCode, const QByteArray &data)
{
    const Format &format = r.header.format;
    Writer out(format.code);
    out.number(quint8(r.command1E | k1EReplyBit), 1);
    const quint8 complete = quint8(endCode >> 8);
    out.number(complete, 1);
    if (complete == k1EAbnormal) {
        out.number(endCode & 0xFF, 1);
        out.number(0, 1);
    } else if (endCode == 0) {
        out.raw(wire::toWire(wire::replyPayload(r), format, data));
    }
    return out.bytes();
}

} // namespace slmp::e1
