#pragma once

#include <QString>

// Statuses of the PLC access layer, the same for every kind of station. Callers only test 0 against
// non-zero; the distinct values say why a call failed to whoever reads them (plcStatusText) and to tests.
namespace PlcStatus {

inline constexpr int kOk = 0;
inline constexpr int kStationUndefined = 0x0101;
inline constexpr int kNotOpen = 0x0102;
inline constexpr int kConnectionFailed = 0x0103;
inline constexpr int kConnectionRefused = 0x0104;
inline constexpr int kHostNotFound = 0x0105;
inline constexpr int kNetworkUnreachable = 0x0106;
inline constexpr int kTimedOut = 0x0107; // no answer within the station's time-out
inline constexpr int kLinkDown = 0x0108; // the connection was lost, or is being re-established
inline constexpr int kBadReply = 0x0109; // an answer that does not fit the request
// Answers in another frame or code than the station is set up for: the PLC's port says what it speaks.
inline constexpr int kRepliesInAscii = 0x010A;
inline constexpr int kRepliesInBinary = 0x010B;
inline constexpr int kRepliesIn1E = 0x010C;
inline constexpr int kRepliesIn3E = 0x010D;
inline constexpr int kRepliesIn4E = 0x010E;
// The station's X and Y numbering contradicts the CPU name the window numbers them by.
inline constexpr int kNumberingContradictsCpu = 0x010F;
// Only answers to other requests (or frames no request asked for) came until the time-out.
inline constexpr int kUnexpectedFrames = 0x0110;
// A PLC on a serial line: the port's device is not there (no adapter, cable unplugged), another program
// holds it, or this user may not open it; the reply's sum check did not match.
inline constexpr int kPortMissing = 0x0111;
inline constexpr int kPortBusy = 0x0112;
inline constexpr int kPortDenied = 0x0113;
inline constexpr int kSumError = 0x0114;
inline constexpr int kBadDeviceName = 0x0201;
inline constexpr int kOutOfRange = 0x0202;
inline constexpr int kBadSize = 0x0203;
inline constexpr int kReadFailed = 0x0301;
// The PLC answered, refusing the request with its own end code e: kEndCodeBase + e. A 1E frame refuses
// with a complete code c and, after complete code 5B, an abnormal code a: kCompleteCodeBase + (c << 8 | a).
// Every value from kEndCodeBase on is such a refusal.
inline constexpr int kEndCodeBase = 0x10000;
inline constexpr int kCompleteCodeBase = 0x20000;
// A PLC on a serial line refused the request with NAK and error code e: kNakBase + e. The programming
// port of FX CPUs gives no code (kNakBase alone).
inline constexpr int kNakBase = 0x30000;

} // namespace PlcStatus

// A status in a few words for an engineer ("connection refused", "end code C059: command not
// supported", "complete code 56: ..."); "failed (status n)" for a value that is none of the above.
QString plcStatusText(int status);

// The same on the screen, in Japanese ("接続拒否", "応答なし", "PLC が切断"); an end code with its number.
// Statuses without a Japanese text are shown as plcStatusText words them.
QString plcStatusScreenText(int status);
