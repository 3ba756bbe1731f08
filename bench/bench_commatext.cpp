// Comma text encoding and decoding: a typical task field and a long list.
#include "model/CommaText.h"

#include <benchmark/benchmark.h>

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

void Encode(benchmark::State &state, const QStringList &items)
{
    qint64 chars = 0;
    for (auto _ : state) {
        const QString text = ToCommaText(items);
        chars += text.size();
        benchmark::DoNotOptimize(text.constData());
    }
    state.SetBytesProcessed(chars * 2);
    state.SetItemsProcessed(state.iterations() * items.size());
}

void Decode(benchmark::State &state, const QStringList &items)
{
    const QString text = ToCommaText(items);
    for (auto _ : state) {
        const QStringList list = FromCommaText(text);
        benchmark::DoNotOptimize(list.constData());
    }
    state.SetBytesProcessed(state.iterations() * text.size() * 2);
    state.SetItemsProcessed(state.iterations() * items.size());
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
