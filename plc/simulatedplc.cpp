#include "plc/simulatedplc.h"

#include "plc/readplan.h"

#include "base/digits.h"
#include "numbering/numbering.h"
#include "plc/plcstatus.h"

#include <algorithm>
#include <utility>

namespace {

constexpr int kMaxDigits = 10;
constexpr qint64 kStepMs = 1000;

quint16 grayCode(qint64 step)
{
    const auto n = quint16(step);
    return quint16(n ^ (n >> 1));
}

} // namespace

SimulatedPlc::SimulatedPlc(const QString &cpuName, Scenario scenario)
    : m_cpuName(cpuName), m_scenario(scenario), m_x(kInputOutputPoints), m_y(kInputOutputPoints),
      m_m(kInternalRelayPoints), m_d(kDataRegisterPoints)
{
    m_started.start();
}

std::optional<SimulatedPlc::Device> SimulatedPlc::deviceOfLetter(QChar letter)
{
    switch (letter.toUpper().unicode()) {
    case u'X':
        return Device::X;
    case u'Y':
        return Device::Y;
    case u'M':
        return Device::M;
    case u'D':
        return Device::D;
    default:
        return std::nullopt;
    }
}

SimulatedPlc::Scenario SimulatedPlc::scenarioNamed(const QString &name)
{
    return name.compare(QLatin1String("None"), Qt::CaseInsensitive) == 0 ? Scenario::None : Scenario::Demo;
}

bool SimulatedPlc::octalInputs() const
{
    return isFxCpuName(m_cpuName);
}

bool SimulatedPlc::isBitDevice(Device device)
{
    return device != Device::D;
}

int SimulatedPlc::pointCount(Device device) const
{
    switch (device) {
    case Device::X:
    case Device::Y:
        return kInputOutputPoints;
    case Device::M:
        return kInternalRelayPoints;
    case Device::D:
        return kDataRegisterPoints;
    }
    return 0;
}

std::vector<bool> *SimulatedPlc::bits(Device device)
{
    return const_cast<std::vector<bool> *>(std::as_const(*this).bits(device));
}

const std::vector<bool> *SimulatedPlc::bits(Device device) const
{
    switch (device) {
    case Device::X:
        return &m_x;
    case Device::Y:
        return &m_y;
    case Device::M:
        return &m_m;
    case Device::D:
        break;
    }
    return nullptr;
}

std::optional<bool> SimulatedPlc::bit(Device device, int number) const
{
    const std::vector<bool> *memory = bits(device);
    if (!memory || number < 0 || number >= int(memory->size())) return std::nullopt;
    return (*memory)[number];
}

bool SimulatedPlc::setBit(Device device, int number, bool on)
{
    std::vector<bool> *memory = bits(device);
    if (!memory || number < 0 || number >= int(memory->size())) return false;
    (*memory)[number] = on;
    return true;
}

std::optional<quint16> SimulatedPlc::word(Device device, int number) const
{
    if (device == Device::D) {
        if (number < 0 || number >= int(m_d.size())) return std::nullopt;
        return m_d[number];
    }
    const std::vector<bool> &memory = *bits(device);
    if (number < 0 || number > int(memory.size()) - 16) return std::nullopt;
    quint16 value = 0;
    for (int k = 0; k < 16; ++k) {
        if (memory[number + k]) value |= quint16(1u << k);
    }
    return value;
}

bool SimulatedPlc::setWord(Device device, int number, quint16 value)
{
    if (device == Device::D) {
        if (number < 0 || number >= int(m_d.size())) return false;
        m_d[number] = value;
        return true;
    }
    std::vector<bool> &memory = *bits(device);
    if (number < 0 || number > int(memory.size()) - 16) return false;
    for (int k = 0; k < 16; ++k)
        memory[number + k] = (value >> k) & 1u;
    return true;
}

int SimulatedPlc::resolve(const QString &name, Device &device, int &number) const
{
    if (name.size() < 2 || name.size() > 1 + kMaxDigits) return PlcStatus::kBadDeviceName;
    const std::optional<Device> letter = deviceOfLetter(name.front());
    if (!letter) return PlcStatus::kBadDeviceName;
    const bool inputOutput = *letter == Device::X || *letter == Device::Y;
    const int radix = !inputOutput ? 10 : octalInputs() ? 8 : 16;
    qint64 value = 0;
    for (qsizetype i = 1; i < name.size(); ++i) {
        const int digit = digitValue(name.at(i), radix);
        if (digit < 0) return PlcStatus::kBadDeviceName;
        value = value * radix + digit;
    }
    if (value >= pointCount(*letter)) return PlcStatus::kOutOfRange;
    device = *letter;
    number = int(value);
    return PlcStatus::kOk;
}

