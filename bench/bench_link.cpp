// Latency of the engine link: how long stopping takes, and how fast one message crosses a pipe.
#include "link/EngineOwner.h"
#include "link/EngineSide.h"
#include "link/IPCMaster.h"
#include "link/InfoReader.h"
#include "link/KesPipesW.h"
#include "link/LogReader.h"
#include "link/StatusFeed.h"
#include "model/CommaText.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QSemaphore>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

namespace {

class TQuietOwner : public IEngineOwner
{
public:
    void EnginePresent() override {}
    void EngineAbsent() override {}
    void BackupStarted() override {}
    void BackupFinished() override {}
    void ShowProgress(const QString &, const QString &, int, int, int) override {}
    void CloseRequest() override {}
    void RunRequest(const QString &, const QString &) override {}
    void RunAndWaitRequest(const QString &, const QString &, TRequestDone done) override { done(); }
    void CloseWindowRequest(const QString &, bool) override {}
    void WriteLogLine(const QString &, bool) override {}
};

void spin(int ms)
{
    QDeadlineTimer d(ms);
    while (!d.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Destroying a pipe server while `writers` clients are connected.
void BM_DestroyServerWithWriters(benchmark::State &state)
{
    const int writers = static_cast<int>(state.range(0));
    for (auto _ : state) {
        auto server = std::make_unique<TKesPipeServerW>(QStringLiteral("VW_Bench_Pipe"));
        std::vector<std::unique_ptr<TKesPipeClientW>> clients;
        for (int i = 0; i < writers; ++i)
            clients.push_back(std::make_unique<TKesPipeClientW>(QStringLiteral("VW_Bench_Pipe")));
        while (server->ClientCount() < writers)
            QThread::msleep(1);
        QElapsedTimer t;
        t.start();
        server.reset();
        state.SetIterationTime(static_cast<double>(t.nsecsElapsed()) / 1e9);
    }
}
BENCHMARK(BM_DestroyServerWithWriters)->Arg(0)->Arg(2)->Arg(16)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// Stopping the three workers in the shutdown order (status, commands, log), both forms, after
// they have run for a moment with an engine present.
void BM_StopAllWorkers(benchmark::State &state)
{
    const bool pipes = state.range(0) != 0;
    TQuietOwner owner;
    TEngineCommandQueue queue;
    for (auto _ : state) {
        TEngineFeedWriter engineStatus(TEngineFeedWriter::Feed::Status, pipes);
        auto log = std::make_unique<TLogReader>(&owner, pipes);
        std::unique_ptr<TLinkThread> master;
        std::unique_ptr<TLinkThread> status;
        if (pipes) {
            master = std::make_unique<TIPCMasterPipe>(&queue);
            status = std::make_unique<TInfoReaderPipe>(&owner);
        } else {
            master = std::make_unique<TIPCMaster>(&queue);
            status = std::make_unique<TInfoReader>(&owner);
        }
        log->start();
        master->start();
        status->start();
        engineStatus.KeepAlive();
        queue.PostEngineCommand(QStringLiteral("CMD_RELOADLIST"));
        spin(300);
        QElapsedTimer t;
        t.start();
        status->StopAndWait();
        master->StopAndWait();
        log->StopAndWait();
        state.SetIterationTime(static_cast<double>(t.nsecsElapsed()) / 1e9);
    }
}
BENCHMARK(BM_StopAllWorkers)->ArgName("pipes")->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// One message from a client to the server's handler.
void BM_PipeMessageLatency(benchmark::State &state)
{
    TKesPipeServerW server(QStringLiteral("VW_Bench_Pipe"));
    QSemaphore arrived;
    server.SetOnMessage([&arrived](const QString &, quint8) { arrived.release(); });
    TKesPipeClientW client(QStringLiteral("VW_Bench_Pipe"));
    const QString text(static_cast<qsizetype>(state.range(0)), u'x');
    for (auto _ : state) {
        if (!client.SendText(text))
            state.SkipWithError("send failed");
        arrived.acquire();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * PipeRecordSize);
}
BENCHMARK(BM_PipeMessageLatency)->Arg(0)->Arg(4001)->Unit(benchmark::kMicrosecond);

void BM_RecordEncodeDecode(benchmark::State &state)
{
    const QString text(4001, u'y');
    QString out;
    quint8 kind = 0;
    for (auto _ : state) {
        const TPipeRecord r = EncodePipeRecord(MakePipeMessage(text, 0));
        DecodePipeRecord(r.data(), out, kind);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_RecordEncodeDecode);

// From a status batch leaving the engine's writer to the owner's ShowProgress on its own thread
// (the main window sets its progress bar there; the bar paints in the next frame). The shared
// memory form is read once a second, so its figure is spread over 0 to 1 s; each send waits a
// different part of the second. The neighbour is one message through a pipe, in the same run.
class TTimingOwner : public TQuietOwner
{
public:
    std::atomic<qint64> shownNs{0};
    QElapsedTimer clock;
    void ShowProgress(const QString &, const QString &, int, int, int) override { shownNs = clock.nsecsElapsed(); }
};

void BM_StatusToProgress(benchmark::State &state)
{
    const bool pipes = state.range(0) != 0;
    TTimingOwner owner;
    owner.clock.start();
    TEngineFeedWriter engine(TEngineFeedWriter::Feed::Status, pipes);
    std::unique_ptr<TLinkThread> reader;
    if (pipes)
        reader = std::make_unique<TInfoReaderPipe>(&owner);
    else
        reader = std::make_unique<TInfoReader>(&owner);
    reader->start();
    engine.KeepAlive();
    spin(300);

    // The neighbour: a plain message through a pipe, server to handler.
    double pipeUs = 0;
    {
        TKesPipeServerW server(QStringLiteral("VW_Bench_Neighbour"));
        QSemaphore arrived;
        server.SetOnMessage([&arrived](const QString &, quint8) { arrived.release(); });
        TKesPipeClientW client(QStringLiteral("VW_Bench_Neighbour"));
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < 100; ++i) {
            client.SendText(QStringLiteral("x"));
            arrived.acquire();
        }
        pipeUs = double(t.nsecsElapsed()) / 1e3 / 100;
    }

    double worst = 0, sum = 0;
    int n = 0, step = 0;
    for (auto _ : state) {
        spin(37 * (step++ % 27)); // spreads the sends over the reader's second
        const qint64 sent = owner.clock.nsecsElapsed();
        owner.shownNs = 0;
        TStatusRecord r;
        r.Task = QStringLiteral("Bench");
        r.Text = QStringLiteral("file %1").arg(n);
        r.Code = 1;
        r.Partial = n % 100;
        r.Total = 50;
        if (!engine.SendBatchText(ToCommaText({EncodeStatusRecord(r)})))
            state.SkipWithError("the engine's writer failed");
        QDeadlineTimer deadline(5000);
        while (owner.shownNs.load() == 0 && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        if (owner.shownNs.load() == 0) {
            state.SkipWithError("no progress within 5 s");
            break;
        }
        const double ms = double(owner.shownNs.load() - sent) / 1e6;
        state.SetIterationTime(ms / 1000.0);
        worst = std::max(worst, ms);
        sum += ms;
        ++n;
    }
    reader->StopAndWait();
    state.counters["mean_ms"] = n ? sum / n : 0;
    state.counters["max_ms"] = worst;
    state.counters["pipe_message_us"] = pipeUs;
    // The goal: the reader's poll of one second plus a frame.
    state.counters["max_vs_goal"] = worst / (1000.0 + 1000.0 / 60);
    state.SetLabel(pipes ? "pipe form" : "shared-memory form, polled each second");
}
BENCHMARK(BM_StatusToProgress)->ArgName("pipes")->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(27);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir ipc;
    qputenv("VW_IPC_DIR", QFile::encodeName(ipc.path()));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
