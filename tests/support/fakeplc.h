#pragma once

#include "plc/plcaccess.h"

#include <QHash>
#include <QSet>
#include <QStringList>

// A PLC access component for tests: device values by name, chosen failures, and a log of the calls.
class FakePlc : public PlcAccess
{
public:
    void setActLogicalStationNumber(int station) override;
    int ActLogicalStationNumber() const override { return m_station; }

    int Open() override;
    int GetCpuType(QString &name, int &code) override;
    int ReadDeviceBlock2(const QString &device, int size, qint16 *data) override;
    int GetDevice(const QString &device, qint32 &value) override;
    int SetDevice(const QString &device, qint32 value) override;
    // Each range through ReadDeviceBlock2 with its first word named in octal (the FX numbering).
    int ReadDevicePlan(const ReadPlan &plan, qint16 *data) override;
    int Close() override;

    // Device values by the name as passed; a device never set reads 0.
    QHash<QString, qint32> devices;
    // Words of ReadDeviceBlock2, by the name of the first word.
    QHash<QString, QList<qint16>> blocks;
    QString cpuName = QStringLiteral("FX5U-32MR/ES");
    int cpuCode = 0x4A21;
    // Calls that name one of these return this status (an operation name for the calls without one).
    QSet<QString> failingReads, failingWrites, failingOperations;
    int failureStatus = 0x01800001;
    // "GetDevice X10", "SetDevice X10 1", "Open", ...
    QStringList calls;

private:
    int m_station = 0;
};
