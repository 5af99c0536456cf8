#pragma once

// Statuses of the PLC access layer. Callers only test 0 against non-zero; the distinct values are for
// tests and for whoever reads a status in a debugger.
namespace PlcStatus {

inline constexpr int kOk = 0;
inline constexpr int kStationUndefined = 0x0101;
inline constexpr int kNotOpen = 0x0102;
inline constexpr int kConnectionFailed = 0x0103;
inline constexpr int kBadDeviceName = 0x0201;
inline constexpr int kOutOfRange = 0x0202;
inline constexpr int kBadSize = 0x0203;
inline constexpr int kReadFailed = 0x0301;

} // namespace PlcStatus
