#pragma once

#include "numbering/numbering.h"

#include <QByteArray>
#include <QString>

#include <optional>

class PlcAccess;
struct Inversion;
class TextCodec;

// The request lines of the remote terminal and the replies to them. The window keeps the polling timer
// and its displays; everything that can be decided from the line and the block lives here.

enum class RemoteCommand
{
    Cpu,
    Read,
    Write,
    Choose,
    Pass, // the check's extension: "OK", "NG <remark>", "NX"
    Fail,
    Skip,
    Point, // "NP": which point the check waits for
    Unknown
};

inline constexpr char16_t kUnknownReply[] = u"??";
inline constexpr char16_t kChooseReply[] = u"OK";

// Bytes that the code page does not know become U+FFFD each, so a line is never lost.
QString decodeRequest(const QByteArray &line, const TextCodec &codec);
// The reply text in the code page, then CR LF.
QByteArray encodeReply(const QString &text, const TextCodec &codec);

// Removes characters up to U+0020 (blanks, control characters, the CR LF) at both ends.
QString trimRequest(const QString &text);
// Of a trimmed line: "CPU" as a whole, else its first two characters, case-sensitive. With confirmations
// also "OK", "NX" and "NP" as a whole and "NG" followed by a blank and a remark; without, they are unknown.
RemoteCommand recognizeCommand(const QString &line, bool confirmations = false);
// The remark of an "NG <remark>" line.
QString failRemark(const QString &line);

// 32 hexadecimal digits of the current words, 32 of the words of the previous RD, a blank, the
// letter, a blank, the start in at least 4 hexadecimal digits, and a blank and the comment if any.
QString readReply(const TWordAry &current, const TWordAry &previous, const QString &letter, int start,
                  const QString &comment);

// The device of a WR line: from the fourth character up to the first blank, as it stands. None when
// no blank follows it.
std::optional<QString> writeDeviceName(const QString &line);
// The whole WR request: reads the device and writes |value - 1| back; "ON" when 1 was written, "OFF"
// otherwise, "NG" without a device name or when the read or the write fails. Errors of the component
// pass through.
QString answerWrite(PlcAccess &plc, const QString &line);
// The reply to a WR request from what the inversion did.
QString writeReply(const Inversion &inversion);

// What a CF line selects: indices into the letter list ("X", "Y") and the start list (0 to 255).
struct BlockChoice
{
    int letterIndex;
    int startIndex;

    bool operator==(const BlockChoice &) const = default;
};
// None when no blank follows the letter (no reply, no change). A start beyond either end of the start
// list selects the nearest entry: the first for a negative number, the last for one past the end.
std::optional<BlockChoice> chooseBlock(const QString &line, bool fx);
