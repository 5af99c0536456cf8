#pragma once

#include "plc/plcaccess.h"

#include <memory>

class PlcConnection;
class StationDirectory;

// The PLC access component: routes the operations to the connection of the logical station that
// was opened last. Without an open connection every operation but Open and Close fails with
// PlcStatus::kNotOpen, and GetCpuType gives an empty name.
class ActUtlType : public PlcAccess
{
public:
    explicit ActUtlType(std::shared_ptr<StationDirectory> stations);
    ~ActUtlType() override;

    // Takes effect at the next Open.
    void setActLogicalStationNumber(int station) override;
    int ActLogicalStationNumber() const override;

    // Closes any open connection first; an undefined station (-1 included) gives
    // PlcStatus::kStationUndefined and leaves nothing open.
    int Open() override;
    int GetCpuType(QString &name, int &code) override;
    int ReadDeviceBlock2(const QString &device, int size, qint16 *data) override;
    int GetDevice(const QString &device, qint32 &value) override;
    int SetDevice(const QString &device, qint32 value) override;
    int ReadDevicePlan(const ReadPlan &plan, qint16 *data) override;
    // Also fine when nothing is open.
    int Close() override;

    bool isOpen() const { return m_connection != nullptr; }

private:
    std::shared_ptr<StationDirectory> m_stations;
    int m_station = 0;
    std::unique_ptr<PlcConnection> m_connection;
};
