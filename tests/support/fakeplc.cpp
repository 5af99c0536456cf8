#include "fakeplc.h"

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

int FakePlc::GetCpuType(QString &szCpuName, int &lplCpuCode)
{
    calls << QStringLiteral("GetCpuType");
    if (failingOperations.contains(QStringLiteral("GetCpuType"))) return failureStatus;
    szCpuName = cpuName;
    lplCpuCode = cpuCode;
    return 0;
}

int FakePlc::ReadDeviceBlock2(const QString &szDevice, int lSize, qint16 *lpsData)
{
    calls << QStringLiteral("ReadDeviceBlock2 %1 %2").arg(szDevice).arg(lSize);
    if (failingReads.contains(szDevice)) return failureStatus;
    const QList<qint16> words = blocks.value(szDevice);
    for (int i = 0; i < lSize; ++i)
        lpsData[i] = i < words.size() ? words.at(i) : 0;
    return 0;
}

int FakePlc::GetDevice(const QString &szDevice, qint32 &lplData)
{
    calls << QStringLiteral("GetDevice %1").arg(szDevice);
    if (failingReads.contains(szDevice)) return failureStatus;
    lplData = devices.value(szDevice);
    return 0;
}

int FakePlc::SetDevice(const QString &szDevice, qint32 lData)
{
    calls << QStringLiteral("SetDevice %1 %2").arg(szDevice).arg(lData);
    if (failingWrites.contains(szDevice)) return failureStatus;
    devices[szDevice] = lData;
    return 0;
}

int FakePlc::Close()
{
    calls << QStringLiteral("Close");
    return failingOperations.contains(QStringLiteral("Close")) ? failureStatus : 0;
}
