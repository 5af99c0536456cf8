#pragma once

#include "slmp/slmpdevice.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// Frames of the MC protocol, built and read with no transport in sight: the 3E and 4E frames of SLMP and
// the A-compatible 1E frame of FX3 Ethernet adapters, each in binary or ASCII code. Whatever the frame and
// the code, the data of a request and of a reply are held here in the 3E binary layout (Q/L device
// format: 3-byte number, 1-byte code, which every CPU family accepts); the functions below convert
// field by field at the wire.
namespace slmp {

enum class Frame
{
    E3,
    E4,
    E1
};

enum class Code
{
    Binary,
    Ascii
};

struct Format
{
    Frame frame = Frame::E3;
    Code code = Code::Binary;

    friend bool operator==(const Format &, const Format &) = default;
};

// "3E binary", "1E ASCII".
QString formatName(const Format &format);

constexpr quint16 kReadTypeName = 0x0101;
constexpr quint16 kBatchRead = 0x0401;
constexpr quint16 kBatchWrite = 0x1401;
constexpr quint16 kRandomRead = 0x0403;
constexpr quint16 kMultiBlockRead = 0x0406;

constexpr quint16 kWordUnits = 0x0000;
constexpr quint16 kBitUnits = 0x0001;

constexpr quint16 kEndOk = 0x0000;
constexpr quint16 kEndNotAscii = 0xC050;
constexpr quint16 kEndOutOfRange = 0xC056;
constexpr quint16 kEndUnknownCommand = 0xC059;
constexpr quint16 kEndWrongUnit = 0xC05C;
constexpr quint16 kEndLengthMismatch = 0xC061;

constexpr int kMaxWordPoints = 960;
constexpr int kMaxBitPoints = 7168;
// One random read (word units) and one multiple-block batch read in the Q/L device format, as every CPU
// family takes them.
constexpr int kMaxRandomWordPoints = 192;
constexpr int kMaxBlocks = 120;
constexpr int kMaxFrameData = 8192; // longer length fields are not frames of ours
constexpr int kTypeNameSize = 18;   // 16 characters of model name, 2 bytes of model code
constexpr int kErrorInfoSize = 9;

// 1E: the request's subheader is its command; the reply's subheader is the command with bit 7 set.
constexpr quint8 k1EReadBits = 0x00;
constexpr quint8 k1EReadWords = 0x01;
constexpr quint8 k1EWriteBits = 0x02;
constexpr quint8 k1EWriteWords = 0x03;
constexpr quint8 k1EReplyBit = 0x80;
// The end code of a 1E reply as Response holds it: the complete code in the high byte and, after
// complete code 5B, the abnormal code in the low byte.
constexpr quint16 k1EUnknownCommand = 0x5000;
constexpr quint16 k1ENotAscii = 0x5400;
constexpr quint16 k1EOutOfRange = 0x5600; // device, points or range of the request
constexpr quint16 k1ELengthMismatch = 0x5700;
constexpr quint16 k1EWrongUnit = 0x5800;
constexpr quint8 k1EAbnormal = 0x5B;
constexpr quint16 k1EBadPcNumber = 0x5B10;
// What an FX3 Ethernet adapter takes in one 1E request.
constexpr int k1EMaxReadBits = 256;
constexpr int k1EMaxWriteBits = 160;
constexpr int k1EMaxReadWordsOfBits = 32;
constexpr int k1EMaxWriteWordsOfBits = 10;
constexpr int k1EMaxWordPoints = 64;
constexpr quint8 k1EPcNumber = 0xFF;

struct Route
{
    quint8 network = 0x00;
    quint8 pc = 0xFF; // 1E: the PC number, the only part of the route that frame has
    quint16 moduleIo = 0x03FF;
    quint8 station = 0x00;

