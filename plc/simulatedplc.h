#pragma once

#include <QElapsedTimer>

class ReadPlan;
#include <QSet>
#include <QString>

#include <optional>
#include <vector>

// The built-in simulated PLC: device memory of a small CPU, addressed by name as a PLC does, and an
// optional demo scenario that makes the machine look alive. The scenario is a function of elapsed
// time, so whoever owns the clock (a connection, the simulator server, a test) drives it.
//
// Devices and their points, whatever the CPU:
//   X, Y  bits,  8192 points: X0-X17777 (octal, CPU name beginning with "FX") or X0-X1FFF (hexadecimal)
//   M     bits, 32768 points: M0-M32767 (decimal)
//   D     words, 8000 points: D0-D7999 (decimal)
// A name is one device letter and 1 to 10 digits, letters of either case, leading zeros allowed;
// anything else (blanks, signs, other devices) is a bad name and touches no memory.
//
// Demo scenario: X0-X15 (X0-X17 on FX) show the Gray code of the whole seconds elapsed, so exactly one
// input changes a second, low inputs often and high ones rarely; Y0-Y3 follow X0-X3 on every scan (every
// call), so an output written by hand falls back at once, as under a real program. Inputs are written
// only when their scenario value changes, so an input set by hand keeps its state until its next change,
// and every other point stays as the operator left it.
class SimulatedPlc
{
public:
    enum class Scenario
    {
        None,
        Demo
    };
    enum class Device
    {
        X,
        Y,
        M,
        D
    };

    static constexpr const char *kDefaultCpuName = "FX5U-32MR/ES";
    static constexpr int kInputOutputPoints = 8192;
    static constexpr int kInternalRelayPoints = 32768;
    static constexpr int kDataRegisterPoints = 8000;
    static constexpr int kDemoInputs = 16;
    static constexpr int kDemoOutputs = 4;

    explicit SimulatedPlc(const QString &cpuName = QString::fromLatin1(kDefaultCpuName),
                          Scenario scenario = Scenario::Demo);

    // X, Y, M or D in either case.
    static std::optional<Device> deviceOfLetter(QChar letter);
    // The scenario a station section names: "None" in any case turns the demo off.
    static Scenario scenarioNamed(const QString &name);

    QString cpuName() const { return m_cpuName; }
    Scenario scenario() const { return m_scenario; }
    // X and Y are octal on a CPU whose name begins with "FX", hexadecimal otherwise.
    bool octalInputs() const;

    // By name ("X17", "y1a0", "M100", "D0"); statuses as PlcConnection, 0 for success.
    // A block read of a bit device gives 16 bits a word from the named device on, bit 0 the lowest;
    // of D, one register a word. A bit reads 0 or 1; a register reads sign-extended. Writing a bit
    // turns it off for 0 and on for any other value; writing a register keeps the low 16 bits.
    // A failed call leaves data and value untouched.
    int readDeviceBlock(const QString &device, int size, qint16 *data);
    int getDevice(const QString &device, qint32 &value);
    int setDevice(const QString &device, qint32 value);
    // The device and number a name stands for; PlcStatus::kBadDeviceName or kOutOfRange otherwise.
    int resolve(const QString &name, Device &device, int &number) const;
    // Every word of a plan, all or nothing: a PLC that does not answer, or a failing read of any word the
    // plan holds, fails the whole read.
    int readPlan(const ReadPlan &plan, qint16 *data);

    // By device and number, for servers that receive numbers rather than names. A word of a bit
    // device is the 16 bits from that number on, bit 0 the lowest; all 16 must exist.
    static bool isBitDevice(Device device);
    int pointCount(Device device) const;
    std::optional<bool> bit(Device device, int number) const;
    bool setBit(Device device, int number, bool on);
    std::optional<quint16> word(Device device, int number) const;
    bool setWord(Device device, int number, quint16 value);

    // Applies the scenario as of elapsedMs since the PLC started; None changes nothing.
    void advanceTo(qint64 elapsedMs);
    // Milliseconds since this PLC was created: the clock for an owner that brings none of its own.
    qint64 elapsedMs() const { return m_started.elapsed(); }

    // For tests: every read by name that names this device (as passed, compared without case) fails
    // with PlcStatus::kReadFailed. Reads by number are not affected.
    void setFailingRead(const QString &device);
    void clearFailingReads();
    // For tests and demonstrations: a PLC that stops answering, as when its cable is pulled. Every call
    // by name fails with PlcStatus::kTimedOut until it answers again.
    void setAnswering(bool answering) { m_answering = answering; }

private:
    std::vector<bool> *bits(Device device);
    const std::vector<bool> *bits(Device device) const;
    bool isFailingRead(const QString &device) const;

    QString m_cpuName;
    Scenario m_scenario;
    std::vector<bool> m_x, m_y, m_m;
    std::vector<quint16> m_d;
    QSet<QString> m_failingReads;
    bool m_answering = true;
    qint64 m_lastStep = -1;
    QElapsedTimer m_started;
};
