// One polling tick's reads against plcsim, with and without the read-ahead and in every frame and code,
// and the request rate of client and server when the PLC answers at once.

#include "monitoring/blockpoll.h"
#include "numbering/numbering.h"
#include "slmp/slmpconnection.h"

#include "plcsimpath.h"

#include <QCoreApplication>
#include <QProcess>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

class Simulator
{
public:
    explicit Simulator(int scanMs, slmp::Code code = slmp::Code::Binary)
    {
        m_process.start(plcsimPath(),
                        {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--scan-ms"),
                         QString::number(scanMs), QStringLiteral("--code"),
                         code == slmp::Code::Ascii ? QStringLiteral("ASCII") : QStringLiteral("Binary")});
        if (!m_process.waitForStarted(5000)) return;
        while (!m_process.canReadLine() && m_process.waitForReadyRead(5000)) {
        }
        const QByteArray line = m_process.readLine().trimmed();
        m_port = quint16(line.mid(line.lastIndexOf(':') + 1).toUInt());
    }
    ~Simulator()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    quint16 port() const { return m_port; }

private:
    QProcess m_process;
    quint16 m_port = 0;
};

std::unique_ptr<SlmpConnection> connectTo(const Simulator &simulator, bool readAhead,
                                          const slmp::Format &format = {})
{
    SlmpStation station;
    station.host = QStringLiteral("127.0.0.1");
    station.port = simulator.port();
    station.format = format;
    if (format.frame == slmp::Frame::E1) station.cpuName = QStringLiteral("FX3U-32MT/ES");
    auto plc = std::make_unique<SlmpConnection>(station);
    plc->setReadAheadEnabled(readAhead);
    QString name;
    int code = 0;
    if (simulator.port() == 0 || plc->open() != 0 || plc->cpuType(name, code) != 0) return nullptr;
    return plc;
}

void tick(benchmark::State &state, bool readAhead, const slmp::Format &format = {})
{
    Simulator simulator(10, format.code);
    const std::unique_ptr<SlmpConnection> plc = connectTo(simulator, readAhead, format);
    if (!plc) {
        state.SkipWithError("plcsim did not answer");
        return;
    }
    const WordReader read = [&plc](const QString &device, qint16 &word) {
        return plc->readDeviceBlock(device, 1, &word);
    };
    const MonitoredBlock block{QStringLiteral("X"), 0, true};
    for (auto _ : state) {
        const BlockPoll poll = pollBlock(read, block, {}, {}, {});
        if (poll.failedWord >= 0) {
            state.SkipWithError("read failed");
            return;
        }
        benchmark::DoNotOptimize(poll);
        QCoreApplication::processEvents(); // the tick ends, the event loop runs
    }
}

void BM_TickReadAhead(benchmark::State &state)
{
    tick(state, true);
}

void BM_TickWordByWord(benchmark::State &state)
{
    tick(state, false);
}

// state.range(0): 3E, 4E or 1E as 3, 4, 1; state.range(1): ASCII code when 1.
void BM_TickFrame(benchmark::State &state)
{
    const slmp::Frame frame = state.range(0) == 1   ? slmp::Frame::E1
                              : state.range(0) == 4 ? slmp::Frame::E4
                                                    : slmp::Frame::E3;
    tick(state, true, {frame, state.range(1) != 0 ? slmp::Code::Ascii : slmp::Code::Binary});
}

void BM_RequestsPerSecond(benchmark::State &state)
{
    Simulator simulator(0);
    const std::unique_ptr<SlmpConnection> plc = connectTo(simulator, false);
    if (!plc) {
        state.SkipWithError("plcsim did not answer");
        return;
    }
    qint16 word = 0;
    for (auto _ : state) {
        if (plc->readDeviceBlock(QStringLiteral("D0"), 1, &word) != 0) {
            state.SkipWithError("read failed");
            return;
        }
        benchmark::DoNotOptimize(word);
    }
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(BM_TickReadAhead)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TickWordByWord)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TickFrame)
    ->ArgsProduct({{3, 4, 1}, {0, 1}})
    ->ArgNames({"frame", "ascii"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_RequestsPerSecond)->Unit(benchmark::kMicrosecond)->UseRealTime();
