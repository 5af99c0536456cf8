#include "fakeplc.h"

#include "numbering/numbering.h"
#include "plc/readplan.h"

void FakePlc::setActLogicalStationNumber(int station)
{
    calls << QStringLiteral("setActLogicalStationNumber %1").arg(station);
    m_station = station;
}

int FakePlc::Open()
{
    calls << QStringLiteral("Open");
    return failingOperations.contains(QStringLiteral("Open")) ? failureStatus : 0;
}

int FakePlc::GetCpuType(QString &name, int &code)
{
    calls << QStringLiteral("GetCpuType");
    if (failingOperations.contains(QStringLiteral("GetCpuType"))) return failureStatus;
    name = cpuName;
    code = cpuCode;
    return 0;
}

int FakePlc::ReadDeviceBlock2(const QString &device, int size, qint16 *data)
{
    calls << QStringLiteral("ReadDeviceBlock2 %1 %2").arg(device).arg(size);
    if (failingReads.contains(device)) return failureStatus;
    const QList<qint16> words = blocks.value(device);
    for (int i = 0; i < size; ++i)
        data[i] = i < words.size() ? words.at(i) : 0;
    return 0;
}

int FakePlc::GetDevice(const QString &device, qint32 &value)
{
    calls << QStringLiteral("GetDevice %1").arg(device);
    if (failingReads.contains(device)) return failureStatus;
    value = devices.value(device);
    return 0;
}

int FakePlc::SetDevice(const QString &device, qint32 value)
{
    calls << QStringLiteral("SetDevice %1 %2").arg(device).arg(value);
    if (failingWrites.contains(device)) return failureStatus;
    devices[device] = value;
    return 0;
}

int FakePlc::ReadDevicePlan(const ReadPlan &plan, qint16 *data)
{
    const bool fx = isFxCpuName(cpuName);
    for (int r = 0; r < plan.ranges().size(); ++r) {
        const WordRange &range = plan.ranges()[r];
        for (int w = 0; w < range.words; ++w) {
            const int number = range.first + (range.isBitDevice() ? 16 : 1) * w;
            const QString name = range.isBitDevice() ? wordReadName(range.letters, number, 0, fx)
                                                     : range.letters + QString::number(number);
            if (const int status = ReadDeviceBlock2(name, 1, data + plan.offsetOf(r) + w); status != 0)
                return status;
        }
    }
    return 0;
}

int FakePlc::Close()
{
    calls << QStringLiteral("Close");
    return failingOperations.contains(QStringLiteral("Close")) ? failureStatus : 0;
}
