#pragma once

#include "slmp/serialframing.h"
#include "slmp/slmpdevice.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// Messages of the programming port of FX CPUs, built and read with no port in sight.
//
// A request is STX, a command, its fields as upper-case hexadecimal digits, ETX and a sum check: the low
// byte of the sum of every character after STX up to ETX included, as two hexadecimal digits. The PLC
// answers a read with STX, the bytes read as hexadecimal digits, ETX and the sum; a write or a force with
// ACK; a request it cannot carry out, or one whose sum is wrong, with NAK alone. ENQ asks whether the
// port is there and is answered with ACK; some clients send it before every request, some never.
//
// Device memory is addressed by bytes. A byte of a bit device holds 8 devices, the lowest in bit 0; a
// word device takes two bytes, the low byte first. Force on and off name one bit by its bit address,
// written low byte first.
namespace fx {

using serialframing::kAck;
using serialframing::kEnq;
using serialframing::kEtx;
using serialframing::kNak;
using serialframing::kStx;

// Bytes a read or a write carries at most.
inline constexpr int kMaxBytes = 64;

enum class Command
{
    Read,    // "0", or "E00" extended: address (4 digits), bytes (2 digits)
    Write,   // "1", or "E10" extended: address, bytes, the bytes as digits
    ForceOn, // "7", or "E7" extended: bit address, low byte first
    ForceOff // "8", or "E8" extended
};

struct Request
{
    Command command = Command::Read;
    // The extended commands of FX3 CPUs, which reach the device ranges FX2N CPUs lack (M1024 and up,
    // D8256 and up).
    bool extended = false;
    quint16 address = 0; // byte address, or bit address for a force
    int bytes = 0;       // read and write
    QByteArray data;     // write: the bytes

    bool operator==(const Request &) const = default;
};

// The request that reads words of device memory from device on: 16 devices a word for a bit device, whose
// number must then be a multiple of 8, one device a word for a word device. Nothing when the device has
// no place on the port, the range leaves its area or is more than kMaxBytes.
std::optional<Request> readRequest(const slmp::Device &device, int words);
// The request that reads the one byte holding a bit device.
std::optional<Request> byteReadRequest(const slmp::Device &device);
std::optional<Request> writeWordsRequest(const slmp::Device &device, const QList<quint16> &words);
// Sets or resets one bit device.
std::optional<Request> forceRequest(const slmp::Device &device, bool on);

QByteArray requestBytes(const Request &request);

// The data register whose value tells the CPU's type (D8001), and the name of the family it stands
// for; empty for a value of no family this program knows.
inline constexpr quint32 kTypeRegister = 8001;
QString familyOfType(quint16 typeValue);

enum class ReplyStatus
{
    Incomplete,
    Data,     // a read's bytes
    Ack,      // a write or a force carried out
    Nak,      // the PLC refused the request
    SumError, // a frame of the right size whose sum does not match
    Echo,     // the request itself, as a cable that hears its own line gives it back: pass over it
    Malformed // bytes that are no reply to the request
};

struct Reply
{
    ReplyStatus status = ReplyStatus::Incomplete;
    // Bytes of the buffer this reply took, noise before it included.
    qsizetype consumed = 0;
    QByteArray data; // Data: the bytes read
};

// The reply to sent at the start of buffer. Bytes before a reply that cannot begin one (line noise after
// a cable was plugged in) are passed over.
Reply parseReply(const Request &sent, const QByteArray &buffer);

// Words of device memory from the bytes of a read, and back.
QList<quint16> wordsFromBytes(const QByteArray &bytes);
QByteArray bytesFromWords(const QList<quint16> &words);

// The port's side.
struct RequestParse
{
    enum class Status
    {
        Incomplete,
        Enquiry,  // ENQ: answer ACK
        Request,  // a request with the right sum
        SumError, // answer NAK
        Malformed // no request of this port: answer NAK and pass over it
    };
    Status status = Status::Incomplete;
    qsizetype consumed = 0;
    Request request;
};
RequestParse parseRequest(const QByteArray &buffer);
// STX, the bytes as digits, ETX, sum.
QByteArray dataReply(const QByteArray &bytes);

// Where an address of the port lies: a bit device and the number of its first device at that byte (or
// that bit, for a force), or a word device and its number. Nothing outside every area, and for a word
// device's odd byte.
std::optional<slmp::Device> deviceAt(quint16 address, bool extended, bool bitAddress);

} // namespace fx
