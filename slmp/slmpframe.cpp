#include "slmp/slmpframe.h"

#include <algorithm>

namespace slmp {
namespace {

constexpr char kRequestSubheader[] = {'\x50', '\x00'};
constexpr char kResponseSubheader[] = {'\xD0', '\x00'};

void put8(QByteArray &out, quint8 value)
{
    out.append(char(value));
}

void put16(QByteArray &out, quint16 value)
{
    out.append(char(value & 0xFF));
    out.append(char(value >> 8));
}

quint8 get8(const QByteArray &in, qsizetype at)
{
    return quint8(in.at(at));
}

void putRoute(QByteArray &out, const Route &route)
{
    put8(out, route.network);
    put8(out, route.pc);
    put16(out, route.moduleIo);
    put8(out, route.station);
}

Route getRoute(const QByteArray &in, qsizetype at)
{
    return Route{get8(in, at), get8(in, at + 1), get16(in, at + 2), get8(in, at + 4)};
}

QByteArray deviceData(const Device &device, int points)
{
    QByteArray out;
    put16(out, quint16(device.number & 0xFFFF));
    put8(out, quint8(device.number >> 16));
    put8(out, device.code);
    put16(out, quint16(points));
    return out;
}

// Both directions share the header layout; only the subheader differs.
struct Frame
{
    ParseStatus status;
    qsizetype size;
    Route route;
    QByteArray body; // after the length field
};

Frame parseFrame(const QByteArray &buffer, const char *subheader)
{
    const qsizetype known = std::min<qsizetype>(buffer.size(), 2);
    if (!std::equal(buffer.cbegin(), buffer.cbegin() + known, subheader))
        return {ParseStatus::Malformed, 0, {}, {}};
    if (buffer.size() < kHeaderSize) return {ParseStatus::Incomplete, 0, {}, {}};
    const int length = get16(buffer, 7);
    if (length > kMaxFrameData) return {ParseStatus::Malformed, 0, {}, {}};
    if (buffer.size() < kHeaderSize + length) return {ParseStatus::Incomplete, 0, {}, {}};
    return {ParseStatus::Complete, kHeaderSize + length, getRoute(buffer, 2),
            buffer.mid(kHeaderSize, length)};
}

} // namespace

quint16 get16(const QByteArray &in, qsizetype at)
{
    return quint16(get8(in, at) | (get8(in, at + 1) << 8));
}

quint32 get24(const QByteArray &in, qsizetype at)
{
    return quint32(get16(in, at)) | quint32(get8(in, at + 2)) << 16;
}

quint16 monitoringTimer(int timeoutMs)
{
    return quint16(std::clamp(timeoutMs / 250, 1, 0xFFFF));
}

QByteArray requestFrame(const Route &route, quint16 timer, quint16 command, quint16 subcommand,
                        const QByteArray &data)
{
    QByteArray out(kRequestSubheader, 2);
    putRoute(out, route);
    put16(out, quint16(6 + data.size()));
    put16(out, timer);
    put16(out, command);
    put16(out, subcommand);
    out.append(data);
    return out;
}

QByteArray readTypeNameRequest(const Route &route, quint16 timer)
{
    return requestFrame(route, timer, kReadTypeName, 0x0000, {});
}

QByteArray batchReadRequest(const Route &route, quint16 timer, const Device &device, int points,
                            bool bitUnits)
{
    return requestFrame(route, timer, kBatchRead, bitUnits ? kBitUnits : kWordUnits,
                        deviceData(device, points));
}

QByteArray writeWordsRequest(const Route &route, quint16 timer, const Device &device,
                             const QList<quint16> &words)
{
    return requestFrame(route, timer, kBatchWrite, kWordUnits,
                        deviceData(device, int(words.size())) + wordsData(words));
}

QByteArray writeBitsRequest(const Route &route, quint16 timer, const Device &device, const QList<bool> &bits)
{
    return requestFrame(route, timer, kBatchWrite, kBitUnits,
                        deviceData(device, int(bits.size())) + bitsData(bits));
}

ResponseParse parseResponse(const QByteArray &buffer)
{
    const Frame frame = parseFrame(buffer, kResponseSubheader);
    if (frame.status != ParseStatus::Complete) return {frame.status, 0, {}};
    if (frame.body.size() < 2) // no room for the end code
        return {ParseStatus::Malformed, 0, {}};
    Response response;
    response.route = frame.route;
    response.endCode = get16(frame.body, 0);
    response.data = frame.body.mid(2);
    if (response.endCode != kEndOk && response.data.size() == kErrorInfoSize) {
        const QByteArray &info = response.data;
        response.errorInfo = ErrorInfo{getRoute(info, 0), get16(info, 5), get16(info, 7)};
        response.data.clear();
    }
    return {ParseStatus::Complete, frame.size, response};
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
        const quint8 byte = get8(data, i / 2);
        bits.append(((i % 2 == 0) ? (byte >> 4) : (byte & 0x0F)) != 0); // first point in the high nibble
    }
    return bits;
}

std::optional<TypeName> typeNameFromData(const QByteArray &data)
{
    if (data.size() != kTypeNameSize) return std::nullopt;
    QString model = QString::fromLatin1(data.left(16));
    while (!model.isEmpty() && (model.back() == u' ' || model.back() == u'\0'))
        model.chop(1);
    return TypeName{model, get16(data, 16)};
}

RequestParse parseRequest(const QByteArray &buffer)
{
    const Frame frame = parseFrame(buffer, kRequestSubheader);
    if (frame.status != ParseStatus::Complete) return {frame.status, 0, {}};
    Request request;
    request.route = frame.route;
    if (frame.body.size() < 6) return {ParseStatus::Malformed, frame.size, request};
    request.timer = get16(frame.body, 0);
    request.command = get16(frame.body, 2);
    request.subcommand = get16(frame.body, 4);
    request.data = frame.body.mid(6);
    return {ParseStatus::Complete, frame.size, request};
}

QByteArray responseFrame(const Route &route, quint16 endCode, const QByteArray &data)
{
    QByteArray out(kResponseSubheader, 2);
    putRoute(out, route);
    put16(out, quint16(2 + data.size()));
    put16(out, endCode);
    out.append(data);
    return out;
}

QByteArray errorResponseFrame(const Request &request, quint16 endCode)
{
    QByteArray info;
    putRoute(info, request.route);
    put16(info, request.command);
    put16(info, request.subcommand);
    return responseFrame(request.route, endCode, info);
}

QByteArray wordsData(const QList<quint16> &words)
{
    QByteArray out;
    out.reserve(2 * words.size());
    for (const quint16 word : words)
        put16(out, word);
    return out;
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
    put16(out, code);
    return out;
}

} // namespace slmp
