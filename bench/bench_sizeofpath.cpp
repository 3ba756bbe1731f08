// The size walk of the calculator over 100,000 small files, next to "du -sb" of the same tree.
#include "model/CommaText.h"
#include "model/KesCommonW.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

// 10 folders of 10 folders of 1,000 files each, 1 to 64 bytes; made once per run.
struct TTree
{
    QTemporaryDir dir;
    qint64 files = 0;
    qint64 bytes = 0;

    TTree()
    {
        const QByteArray fill(64, 'v');
        for (int a = 0; a < 10; ++a) {
            for (int b = 0; b < 10; ++b) {
                const QString folder = dir.path() + QStringLiteral("/d%1/e%2").arg(a).arg(b);
                QDir().mkpath(folder);
                for (int f = 0; f < 1000; ++f) {
                    const QByteArray path = QFile::encodeName(folder + QStringLiteral("/file%1.%2").arg(f).arg(f % 10 == 0 ? u"tmp"_qs : u"dat"_qs));
                    const int size = 1 + (f % 64);
                    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
                    if (fd < 0 || ::write(fd, fill.constData(), size) != size)
                        std::abort();
                    ::close(fd);
                    ++files;
                    bytes += size;
                }
            }
        }
    }
};

TTree &tree()
{
    static TTree t;
    return t;
}

void BM_SizeOfPath(benchmark::State &state)
{
    TTree &t = tree();
    TPathSize size;
    for (auto _ : state) {
        size = SizeOfPath(t.dir.path(), QString(), QString(), true);
        benchmark::DoNotOptimize(size);
    }
    if (size.count != t.files || size.bytes != t.bytes)
        state.SkipWithError("wrong totals");
    state.counters["files"] = double(size.count);
    state.counters["bytes"] = double(size.bytes);
}
BENCHMARK(BM_SizeOfPath)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SizeOfPathWithMasks(benchmark::State &state)
{
    TTree &t = tree();
    const QString excludes = ToCommaText({u"*.tmp"_qs, t.dir.path() + u"/d7/*"});
    TPathSize size;
    for (auto _ : state) {
        size = SizeOfPath(t.dir.path(), u"*.dat"_qs, excludes, true);
        benchmark::DoNotOptimize(size);
    }
    state.counters["files"] = double(size.count);
    state.counters["bytes"] = double(size.bytes);
}
BENCHMARK(BM_SizeOfPathWithMasks)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DuApparentSize(benchmark::State &state)
{
    TTree &t = tree();
    qint64 bytes = 0;
    for (auto _ : state) {
        QProcess du;
        du.start(u"du"_qs, {u"-sb"_qs, t.dir.path()});
        if (!du.waitForFinished(-1) || du.exitCode() != 0) {
            state.SkipWithError("du failed");
            return;
        }
        bytes = du.readAllStandardOutput().split('\t').value(0).toLongLong();
    }
    state.counters["bytes"] = double(bytes); // folders count too
}
BENCHMARK(BM_DuApparentSize)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
