#include "plc/actutltype.h"

#include "plc/readplan.h"

#include "plc/plcconnection.h"
#include "plc/plcstatus.h"
#include "plc/plctext.h"
#include "plc/stationdirectory.h"

#include <utility>

ActUtlType::ActUtlType(std::shared_ptr<StationDirectory> stations) : m_stations(std::move(stations))
{
    Q_ASSERT(m_stations);
}

ActUtlType::~ActUtlType()
{
    Close();
}

void ActUtlType::setActLogicalStationNumber(int station)
{
    m_station = station;
}

int ActUtlType::ActLogicalStationNumber() const
{
    return m_station;
}

int ActUtlType::Open()
{
    Close();
    std::unique_ptr<PlcConnection> connection = m_stations->connect(m_station);
    if (!connection) return PlcStatus::kStationUndefined;
    if (const int status = connection->open()) return status;
    m_connection = std::move(connection);
    return PlcStatus::kOk;
}

int ActUtlType::GetCpuType(QString &name, int &code)
{
    if (!m_connection) {
        name.clear();
        code = 0;
        return PlcStatus::kNotOpen;
    }
    const int status = m_connection->cpuType(name, code);
    name = plcText(name); // shown, and sent on the serial line: one line, whatever the PLC sent
    return status;
}

int ActUtlType::ReadDeviceBlock2(const QString &device, int size, qint16 *data)
{
    if (!m_connection) return PlcStatus::kNotOpen;
    return m_connection->readDeviceBlock(device, size, data);
}

int ActUtlType::GetDevice(const QString &device, qint32 &value)
{
    if (!m_connection) return PlcStatus::kNotOpen;
    return m_connection->getDevice(device, value);
}

int ActUtlType::SetDevice(const QString &device, qint32 value)
{
    if (!m_connection) return PlcStatus::kNotOpen;
    return m_connection->setDevice(device, value);
}

int ActUtlType::ReadDevicePlan(const ReadPlan &plan, qint16 *data)
{
    if (!m_connection) return PlcStatus::kNotOpen;
    return m_connection->readPlan(plan, data);
}

int ActUtlType::Close()
{
    if (!m_connection) return PlcStatus::kOk;
    const int status = m_connection->close();
    m_connection.reset();
    return status;
}
