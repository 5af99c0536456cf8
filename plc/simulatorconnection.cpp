#include "plc/simulatorconnection.h"

#include "plc/readplan.h"

#include "plc/plcstatus.h"
#include "plc/simulatedplc.h"

#include <utility>

namespace {

// The simulator stands for no particular model, so it reports no model code.
constexpr int kSimulatorCpuCode = 0;

} // namespace

SimulatorConnection::SimulatorConnection(std::shared_ptr<SimulatedPlc> plc, Clock clock)
    : m_plc(std::move(plc)), m_clock(std::move(clock))
{
    Q_ASSERT(m_plc);
    if (!m_clock) {
        const SimulatedPlc *source = m_plc.get();
        m_clock = [source] { return source->elapsedMs(); };
    }
}

void SimulatorConnection::advance()
{
    m_plc->advanceTo(m_clock());
}

int SimulatorConnection::open()
{
    m_open = true;
    advance();
    return PlcStatus::kOk;
}

int SimulatorConnection::cpuType(QString &name, int &code)
{
    // The caller shows the name whatever the status, so a failure must not leave an old one behind.
    name.clear();
    code = 0;
    if (!m_open) return PlcStatus::kNotOpen;
    advance();
    name = m_plc->cpuName();
    code = kSimulatorCpuCode;
    return PlcStatus::kOk;
}

int SimulatorConnection::readDeviceBlock(const QString &device, int size, qint16 *data)
{
    if (!m_open) return PlcStatus::kNotOpen;
    advance();
    return m_plc->readDeviceBlock(device, size, data);
}

int SimulatorConnection::getDevice(const QString &device, qint32 &value)
{
    if (!m_open) return PlcStatus::kNotOpen;
    advance();
    return m_plc->getDevice(device, value);
}

int SimulatorConnection::setDevice(const QString &device, qint32 value)
{
    if (!m_open) return PlcStatus::kNotOpen;
    advance();
    return m_plc->setDevice(device, value);
}

int SimulatorConnection::readPlan(const ReadPlan &plan, qint16 *data)
{
    if (!m_open) return PlcStatus::kNotOpen;
    advance();
    return m_plc->readPlan(plan, data);
}

int SimulatorConnection::close()
{
    m_open = false;
    return PlcStatus::kOk;
}
