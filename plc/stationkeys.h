#pragma once

#include <QHash>
#include <QString>

#include <map>
#include <optional>
#include <span>

// The keys and values of one [Station<n>] section, keys in lower case ("kind", "cpuname", "scenario").
using StationDefinition = QHash<QString, QString>;
using StationDefinitions = std::map<int, StationDefinition>;

inline constexpr const char *kSimulatorKind = "Simulator";
inline constexpr const char *kSlmpKind = "SLMP";
inline constexpr const char *kFxPortKind = "FxPort";
inline constexpr const char *kSerialMcKind = "SerialMC";

// One key of a [Station<n>] section: the kind of station that reads it, what the station takes without
// it and which values it accepts. The station directory, the reader of each kind, the station setup
// tool and plcsim all go by the one table of these (stationKeys), so they never disagree.
struct StationKey
{
    enum class Values
    {
        Text,     // anything
        HostName, // no blanks inside
        Choice,   // one of choices, compared without case
        Decimal,  // minimum to maximum
        Hexadecimal,
        SerialPort // COM1 to COM32, or a device path
    };

    const char *kind;      // nullptr: a key of every kind
    const char *name;      // as new sections spell it
    const char *byDefault; // taken when the key is absent or empty; nullptr: the key is required
    const char *expected;  // the values it accepts, in words
    Values values = Values::Text;
    const char *choices = nullptr; // Choice: the values, separated by '|'
    quint32 minimum = 0;
    quint32 maximum = 0;
    const char *emptyDefault = nullptr; // in words, what the station does when it takes an empty default

    // A value as written in a section, blanks around it trimmed; an empty one is none of the values.
    bool accepts(const QString &value) const;
    // Choice: the value as the table spells it ("slmp" gives "SLMP"); empty for any other value.
    QString choice(const QString &value) const;
    // Decimal or Hexadecimal (a leading 0x allowed): the number; nothing for any other value.
    std::optional<quint32> number(const QString &value) const;
};

// Every key, in the order the setup tool shows them.
std::span<const StationKey> stationKeys();
// The key of that name (without case) that a station of the kind reads; nullptr when it reads none.
const StationKey *stationKey(const QString &kind, const QString &name);
// The key's value in a section, trimmed, or its default when the section leaves it out or empty;
// nothing when the value cannot be used or a required key is missing.
std::optional<QString> stationValue(const StationDefinition &definition, const StationKey &key);

QString stationSectionName(int station);