    friend bool operator==(const Route &, const Route &) = default;
};

// Numbers in the 3E binary layout are little-endian; at + 1 (at + 2) must be inside the bytes.
quint16 get16(const QByteArray &in, qsizetype at);
quint32 get24(const QByteArray &in, qsizetype at);

// The monitoring timer counts 250 ms steps; the PLC gives up routing after it.
quint16 monitoringTimer(int timeoutMs);

// What every request of a station carries besides its command.
struct Header
{
    Format format;
    Route route;
    quint16 timer = 0;
    quint16 serial = 0;       // 4E: the reply carries it back
    bool octalInputs = false; // ASCII 3E and 4E: X and Y numbers travel as written, in octal on FX CPUs
};

struct Request
{
    Header header;
    quint16 command = 0; // as 3E numbers it; a 1E batch read or write is 0401 or 1401, anything else 0
    quint16 subcommand = 0;
    QByteArray data;      // in the 3E binary layout
    quint8 command1E = 0; // 1E: the command as it travels
};

// The most words one batch read in word units takes in the frame: an FX3 Ethernet adapter takes fewer.
int maxBatchWords(Frame frame, bool bitDevice);

// A run of words for a multiple-block batch read: points words from device on.
struct Block
{
    Device device;
    int points = 1;
};

Request typeNameRequest(const Header &header);
Request readRequest(const Header &header, const Device &device, int points, bool bitUnits);
// Word units: one word per device, a bit device's 16 bits from its number on. The reply holds the words
// in the request's order.
Request randomReadRequest(const Header &header, const QList<Device> &words);
// Blocks of word devices, then blocks of bit devices read in words; the reply holds the word blocks'
// words, then the bit blocks'.
Request multiBlockReadRequest(const Header &header, const QList<Block> &wordBlocks,
                              const QList<Block> &bitBlocks);
Request writeWordsRequest(const Header &header, const Device &device, const QList<quint16> &words);
Request writeBitsRequest(const Header &header, const Device &device, const QList<bool> &bits);

// The request in its frame and code; empty when the frame cannot carry it (a type name request in a 1E
// frame, a device without a 1E code, a number that ASCII cannot write in six digits, more points than
// one 1E request takes).
QByteArray requestBytes(const Request &request);

// The data of a request after its command and subcommand, as ASCII code writes it in 3E and 4E frames and
// in the serial frames of the MC protocol; nothing when ASCII cannot write it.
std::optional<QByteArray> asciiRequestData(const Request &request);
// The same back into the 3E binary layout, for a request whose command and subcommand are set; refusal
// is set to the end code that answers data it cannot read.
QByteArray requestDataFromAscii(const Request &request, const QByteArray &chars, quint16 &refusal);

enum class ParseStatus
{
    Incomplete,
    Complete,
    // No frame of this format, or one whose data does not fit the request; the stream cannot be
    // resynchronised.
    Malformed,
    // A well-formed reply to another request (another 4E serial number, an error naming another
    // command): consumed bytes to pass over.
    OtherRequest
};

struct ErrorInfo
{
    Route route;
    quint16 command = 0;
    quint16 subcommand = 0;
};

struct Response
{
    Route route;
    quint16 serial = 0;
    quint16 endCode = 0; // 1E: complete code and abnormal code, as the k1E end codes above
    QByteArray data;     // in the 3E binary layout; empty on an error
    std::optional<ErrorInfo> errorInfo;
};

struct ResponseParse
{
    ParseStatus status = ParseStatus::Incomplete;
    qsizetype consumed = 0; // bytes of the buffer that made this frame
    Response response;
};

// The reply to sent at the start of the buffer; TCP may have split it or joined it with the next one.
// A reply without error has exactly the data the request asked for.
ResponseParse parseResponse(const Request &sent, const QByteArray &buffer);

// The frame and code that bytes look like which are no reply of the station's own format: a PLC port set
// up otherwise tells itself this way. Nothing when they look like no reply of any.
std::optional<Format> recogniseReply(const QByteArray &bytes);

// Payloads of answered requests; null when the data has not exactly the size the request asked for.
std::optional<QList<quint16>> wordsFromData(const QByteArray &data, int points);
std::optional<QList<bool>> bitsFromData(const QByteArray &data, int points);
struct TypeName
{
    QString model; // cut at its end, padding trimmed, control characters blanked
    quint16 code = 0;
};
std::optional<TypeName> typeNameFromData(const QByteArray &data);

// The server's side: what a port is set up for.
struct Port
{
    Code code = Code::Binary;
    bool octalInputs = false; // X and Y numbers in ASCII requests
    bool only1E = false;      // an FX3 Ethernet adapter: 3E and 4E subheaders are unknown 1E commands
};

struct RequestParse
{
    // Malformed: no frame of ours, the stream cannot be resynchronised (nothing is consumed).
    ParseStatus status = ParseStatus::Incomplete;
    qsizetype consumed = 0;
    // The reply goes in the request's frame and the port's code.
    Request request;
    // Framed but not to be served: the end code that answers it (length mismatch, data that is no ASCII
    // hexadecimal, an unknown 1E command), in the terms of the request's frame.
    quint16 refusal = 0;
    bool silent = false; // a request the port drops without a word: ASCII code on a binary port
    // Nothing after this request can be told apart (1E frames have no length field): answer it, then end
    // the connection.
    bool lost = false;
};

RequestParse parseRequest(const QByteArray &buffer, const Port &port);

// The reply to a request with the end code (in the terms of its frame) and, without error, data in the
// 3E binary layout. A 3E or 4E error reply carries the information block naming the request.
QByteArray replyBytes(const Request &request, quint16 endCode, const QByteArray &data = {});

QByteArray wordsData(const QList<quint16> &words);
QByteArray bitsData(const QList<bool> &bits);
QByteArray typeNameData(const QString &model, quint16 code);

} // namespace slmp
