#include "plc/stationdirectory.h"

#include "plc/simulatedplc.h"
#include "plc/simulatorconnection.h"
#include "settings/inifile.h"
#include "settings/stationcount.h"

#include <utility>

StationDirectory::StationDirectory(StationDefinitions definitions, Clock clock) : m_clock(std::move(clock))
{
    for (const auto &[station, section] : definitions) {
        StationDefinition &lowered = m_definitions[station];
        for (auto it = section.cbegin(); it != section.cend(); ++it)
            lowered.insert(it.key().toLower(), it.value().trimmed());
    }
    registerKind(QString::fromLatin1(kSimulatorKind),
                 [this](int station, const StationDefinition &) -> std::unique_ptr<PlcConnection> {
                     std::shared_ptr<SimulatedPlc> plc = simulator(station);
                     if (!plc) return nullptr;
                     return std::make_unique<SimulatorConnection>(std::move(plc), m_clock);
                 });
}

StationDirectory::~StationDirectory() = default;

void StationDirectory::registerKind(const QString &kind, ConnectionFactory factory)
{
    m_factories.insert(kind.toLower(), std::move(factory));
}

QString StationDirectory::kindOf(const StationDefinition &definition)
{
    const QString kind = definition.value(QStringLiteral("kind"));
    return kind.isEmpty() ? QString::fromLatin1(kSimulatorKind).toLower() : kind.toLower();
}

std::optional<StationDefinition> StationDirectory::definition(int station) const
{
    if (station < 0 || station >= kStationCount) return std::nullopt;
    const auto found = m_definitions.find(station);
    if (found != m_definitions.end()) return found->second;
    if (station == 0) return StationDefinition{};
    return std::nullopt;
}

std::unique_ptr<PlcConnection> StationDirectory::connect(int station)
{
    const std::optional<StationDefinition> section = definition(station);
    if (!section) return nullptr;
    const auto factory = m_factories.constFind(kindOf(*section));
    if (factory == m_factories.cend()) return nullptr;
    return (*factory)(station, *section);
}

std::shared_ptr<SimulatedPlc> StationDirectory::simulator(int station)
{
    const auto existing = m_simulators.find(station);
    if (existing != m_simulators.end()) return existing->second;
    const std::optional<StationDefinition> section = definition(station);
    if (!section || kindOf(*section) != QString::fromLatin1(kSimulatorKind).toLower()) return nullptr;
    const QString kind = QString::fromLatin1(kSimulatorKind);
    const std::optional<QString> cpuName =
        stationValue(*section, *stationKey(kind, QStringLiteral("CpuName")));
    const std::optional<QString> scenario =
        stationValue(*section, *stationKey(kind, QStringLiteral("Scenario")));
    if (!cpuName || !scenario) return nullptr;
    auto plc = std::make_shared<SimulatedPlc>(*cpuName, SimulatedPlc::scenarioNamed(*scenario));
    m_simulators.emplace(station, plc);
    return plc;
}

StationDefinitions stationDefinitions(const IniFile &ini)
{
    StationDefinitions definitions;
    for (int n = 0; n < kStationCount; ++n) {
        const auto keys = ini.sectionKeys(stationSectionName(n));
        if (keys.isEmpty()) continue;
        StationDefinition &values = definitions[n];
        for (const auto &[key, value] : keys)
            values.insert(key.toLower(), value);
    }
    return definitions;
}

QString stationIdentity(const StationDirectory &stations, int station)
{
    const std::optional<StationDefinition> definition = stations.definition(station);
    if (!definition) return QStringLiteral("undefined");
    QString kind = definition->value(QStringLiteral("kind")).trimmed();
    if (kind.isEmpty()) kind = QStringLiteral("Simulator");
    QStringList parts{kind};
    // Keys that tell which PLC is reached; the order in which an engineer reads them.
    static const QStringList kWhich = {
        QStringLiteral("host"),   QStringLiteral("port"),     QStringLiteral("transport"),
        QStringLiteral("frame"),  QStringLiteral("code"),     QStringLiteral("network"),
        QStringLiteral("pc"),     QStringLiteral("moduleio"), QStringLiteral("station"),
        QStringLiteral("format"), QStringLiteral("cpuname"),  QStringLiteral("scenario")};
    for (const QString &key : kWhich)
        if (const QString value = definition->value(key).trimmed(); !value.isEmpty())
            parts.append(key + u'=' + value);
    return parts.join(u' ');
}
