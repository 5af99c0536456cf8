#pragma once

#include <QString>

class ReadPlan;

// What the window needs of a PLC access component: a logical station, then the six operations on it.
// Every operation returns 0 for success; callers only test zero against non-zero. When the component
// itself cannot carry out a call it throws Error instead of returning a status.
class PlcAccess
{
public:
    virtual ~PlcAccess() = default;

    virtual void setActLogicalStationNumber(int station) = 0;
    virtual int ActLogicalStationNumber() const = 0;

    virtual int Open() = 0;
    virtual int GetCpuType(QString &name, int &code) = 0;
    virtual int ReadDeviceBlock2(const QString &device, int size, qint16 *data) = 0;
    virtual int GetDevice(const QString &device, qint32 &value) = 0;
    virtual int SetDevice(const QString &device, qint32 value) = 0;
    // Every word of a plan into data (plan.wordCount() words), in as few requests as the PLC allows; on
    // a non-zero status none of data counts.
    virtual int ReadDevicePlan(const ReadPlan &plan, qint16 *data) = 0;
    virtual int Close() = 0;
};
