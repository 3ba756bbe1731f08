// The engine stand-in's backups next to the system's own tools on the same files, and how long an
// abort takes to stop an archive that is being written.
#include "engine/BackupJob.h"
#include "engine/EngineLog.h"
#include "engine/EventRunner.h"
#include "model/CommaText.h"
#include "model/Conversions.h"
#include "model/KesCommonW.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace vw::engine;

namespace {

// Together 200 files of 131,072 bytes, 26,214,400 bytes a run. The size must stay a multiple of 4,
// because the random half is filled in 32-bit words.
constexpr int FileCount = 200;
constexpr int FileSize = 128 * 1024;

// Builds the source tree and the DB folder once for all three benchmarks. The temporary directory
// holds every source and destination, so its destructor clears them all away.
struct Fixture
{
    QTemporaryDir tmp;
    QString source, db;

    Fixture()
    {
        source = tmp.path() + QStringLiteral("/source");
        db = tmp.path() + QStringLiteral("/DB");
        // Only DB is made here; the source folder appears with its first subfolder in the loop.
        QDir().mkpath(db);
        // Half random (incompressible), half text-like.
        QRandomGenerator rng(42);
        // Ten folders of 20 files each. As the folder number and the kind of content both follow
        // i, a folder holds one kind: f13.dat goes to d3 and is random, f20.dat goes to d0 and is
        // text-like.
        for (int i = 0; i < FileCount; ++i) {
            const QString dir = source + QStringLiteral("/d%1").arg(i % 10);
            QDir().mkpath(dir);
            QFile f(dir + QStringLiteral("/f%1.dat").arg(i));
            f.open(QIODevice::WriteOnly);
            // Left uninitialized because both branches below overwrite every byte; fillRange
            // counts words, so FileSize / 4 = 32,768 of them cover the file.
            QByteArray bytes(FileSize, Qt::Uninitialized);
            if (i % 2)
                rng.fillRange(reinterpret_cast<quint32 *>(bytes.data()), FileSize / 4);
            else
                for (int k = 0; k < FileSize; ++k)
                    bytes[k] = char('a' + (k * 7 + i) % 26);
            f.write(bytes);
        }
    }
};

// Built on the first call and shared from then on. Each benchmark calls it ahead of its timed
// loop, so writing the files is not measured.
Fixture &fixture()
{
    static Fixture f;
    return f;
}

// Stands in for both the progress display and the event host, and answers every request at once
// without a user. Progress text goes to onProgress when one is set, which is how the abort
// benchmark learns that compression has begun.
class NullHost : public IProgressSink, public IEventHost
{
public:
    std::function<void(const QString &)> onProgress;
    void Progress(const QString &, const QString &text, int, int, int) override
    {
        if (onProgress)
            onProgress(text);
    }
    bool SendRequest(int, const QString &, const QString &, QString *) override { return false; }
    std::optional<int> WaitForUiResponse() override { return std::nullopt; }
    void Progress(int, const QString &) override {}
    int CloseProgram(const QString &, bool) override { return 1; }
};

// Runs one backup from start to end on the calling thread. The abort flag comes by reference, so
// another thread can set it while the job runs.
TJobResult runJob(const QString &source, const QString &dest, int compress, const std::atomic_bool &abort,
                  NullHost &host)
{
    Fixture &fx = fixture();
    TEngineOptions options;
    options.dbFolder = fx.db;
    options.parkFirstBackup = false;
    options.checkCRCForCompressedArchives = false;
    TEngineLog log(fx.db);
    log.SetOptions({false, false, false, false});
    TTask t;
    t.Name = QStringLiteral("Bench");
    t.ID = QStringLiteral("{00000000-0000-0000-0000-00000000BE4C}");
    t.IncludeSubdirectories = true;
    t.Compress = compress;
    t.Source = ToCommaText({MakeLocationItem(1, source)});
    t.Destination = ToCommaText({MakeLocationItem(1, dest)});
    t.ScheduleType = 6;
    TEventRunner events(options, log, host, abort);
    TBackupJob job(t, options, log, host, events, abort);
    TPowerRequest power;
    const TJobResult r = job.Run(power);
    // The ID is the same in every run, so a .kbu file of that name left behind would be found by
    // the next one. Removing it gives each run the same start; a missing file does no harm.
    QFile::remove(QDir(fx.db).filePath(t.ID + QStringLiteral(".kbu")));
    return r;
}

void freshDir(const QString &path)
{
    QDir(path).removeRecursively();
}

// Waits without a time limit. A program that cannot be started also ends here, since
// waitForFinished then returns false.
void runTool(const QString &program, const QStringList &args, benchmark::State &state)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(-1) || p.exitCode() != 0)
        state.SkipWithError("the tool failed");
}

double seconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Runs ours and the tool alternately (each on a fresh destination, the fresh start untimed) and
// reports the best time of each and the ratio ours / tool.
template <typename Ours, typename Tool>
void paired(benchmark::State &state, const QString &dest, Ours ours, Tool tool)
{
    // Start values far above any real time in seconds, so the first run replaces them.
    double best = 1e9, bestTool = 1e9;
    for (auto _ : state) {
        // The tool runs while the framework's clock is paused, so the reported time and bytes per
        // second cover the engine alone.
        state.PauseTiming();
        freshDir(dest);
        // The tools need the folder: cp puts the tree inside an existing dest, and zip does not
        // create the folder for its archive. The engine gets no such help and starts with dest
        // absent.
        QDir().mkpath(dest);
        double t = seconds();
        tool();
        bestTool = std::min(bestTool, seconds() - t);
        freshDir(dest);
        state.ResumeTiming();
        t = seconds();
        ours();
        best = std::min(best, seconds() - t);
    }
    state.counters["ms"] = best * 1000;
    state.counters["tool_ms"] = bestTool * 1000;
    state.counters["ratio"] = bestTool > 0 ? best / bestTool : 0;
    state.SetBytesProcessed(state.iterations() * qint64(FileCount) * FileSize);
}

// Plain copies next to cp -a and a sync of the destination's file system: the engine gives the
// same durability (everything on disk before the history records it), so cp alone would be unfair.
void BM_EngineCopy(benchmark::State &state)
{
    Fixture &fx = fixture();
    const QString dest = fx.tmp.path() + QStringLiteral("/copy");
    // Never set here, so each job runs to its end.
    std::atomic_bool abort{false};
    NullHost host;
    paired(
        state, dest,
        [&] {
            const TJobResult r = runJob(fx.source, dest, 0, abort, host);
            // A run that missed files would look fast, so anything but all 200 files written
            // without errors voids the result.
            if (r.failed || r.errors != 0 || r.filesWritten != FileCount)
                state.SkipWithError("the backup did not copy every file");
        },
        [&] {
            runTool(QStringLiteral("cp"), {QStringLiteral("-a"), fx.source, dest}, state);
            runTool(QStringLiteral("sync"), {QStringLiteral("-f"), dest}, state);
        });
}

// The Zip archive next to zip -6 of the same tree.
void BM_EngineZip(benchmark::State &state)
{
    Fixture &fx = fixture();
    const QString dest = fx.tmp.path() + QStringLiteral("/zip");
    std::atomic_bool abort{false};
    NullHost host;
    paired(
        state, dest,
        [&] {
            const TJobResult r = runJob(fx.source, dest, 1, abort, host);
            if (r.failed || r.errors != 0 || r.filesWritten != FileCount)
                state.SkipWithError("the backup did not archive every file");
        },
        [&] {
            runTool(QStringLiteral("zip"),
                    {QStringLiteral("-q"), QStringLiteral("-r"), QStringLiteral("-6"), dest + QStringLiteral("/tool.zip"), fx.source},
                    state);
        });
}

// From the abort request to the end of the backup, while a large file is being compressed. An
// absolute latency with its goal: the engine stops a running backup within about a second.
void BM_AbortLatency(benchmark::State &state)
{
    // Only the temporary directory and DB are used from the fixture; the source is the one large
    // file below.
    Fixture &fx = fixture();
    const QString big = fx.tmp.path() + QStringLiteral("/big");
    QDir().mkpath(big);
    {
        // The inner scope closes the file before a backup reads it. Its 8 GiB of zeros keep the
        // compressor busy long enough for the abort to land in the middle.
        QFile f(big + QStringLiteral("/zeros.bin"));
        f.open(QIODevice::WriteOnly);
        f.resize(qint64(8) << 30); // sparse: no disk space
    }
    const QString dest = fx.tmp.path() + QStringLiteral("/abort");
    for (auto _ : state) {
        freshDir(dest);
        // New flags for every iteration, since the last one left them set. They are atomic because
        // the worker's side and this thread share them during the run.
        std::atomic_bool abort{false};
        std::atomic_bool busy{false};
        NullHost host;
        host.onProgress = [&](const QString &text) {
            if (text.endsWith(QStringLiteral("zeros.bin")))
                busy = true;
        };
        std::chrono::steady_clock::time_point asked;
        // A plain bool is enough: it is read only after join, which makes the worker's write
        // visible.
        bool aborted = false;
        std::atomic_bool ended{false};
        std::thread worker([&] {
            aborted = runJob(big, dest, 1, abort, host).aborted;
            ended = true;
        });
        // The test of ended stops this wait if the job finishes without ever naming the file.
        while (!busy && !ended)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Lets the job get well into the file after its first progress report, so that the abort
        // meets running compression.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // Taken just before the flag is set. The time up to join therefore also includes what
        // runJob does after the job returns, such as removing the .kbu file.
        asked = std::chrono::steady_clock::now();
        abort = true;
        worker.join();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count());
        // The job must report the abort and leave no Backup.zip. The worker is already joined, so
        // returning from here is allowed.
        if (!aborted || QFile::exists(dest + QStringLiteral("/Backup.zip"))) {
            state.SkipWithError("the backup was not aborted, or left an archive");
            return;
        }
    }
    state.counters["goal_ms"] = 1000;
    state.SetLabel("absolute latency; goal: about one second");
}

} // namespace

BENCHMARK(BM_EngineCopy)->Iterations(7)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineZip)->Iterations(5)->Unit(benchmark::kMillisecond);
// Manual time keeps the wait for busy and the 200 ms pause out of the figure.
BENCHMARK(BM_AbortLatency)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
