#pragma once

// Logical stations are numbered 0 to 99: the station list, the station comments of the settings file and
// the station sections all hold this many.
inline constexpr int kStationCount = 100;
