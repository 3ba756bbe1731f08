// Filling the History page with 10,000 backups, next to plain Qt reading the same file into a
// QTreeWidget in the same run; the ratio of the two is printed at the end. Runs off screen in a
// fresh DB folder.
#include "main/HistoryModel.h"
#include "model/CommaText.h"
#include "model/History.h"
#include "model/KesCommonW.h"
#include "model/bmTranslator.h"
#include "ui/FormEnvironment.h"
#include "ui/Images.h"
#include "ui/ListViewW.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTreeView>
#include <QTreeWidget>
#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

constexpr int Records = 10000;
const QString TaskID = u"{BENCH-TASK}"_qs;

struct TFolder
{
    QTemporaryDir dir;
    QString db;

    TFolder()
    {
        qputenv("VW_IPC_DIR", (dir.path() + u"/ipc"_qs).toUtf8());
        db = dir.path() + u"/DB/"_qs;
        QDir().mkpath(db);
        TBackupList list;
        for (int i = 0; i < Records; ++i) {
            auto b = std::make_unique<TBackup>();
            b->TaskID = TaskID;
            b->EngineText = u"Complete: 120 files, 3.4 MB"_qs;
            b->Sources = ToCommaText({MakeLocationItem(1, u"/home/user/documents"_qs)});
            b->Destination = MakeLocationItem(1, u"/backups"_qs);
            b->BackupType = i % 3;
            b->Compression = i % 2;
            b->Encryption = i % 5;
            b->Parked = i % 100 == 0;
            b->Files = ToCommaText({MakeLocationItem(1, u"/backups/2026-03-01 10.%1"_qs.arg(i))});
            b->BackupTime = 46000 + i / 24.0;
            b->NextDueTime = b->BackupTime + 1;
            list.Append(std::move(b));
        }
        list.Save(db, TaskID);
    }
};

TFolder &Folder()
{
    static TFolder folder;
    return folder;
}

double g_readMs = 0;
double g_fillMs = 0;
double g_plainMs = 0;

// Where a fill's time goes: our read of the file alone.
void BM_ReadHistory(benchmark::State &state)
{
    TFolder &f = Folder();
    QElapsedTimer t;
    qint64 total = 0;
    for (auto _ : state) {
        t.start();
        TBackupList list;
        list.Load(f.db, TaskID);
        if (list.Count() != Records)
            state.SkipWithError("the history did not read whole");
        total += t.nsecsElapsed();
    }
    g_readMs = double(total) / 1e6 / double(state.iterations());
}
BENCHMARK(BM_ReadHistory)->Unit(benchmark::kMillisecond);

// The neighbour: the same file read and shown with plain Qt, without any of the page's rules
// (readAll, one decode, split into lines and fields, a QTreeWidget item per record with three
// texts), laid out in a view of the same size.
int PlainFill(const QString &path, QTreeWidget &tree)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray bytes = file.readAll();
    const QString text = QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData()), bytes.size() / 2);
    tree.clear();
    QList<QTreeWidgetItem *> items;
    for (QStringView line : QStringView(text).split(u"\r\n", Qt::SkipEmptyParts)) {
        const QList<QStringView> fields = line.split(u',');
        if (fields.size() < 3)
            continue;
        items.append(new QTreeWidgetItem(QStringList{fields[0].toString(), fields[1].toString(), fields[2].toString()}));
    }
    tree.addTopLevelItems(items);
    tree.doItemsLayout();
    QApplication::processEvents();
    return tree.topLevelItemCount();
}

// What the page does on a refresh: read the file, build the rows, and lay them out in the view;
// next to PlainFill in the same run ("ratio" = ours / plain Qt, mean of the runs of each).
void BM_FillHistoryPage(benchmark::State &state)
{
    TFolder &f = Folder();
    THistoryModel model;
    TListViewW view(3);
    view.SetReportOnly(true);
    const QList<QIcon> images = vw::ui::MakeTaskImages();
    view.SetImages(images, images);
    view.SetSourceModel(&model);
    view.resize(600, 400);
    view.show();
    QTreeWidget tree;
    tree.setColumnCount(3);
    tree.resize(600, 400);
    tree.show();
    const QString path = HistoryFilePath(f.db, TaskID);
    QElapsedTimer t;
    qint64 total = 0, plain = 0;
    for (auto _ : state) {
        t.start();
        TBackupList list;
        list.Load(f.db, TaskID);
        model.ShowRecords(list, Forms::Texts());
        view.ReportView()->doItemsLayout();
        QApplication::processEvents();
        const int rows = view.RowCount();
        total += t.nsecsElapsed();
        state.PauseTiming();
        t.start();
        const int plainRows = PlainFill(path, tree);
        plain += t.nsecsElapsed();
        state.ResumeTiming();
        if (rows != Records || plainRows < Records) {
            state.SkipWithError("the page or the neighbour does not show every backup");
            return;
        }
    }
    g_fillMs = double(total) / 1e6 / double(state.iterations());
    g_plainMs = double(plain) / 1e6 / double(state.iterations());
    state.counters["ms"] = g_fillMs;
    state.counters["plain_qt_ms"] = g_plainMs;
    state.counters["ratio"] = g_plainMs > 0 ? g_fillMs / g_plainMs : 0;
}
BENCHMARK(BM_FillHistoryPage)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_readMs > 0 && g_fillMs > 0 && g_plainMs > 0)
        std::printf("History page with %d backups: %.1f ms to fill (%.1f ms of it reading the file), plain Qt "
                    "%.1f ms, ratio %.2f\n",
                    Records, g_fillMs, g_readMs, g_plainMs, g_fillMs / g_plainMs);
    return 0;
}
