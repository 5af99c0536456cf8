#include "slmp/stationkinds.h"

#include "plc/plcconnection.h"
#include "settings/portmap.h"
#include "slmp/serialplcconnection.h"
#include "slmp/slmpconnection.h"

std::shared_ptr<StationDirectory> makeStationDirectory(const IniFile &ini, StationDirectory::Clock clock)
{
    auto directory = std::make_shared<StationDirectory>(stationDefinitions(ini), std::move(clock));
    directory->registerKind(QString::fromLatin1(kSlmpKind), [](int, const StationDefinition &definition) {
        return makeSlmpConnection(definition);
    });
    // A serial station's COM number means the device the [Ports] section maps it to, as for the handheld.
    const PortMap ports = PortMap::fromIni(ini);
    for (const char *kind : {kFxPortKind, kSerialMcKind})
        directory->registerKind(
            QString::fromLatin1(kind), [kind, ports](int, const StationDefinition &definition) {
                return makeSerialPlcConnection(QString::fromLatin1(kind), definition, ports);
            });
    return directory;
}
