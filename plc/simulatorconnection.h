#pragma once

#include "plc/plcconnection.h"

#include <QtGlobal>

#include <functional>
#include <memory>

class SimulatedPlc;

// A connection to the built-in simulated PLC. The PLC outlives the connection, so its memory survives
// a close and the next open. Every operation first brings the scenario up to the clock.
class SimulatorConnection : public PlcConnection
{
public:
    // Milliseconds since the PLC started; without one, the PLC's own time since its creation.
    using Clock = std::function<qint64()>;

    explicit SimulatorConnection(std::shared_ptr<SimulatedPlc> plc, Clock clock = {});

    // Opening an open connection is fine; every other operation fails with PlcStatus::kNotOpen
    // before open and after close. A failed cpuType leaves the name empty and the code 0.
    int open() override;
    int cpuType(QString &name, int &code) override;
    int readDeviceBlock(const QString &device, int size, qint16 *data) override;
    int getDevice(const QString &device, qint32 &value) override;
    int setDevice(const QString &device, qint32 value) override;
    int readPlan(const ReadPlan &plan, qint16 *data) override;
    int close() override;

private:
    void advance();

    std::shared_ptr<SimulatedPlc> m_plc;
    Clock m_clock;
    bool m_open = false;
};
