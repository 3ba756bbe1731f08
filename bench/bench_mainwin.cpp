// Start-up of the interface to its notification-area icon, and its resident memory when idle with
// 1,000 tasks, each next to a bare Qt Widgets program with a tray icon started the same way.
// Both programs run off screen (QT_QPA_PLATFORM=offscreen) in a fresh program folder.
#include "model/Conversions.h"
#include "model/GlobalUtils.h"
#include "model/Settings.h"
#include "model/Task.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <utility>
#include <benchmark/benchmark.h>

namespace {

struct TFolder
{
    QTemporaryDir dir;
    QString program;

    explicit TFolder(int tasks)
    {
        program = dir.path() + QStringLiteral("/prog/");
        QDir().mkpath(program + QStringLiteral("Languages"));
        for (const char *f : {"english.kui", "english.kms"})
            QFile::copy(QStringLiteral(VW_BENCH_BIN_DIR "/Languages/") + QLatin1String(f),
                        program + QStringLiteral("Languages/") + QLatin1String(f));
        qputenv("VW_PROGRAM_DIR", program.toUtf8());
        qputenv("VW_IPC_DIR", (dir.path() + QStringLiteral("/ipc")).toUtf8());
        qputenv("XDG_RUNTIME_DIR", dir.path().toUtf8());
        TGlobalUtils utils(program, false);
        utils.EnsureFolders();
        TSettings settings(utils.settingsFolder(), utils.dbFolder(), program);
        settings.LoadSettings();
        settings.LoadList();
        for (int i = 0; i < tasks; ++i) {
            auto t = std::make_unique<TTask>();
            t->Name = QStringLiteral("Task %1").arg(i);
            t->ID = NewID();
            t->ScheduleType = 6;
            settings.AddTask(std::move(t));
        }
        settings.SaveList();
    }
};

QString Program(bool bare)
{
    return bare ? QStringLiteral(VW_BENCH_TOOLS_DIR "/VWBareProbe") : QStringLiteral(VW_BENCH_BIN_DIR "/VWInterface");
}

// Starts the program and waits for its "ready" line; returns the milliseconds it took, or -1 when
// it ended, said something else first or said nothing within 30 s: only a running program that
// reached its message loop is ready.
double StartAndWait(QProcess &p, bool bare)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("VW_REPORT_READY"), QStringLiteral("1"));
    p.setProcessEnvironment(env);
    QElapsedTimer timer;
    timer.start();
    p.start(Program(bare), {});
    QDeadlineTimer deadline(30000);
    while (!p.canReadLine() && p.state() != QProcess::NotRunning && !deadline.hasExpired())
        p.waitForReadyRead(50);
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    if (!p.canReadLine() || p.readLine().trimmed() != "ready" || p.state() != QProcess::Running)
        return -1;
    return ms;
}

void Stop(QProcess &p)
{
    p.terminate();
    if (!p.waitForFinished(5000)) {
        p.kill();
        p.waitForFinished(2000);
    }
}

// A field of /proc/PID/smaps_rollup in KiB ("Rss", "Anonymous"), or -1.
long MemoryKb(qint64 pid, const QByteArray &field)
{
    QFile f(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(QByteArray(field + ':')))
            return line.mid(field.size() + 1).trimmed().split(' ').first().toLong();
    return -1;
}

// Both programs start alternately in the same run; the best time of each and the ratio.
void BM_StartupToTray(benchmark::State &state)
{
    TFolder folder(10);
    double best = 1e9, bestBare = 1e9;
    for (auto _ : state) {
        for (const bool bare : {true, false}) {
            QProcess p;
            const double ms = StartAndWait(p, bare);
            Stop(p);
            if (ms < 0) {
                state.SkipWithError(bare ? "the bare program did not get ready" : "VWInterface did not get ready");
                return;
            }
            (bare ? bestBare : best) = std::min(bare ? bestBare : best, ms);
            // Next start without the previous instance's objects.
            QThread::msleep(50);
        }
    }
    state.counters["ms"] = best;
    state.counters["bare_ms"] = bestBare;
    state.counters["ratio"] = bestBare > 0 ? best / bestBare : 0;
    state.SetLabel("VWInterface with 10 tasks next to a bare Qt Widgets program with a tray icon");
}
BENCHMARK(BM_StartupToTray)->Unit(benchmark::kMillisecond)->Iterations(10);

// Resident memory, and the part of it that is the program's own (anonymous: heap, stacks,
// written data; the rest is library and font pages shared with other programs).
std::pair<long, long> IdleMemory(bool bare)
{
    QProcess p;
    if (StartAndWait(p, bare) < 0) {
        Stop(p);
        return {-1, -1};
    }
    QThread::msleep(2000); // idle: the timers and readers have run a few cycles
    const std::pair<long, long> kb{MemoryKb(p.processId(), "Rss"), MemoryKb(p.processId(), "Anonymous")};
    Stop(p);
    return kb;
}

void BM_IdleMemory(benchmark::State &state)
{
    std::pair<long, long> ours, bare;
    for (auto _ : state) {
        {
            TFolder folder(0);
            bare = IdleMemory(true);
        }
        TFolder folder(1000);
        ours = IdleMemory(false);
        if (ours.first <= 0 || bare.first <= 0) {
            state.SkipWithError("a program did not get ready or its memory could not be read");
            return;
        }
    }
    state.counters["RSS_MiB"] = double(ours.first) / 1024.0;
    state.counters["bare_RSS_MiB"] = double(bare.first) / 1024.0;
    state.counters["ratio"] = bare.first > 0 ? double(ours.first) / double(bare.first) : 0;
    state.counters["own_MiB"] = double(ours.second) / 1024.0;
    state.counters["bare_own_MiB"] = double(bare.second) / 1024.0;
    state.counters["own_ratio"] = bare.second > 0 ? double(ours.second) / double(bare.second) : 0;
    state.SetLabel("VWInterface with 1,000 tasks next to a bare Qt Widgets program, idle");
}
BENCHMARK(BM_IdleMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
