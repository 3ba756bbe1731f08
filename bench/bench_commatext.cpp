// Comma text encoding and decoding: a typical task field and a long list, each next to Qt's plain
// join or split of the same items in the same run ("ratio" = ours / Qt's, best runs of each).
#include "model/CommaText.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>

namespace {

QStringList TypicalList()
{
    // A task's sources: location items, paths with spaces, one with a quote.
    return {QStringLiteral("1,/home/ann/Documents"), QStringLiteral("0,/home/ann/My Files/report 2024.odt"),
            QStringLiteral("2,ftp://backup.example.org:21/ann"), QStringLiteral("1,/srv/data"),
            QStringLiteral("3,say \"hi\""), QStringLiteral("0,/etc/fstab"), QString(),
            QStringLiteral("*.tmp"), QStringLiteral("*.bak"), QStringLiteral("1,/var/lib/mail")};
}

QStringList LongList()
{
    QStringList items;
    for (int i = 0; i < 5000; ++i) {
        switch (i % 4) {
        case 0: items << QStringLiteral("/data/folder %1/file.txt").arg(i); break;
        case 1: items << QStringLiteral("plain%1").arg(i); break;
        case 2: items << QStringLiteral("with,comma \"%1\"").arg(i); break;
        default: items << QString(); break;
        }
    }
    return items;
}

double Seconds(const std::chrono::steady_clock::time_point &since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Ours and the neighbour alternately in each iteration, each timed on its own; reports the time
// of each per run (best run) and the ratio ours / neighbour.
template <typename Ours, typename Neighbour>
void Alternate(benchmark::State &state, Ours ours, Neighbour neighbour, const char *neighbourName)
{
    double best = 1e9, bestNeighbour = 1e9;
    for (auto _ : state) {
        for (int i = 0; i < 20; ++i) {
            auto at = std::chrono::steady_clock::now();
            ours();
            best = std::min(best, Seconds(at));
            at = std::chrono::steady_clock::now();
            neighbour();
            bestNeighbour = std::min(bestNeighbour, Seconds(at));
        }
    }
    state.counters["us"] = best * 1e6;
    state.counters[std::string(neighbourName) + "_us"] = bestNeighbour * 1e6;
    state.counters["ratio"] = bestNeighbour > 0 ? best / bestNeighbour : 0;
}

// Writing, next to QStringList::join(","), which quotes nothing: the least any writer must do.
void Encode(benchmark::State &state, const QStringList &items)
{
    if (FromCommaText(ToCommaText(items)) != items) {
        state.SkipWithError("the text does not read back as the list");
        return;
    }
    qsizetype chars = 0, joined = 0;
    Alternate(
        state,
        [&] {
            const QString text = ToCommaText(items);
            chars = text.size();
            benchmark::DoNotOptimize(text.constData());
        },
        [&] {
            const QString text = items.join(u',');
            joined = text.size();
            benchmark::DoNotOptimize(text.constData());
        },
        "join");
    if (chars < joined)
        state.SkipWithError("the comma text is shorter than the items joined");
    state.SetItemsProcessed(state.iterations() * 20 * items.size());
}

// Reading, next to QString::split(","), which unquotes nothing.
void Decode(benchmark::State &state, const QStringList &items)
{
    const QString text = ToCommaText(items);
    qsizetype read = 0;
    Alternate(
        state,
        [&] {
            const QStringList list = FromCommaText(text);
            read = list.size();
            benchmark::DoNotOptimize(list.constData());
        },
        [&] {
            const QStringList list = text.split(u',');
            benchmark::DoNotOptimize(list.constData());
        },
        "split");
    if (read != items.size() || FromCommaText(text) != items)
        state.SkipWithError("the list read is not the list written");
    state.SetItemsProcessed(state.iterations() * 20 * items.size());
}

void BM_EncodeTypical(benchmark::State &state) { Encode(state, TypicalList()); }
void BM_DecodeTypical(benchmark::State &state) { Decode(state, TypicalList()); }
void BM_EncodeLong(benchmark::State &state) { Encode(state, LongList()); }
void BM_DecodeLong(benchmark::State &state) { Decode(state, LongList()); }

} // namespace

BENCHMARK(BM_EncodeTypical);
BENCHMARK(BM_DecodeTypical);
BENCHMARK(BM_EncodeLong);
BENCHMARK(BM_DecodeLong);
BENCHMARK_MAIN();
