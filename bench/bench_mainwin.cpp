// Start-up of the interface to its notification-area icon, and its resident memory when idle with
// 1,000 tasks, each next to a bare Qt Widgets program with a tray icon started the same way.
// Both programs run off screen (QT_QPA_PLATFORM=offscreen) in a fresh program folder.
#include "model/Conversions.h"
#include "model/GlobalUtils.h"
#include "model/Settings.h"
#include "model/Task.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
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

// Starts the program and waits for its "ready" line; returns the milliseconds it took.
double StartAndWait(QProcess &p, bool bare)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("VW_REPORT_READY"), QStringLiteral("1"));
    p.setProcessEnvironment(env);
    QElapsedTimer timer;
    timer.start();
    p.start(Program(bare), {});
    while (!p.canReadLine() && p.state() != QProcess::NotRunning)
        p.waitForReadyRead(50);
    return double(timer.nsecsElapsed()) / 1e6;
}

void Stop(QProcess &p)
{
    p.terminate();
    if (!p.waitForFinished(5000)) {
        p.kill();
        p.waitForFinished(2000);
    }
}

long RssKb(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

void BM_StartupToTray(benchmark::State &state)
{
    const bool bare = state.range(0) == 1;
    TFolder folder(10);
    for (auto _ : state) {
        QProcess p;
        const double ms = StartAndWait(p, bare);
        state.SetIterationTime(ms / 1000.0);
        Stop(p);
        // Next start without the previous instance's objects.
        QThread::msleep(50);
    }
    state.SetLabel(bare ? "bare Qt Widgets program" : "VWInterface, 10 tasks");
}
BENCHMARK(BM_StartupToTray)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_IdleMemory(benchmark::State &state)
{
    const bool bare = state.range(0) == 1;
    TFolder folder(bare ? 0 : 1000);
    long rss = 0;
    for (auto _ : state) {
        QProcess p;
        StartAndWait(p, bare);
        QThread::msleep(2000); // idle: the timers and readers have run a few cycles
        rss = RssKb(p.processId());
        Stop(p);
    }
    state.counters["RSS_MiB"] = double(rss) / 1024.0;
    state.SetLabel(bare ? "bare Qt Widgets program" : "VWInterface, 1000 tasks");
}
BENCHMARK(BM_IdleMemory)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
