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
    {PlcStatus::kBadReply, "the reply does not fit the request"},
    {PlcStatus::kRepliesInAscii, "the PLC answers in ASCII code: set Code=ASCII"},
    {PlcStatus::kRepliesInBinary, "the PLC answers in binary code: set Code=Binary"},
    {PlcStatus::kRepliesIn1E, "the PLC answers with 1E frames: set Frame=1E"},
    {PlcStatus::kRepliesIn3E, "the PLC answers with 3E frames: set Frame=3E"},
    {PlcStatus::kRepliesIn4E, "the PLC answers with 4E frames: set Frame=4E"},
    {PlcStatus::kNumberingContradictsCpu, "the station's Numbering contradicts the CPU name"},
    {PlcStatus::kUnexpectedFrames, "unexpected frames"},
    {PlcStatus::kPortMissing, "the serial port is missing (no adapter, or the cable is unplugged)"},
    {PlcStatus::kPortBusy, "the serial port is in use by another program"},
    {PlcStatus::kPortDenied, "no permission to open the serial port (join the dialout group)"},
    {PlcStatus::kSumError, "sum check error: the reply was garbled, or the port's Sum setting differs"},
    {PlcStatus::kBadDeviceName, "bad device name"},
    {PlcStatus::kOutOfRange, "device out of range"},
    {PlcStatus::kBadSize, "bad number of points"},
    {PlcStatus::kReadFailed, "read failed"},
};

// What the CPU or its Ethernet port means by an end code.
constexpr Text kEndCodeTexts[] = {
    {0x0000, "no error"},
    {0xC050, "the port is set to ASCII code and got data it cannot read as ASCII"},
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

// What an FX3 Ethernet adapter means by the complete code of a 1E reply, and by the abnormal code after
// complete code 5B.
constexpr Text kCompleteCodeTexts[] = {
    {0x50, "command unknown to the port"},
    {0x54, "the port is set to ASCII code and got data it cannot read as ASCII"},
    {0x56, "device or number of points out of range"},
    {0x57, "wrong length of the request or of its data"},
    {0x58, "word device in a bit command, or a bit device head not a multiple of 16"},
    {0x5B, "the PLC cannot process the request"},
    {0x60, "the PLC did not answer the adapter in time"},
};
constexpr Text kAbnormalCodeTexts[] = {
    {0x10, "PC number other than FF"},
    {0x11, "mode error"},
    {0x18, "remote error"},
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

QString hex2(int code)
{
    return QString::number(code, 16).toUpper().rightJustified(2, u'0');
}

QString completeCodeText(int code)
{
    const int complete = code >> 8;
    const char *text = lookUp(kCompleteCodeTexts, complete);
    QString out = QStringLiteral("complete code %1").arg(hex2(complete));
    if (complete == 0x5B) {
        const char *abnormal = lookUp(kAbnormalCodeTexts, code & 0xFF);
        return out + QStringLiteral(", abnormal code %1: %2")
                         .arg(hex2(code & 0xFF), QLatin1String(abnormal ? abnormal : text));
    }
    return out + QStringLiteral(": ") + QLatin1String(text ? text : "unknown complete code");
}

} // namespace

QString plcStatusText(int status)
{
    if (status == PlcStatus::kNakBase) return QStringLiteral("NAK: the PLC refused the request");
    if (status > PlcStatus::kNakBase && status <= PlcStatus::kNakBase + 0xFFFF)
        return QStringLiteral("NAK, error code %1")
            .arg(QString::number(status - PlcStatus::kNakBase, 16).toUpper().rightJustified(2, u'0'));
    if (status >= PlcStatus::kCompleteCodeBase && status <= PlcStatus::kCompleteCodeBase + 0xFFFF)
        return completeCodeText(status - PlcStatus::kCompleteCodeBase);
    if (status >= PlcStatus::kEndCodeBase && status <= PlcStatus::kEndCodeBase + 0xFFFF)
        return endCodeText(status - PlcStatus::kEndCodeBase);
    if (const char *text = lookUp(kStatusTexts, status)) return QString::fromLatin1(text);
    return QStringLiteral("failed (status %1)").arg(status);
}

QString plcStatusScreenText(int status)
{
    // Short, as they sit in the mark over the large display.
    static const Text kScreenTexts[] = {
        {PlcStatus::kStationUndefined, "局番未定義"},
        {PlcStatus::kNotOpen, "未接続"},
        {PlcStatus::kConnectionFailed, "接続できません"},
        {PlcStatus::kConnectionRefused, "接続拒否"},
        {PlcStatus::kHostNotFound, "ホストが見つかりません"},
        {PlcStatus::kNetworkUnreachable, "ネットワークに届きません"},
        {PlcStatus::kTimedOut, "応答なし"},
        {PlcStatus::kLinkDown, "PLC が切断"},
        {PlcStatus::kBadReply, "応答が要求に合いません"},
        {PlcStatus::kRepliesInAscii, "PLC は ASCII コードで応答 (Code=ASCII に設定)"},
        {PlcStatus::kRepliesInBinary, "PLC はバイナリコードで応答 (Code=Binary に設定)"},
        {PlcStatus::kRepliesIn1E, "PLC は 1E フレームで応答 (Frame=1E に設定)"},
        {PlcStatus::kRepliesIn3E, "PLC は 3E フレームで応答 (Frame=3E に設定)"},
        {PlcStatus::kRepliesIn4E, "PLC は 4E フレームで応答 (Frame=4E に設定)"},
        {PlcStatus::kNumberingContradictsCpu, "Numbering が CPU 名と矛盾"},
        {PlcStatus::kUnexpectedFrames, "想定外のフレーム"},
        {PlcStatus::kPortMissing, "シリアルポートがありません"},
        {PlcStatus::kPortBusy, "シリアルポート使用中"},
        {PlcStatus::kPortDenied, "シリアルポートの権限がありません"},
        {PlcStatus::kSumError, "サムチェックエラー"},
        {PlcStatus::kBadDeviceName, "デバイス名が不正"},
        {PlcStatus::kOutOfRange, "デバイス範囲外"},
        {PlcStatus::kBadSize, "点数が不正"},
        {PlcStatus::kReadFailed, "読み出し失敗"},
    };
    for (const Text &t : kScreenTexts)
        if (t.code == status) return QString::fromUtf8(t.text);
    if (status == PlcStatus::kNakBase) return QStringLiteral("NAK 応答");
    if (status > PlcStatus::kNakBase && status <= PlcStatus::kNakBase + 0xFFFF)
        return QStringLiteral("NAK 応答 エラーコード %1")
            .arg(status - PlcStatus::kNakBase, 2, 16, QChar(u'0'))
            .toUpper();
    if (status >= PlcStatus::kCompleteCodeBase)
        return QStringLiteral("完了コード %1")
            .arg((status - PlcStatus::kCompleteCodeBase) >> 8, 2, 16, QChar(u'0'))
            .toUpper();
    if (status >= PlcStatus::kEndCodeBase)
        return QStringLiteral("終了コード %1")
            .arg(status - PlcStatus::kEndCodeBase, 4, 16, QChar(u'0'))
            .toUpper();
    return plcStatusText(status);
}
