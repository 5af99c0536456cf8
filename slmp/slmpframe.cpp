#include "slmp/slmpframe.h"

#include "base/digits.h"
#include "plc/plctext.h"
#include "slmp/slmpframe1e.h"
#include "slmp/slmpwire.h"

#include <algorithm>

namespace slmp {
namespace {

using wire::Reader;
using wire::Writer;

// Subheaders as they travel: bytes in binary code, hexadecimal digits of the same bytes in ASCII code.
QByteArray subheader(const Format &format, bool reply)
{
    const char first = char((format.frame == Frame::E4 ? 0x54 : 0x50) | (reply ? 0x80 : 0x00));
    const QByteArray bytes{QByteArray(1, first) + '\0'};
    return format.code == Code::Ascii ? bytes.toHex().toUpper() : bytes;
}

void putRoute(Writer &out, const Route &route)
{
    out.number(route.network, 1);
    out.number(route.pc, 1);
    out.number(route.moduleIo, 2);
    out.number(route.station, 1);
}

std::optional<Route> getRoute(Reader &in)
{
    const auto network = in.number(1);
    const auto pc = in.number(1);
    const auto moduleIo = in.number(2);
    const auto station = in.number(1);
    if (!network || !pc || !moduleIo || !station) return std::nullopt;
    return Route{quint8(*network), quint8(*pc), quint16(*moduleIo), quint8(*station)};
}

QByteArray deviceData(const Device &device, int points)
{
    Writer out(Code::Binary);
    out.number(device.number, 3);
    out.number(device.code, 1);
    out.number(quint32(points), 2);
    return out.bytes();
}

Request request(const Header &header, quint16 command, quint16 subcommand, const QByteArray &data)
{
    Request r{header, command, subcommand, data, 0};
    if (header.format.frame == Frame::E1)
        r.command1E = command == kBatchRead ? (subcommand == kBitUnits ? k1EReadBits : k1EReadWords)
                                            : (subcommand == kBitUnits ? k1EWriteBits : k1EWriteWords);
    return r;
}

// ASCII names a device by its letters and its number in six digits of the device's base.
bool putAsciiDevice(Writer &out, quint32 number, quint8 code, bool octalInputs)
{
    const DeviceKind *kind = deviceKindByCode(code);
    if (!kind) return false;
    const QByteArray digits =
        QByteArray::number(number, deviceBase(*kind, octalInputs)).toUpper().rightJustified(6, '0');
    if (digits.size() > 6) return false;
    out.raw(asciiDeviceCode(*kind) + digits);
    return true;
}

// The device of an ASCII request; a name that is no device of ours becomes code 0, which no PLC has.
void getAsciiDevice(Reader &in, Writer &out, bool octalInputs)
{
    const DeviceKind *kind = deviceKindByAsciiCode(in.raw(2));
    const QByteArray digits = in.raw(6).trimmed(); // leading zeros may travel as blanks
    quint32 number = 0;
    if (digits.isEmpty()) kind = nullptr;
    for (const char c : digits) {
        const int digit = kind ? digitValue(QLatin1Char(c), deviceBase(*kind, octalInputs)) : -1;
        if (digit < 0) {
            kind = nullptr;
            break;
        }
        number = number * quint32(deviceBase(*kind, octalInputs)) + quint32(digit);
    }
    out.number(kind ? number : 0, 3);
    out.number(kind ? kind->code : 0, 1);
}

std::optional<Format> recognise3E4E(const QByteArray &bytes)
{
    for (const Frame frame : {Frame::E3, Frame::E4})
        for (const Code code : {Code::Binary, Code::Ascii}) {
            const Format format{frame, code};
            if (bytes.startsWith(subheader(format, true))) return format;
        }
    return std::nullopt;
}

// 3E and 4E frames share their layout after the subheader and the 4E serial number.
qsizetype headerSize(const Format &format)
{
    const qsizetype serial = format.frame == Frame::E4 ? 4 : 0;
    return wire::width(format.code, 2 + serial + 5 + 2);
}

ResponseParse parse3E4EResponse(const Request &sent, const QByteArray &buffer)
{
    const Format format = sent.header.format;
    const QByteArray expected = subheader(format, true);
    const qsizetype known = std::min(buffer.size(), expected.size());
    if (!std::equal(buffer.cbegin(), buffer.cbegin() + known, expected.cbegin()))
        return {ParseStatus::Malformed, 0, {}};
    if (buffer.size() < headerSize(format)) return {ParseStatus::Incomplete, 0, {}};
    Reader in(format.code, buffer, expected.size());
    Response response;
    if (format.frame == Frame::E4) {
        const auto serial = in.number(2);
        const auto fixed = in.number(2);
        if (!serial || fixed != 0u) return {ParseStatus::Malformed, 0, {}};
        response.serial = quint16(*serial);
    }
    const std::optional<Route> route = getRoute(in);
    const std::optional<quint32> length = in.number(2);
    if (!route || !length || *length > kMaxFrameData) return {ParseStatus::Malformed, 0, {}};
    const qsizetype size = headerSize(format) + *length;
    if (buffer.size() < size) return {ParseStatus::Incomplete, 0, {}};
    const QByteArray body = buffer.mid(headerSize(format), *length);
    Reader bodyIn(format.code, body);
    const std::optional<quint32> endCode = bodyIn.number(2);
    if (!endCode) return {ParseStatus::Malformed, 0, {}};
    response.route = *route;
    response.endCode = quint16(*endCode);
    if (format.frame == Frame::E4 && response.serial != sent.header.serial)
        return {ParseStatus::OtherRequest, size, response};
    const QByteArray rest = bodyIn.raw(bodyIn.left());
    if (response.endCode != kEndOk) {
        if (rest.size() == wire::width(format.code, kErrorInfoSize)) {
            Reader info(format.code, rest);
            const std::optional<Route> infoRoute = getRoute(info);
            const auto command = info.number(2);
            const auto subcommand = info.number(2);
            if (!infoRoute || !command || !subcommand) return {ParseStatus::Malformed, 0, {}};
            response.errorInfo = ErrorInfo{*infoRoute, quint16(*command), quint16(*subcommand)};
            if (*command != sent.command) return {ParseStatus::OtherRequest, size, response};
        }
        return {ParseStatus::Complete, size, response};
    }
    const std::optional<QByteArray> data = wire::fromWire(wire::replyPayload(sent), format, rest);
    if (!data) return {ParseStatus::Malformed, 0, {}};
    response.data = *data;
    return {ParseStatus::Complete, size, response};
}

RequestParse parse3E4ERequest(const QByteArray &buffer, const Format &format, const Port &port)
{
    if (buffer.size() < headerSize(format)) return {ParseStatus::Incomplete, 0, {}};
    Reader in(format.code, buffer, subheader(format, false).size());
    Request request;
    request.header.format = format;
    request.header.octalInputs = port.octalInputs;
    if (format.frame == Frame::E4) {
        const auto serial = in.number(2);
        const auto fixed = in.number(2);
        if (!serial || !fixed) return {ParseStatus::Malformed, 0, {}};
        request.header.serial = quint16(*serial);
    }
    const std::optional<Route> route = getRoute(in);
    const std::optional<quint32> length = in.number(2);
    if (!route || !length || *length > kMaxFrameData) return {ParseStatus::Malformed, 0, {}};
    request.header.route = *route;
    const qsizetype size = headerSize(format) + *length;
    if (buffer.size() < size) return {ParseStatus::Incomplete, 0, {}};
    RequestParse parsed{ParseStatus::Complete, size, request};
    // The reply is in the port's code, whatever the request's.
    parsed.request.header.format.code = port.code;
    parsed.silent = format.code == Code::Ascii && port.code == Code::Binary;
    if (format.code == Code::Binary && port.code == Code::Ascii) parsed.refusal = kEndNotAscii;
    const QByteArray body = buffer.mid(headerSize(format), *length);
    Reader bodyIn(format.code, body);
    const auto timer = bodyIn.number(2);
    const auto command = bodyIn.number(2);
    const auto subcommand = bodyIn.number(2);
    if (!timer || !command || !subcommand) {
        if (!parsed.refusal)
            parsed.refusal = body.size() < wire::width(format.code, 6) ? kEndLengthMismatch : kEndNotAscii;
        return parsed;
    }
    Request &r = parsed.request;
    r.header.timer = quint16(*timer);
    r.command = quint16(*command);
    r.subcommand = quint16(*subcommand);
    const QByteArray data = bodyIn.raw(bodyIn.left());
    quint16 refusal = 0;
    r.data = format.code == Code::Binary ? data : requestDataFromAscii(r, data, refusal);
    if (!parsed.refusal) parsed.refusal = refusal;
    return parsed;
}

// Requests and replies share the header: subheader, 4E serial number, route, and the length of the body.
QByteArray frame3E4E(const Header &header, bool reply, const QByteArray &body)
{
    Writer out(header.format.code);
    out.raw(subheader(header.format, reply));
    if (header.format.frame == Frame::E4) {
        out.number(header.serial, 2);
        out.number(0, 2);
    }
    putRoute(out, header.route);
    out.number(quint32(body.size()), 2);
    out.raw(body);
    return out.bytes();
}

QByteArray request3E4EBytes(const Request &r)
{
    const Format &format = r.header.format;
    const std::optional<QByteArray> data = format.code == Code::Binary ? r.data : asciiRequestData(r);
    if (!data) return {};
    Writer body(format.code);
    body.number(r.header.timer, 2);
    body.number(r.command, 2);
    body.number(r.subcommand, 2);
    body.raw(*data);
    return frame3E4E(r.header, false, body.bytes());
}

QByteArray reply3E4EBytes(const Request &r, quint16 endCode, const QByteArray &data)
{
    Writer body(r.header.format.code);
    body.number(endCode, 2);
    if (endCode == kEndOk) {
        body.raw(wire::toWire(wire::replyPayload(r), r.header.format, data));
    } else {
        putRoute(body, r.header.route);
        body.number(r.command, 2);
        body.number(r.subcommand, 2);
    }
    return frame3E4E(r.header, true, body.bytes());
}

} // namespace

// The request's data in ASCII code, field by field; nothing when ASCII cannot write it.
std::optional<QByteArray> asciiRequestData(const Request &r)
{
    const QByteArray &data = r.data;
    Writer out(Code::Ascii);
    const bool batch = (r.command == kBatchRead || r.command == kBatchWrite) &&
                       (r.subcommand == kWordUnits || r.subcommand == kBitUnits) && data.size() >= 6;
    if (batch) {
        if (!putAsciiDevice(out, get24(data, 0), quint8(data.at(3)), r.header.octalInputs))
            return std::nullopt;
        const int points = get16(data, 4);
        out.number(quint32(points), 2);
        const QByteArray payload = data.mid(6);
        if (r.command == kBatchWrite && r.subcommand == kBitUnits)
            out.raw(wire::bitsToWire(payload, points, r.header.format));
        else
            out.raw(wire::toWire({wire::Payload::Kind::Words, 0}, r.header.format, payload));
        return out.bytes();
    }
    if (r.command == kRandomRead && r.subcommand == kWordUnits && data.size() >= 2 &&
        (data.size() - 2) % 4 == 0) {
        out.number(quint8(data.at(0)), 1);
        out.number(quint8(data.at(1)), 1);
        for (qsizetype at = 2; at < data.size(); at += 4)
            if (!putAsciiDevice(out, get24(data, at), quint8(data.at(at + 3)), r.header.octalInputs))
                return std::nullopt;
        return out.bytes();
    }
    if (r.command == kMultiBlockRead && r.subcommand == kWordUnits && data.size() >= 2 &&
        (data.size() - 2) % 6 == 0) {
        out.number(quint8(data.at(0)), 1);
        out.number(quint8(data.at(1)), 1);
        for (qsizetype at = 2; at < data.size(); at += 6) {
            if (!putAsciiDevice(out, get24(data, at), quint8(data.at(at + 3)), r.header.octalInputs))
                return std::nullopt;
            out.number(get16(data, at + 4), 2);
        }
        return out.bytes();
    }
    return wire::toWire({}, r.header.format, data);
}

// An ASCII request's data in the 3E binary layout, or the end code that refuses it.
QByteArray requestDataFromAscii(const Request &r, const QByteArray &chars, quint16 &refusal)
{
    Reader in(Code::Ascii, chars);
    Writer out(Code::Binary);
    const auto numbers = [&](int bytes) {
        while (in.left() >= 2 * bytes) {
            const std::optional<quint32> value = in.number(bytes);
            if (!value) {
                refusal = kEndNotAscii;
                return;
            }
            out.number(*value, bytes);
        }
        if (in.left() > 0) refusal = kEndLengthMismatch;
    };
    const bool batch = (r.command == kBatchRead || r.command == kBatchWrite) &&
                       (r.subcommand == kWordUnits || r.subcommand == kBitUnits);
    if (batch) {
        if (chars.size() < 12) {
            refusal = kEndLengthMismatch;
            return {};
        }
        getAsciiDevice(in, out, r.header.octalInputs);
        const std::optional<quint32> points = in.number(2);
        if (!points) refusal = kEndNotAscii;
        out.number(points.value_or(0), 2);
        if (r.command == kBatchWrite && r.subcommand == kBitUnits) {
            const std::optional<QByteArray> bits =
                wire::bitsFromWire(in.raw(in.left()), int(points.value_or(0)), r.header.format);
            if (!bits) refusal = refusal ? refusal : kEndLengthMismatch;
            out.raw(bits.value_or(QByteArray()));
        } else {
            numbers(2);
        }
        return out.bytes();
    }
    const bool random = r.command == kRandomRead, blocks = r.command == kMultiBlockRead;
    if ((random || blocks) && r.subcommand == kWordUnits) {
        const auto first = in.number(1);
        const auto second = in.number(1);
        if (!first || !second) {
            refusal = chars.size() < 4 ? kEndLengthMismatch : kEndNotAscii;
            return {};
        }
        out.number(*first, 1);
        out.number(*second, 1);
        const qsizetype item = random ? 8 : 12;
        while (in.left() >= item) {
            getAsciiDevice(in, out, r.header.octalInputs);
            if (!blocks) continue;
            const std::optional<quint32> points = in.number(2);
            if (!points) refusal = kEndNotAscii;
            out.number(points.value_or(0), 2);
        }
        if (in.left() > 0) refusal = kEndLengthMismatch;
        return out.bytes();
    }
    return chars; // a command no one serves: the end code says so, not the data
}

QString formatName(const Format &format)
{
    const char *frame = format.frame == Frame::E1 ? "1E" : format.frame == Frame::E4 ? "4E" : "3E";
    return QStringLiteral("%1 %2").arg(QLatin1String(frame), format.code == Code::Ascii
                                                                 ? QStringLiteral("ASCII")
                                                                 : QStringLiteral("binary"));
}

quint16 get16(const QByteArray &in, qsizetype at)
{
    return quint16(quint8(in.at(at)) | (quint8(in.at(at + 1)) << 8));
}

quint32 get24(const QByteArray &in, qsizetype at)
{
    return quint32(get16(in, at)) | quint32(quint8(in.at(at + 2))) << 16;
}

quint16 monitoringTimer(int timeoutMs)
{
    return quint16(std::clamp(timeoutMs / 250, 1, 0xFFFF));
}

Request typeNameRequest(const Header &header)
{
    return request(header, kReadTypeName, 0x0000, {});
}

Request readRequest(const Header &header, const Device &device, int points, bool bitUnits)
{
    return request(header, kBatchRead, bitUnits ? kBitUnits : kWordUnits, deviceData(device, points));
}

int maxBatchWords(Frame frame, bool bitDevice)
{
    if (frame != Frame::E1) return kMaxWordPoints;
    return bitDevice ? k1EMaxReadWordsOfBits : k1EMaxWordPoints;
}

Request randomReadRequest(const Header &header, const QList<Device> &words)
{
    Writer out(Code::Binary);
    out.number(quint32(words.size()), 1);
    out.number(0, 1); // no double words
    for (const Device &device : words) {
        out.number(device.number, 3);
        out.number(device.code, 1);
    }
    return request(header, kRandomRead, kWordUnits, out.bytes());
}

Request multiBlockReadRequest(const Header &header, const QList<Block> &wordBlocks,
                              const QList<Block> &bitBlocks)
{
    Writer out(Code::Binary);
    out.number(quint32(wordBlocks.size()), 1);
    out.number(quint32(bitBlocks.size()), 1);
    QByteArray data = out.bytes();
    for (const QList<Block> *blocks : {&wordBlocks, &bitBlocks})
        for (const Block &block : *blocks)
            data += deviceData(block.device, block.points);
    return request(header, kMultiBlockRead, kWordUnits, data);
}

Request writeWordsRequest(const Header &header, const Device &device, const QList<quint16> &words)
{
    return request(header, kBatchWrite, kWordUnits, deviceData(device, int(words.size())) + wordsData(words));
}

Request writeBitsRequest(const Header &header, const Device &device, const QList<bool> &bits)
{
    return request(header, kBatchWrite, kBitUnits, deviceData(device, int(bits.size())) + bitsData(bits));
}

QByteArray requestBytes(const Request &request)
{
    return request.header.format.frame == Frame::E1 ? e1::requestBytes(request) : request3E4EBytes(request);
}

ResponseParse parseResponse(const Request &sent, const QByteArray &buffer)
{
    return sent.header.format.frame == Frame::E1 ? e1::parseResponse(sent, buffer)
                                                 : parse3E4EResponse(sent, buffer);
}

std::optional<Format> recogniseReply(const QByteArray &bytes)
{
    if (const std::optional<Format> format = recognise3E4E(bytes)) return format;
    return e1::recogniseReply(bytes);
}

RequestParse parseRequest(const QByteArray &buffer, const Port &port)
{
    if (!port.only1E) {
        bool partial = false;
        for (const Frame frame : {Frame::E3, Frame::E4})
            for (const Code code : {Code::Binary, Code::Ascii}) {
                const Format format{frame, code};
                const QByteArray prefix = subheader(format, false);
                if (buffer.startsWith(prefix)) return parse3E4ERequest(buffer, format, port);
                partial = partial || prefix.startsWith(buffer);
            }
        if (partial) return {ParseStatus::Incomplete, 0, {}};
    }
    return e1::parseRequest(buffer, port);
}

QByteArray replyBytes(const Request &request, quint16 endCode, const QByteArray &data)
{
    return request.header.format.frame == Frame::E1 ? e1::replyBytes(request, endCode, data)
                                                    : reply3E4EBytes(request, endCode, data);
}

std::optional<QList<quint16>> wordsFromData(const QByteArray &data, int points)
{
    if (points < 0 || data.size() != 2 * qsizetype(points)) return std::nullopt;
    QList<quint16> words;
    words.reserve(points);
    for (int i = 0; i < points; ++i)
        words.append(get16(data, 2 * i));
    return words;
}

std::optional<QList<bool>> bitsFromData(const QByteArray &data, int points)
{
    if (points < 0 || data.size() != (qsizetype(points) + 1) / 2) return std::nullopt;
    QList<bool> bits;
    bits.reserve(points);
    for (int i = 0; i < points; ++i) {
        const quint8 byte = quint8(data.at(i / 2));
        bits.append(((i % 2 == 0) ? (byte >> 4) : (byte & 0x0F)) != 0); // first point in the high nibble
    }
    return bits;
}

std::optional<TypeName> typeNameFromData(const QByteArray &data)
{
    if (data.size() != kTypeNameSize) return std::nullopt;
    QString model = plcText(QString::fromLatin1(data.left(16)));
    while (!model.isEmpty() && model.back() == u' ')
        model.chop(1);
    return TypeName{model, get16(data, 16)};
}

QByteArray wordsData(const QList<quint16> &words)
{
    Writer out(Code::Binary);
    for (const quint16 word : words)
        out.number(word, 2);
    return out.bytes();
}

QByteArray bitsData(const QList<bool> &bits)
{
    QByteArray out((bits.size() + 1) / 2, '\0');
    for (qsizetype i = 0; i < bits.size(); ++i) {
        if (bits.at(i)) out[i / 2] = char(quint8(out.at(i / 2)) | (i % 2 == 0 ? 0x10 : 0x01));
    }
    return out;
}

QByteArray typeNameData(const QString &model, quint16 code)
{
    QByteArray out = model.toLatin1().left(16).leftJustified(16, ' ');
    out.append(char(code & 0xFF));
    out.append(char(code >> 8));
    return out;
}

} // namespace slmp
