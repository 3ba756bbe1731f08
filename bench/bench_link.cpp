// Latency of the engine link: how long stopping takes (absolute latencies, each with its goal:
// the stop requests are checked every 200 ms slice of a pipe and every 1 s cycle of a worker), how
// fast one message crosses our pipe next to the same bytes through a bare socket pair, and how
// long a status record takes to become progress (pipes: next to one bare pipe message; shared
// memory: an absolute latency against its goal, the reader's one-second poll plus a frame).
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
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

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
        QDeadlineTimer connected(5000);
        while (server->ClientCount() < writers && !connected.hasExpired())
            QThread::msleep(1);
        if (server->ClientCount() < writers) {
            state.SkipWithError("the writers did not connect");
            return;
        }
        QElapsedTimer t;
        t.start();
        server.reset();
        state.SetIterationTime(static_cast<double>(t.nsecsElapsed()) / 1e9);
    }
    state.counters["goal_ms"] = 200; // one poll slice
    state.SetLabel("absolute latency; goal: one 200 ms poll slice");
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
        queue.PostEngineCommand(QStringLiteral("CMD_RELOADLIST")); // taken by the first cycle
        log->start();
        master->start();
        status->start();
        engineStatus.KeepAlive();
        spin(300);
        QElapsedTimer t;
        t.start();
        status->StopAndWait();
        master->StopAndWait();
        log->StopAndWait();
        state.SetIterationTime(static_cast<double>(t.nsecsElapsed()) / 1e9);
        if (!status->isFinished() || !master->isFinished() || !log->isFinished() || !queue.IsEmpty()) {
            state.SkipWithError("the command worker did not take its command, or a worker did not stop");
            return;
        }
    }
    state.counters["goal_ms"] = 1000; // one worker cycle
    state.SetLabel("absolute latency; goal: one 1 s worker cycle");
}
BENCHMARK(BM_StopAllWorkers)->ArgName("pipes")->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// One message from a client to the server's handler, next to the same record's bytes sent from
// one thread to another through a bare SOCK_SEQPACKET socket pair ("ratio" = ours / bare).
void BM_PipeMessageLatency(benchmark::State &state)
{
    TKesPipeServerW server(QStringLiteral("VW_Bench_Pipe"));
    QSemaphore arrived;
    QString received;
    server.SetOnMessage([&](const QString &text, quint8) {
        received = text;
        arrived.release();
    });
    TKesPipeClientW client(QStringLiteral("VW_Bench_Pipe"));
    const QString text(static_cast<qsizetype>(state.range(0)), u'x');

    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
        state.SkipWithError("no socket pair");
        return;
    }
    std::thread echo([&] {
        std::vector<char> buf(PipeRecordSize);
        while (::recv(pair[1], buf.data(), buf.size(), 0) == PipeRecordSize)
            if (::send(pair[1], "k", 1, 0) != 1)
                break;
    });
    const TPipeRecord record = EncodePipeRecord(MakePipeMessage(text, 0));
    double ours = 0, bare = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        if (!client.SendText(text) || !arrived.tryAcquire(1, 5000) || received != text) {
            state.SkipWithError("the message did not arrive whole");
            break;
        }
        ours += double(t.nsecsElapsed());
        t.start();
        char ack = 0;
        if (::send(pair[0], record.data(), record.size(), 0) != PipeRecordSize || ::recv(pair[0], &ack, 1, 0) != 1) {
            state.SkipWithError("the socket pair failed");
            break;
        }
        bare += double(t.nsecsElapsed());
    }
    ::shutdown(pair[0], SHUT_RDWR);
    echo.join();
    ::close(pair[0]);
    ::close(pair[1]);
    const double n = double(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["us"] = ours / n / 1e3;
    state.counters["bare_us"] = bare / n / 1e3;
    state.counters["ratio"] = bare > 0 ? ours / bare : 0;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * PipeRecordSize);
}
BENCHMARK(BM_PipeMessageLatency)->Arg(0)->Arg(4001)->Unit(benchmark::kMicrosecond);

// A record made and read back, next to the same text through UTF-8 and back with Qt.
void BM_RecordEncodeDecode(benchmark::State &state)
{
    const QString text(4001, u'y');
    QString out;
    quint8 kind = 1;
    double ours = 0, utf8 = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        const TPipeRecord r = EncodePipeRecord(MakePipeMessage(text, 0));
        DecodePipeRecord(r.data(), out, kind);
        benchmark::DoNotOptimize(out);
        ours += double(t.nsecsElapsed());
        t.start();
        const QString back = QString::fromUtf8(text.toUtf8());
        benchmark::DoNotOptimize(back);
        utf8 += double(t.nsecsElapsed());
    }
    if (out != text || kind != 0)
        state.SkipWithError("the record did not read back");
    state.counters["ratio"] = utf8 > 0 ? ours / utf8 : 0;
    state.SetLabel("ratio: next to the text through UTF-8 and back");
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
    QString shownText;
    void ShowProgress(const QString &, const QString &text, int, int, int) override
    {
        shownText = text;
        shownNs = clock.nsecsElapsed();
    }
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
        if (owner.shownNs.load() == 0 || owner.shownText != r.Text) {
            state.SkipWithError("the record did not become progress within 5 s");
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
    if (pipes) {
        // Next to one bare pipe message of ours.
        state.counters["ratio"] = n && pipeUs > 0 ? (sum / n) * 1000.0 / pipeUs : 0;
        state.SetLabel("pipe form; ratio: mean next to one pipe message");
    } else {
        // Nothing polled once a second has a neighbour: an absolute latency, against its goal of
        // the reader's poll of one second plus a frame.
        state.counters["goal_ms"] = 1000.0 + 1000.0 / 60;
        state.counters["max_vs_goal"] = worst / (1000.0 + 1000.0 / 60);
        state.SetLabel("shared-memory form, polled each second; absolute latency against its goal");
    }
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
