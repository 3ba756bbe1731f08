// Filling the main window's task list view (report style, over the task-list model) with 10,000
// tasks, next to filling a plain QTreeWidget with the same rows in the same run. Each fill ends
// when the view has painted its first screen.
#include "main/TaskListModel.h"
#include "ui/ListViewW.h"

#include <QApplication>
#include <QPixmap>
#include <QTreeWidget>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

namespace {

constexpr int Tasks = 10000;

double seconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

QList<TTaskListModel::TRow> rows()
{
    QList<TTaskListModel::TRow> list;
    list.reserve(Tasks);
    for (int i = 0; i < Tasks; ++i)
        list.append({QStringLiteral("{%1-0000-4000-8000-000000000000}").arg(i, 8, 16, QLatin1Char('0')),
                     QStringLiteral("Task number %1").arg(i), i % 7 == 0});
    return list;
}

// Paints the widget once, as the first frame after a fill would.
void paint(QWidget &w)
{
    QPixmap target(w.size());
    w.render(&target);
}

void BM_TaskViewFill10000(benchmark::State &state)
{
    const QList<TTaskListModel::TRow> data = rows();
    QPixmap px(16, 16);
    px.fill(Qt::darkGreen);
    const QList<QIcon> icons{QIcon(px), QIcon(px), QIcon(px)};

    TTaskListModel model;
    TListViewW view(3);
    view.resize(800, 600);
    view.SetImages(icons, icons);
    view.SetShowImages(true);
    view.SetViewStyle(TListViewW::vsReport);
    view.SetSourceModel(&model);

    QTreeWidget tree;
    tree.resize(800, 600);
    tree.setColumnCount(3);
    tree.setRootIsDecorated(false);
    tree.setUniformRowHeights(true);

    double best = 1e9, bestTree = 1e9;
    for (auto _ : state) {
        model.SetRows({});
        tree.clear();
        QApplication::processEvents();

        double t = seconds();
        model.SetRows(data);
        paint(view);
        best = std::min(best, seconds() - t);

        t = seconds();
        QList<QTreeWidgetItem *> items;
        items.reserve(Tasks);
        for (const TTaskListModel::TRow &r : data) {
            auto *item = new QTreeWidgetItem({r.Name, r.ID, QStringLiteral("not calculated")});
            item->setIcon(0, icons[r.Disabled ? 1 : 0]);
            items.append(item);
        }
        tree.addTopLevelItems(items);
        paint(tree);
        bestTree = std::min(bestTree, seconds() - t);
    }
    state.counters["ms"] = best * 1000;
    state.counters["qtreewidget_ms"] = bestTree * 1000;
    state.counters["ratio"] = bestTree > 0 ? best / bestTree : 0;
}
BENCHMARK(BM_TaskViewFill10000)->Unit(benchmark::kMillisecond)->Iterations(5);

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
