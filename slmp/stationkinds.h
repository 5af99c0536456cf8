#pragma once

#include "plc/stationdirectory.h"

#include <memory>

class IniFile;

// The station directory of a settings file with every kind of station this program reaches: the
// built-in simulator, PLCs on the network over SLMP and PLCs on a serial line. The monitor window and the
// station setup tool both take their stations from here, so that a station means the same to both.
std::shared_ptr<StationDirectory> makeStationDirectory(const IniFile &ini,
                                                       StationDirectory::Clock clock = {});
