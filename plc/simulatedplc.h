#pragma once

#include <QSet>
#include <QString>

#include <optional>
#include <vector>

// The built-in simulated PLC: device memory of a small CPU, addressed by name as a PLC does, and an
// optional demo scenario that makes the machine look alive. The scenario is a function of elapsed
// time, so whoever owns the clock (a connection, the simulator server, a test) drives it.
class SimulatedPlc
{
public:
    enum class Scenario { None, Demo };
    enum class Device { X, Y, M, D };

    static constexpr const char *kDefaultCpuName = "FX5U-32MR/ES";

    explicit SimulatedPlc(const QString &cpuName = QString::fromLatin1(kDefaultCpuName),
                          Scenario scenario = Scenario::Demo);

    QString cpuName() const { return m_cpuName; }
    // X and Y are octal on a CPU whose name begins with "FX", hexadecimal otherwise.
    bool octalInputs() const;

    // By name ("X17", "y1a0", "M100", "D0"); statuses as PlcConnection, 0 for success.
    int readDeviceBlock(const QString &device, int size, qint16 *data);
    int getDevice(const QString &device, qint32 &value);
    int setDevice(const QString &device, qint32 value);

    // By device and number, for servers that receive numbers rather than names.
    static bool isBitDevice(Device device);
    int pointCount(Device device) const;
    std::optional<bool> bit(Device device, int number) const;
    bool setBit(Device device, int number, bool on);
    std::optional<quint16> word(Device device, int number) const;
    bool setWord(Device device, int number, quint16 value);

    // Applies the scenario as of elapsedMs since the PLC started; None changes nothing.
    void advanceTo(qint64 elapsedMs);

    // For tests: every read that names this device (as passed, compared without case) fails.
    void setFailingRead(const QString &device);
    void clearFailingReads();

private:
    QString m_cpuName;
    Scenario m_scenario;
    std::vector<bool> m_x, m_y, m_m;
    std::vector<quint16> m_d;
    QSet<QString> m_failingReads;
    qint64 m_lastStep = -1;
};
