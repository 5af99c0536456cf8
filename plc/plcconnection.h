#pragma once

#include <QString>

class ReadPlan;

// One PLC behind one logical station: the built-in simulated PLC, or a PLC reached over the network.
// Same statuses as PlcAccess: 0 for success.
class PlcConnection
{
public:
    virtual ~PlcConnection() = default;

    virtual int open() = 0;
    virtual int cpuType(QString &name, int &code) = 0;
    virtual int readDeviceBlock(const QString &device, int size, qint16 *data) = 0;
    virtual int getDevice(const QString &device, qint32 &value) = 0;
    virtual int setDevice(const QString &device, qint32 value) = 0;
    // Every word of the plan into data; all or nothing.
    virtual int readPlan(const ReadPlan &plan, qint16 *data) = 0;
    virtual int close() = 0;
};
