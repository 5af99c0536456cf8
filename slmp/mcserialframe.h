#pragma once

#include "slmp/slmpframe.h"

#include <QByteArray>

#include <optional>

// Messages of the MC protocol on a serial line (a serial communication module or board, or the serial port
// of a CPU), in ASCII code, built and read with no port in sight.
//
// A request is ENQ, the route, the command and its data, then the sum check when the port was set up for
// one: the low byte of the sum of every character after ENQ, as two hexadecimal digits. A reply with data
// is STX, the route, the data, ETX and the sum (of every character after STX up to ETX included); a reply
// without data is ACK and the route; a refusal NAK, the route and an error code. Format 4 ends each
// message with CR LF, format 1 with nothing.
//
// The route, after the control character, as hexadecimal digits:
//   1C  station (2), PC number (2)
//   3C  frame ID "F9", station (2), network (2), PC number (2), self-station (2)
//   4C  frame ID "F8", station (2), network (2), PC number (2), module I/O (4), module station (2),
//       self-station (2)
// 3C and 4C carry the command, subcommand and data as an ASCII 3E frame does. 1C carries the
// A-compatible commands: two letters (BR, WR, BW, WW), a message wait digit, the device as its letters and
// number in five characters, the points in two digits, and for a write the data (a character a bit, four
// digits a word).
namespace mcserial {

enum class Frame
{
    C1,
    C3,
    C4
};

struct Format
{
    Frame frame = Frame::C4;
    bool crLf = false; // format 4
    bool sum = true;

    bool operator==(const Format &) const = default;
};

struct Route
{
    quint8 station = 0x00;
    quint8 network = 0x00;
    quint8 pc = 0xFF;
    quint16 moduleIo = 0x03FF;
    quint8 moduleStation = 0x00;
    quint8 selfStation = 0x00;

    bool operator==(const Route &) const = default;
};

struct Header
{
    Format format;
    Route route;
    bool octalInputs = false; // X and Y numbers travel as written, in octal on FX CPUs
};

// Points one request carries at most.
int maxWordPoints(Frame frame, bool bitDevice, bool write);
int maxBitPoints(Frame frame, bool write);

// The request (command, subcommand and data in the 3E binary layout, as the slmp functions make them) in
// the station's frame; empty when the frame cannot carry it (a type name in 1C, a device or number that
// 1C cannot name, more points than one request carries).
QByteArray requestBytes(const Header &header, const slmp::Request &request);

enum class ReplyStatus
{
    Incomplete,
    Data,         // data in the 3E binary layout
    Ack,          // a write carried out
    Nak,          // refused with errorCode
    SumError,     // a frame whose sum does not match
    Echo,         // the request itself, from a line that hears itself: pass over it
    OtherStation, // a reply with another route: pass over it
    Malformed     // bytes that are no reply to the request
};

struct Reply
{
    ReplyStatus status = ReplyStatus::Incomplete;
    qsizetype consumed = 0; // noise before the reply included
    QByteArray data;
    quint16 errorCode = 0;
};

Reply parseReply(const Header &header, const slmp::Request &sent, const QByteArray &buffer);

// The station's side.
struct RequestParse
{
    enum class Status
    {
        Incomplete,
        Request,  // request is set; refusal, when not 0, is the error code that answers it
        SumError, // NAK it
        Malformed // no request of this format: pass over consumed bytes without a word
    };
    Status status = Status::Incomplete;
    qsizetype consumed = 0;
    Route route;
    slmp::Request request;
    quint16 refusal = 0;
};
RequestParse parseRequest(const Format &format, bool octalInputs, const QByteArray &buffer);

// Replies to a request with route: its data as ASCII characters, ACK, or NAK with an error code.
QByteArray dataReply(const Format &format, const Route &route, const QByteArray &chars);
QByteArray ackReply(const Format &format, const Route &route);
QByteArray nakReply(const Format &format, const Route &route, quint16 errorCode);

// Error codes of a NAK that this program gives and reads.
inline constexpr quint16 k1CSumError = 0x02;
inline constexpr quint16 k1CCharacterArea = 0x06; // device or points out of range
inline constexpr quint16 k1CCharacterError = 0x07;
inline constexpr quint16 kSumError = 0x7F24;

} // namespace mcserial
