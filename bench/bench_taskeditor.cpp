// Opening the task editor on one task of a 1,000-task list, next to opening a bare QDialog that
// holds as many widgets on seven stacked pages, both shown off screen, painted once and closed.
// Prints the medians of both and their ratio.
#include "model/Conversions.h"
#include "model/GlobalUtils.h"
#include "model/Settings.h"
#include "model/Task.h"
#include "model/UISettings.h"
#include "model/bmTranslator.h"
#include "options/FeatureDialogs.h"
#include "task/interface_Task.h"
#include "ui/FormEnvironment.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <vector>

namespace {

// Opens two dialogs in turn, the real task editor and a plain one with a matching number of
// widgets, and prints the median time of each. main prepares a program folder, settings and the
// form environment, then opens the editor once untimed to count its widgets. That count sizes the
// plain dialog. Each round passes a factory for either dialog to TimeOpen, which ends with Settle
// so that leftover events don't reach the next measurement.
constexpr int Rounds = 25;

void Settle()
{
    QApplication::processEvents();
    // processEvents leaves deleteLater() requests pending when no event loop is running, as here,
    // so they are delivered explicitly.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Takes a copy, so sorting leaves the caller's order alone. Needs at least one value; with 25 it
// returns index 12, the true middle, and with an even count the upper of the two middle values.
double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Shows a dialog as exec() would, lets it paint, and closes it.
template <class Make>
double TimeOpen(Make make)
{
    QElapsedTimer t;
    t.start();
    {
        auto dialog = make();
        dialog->show();
        QApplication::processEvents();
        dialog->grab(); // one full paint
        dialog->hide();
    }
    Settle();
    return t.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    // Must come before QApplication, whose constructor picks the platform plugin.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);

    QTemporaryDir dir;
    const QString program = dir.path() + QStringLiteral("/prog/");
    QDir().mkpath(program + QStringLiteral("Languages"));
    for (const char *f : {"english.kui", "english.kms"})
        QFile::copy(QStringLiteral(VW_BENCH_BIN_DIR "/Languages/") + QLatin1String(f),
                    program + QStringLiteral("Languages/") + QLatin1String(f));
    qputenv("VW_PROGRAM_DIR", program.toUtf8());
    TGlobalUtils utils(program, false);
    utils.EnsureFolders();
    TSettings settings(utils.settingsFolder(), utils.dbFolder(), program);
    settings.LoadSettings();
    settings.LoadList();
    for (int i = 0; i < 1000; ++i) {
        auto t = std::make_unique<TTask>();
        t->Name = QStringLiteral("Task %1").arg(i);
        t->ID = NewID();
        t->ScheduleType = 1;
        // Each location contains a comma itself, so it is quoted to remain one item of the list.
        t->Source = QStringLiteral("\"1,/home/user/Documents\",\"0,/home/user/notes.txt\"");
        t->Destination = QStringLiteral("\"1,/media/backup\"");
        t->IncludeMasks = QStringLiteral("*.doc,*.txt");
        t->Timer = 180;
        settings.AddTask(std::move(t));
    }
    const QString id = settings.TaskAt(500)->ID;
    TTranslator translator(utils.languagesFolder(), program);
    TUISettings ui(utils.settingsFolder(), program, 1024, 768);
    ui.LoadInterfaceSettings();
    // The forms get pointers to these two locals; they are cleared again at the end of main,
    // before the objects are destroyed.
    Forms::SetEnvironment(&translator, &ui);
    vw::options::InstallFeatureDialogs();

    int widgets = 0;
    {
        // This untimed opening also absorbs one-time costs such as font loading. The widgets are
        // counted after the events ran, so those created while showing are included.
        Tform_Task editor(settings);
        editor.l_Id->setText(id);
        editor.show();
        QApplication::processEvents();
        widgets = int(editor.findChildren<QWidget *>().size());
        editor.hide();
    }
    Settle();

    std::vector<double> ours, bare;
    // The two dialogs alternate, so a slow drift of the machine affects both series alike.
    for (int r = 0; r < Rounds; ++r) {
        ours.push_back(TimeOpen([&] {
            auto e = std::make_unique<Tform_Task>(settings);
            e->l_Id->setText(id);
            return e;
        }));
        bare.push_back(TimeOpen([&] {
            // The same widgets spread over seven stacked pages, as the editor holds them.
            auto d = std::make_unique<QDialog>();
            d->resize(594, 462);
            // Layouts hand their widgets to the parent they are installed on, so deleting the
            // dialog frees everything created with plain new below.
            auto *outer = new QVBoxLayout(d.get());
            auto *stack = new QStackedWidget;
            outer->addWidget(stack);
            // Rounding up past the quotient keeps the remainder from opening an eighth page: 300
            // widgets give 42 + 1 = 43 per page, with pages starting at 0, 43, 86 and so on to
            // 258.
            const int perPage = widgets / 7 + 1;
            QVBoxLayout *page = nullptr;
            QHBoxLayout *row = nullptr;
            for (int i = 0; i < widgets; ++i) {
                if (i % perPage == 0) {
                    auto *w = new QWidget;
                    page = new QVBoxLayout(w);
                    stack->addWidget(w);
                }
                // At i = 0 both tests hold, so page and row are set before their first use.
                if (i % 3 == 0) {
                    row = new QHBoxLayout;
                    page->addLayout(row);
                }
                if (i % 3 == 0)
                    row->addWidget(new QLabel(QStringLiteral("Label %1").arg(i)));
                else if (i % 3 == 1)
                    row->addWidget(new QLineEdit(QStringLiteral("Text %1").arg(i)));
                else
                    row->addWidget(new QCheckBox(QStringLiteral("Check %1").arg(i)));
            }
            return d;
        }));
    }
    const double a = Median(ours), b = Median(bare);
    std::printf("open the task editor (1,000-task list, %d widgets): %.2f ms\n", widgets, a);
    std::printf("open a bare QDialog with %d widgets on 7 pages:    %.2f ms\n", widgets, b);
    // Above 1 the editor is slower: 30 ms against 12 ms prints 2.50x.
    std::printf("ratio: %.2fx\n", a / b);
    Forms::SetEnvironment(nullptr, nullptr);
    benchmark::Shutdown();
    return 0;
}
