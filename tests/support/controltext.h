#pragma once

#include <QByteArray>

// Bytes of a serial frame written as text: control characters as <STX>, <ETX>, <ENQ>, <ACK>, <NAK> and
// <CR><LF>; blanks only part fields.
inline QByteArray controlText(const char *text)
{
    return QByteArray(text)
        .replace(' ', "")
        .replace("<STX>", "\x02")
        .replace("<ETX>", "\x03")
        .replace("<ENQ>", "\x05")
        .replace("<ACK>", "\x06")
        .replace("<NAK>", "\x15")
        .replace("<CR><LF>", "\r\n");
}
