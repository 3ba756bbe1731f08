// Latency of the engine link: how long stopping takes, and how fast one message crosses a pipe.
#include "link/EngineOwner.h"
#include "link/EngineSide.h"
#include "link/IPCMaster.h"
#include "link/InfoReader.h"
#include "link/KesPipesW.h"
#include "link/LogReader.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QSemaphore>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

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
