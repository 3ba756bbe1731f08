// Memory of the Log page when a tray program has run for weeks: 100,000 engine lines fed in
// batches, next to the same process idle with the page shown. The page keeps the newest lines, so
// the figure after 100,000 lines should be the figure after a day's few thousand.
#include "main/LogPage.h"

#include <QApplication>
#include <QFile>

#include <benchmark/benchmark.h>

namespace {

// A field of /proc/self/smaps_rollup in KiB ("Rss", "Anonymous"), or -1.
long MemoryKb(const QByteArray &field)
{
    QFile f(QStringLiteral("/proc/self/smaps_rollup"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(QByteArray(field + ':')))
            return line.mid(field.size() + 1).trimmed().split(' ').first().toLong();
    return -1;
}

// Feeds lines as the engine's feed does: batches of 50, the window's events in between.
void Feed(TLogPage &page, int from, int to)
{
    for (int i = from; i < to; ++i) {
        const bool error = i % 20 == 0;
        page.AddLine(QStringLiteral("%1 2026-12-15 03:%2:%3 Copying /home/user/Documents/reports/2026/file-%4.odt")
                         .arg(error ? QStringLiteral("ERR") : QStringLiteral("   "))
                         .arg(i / 60 % 60, 2, 10, QLatin1Char('0'))
                         .arg(i % 60, 2, 10, QLatin1Char('0'))
                         .arg(i),
                     error, true, quint64(i / 50 + 1));
        if (i % 50 == 49)
            QCoreApplication::processEvents();
    }
}

void BM_LogPageMemory(benchmark::State &state)
{
    long idle = 0, day = 0, month = 0;
    for (auto _ : state) {
        TLogPage page;
        page.resize(800, 500);
        page.show();
        Feed(page, 0, 20);
        QCoreApplication::processEvents();
        idle = MemoryKb("Anonymous");
        Feed(page, 20, 5000);
        day = MemoryKb("Anonymous");
        Feed(page, 5000, 100000);
        QCoreApplication::processEvents();
        month = MemoryKb("Anonymous");
    }
    state.counters["idle_own_MiB"] = double(idle) / 1024.0;
    state.counters["5k_lines_own_MiB"] = double(day) / 1024.0;
    state.counters["100k_lines_own_MiB"] = double(month) / 1024.0;
    state.counters["ratio_to_idle"] = idle > 0 ? double(month) / double(idle) : 0;
    state.counters["ratio_to_5k"] = day > 0 ? double(month) / double(day) : 0;
    state.SetLabel("the process's own memory with the Log page shown: idle, after 5,000 and after 100,000 lines");
}
BENCHMARK(BM_LogPageMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
