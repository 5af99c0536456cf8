#include "slmp/slmpwire.h"

#include "base/digits.h"

namespace slmp::wire {

QByteArray hexDigits(quint32 value, int digits)
{
    QByteArray out(digits, '0');
    for (int i = digits - 1; i >= 0 && value != 0; --i, value >>= 4)
        out[i] = "0123456789ABCDEF"[value & 0xF];
    return out;
}

std::optional<quint32> hexValue(const QByteArray &digits)
{
    quint32 value = 0;
    for (const char c : digits) {
        const int digit = digitValue(QLatin1Char(c), 16);
        if (digit < 0) return std::nullopt;
        value = value << 4 | quint32(digit);
    }
    return value;
}

void Writer::number(quint32 value, int bytes)
{
    if (m_code == Code::Ascii) {
        m_out.append(hexDigits(value, 2 * bytes));
        return;
    }
    for (int i = 0; i < bytes; ++i, value >>= 8)
        m_out.append(char(value & 0xFF));
}

std::optional<quint32> Reader::number(int bytes)
{
    if (!has(bytes)) {
        m_at = m_in.size();
        return std::nullopt;
    }
    if (m_code == Code::Ascii) {
        const QByteArray digits = m_in.mid(m_at, 2 * bytes);
        m_at += 2 * bytes;
        return hexValue(digits);
    }
    quint32 value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = value << 8 | quint8(m_in.at(m_at + i));
    m_at += bytes;
    return value;
}

QByteArray Reader::raw(qsizetype count)
{
    const QByteArray out = m_in.mid(m_at, count);
    m_at = std::min(m_in.size(), m_at + count);
    return out;
}

Payload replyPayload(const Request &request)
{
    const QByteArray &data = request.data;
    switch (request.command) {
    case kReadTypeName:
        return {Payload::Kind::TypeName, 0};
    case kBatchWrite:
        return {Payload::Kind::None, 0};
    case kBatchRead:
        if (data.size() < 6 || (request.subcommand != kWordUnits && request.subcommand != kBitUnits)) break;
        return {request.subcommand == kBitUnits ? Payload::Kind::Bits : Payload::Kind::Words, get16(data, 4)};
    case kRandomRead:
        if (data.size() < 2 || request.subcommand != kWordUnits) break;
        return {Payload::Kind::Words, quint8(data.at(0)) + 2 * quint8(data.at(1))};
    case kMultiBlockRead: {
        if (data.size() < 2 || request.subcommand != kWordUnits) break;
        const qsizetype blocks = quint8(data.at(0)) + quint8(data.at(1));
        if (data.size() != 2 + 6 * blocks) break;
        int points = 0;
        for (qsizetype b = 0; b < blocks; ++b)
            points += get16(data, 2 + 6 * b + 4);
        return {Payload::Kind::Words, points};
    }
    default:
        break;
    }
    return {Payload::Kind::Raw, 0};
}

qsizetype bitsWireSize(int points, const Format &format)
{
    if (format.code == Code::Binary) return (qsizetype(points) + 1) / 2;
    return format.frame == Frame::E1 ? (qsizetype(points) + 1) / 2 * 2 : qsizetype(points);
}

QByteArray bitsToWire(const QByteArray &packed, int points, const Format &format)
{
    if (format.code == Code::Binary) return packed;
    QByteArray out(bitsWireSize(points, format), '0');
    for (int i = 0; i < points && i / 2 < packed.size(); ++i) {
        const quint8 byte = quint8(packed.at(i / 2));
        if (((i % 2 == 0) ? (byte >> 4) : (byte & 0x0F)) != 0) out[i] = '1';
    }
    return out;
}

std::optional<QByteArray> bitsFromWire(const QByteArray &bytes, int points, const Format &format)
{
    if (bytes.size() != bitsWireSize(points, format)) return std::nullopt;
    if (format.code == Code::Binary) return bytes;
    QByteArray packed((qsizetype(points) + 1) / 2, '\0');
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes.at(i) != '0' && bytes.at(i) != '1') return std::nullopt;
        if (i < points && bytes.at(i) == '1')
            packed[i / 2] = char(quint8(packed.at(i / 2)) | (i % 2 == 0 ? 0x10 : 0x01));
    }
    return packed;
}

qsizetype wireSize(const Payload &payload, const Format &format)
{
    switch (payload.kind) {
    case Payload::Kind::None:
        return 0;
    case Payload::Kind::TypeName:
        return 16 + width(format.code, 2);
    case Payload::Kind::Words:
        return width(format.code, 2 * qsizetype(payload.points));
    case Payload::Kind::Bits:
        return bitsWireSize(payload.points, format);
    case Payload::Kind::Raw:
        break;
    }
    return -1;
}

QByteArray toWire(const Payload &payload, const Format &format, const QByteArray &data)
{
    if (format.code == Code::Binary) return data;
    Writer out(Code::Ascii);
    switch (payload.kind) {
    case Payload::Kind::None:
        break;
    case Payload::Kind::TypeName:
        out.raw(data.left(16));
        if (data.size() >= kTypeNameSize) out.number(get16(data, 16), 2);
        break;
    case Payload::Kind::Words:
        for (qsizetype i = 0; i + 1 < data.size(); i += 2)
            out.number(get16(data, i), 2);
        break;
    case Payload::Kind::Bits:
        return bitsToWire(data, payload.points, format);
    case Payload::Kind::Raw:
        for (const char byte : data)
            out.number(quint8(byte), 1);
        break;
    }
    return out.bytes();
}

std::optional<QByteArray> fromWire(const Payload &payload, const Format &format, const QByteArray &bytes)
{
    const qsizetype size = wireSize(payload, format);
    if (size >= 0 && bytes.size() != size) return std::nullopt;
    if (payload.kind == Payload::Kind::Bits) return bitsFromWire(bytes, payload.points, format);
    if (format.code == Code::Binary) return bytes;
    if (payload.kind == Payload::Kind::Raw && bytes.size() % 2 != 0) return std::nullopt;
    Reader in(Code::Ascii, bytes);
    Writer out(Code::Binary);
    if (payload.kind == Payload::Kind::TypeName) out.raw(in.raw(16));
    const int fieldBytes = payload.kind == Payload::Kind::Raw ? 1 : 2;
    while (in.left() > 0) {
        const std::optional<quint32> value = in.number(fieldBytes);
        if (!value) return std::nullopt;
        out.number(*value, fieldBytes);
    }
    return out.bytes();
}

} // namespace slmp::wire
