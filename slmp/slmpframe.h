#pragma once

#include "slmp/slmpdevice.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// 3E binary frames of the MC protocol, built and read with no transport in sight. Requests use the
// Q/L device format (3-byte number, 1-byte code), which every CPU family accepts.
namespace slmp {

constexpr quint16 kReadTypeName = 0x0101;
constexpr quint16 kBatchRead = 0x0401;
constexpr quint16 kBatchWrite = 0x1401;
constexpr quint16 kRandomRead = 0x0403;

constexpr quint16 kWordUnits = 0x0000;
constexpr quint16 kBitUnits = 0x0001;

constexpr quint16 kEndOk = 0x0000;
constexpr quint16 kEndOutOfRange = 0xC056;
constexpr quint16 kEndUnknownCommand = 0xC059;
constexpr quint16 kEndWrongUnit = 0xC05C;
constexpr quint16 kEndLengthMismatch = 0xC061;

constexpr int kMaxWordPoints = 960;
constexpr int kMaxBitPoints = 7168;
constexpr int kHeaderSize = 9;      // subheader, route, length
constexpr int kMaxFrameData = 8192; // longer length fields are not frames of ours
constexpr int kTypeNameSize = 18;   // 16 characters of model name, 2 bytes of model code
constexpr int kErrorInfoSize = 9;

struct Route
{
    quint8 network = 0x00;
    quint8 pc = 0xFF;
    quint16 moduleIo = 0x03FF;
    quint8 station = 0x00;

    friend bool operator==(const Route &, const Route &) = default;
};

// Numbers in a frame are little-endian; at + 1 (at + 2) must be inside the bytes.
quint16 get16(const QByteArray &in, qsizetype at);
quint32 get24(const QByteArray &in, qsizetype at);

// The monitoring timer counts 250 ms steps; the PLC gives up routing after it.
quint16 monitoringTimer(int timeoutMs);

QByteArray requestFrame(const Route &route, quint16 timer, quint16 command, quint16 subcommand,
                        const QByteArray &data);
QByteArray readTypeNameRequest(const Route &route, quint16 timer);
QByteArray batchReadRequest(const Route &route, quint16 timer, const Device &device, int points,
                            bool bitUnits);
QByteArray writeWordsRequest(const Route &route, quint16 timer, const Device &device,
                             const QList<quint16> &words);
QByteArray writeBitsRequest(const Route &route, quint16 timer, const Device &device, const QList<bool> &bits);

enum class ParseStatus
{
    Incomplete,
    Complete,
    Malformed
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
    quint16 endCode = 0;
    QByteArray data; // after the end code; empty on an error that carried the information block
    std::optional<ErrorInfo> errorInfo;
};

struct ResponseParse
{
    ParseStatus status = ParseStatus::Incomplete;
    qsizetype consumed = 0; // bytes of the buffer that made this frame
    Response response;
};

// The first reply at the start of the buffer; TCP may have split it or joined it with the next one.
ResponseParse parseResponse(const QByteArray &buffer);

// Payloads of answered requests; null when the data has not exactly the size the request asked for.
std::optional<QList<quint16>> wordsFromData(const QByteArray &data, int points);
std::optional<QList<bool>> bitsFromData(const QByteArray &data, int points);
struct TypeName
{
    QString model; // padding trimmed
    quint16 code = 0;
};
std::optional<TypeName> typeNameFromData(const QByteArray &data);

// The server's side.
struct Request
{
    Route route;
    quint16 timer = 0;
    quint16 command = 0;
    quint16 subcommand = 0;
    QByteArray data;
};

struct RequestParse
{
    // Malformed with consumed > 0: framed but too short to hold a command, answered with a length error;
    // Malformed with consumed 0: no frame of ours, the stream cannot be resynchronised.
    ParseStatus status = ParseStatus::Incomplete;
    qsizetype consumed = 0;
    Request request;
};

RequestParse parseRequest(const QByteArray &buffer);
QByteArray responseFrame(const Route &route, quint16 endCode, const QByteArray &data);
// An error reply with the information block naming the request.
QByteArray errorResponseFrame(const Request &request, quint16 endCode);

QByteArray wordsData(const QList<quint16> &words);
QByteArray bitsData(const QList<bool> &bits);
QByteArray typeNameData(const QString &model, quint16 code);

} // namespace slmp
