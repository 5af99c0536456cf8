// A polling tick over a serial line against plcsim on a pseudo-terminal that answers at the line's speed
// (--pace, 9600 baud, 7E1): the shown block of 8 words, and a read plan of 64 words, on the programming
// port of an FX CPU and in the MC protocol's 1C and 4C frames.

#include "plc/readplan.h"
#include "slmp/serialplcconnection.h"

#include "plcsimpath.h"

#include <QCoreApplication>
#include <QProcess>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

class Simulator
{
public:
    Simulator(const QString &protocol, qint32 baud)
    {
        m_process.start(plcsimPath(),
                        {QStringLiteral("--pty"), QStringLiteral("--pace"), QStringLiteral("--protocol"),
                         protocol, QStringLiteral("--baud"), QString::number(baud), QStringLiteral("--line"),
                         QStringLiteral("7E1"), QStringLiteral("--sum"), QStringLiteral("1"),
                         QStringLiteral("--cpu"), QStringLiteral("FX3U-32MT/ES"),
                         QStringLiteral("--scenario"), QStringLiteral("None")});
        if (!m_process.waitForStarted(5000)) return;
        while (!m_process.canReadLine() && m_process.waitForReadyRead(5000)) {
        }
        const QByteArray line = m_process.readLine().trimmed();
        if (line.startsWith("pty ")) m_path = QString::fromLocal8Bit(line.mid(4));
    }
    ~Simulator()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    QString path() const { return m_path; }

private:
    QProcess m_process;
    QString m_path;
};

// state.range(0): 0 the FX port, 1 or 4 the MC protocol's 1C or 4C frame; range(1): words of the plan.
void BM_SerialTick(benchmark::State &state)
{
    const bool fx = state.range(0) == 0;
    constexpr qint32 kBaud = 9600;
    Simulator simulator(fx                    ? QStringLiteral("fx")
                        : state.range(0) == 1 ? QStringLiteral("1c")
                                              : QStringLiteral("4c"),
                        kBaud);
    SerialStation station;
    station.protocol = fx ? SerialStation::Protocol::FxPort : SerialStation::Protocol::SerialMc;
    station.baud = kBaud;
    station.cpuName = QStringLiteral("FX3U-32MT/ES");
    station.mc.format = {state.range(0) == 1 ? mcserial::Frame::C1 : mcserial::Frame::C4, false, true};
    SerialPlcConnection plc(station, simulator.path());
    if (simulator.path().isEmpty() || plc.open() != 0) {
        state.SkipWithError("plcsim did not answer");
        return;
    }
    const int words = int(state.range(1));
    // The shown block, and the rest of a larger plan in data registers.
    QList<WordRange> ranges{{QStringLiteral("X"), 0, std::min(words, 8)}};
    if (words > 8) ranges.append({QStringLiteral("D"), 0, words - 8});
    const ReadPlan plan(ranges);
    QList<qint16> data(plan.wordCount());
    for (auto _ : state) {
        if (plc.readPlan(plan, data.data()) != 0) {
            state.SkipWithError("read failed");
            return;
        }
        benchmark::DoNotOptimize(data);
        QCoreApplication::processEvents();
    }
}

} // namespace

BENCHMARK(BM_SerialTick)
    ->ArgsProduct({{0, 1, 4}, {8, 64}})
    ->ArgNames({"protocol", "words"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
