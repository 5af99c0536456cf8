#include "slmp/stationkinds.h"

#include "plc/plcconnection.h"
#include "slmp/slmpconnection.h"

std::shared_ptr<StationDirectory> makeStationDirectory(const IniFile &ini, StationDirectory::Clock clock)
{
    auto directory = std::make_shared<StationDirectory>(stationDefinitions(ini), std::move(clock));
    directory->registerKind(QString::fromLatin1(kSlmpKind), [](int, const StationDefinition &definition) {
        return makeSlmpConnection(definition);
    });
    return directory;
}
