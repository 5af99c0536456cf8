#pragma once

#include "slmp/slmpwire.h"

#include <QByteArray>

// What the serial protocols of FX and MC ports share: the control characters that frame their messages,
// and the sum check.
namespace serialframing {

inline constexpr char kStx = 0x02;
inline constexpr char kEtx = 0x03;
inline constexpr char kEnq = 0x05;
inline constexpr char kAck = 0x06;
inline constexpr char kNak = 0x15;

// The low byte of the sum of the characters, as two upper-case hexadecimal digits.
inline QByteArray sumCheck(const QByteArray &chars)
{
    quint32 sum = 0;
    for (const char c : chars)
        sum += quint8(c);
    return slmp::wire::hexDigits(sum & 0xFF, 2);
}

} // namespace serialframing
