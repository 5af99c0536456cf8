// The station tool on a settings file of 100,000 sections: each command reads the file, and set and
// remove write it back whole. All of them should grow with the file in proportion, not faster.

#include "stationsetup/stationsetup.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <stdexcept>

namespace {

// Stations 0 to 99, then sections of other programs, each with a few keys and a comment.
QByteArray settingsOf(int sections)
{
    QByteArray ini = "[PLC]\nStationNo=3\n";
    for (int n = 0; n < sections; ++n) {
        if (n < 100)
            ini += "[Station" + QByteArray::number(n) + "]\nKind=SLMP\nHost=192.168.3." +
                   QByteArray::number(n % 250) + "\nPort=5000\n";
        else
            ini += "; kept by hand\n[Other" + QByteArray::number(n) + "]\nName=part " +
                   QByteArray::number(n) + "\nCount=" + QByteArray::number(n) + "\n";
    }
    return ini;
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        throw std::runtime_error("settings file");
}

void command(benchmark::State &state, const QStringList &words)
{
    const QByteArray file = settingsOf(int(state.range(0)));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("corvessa.ini"));
    for (auto _ : state) {
        state.PauseTiming();
        writeFile(path, file);
        state.ResumeTiming();
        const StationSetupResult result = runStationSetup(
            QStringList{QStringLiteral("corvessa-stations"), QStringLiteral("--file"), path} + words, path);
        if (result.exitCode != 0) state.SkipWithError(qPrintable(result.errors));
    }
    state.counters["sections"] = double(state.range(0));
}

void BM_List(benchmark::State &state)
{
    command(state, {QStringLiteral("list")});
}

void BM_Set(benchmark::State &state)
{
    command(state, {QStringLiteral("set"), QStringLiteral("50"), QStringLiteral("Port=5001")});
}

void BM_Remove(benchmark::State &state)
{
    command(state, {QStringLiteral("remove"), QStringLiteral("50")});
}

} // namespace

BENCHMARK(BM_List)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Set)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Remove)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
