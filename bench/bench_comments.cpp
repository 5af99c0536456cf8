// Comment tables of 1,000,000 rows: loading and saving the comment file, the peak memory of a load,
// and the 128 lookups of a polling tick through the index beside the plain row scan that it replaces.

#include "base/textcodec.h"
#include "comments/commentfile.h"
#include "comments/commenttablemodel.h"
#include "numbering/numbering.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <optional>
#include <stdexcept>

namespace {

constexpr int kRows = 1'000'000;
constexpr int kEdges = 128;

QString deviceName(char letter, int number)
{
    return QStringLiteral("%1%2").arg(QChar(letter)).arg(number, 5, 16, QChar('0')).toUpper();
}

CommentEntries makeEntries(char letter, int rows)
{
    CommentEntries entries;
    entries.names.reserve(size_t(rows));
    entries.comments.reserve(size_t(rows));
    for (int i = 0; i < rows; ++i) {
        entries.names.push_back(deviceName(letter, i));
        entries.comments.push_back(QStringLiteral("非常停止ボタン %1 / conveyor %1").arg(i));
    }
    return entries;
}

// One tick's keys: every bit of a block of 128 devices, as the monitor names them.
QStringList tickKeys(int start)
{
    QStringList keys;
    for (int f = 0; f < kEdges; ++f)
        keys << QStringLiteral("X%1").arg(start + f, 3, 16, QChar('0')).toUpper();
    return keys;
}

// The lookup as the rows are defined to be searched: convert each name in turn until one matches.
QString scanComment(const CommentTableModel &table, const QString &devStr)
{
    const std::optional<int> wanted = parseHex(devStr.mid(1));
    if (!wanted) throw std::runtime_error("key");
    const CommentEntries &entries = table.entries();
    for (size_t r = 0; r < entries.names.size(); ++r) {
        const QStringView name = entries.names[r];
        if (name.size() < 2) continue;
        const std::optional<int> number =
            parseHex(QString::fromRawData(name.constData() + 1, name.size() - 1));
        if (!number) throw std::runtime_error("row");
        if (*number == *wanted) return entries.comments.text(r);
    }
    return {};
}

struct Tables
{
    Tables()
    {
        x.replaceEntries(makeEntries('X', kRows));
        y.replaceEntries(makeEntries('Y', kRows));
    }
    CommentTableModel x;
    CommentTableModel y;
};

Tables &tables()
{
    static Tables t;
    return t;
}

// Blocks near the start, in the middle and past the end of the tables (every lookup misses).
constexpr int kBlockStarts[] = {0x100, kRows / 2, kRows + 0x1000};

void BM_TickLookupIndex(benchmark::State &state)
{
    Tables &t = tables();
    const QStringList keys = tickKeys(kBlockStarts[state.range(0)]);
    deviceComment(keys.first(), t.x, t.y); // builds the index
    for (auto _ : state)
        for (const QString &key : keys)
            benchmark::DoNotOptimize(deviceComment(key, t.x, t.y));
}
BENCHMARK(BM_TickLookupIndex)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

void BM_TickLookupScan(benchmark::State &state)
{
    Tables &t = tables();
    const QStringList keys = tickKeys(kBlockStarts[state.range(0)]);
    for (auto _ : state)
        for (const QString &key : keys)
            benchmark::DoNotOptimize(scanComment(key.startsWith(u'X') ? t.x : t.y, key));
}
BENCHMARK(BM_TickLookupScan)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(2);

// The first lookup after an edit of the names pays for rebuilding the index.
void BM_FirstLookupAfterEdit(benchmark::State &state)
{
    Tables &t = tables();
    int i = 0;
    for (auto _ : state) {
        t.x.setCell(kRows / 2, 0, deviceName('X', kRows / 2 + (++i % 2)));
        benchmark::DoNotOptimize(t.x.comment(QStringLiteral("X100")));
    }
}
BENCHMARK(BM_FirstLookupAfterEdit)->Unit(benchmark::kMillisecond);

struct CommentFile
{
    CommentFile() : path(dir.filePath("list.csv"))
    {
        CommentTableModel x;
        CommentTableModel y;
        x.replaceEntries(makeEntries('X', kRows / 2));
        y.replaceEntries(makeEntries('Y', kRows / 2));
        saveCommentFile(path, x, y, TextCodec::defaultCodec());
    }
    QTemporaryDir dir;
    QString path;
};

void BM_LoadCommentFile(benchmark::State &state)
{
    static CommentFile file;
    CommentTableModel x;
    CommentTableModel y;
    for (auto _ : state)
        loadCommentFile(file.path, TextCodec::defaultCodec(), x, y);
    state.counters["lines"] = x.rowCount() + y.rowCount();
}
BENCHMARK(BM_LoadCommentFile)->Unit(benchmark::kMillisecond);

void BM_SaveCommentFile(benchmark::State &state)
{
    QTemporaryDir dir;
    CommentTableModel x;
    CommentTableModel y;
    x.replaceEntries(makeEntries('X', kRows / 2));
    y.replaceEntries(makeEntries('Y', kRows / 2));
    for (auto _ : state)
        saveCommentFile(dir.filePath("list.csv"), x, y, TextCodec::defaultCodec());
    state.counters["lines"] = x.rowCount() + y.rowCount();
}
BENCHMARK(BM_SaveCommentFile)->Unit(benchmark::kMillisecond);

// A kilobyte figure of /proc/self/status ("VmRSS", "VmHWM").
double statusKiB(const QByteArray &field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').front().toDouble();
    return 0;
}

// A code page 932 file of 1,000,000 lines written line by line, so that making it costs no memory.
struct LargeFile
{
    LargeFile() : path(dir.filePath("large.csv"))
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) throw std::runtime_error("large file");
        const TextCodec codec = TextCodec::defaultCodec();
        for (int i = 0; i < kRows; ++i) {
            const char letter = i < kRows / 2 ? 'X' : 'Y';
            const QString line = deviceName(letter, i % (kRows / 2)) +
                                 QStringLiteral(",非常停止ボタン %1 / conveyor %1\r\n").arg(i);
            file.write(codec.encode(line));
        }
        size = file.size();
    }
    QTemporaryDir dir;
    QString path;
    qint64 size = 0;
};

// The resident set's high-water mark is reset just before the load (clear_refs), so the figure is the
// load's own: its peak above what the process held before, as a multiple of the file's size. Run it
// alone (--benchmark_filter=LoadPeakMemory) to read the same from outside with /usr/bin/time -v.
void BM_LoadPeakMemory(benchmark::State &state)
{
    static LargeFile file;
    for (auto _ : state) {
        CommentTableModel x;
        CommentTableModel y;
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        if (clear.open(QIODevice::WriteOnly)) clear.write("5");
        clear.close();
        const double before = statusKiB("VmRSS");
        loadCommentFile(file.path, TextCodec::defaultCodec(), x, y);
        const double peak = statusKiB("VmHWM");
        state.counters["fileMiB"] = double(file.size) / (1 << 20);
        state.counters["peakMiB"] = (peak - before) / 1024;
        state.counters["timesFile"] = (peak - before) * 1024 / double(file.size);
        state.counters["lines"] = x.rowCount() + y.rowCount();
    }
}
BENCHMARK(BM_LoadPeakMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
