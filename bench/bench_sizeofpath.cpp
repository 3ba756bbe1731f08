// The size walk of the calculator over 100,000 small files, and the calculator itself, each next to
// "du -sb" of the same tree timed in the same run ("ratio" = ours / du, best runs of each).
#include "main/Calculator.h"
#include "model/CommaText.h"
#include "model/KesCommonW.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>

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

double wallSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The best of three runs of "du -sb" over the tree, in seconds; 0 when du fails.
double duSeconds(const QString &path)
{
    double best = 1e9;
    for (int i = 0; i < 3; ++i) {
        QProcess du;
        const double start = wallSeconds();
        du.start(u"du"_qs, {u"-sb"_qs, path});
        if (!du.waitForFinished(-1) || du.exitCode() != 0)
            return 0;
        best = std::min(best, wallSeconds() - start);
    }
    return best;
}

// Times the body per iteration (best run) and reports it next to du's best run.
template <typename F>
void timedAgainstDu(benchmark::State &state, F body)
{
    double ours = 1e9;
    for (auto _ : state) {
        const double start = wallSeconds();
        body();
        ours = std::min(ours, wallSeconds() - start);
    }
    const double du = duSeconds(tree().dir.path());
    state.counters["ms"] = ours * 1000;
    state.counters["du_ms"] = du * 1000;
    state.counters["ratio"] = du > 0 ? ours / du : 0;
}

void BM_SizeOfPath(benchmark::State &state)
{
    TTree &t = tree();
    TPathSize size;
    timedAgainstDu(state, [&] {
        size = SizeOfPath(t.dir.path(), QString(), QString(), true);
        benchmark::DoNotOptimize(size);
    });
    if (size.count != t.files || size.bytes != t.bytes)
        state.SkipWithError("wrong totals");
    state.counters["files"] = double(size.count);
}
BENCHMARK(BM_SizeOfPath)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

void BM_SizeOfPathWithMasks(benchmark::State &state)
{
    TTree &t = tree();
    const QString excludes = ToCommaText({u"*.tmp"_qs, t.dir.path() + u"/d7/*"});
    TPathSize size;
    timedAgainstDu(state, [&] {
        size = SizeOfPath(t.dir.path(), u"*.dat"_qs, excludes, true);
        benchmark::DoNotOptimize(size);
    });
    if (size.count != 81000)
        state.SkipWithError("wrong count");
    state.counters["files"] = double(size.count);
}
BENCHMARK(BM_SizeOfPathWithMasks)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// The calculator over one task naming the tree: snapshot, thread, delivery of the totals.
void BM_Calculator(benchmark::State &state)
{
    TTree &t = tree();
    TTask task;
    task.ID = u"{bench}"_qs;
    task.Name = u"bench"_qs;
    task.Source = ToCommaText({MakeLocationItem(1, t.dir.path())});
    task.IncludeSubdirectories = true;
    TCalculator calc;
    qint64 files = 0, bytes = 0;
    QEventLoop loop;
    QObject::connect(&calc, &TCalculator::Finished, &loop, [&](quint64, qint64 f, qint64 b) {
        files = f;
        bytes = b;
        loop.quit();
    });
    timedAgainstDu(state, [&] {
        calc.Start({task});
        loop.exec();
    });
    if (files != t.files || bytes != t.bytes)
        state.SkipWithError("wrong totals");
    state.counters["files"] = double(files);
}
BENCHMARK(BM_Calculator)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
