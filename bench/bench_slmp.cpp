// One polling tick's reads against plcsim, with and without the read-ahead and in every frame and code;
// a whole panel's plan against the shown block alone; the request rate of client and server when the PLC
// answers at once; plcsim's processor time while it is out of descriptors.

#include "monitoring/blockpoll.h"
#include "numbering/numbering.h"
#include "plc/readplan.h"
#include "slmp/slmpconnection.h"

#include "plcsimpath.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTcpSocket>
#include <QThread>

#include <benchmark/benchmark.h>

#include <memory>
#include <sys/resource.h>
#include <vector>

namespace {

class Simulator
{
public:
    explicit Simulator(int scanMs, slmp::Code code = slmp::Code::Binary, int maxFiles = 0)
    {
        if (maxFiles > 0)
            m_process.setChildProcessModifier([maxFiles] {
                const rlimit limit{rlim_t(maxFiles), rlim_t(maxFiles)};
                setrlimit(RLIMIT_NOFILE, &limit);
            });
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
    // User and system time so far, in clock ticks.
    qint64 cpuTicks() const
    {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(m_process.processId()));
        if (!stat.open(QIODevice::ReadOnly)) return -1;
        const QList<QByteArray> fields = stat.readAll().split(')').value(1).split(' ');
        return fields.value(12).toLongLong() + fields.value(13).toLongLong();
    }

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

// A tick's plan: state.range(0) 0 is the shown block alone (8 words of X), 1 a whole panel — the shown
// block, an open check of X0–X377 and Y0–Y377 and ten changed outputs elsewhere (FX numbering). Against
// plcsim at a 10 ms scan the two should cost about the same: one request each.
void BM_TickPlan(benchmark::State &state)
{
    Simulator simulator(10);
    const std::unique_ptr<SlmpConnection> plc = connectTo(simulator, true);
    if (!plc) {
        state.SkipWithError("plcsim did not answer");
        return;
    }
    QList<WordRange> ranges{{QStringLiteral("X"), 256, 8}};
    if (state.range(0) == 1) {
        ranges += {{QStringLiteral("X"), 0, 16}, {QStringLiteral("Y"), 0, 16}};
        for (int i = 0; i < 10; ++i)
            ranges.append({QStringLiteral("Y"), 512 + 64 * i, 1});
    }
    const ReadPlan plan(ranges);
    QList<qint16> words(plan.wordCount());
    for (auto _ : state) {
        if (plc->readPlan(plan, words.data()) != 0) {
            state.SkipWithError("read failed");
            return;
        }
        benchmark::DoNotOptimize(words.data());
        QCoreApplication::processEvents();
    }
    state.counters["words"] = plan.wordCount();
}

// plcsim out of file descriptors with clients waiting in the backlog must not spin: processor time in
// clock ticks a second (a hundred would be one core busy).
void BM_PlcsimAtDescriptorLimit(benchmark::State &state)
{
    Simulator simulator(0, slmp::Code::Binary, 24);
    if (simulator.port() == 0) {
        state.SkipWithError("plcsim did not start");
        return;
    }
    std::vector<std::unique_ptr<QTcpSocket>> clients;
    for (int i = 0; i < 40; ++i) {
        clients.push_back(std::make_unique<QTcpSocket>());
        clients.back()->connectToHost(QHostAddress::LocalHost, simulator.port());
        clients.back()->waitForConnected(5000);
    }
    double ticks = 0;
    for (auto _ : state) {
        const qint64 before = simulator.cpuTicks();
        QThread::msleep(1000);
        ticks += double(simulator.cpuTicks() - before);
    }
    state.counters["ticks_per_s"] = benchmark::Counter(ticks / double(state.iterations()));
}

} // namespace

BENCHMARK(BM_TickPlan)->Arg(0)->Arg(1)->ArgName("panel")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlcsimAtDescriptorLimit)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TickReadAhead)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TickWordByWord)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TickFrame)
    ->ArgsProduct({{3, 4, 1}, {0, 1}})
    ->ArgNames({"frame", "ascii"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_RequestsPerSecond)->Unit(benchmark::kMicrosecond)->UseRealTime();