int SimulatedPlc::readDeviceBlock(const QString &device, int size, qint16 *data)
{
    Device which;
    int number;
    if (const int status = resolve(device, which, number)) return status;
    if (size <= 0 || !data) return PlcStatus::kBadSize;
    const qint64 pointsPerWord = isBitDevice(which) ? 16 : 1;
    if (number + qint64(size) * pointsPerWord > pointCount(which)) return PlcStatus::kOutOfRange;
    if (!m_answering) return PlcStatus::kTimedOut;
    if (isFailingRead(device)) return PlcStatus::kReadFailed;
    for (int i = 0; i < size; ++i)
        data[i] = qint16(*word(which, number + i * int(pointsPerWord)));
    return PlcStatus::kOk;
}

int SimulatedPlc::readPlan(const ReadPlan &plan, qint16 *data)
{
    QList<qint16> words;
    words.reserve(plan.wordCount());
    for (const WordRange &range : plan.ranges()) {
        const std::optional<Device> which =
            range.letters.size() == 1 ? deviceOfLetter(range.letters.front()) : std::nullopt;
        if (!which) return PlcStatus::kBadDeviceName;
        const int step = isBitDevice(*which) ? 16 : 1;
        if (range.first + qint64(range.words) * step > pointCount(*which)) return PlcStatus::kOutOfRange;
        for (int w = 0; w < range.words; ++w)
            words.append(qint16(*word(*which, range.first + step * w)));
    }
    if (!m_answering) return PlcStatus::kTimedOut;
    for (const QString &name : m_failingReads) {
        Device which;
        int number = 0;
        if (resolve(name, which, number) != PlcStatus::kOk) continue;
        const QString letter = QString(QChar(u"XYMD"[int(which)]));
        const int step = isBitDevice(which) ? 16 : 1;
        for (const WordRange &range : plan.ranges())
            if (range.letters == letter && number >= range.first && number < range.first + range.words * step)
                return PlcStatus::kReadFailed;
    }
    std::copy(words.cbegin(), words.cend(), data);
    return PlcStatus::kOk;
}

int SimulatedPlc::getDevice(const QString &device, qint32 &value)
{
    Device which;
    int number;
    if (const int status = resolve(device, which, number)) return status;
    if (!m_answering) return PlcStatus::kTimedOut;
    if (isFailingRead(device)) return PlcStatus::kReadFailed;
    value = isBitDevice(which) ? qint32(*bit(which, number)) : qint32(qint16(*word(which, number)));
    return PlcStatus::kOk;
}

int SimulatedPlc::setDevice(const QString &device, qint32 value)
{
    Device which;
    int number;
    if (const int status = resolve(device, which, number)) return status;
    if (!m_answering) return PlcStatus::kTimedOut;
    if (isBitDevice(which))
        setBit(which, number, value != 0);
    else
        setWord(which, number, quint16(value));
    return PlcStatus::kOk;
}

void SimulatedPlc::advanceTo(qint64 elapsedMs)
{
    if (m_scenario != Scenario::Demo) return;
    const qint64 step = std::max<qint64>(elapsedMs, 0) / kStepMs;
    if (step != m_lastStep) {
        const quint16 pattern = grayCode(step);
        // The first step lays down the whole pattern; later steps touch only what the pattern changed.
        const quint16 changed = m_lastStep < 0 ? quint16(0xFFFF) : quint16(pattern ^ grayCode(m_lastStep));
        m_lastStep = step;
        for (int k = 0; k < kDemoInputs; ++k)
            if ((changed >> k) & 1u) m_x[k] = (pattern >> k) & 1u;
    }
    // The program's outputs are written on every scan, as a PLC program does: a hand-written value
    // lasts until the next scan.
    for (int k = 0; k < kDemoOutputs; ++k)
        m_y[k] = m_x[k];
}

void SimulatedPlc::setFailingRead(const QString &device)
{
    m_failingReads.insert(device.toUpper());
}

void SimulatedPlc::clearFailingReads()
{
    m_failingReads.clear();
}

bool SimulatedPlc::isFailingRead(const QString &device) const
{
    return !m_failingReads.isEmpty() && m_failingReads.contains(device.toUpper());
}
