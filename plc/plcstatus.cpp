#include "plc/plcstatus.h"

namespace {

struct Text
{
    int code;
    const char *text;
};

constexpr Text kStatusTexts[] = {
    {PlcStatus::kOk, "no error"},
    {PlcStatus::kStationUndefined, "station not defined"},
    {PlcStatus::kNotOpen, "not open"},
    {PlcStatus::kConnectionFailed, "cannot connect"},
    {PlcStatus::kConnectionRefused, "connection refused"},
    {PlcStatus::kHostNotFound, "host not found"},
    {PlcStatus::kNetworkUnreachable, "network unreachable"},
    {PlcStatus::kTimedOut, "timed out"},
    {PlcStatus::kLinkDown, "the PLC closed the connection"},
    {PlcStatus::kBadReply, "the reply is not an SLMP 3E binary frame"},
    {PlcStatus::kBadDeviceName, "bad device name"},
    {PlcStatus::kOutOfRange, "device out of range"},
    {PlcStatus::kBadSize, "bad number of points"},
    {PlcStatus::kReadFailed, "read failed"},
};

// What the CPU or its Ethernet port means by an end code.
constexpr Text kEndCodeTexts[] = {
    {0x0000, "no error"},
    {0xC050, "ASCII data received where binary was set"},
    {0xC051, "too many bit points in one request"},
    {0xC052, "too many word points in one request"},
    {0xC053, "too many bit points in one random request"},
    {0xC054, "too many word points in one random request"},
    {0xC056, "device out of range"},
    {0xC058, "request length does not match after ASCII conversion"},
    {0xC059, "command not supported"},
    {0xC05B, "the CPU cannot read or write this device"},
    {0xC05C, "wrong request"},
    {0xC05F, "request cannot be executed on this CPU"},
    {0xC060, "wrong request data"},
    {0xC061, "length mismatch"},
    {0xC06F, "ASCII and binary setting differ"},
    {0xC070, "device extension not allowed for this station"},
    {0xC0B5, "data the CPU cannot handle"},
    {0xC200, "wrong remote password"},
    {0xC201, "port locked by a remote password"},
    {0xC204, "remote password unlocked from another device"},
};

const char *lookUp(const auto &texts, int code)
{
    for (const Text &t : texts)
        if (t.code == code) return t.text;
    return nullptr;
}

QString endCodeText(int endCode)
{
    QString meaning;
    if (const char *text = lookUp(kEndCodeTexts, endCode))
        meaning = QString::fromLatin1(text);
    else if (endCode >= 0x4000 && endCode <= 0x4FFF)
        meaning = QStringLiteral("error detected by the CPU");
    else
        meaning = QStringLiteral("unknown end code");
    return QStringLiteral("end code %1: %2")
        .arg(QString::number(endCode, 16).toUpper().rightJustified(4, u'0'), meaning);
}

} // namespace

QString plcStatusText(int status)
{
    if (status >= PlcStatus::kEndCodeBase && status <= PlcStatus::kEndCodeBase + 0xFFFF)
        return endCodeText(status - PlcStatus::kEndCodeBase);
    if (const char *text = lookUp(kStatusTexts, status)) return QString::fromLatin1(text);
    return QStringLiteral("failed (status %1)").arg(status);
}
