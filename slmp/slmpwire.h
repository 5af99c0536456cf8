#pragma once

#include "slmp/slmpframe.h"

#include <QByteArray>

#include <optional>

// The fields of a frame as its code writes them: a number of n bytes is n bytes, lowest first, in
// binary code and 2n upper-case hexadecimal digits, highest first, in ASCII code. The frame functions
// build and read every frame with these.
namespace slmp::wire {

inline qsizetype width(Code code, qsizetype bytes)
{
    return code == Code::Ascii ? 2 * bytes : bytes;
}

class Writer
{
public:
    explicit Writer(Code code) : m_code(code) {}

    void number(quint32 value, int bytes);
    void raw(const QByteArray &bytes) { m_out.append(bytes); }
    Code code() const { return m_code; }
    const QByteArray &bytes() const { return m_out; }

private:
    Code m_code;
    QByteArray m_out;
};

class Reader
{
public:
    Reader(Code code, const QByteArray &in, qsizetype at = 0) : m_code(code), m_in(in), m_at(at) {}

    // Whether that many bytes of a number field (characters of a raw one) are left.
    bool has(qsizetype bytes) const { return m_in.size() - m_at >= width(m_code, bytes); }
    qsizetype left() const { return m_in.size() - m_at; }
    qsizetype at() const { return m_at; }
    // Nothing when cut short or, in ASCII, not hexadecimal; the position moves on either way.
    std::optional<quint32> number(int bytes);
    QByteArray raw(qsizetype count);
    Code code() const { return m_code; }

private:
    Code m_code;
    const QByteArray &m_in;
    qsizetype m_at;
};

// Hexadecimal digits of value, upper case, highest first.
QByteArray hexDigits(quint32 value, int digits);
// The value of hexadecimal digits (either case); nothing for any other character.
std::optional<quint32> hexValue(const QByteArray &digits);

// The data of a reply to a request, held in the 3E binary layout, as its frame and code carry it.
struct Payload
{
    enum class Kind
    {
        None,
        TypeName,
        Words,
        Bits,
        Raw // a command this program does not serve: hexadecimal digits of the bytes in ASCII
    };
    Kind kind = Kind::Raw;
    int points = 0;
};
Payload replyPayload(const Request &request);
qsizetype wireSize(const Payload &payload, const Format &format);
QByteArray toWire(const Payload &payload, const Format &format, const QByteArray &data);
// Nothing when the bytes are not what the payload looks like in that format (size, digits).
std::optional<QByteArray> fromWire(const Payload &payload, const Format &format, const QByteArray &bytes);

// Bit data: binary packs two points a byte, the first in the high nibble; ASCII writes a character a
// point, and 1E pads an odd count with one more "0".
QByteArray bitsToWire(const QByteArray &packed, int points, const Format &format);
std::optional<QByteArray> bitsFromWire(const QByteArray &bytes, int points, const Format &format);
qsizetype bitsWireSize(int points, const Format &format);

} // namespace slmp::wire
