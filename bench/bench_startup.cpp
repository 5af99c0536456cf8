// Start-up of the monitor window: created over a settings file of a plant in use (100 station comments,
// network stations, a comment file of the last run) and shown, until the first paint has been done.
// Time and peak memory of a whole run of the program are measured from outside.

#include "bench/yesdialogs.h"
#include "monitor/Unit4.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

class Plant
{
public:
    explicit Plant(bool withComments)
    {
        QByteArray comments;
        for (int n = 0; n < 256; ++n) {
            comments += "X" + QByteArray::number(n, 8).rightJustified(4, '0') + ",入力 " +
                        QByteArray::number(n) + "\r\n";
            comments += "Y" + QByteArray::number(n, 8).rightJustified(4, '0') + ",出力 " +
                        QByteArray::number(n) + "\r\n";
        }
        write("comments.csv", comments);

        QByteArray ini = "[PLC]\nStationNo=3\n[COM]\nPortNo=\n[Device]\nCommentFileName=";
        if (withComments) ini += m_dir.filePath(QStringLiteral("comments.csv")).toUtf8();
        ini += "\n[MXCompo]\n";
        for (int n = 0; n < 100; ++n)
            ini += "StationNo" + QByteArray::number(n) + "=ライン " + QByteArray::number(n) + "\n";
        ini += "[Grid]\nTextScale=0.8\nWidthScale=0.5\n[Station0]\nKind=Simulator\n";
        for (int n = 1; n < 8; ++n)
            ini += "[Station" + QByteArray::number(n) + "]\nKind=SLMP\nHost=192.168.3." +
                   QByteArray::number(38 + n) + "\nPort=5000\n";
        write("corvessa.ini", ini);
    }
    QString settingsPath() const { return m_dir.filePath(QStringLiteral("corvessa.ini")); }

private:
    void write(const char *name, const QByteArray &bytes)
    {
        QFile file(m_dir.filePath(QString::fromLatin1(name)));
        if (file.open(QIODevice::WriteOnly)) file.write(bytes);
    }
    QTemporaryDir m_dir;
};

void startUp(benchmark::State &state, bool withComments)
{
    const Plant plant(withComments);
    TForm4Services services;
    services.settingsPath = plant.settingsPath();
    services.dialogs = std::make_shared<YesDialogs>();
    for (auto _ : state) {
        auto form = std::make_unique<TForm4>(services);
        form->show();
        QCoreApplication::processEvents(); // the first paint
        state.PauseTiming();
        form.reset(); // closing writes the settings file: not start-up
        state.ResumeTiming();
    }
}

void BM_CreateAndShow(benchmark::State &state)
{
    startUp(state, false);
}

void BM_CreateAndShowWithCommentFile(benchmark::State &state)
{
    startUp(state, true);
}

} // namespace

BENCHMARK(BM_CreateAndShow)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CreateAndShowWithCommentFile)->Unit(benchmark::kMillisecond)->UseRealTime();
