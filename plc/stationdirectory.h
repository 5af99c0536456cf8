#pragma once

#include "plc/stationkeys.h"

#include <QHash>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class IniFile;
class PlcConnection;
class SimulatedPlc;

// What each logical station 0-99 stands for, and the way to reach it. A station is defined by its
// section; station 0 without one is a simulator with the defaults, so a first run shows a working PLC.
// Kind names a connection factory (compared without case); a section without Kind is a simulator, the
// one kind the directory knows by itself. Kinds that reach a real PLC are registered by their own units.
// Each simulator station keeps one simulated PLC for the whole run, so its memory outlives a close.
class StationDirectory
{
public:
    // Milliseconds since a simulated PLC started; without one, each PLC's own time since its creation.
    using Clock = std::function<qint64()>;
    // A connection for a station of one kind, nullptr when its definition cannot be used.
    using ConnectionFactory =
        std::function<std::unique_ptr<PlcConnection>(int station, const StationDefinition &definition)>;

    explicit StationDirectory(StationDefinitions definitions = {}, Clock clock = {});
    StationDirectory(const StationDirectory &) = delete;
    StationDirectory &operator=(const StationDirectory &) = delete;
    ~StationDirectory();

    // Adds or replaces the factory for a kind of station (e.g. "SLMP" for a PLC on the network).
    void registerKind(const QString &kind, ConnectionFactory factory);

    // A new, unopened connection; nullptr for an undefined station, an unknown kind or a bad definition.
    std::unique_ptr<PlcConnection> connect(int station);
    // The simulated PLC of a simulator station, created on first use; nullptr for any other station.
    std::shared_ptr<SimulatedPlc> simulator(int station);
    // The section of a defined station, or station 0's empty default; nothing for any other station.
    std::optional<StationDefinition> definition(int station) const;

private:
    static QString kindOf(const StationDefinition &definition);

    StationDefinitions m_definitions;
    Clock m_clock;
    QHash<QString, ConnectionFactory> m_factories;
    std::map<int, std::shared_ptr<SimulatedPlc>> m_simulators;
};

// What a station stands for, in one line for the journal: its kind and the keys that say which PLC it
// reaches ("SLMP host=192.168.3.39 port=5000 frame=3E"), the simulator with its CPU and scenario;
// "undefined" for a station without a definition. Time-outs and such are left out.
QString stationIdentity(const StationDirectory &stations, int station);

// The [Station<n>] sections of a settings file, keys in lower case, as the station directory takes them.
StationDefinitions stationDefinitions(const IniFile &ini);
