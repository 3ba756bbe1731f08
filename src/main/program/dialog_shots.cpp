// Takes one picture of each page of the task editor (on the first task of the list), of the FTP
// destination editor and of the services dialog, on the display the program runs on.
// Usage: VWDialogShots OUTPUT_FOLDER   (the program folder comes from VW_PROGRAM_DIR)
#include "model/GlobalUtils.h"
#include "model/KesCommonW.h"
#include "model/Settings.h"
#include "model/Task.h"
#include "model/UISettings.h"
#include "model/bmTranslator.h"
#include "options/FeatureDialogs.h"
#include "options/interface_FTP.h"
#include "options/interface_Services.h"
#include "task/interface_Task.h"
#include "ui/FormEnvironment.h"
#include "ui/OwnerDrawList.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QScreen>
#include <QStackedWidget>
#include <QTreeWidget>
#include <cstdio>

namespace {

void Settle(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

bool Save(QWidget *w, const QString &path)
{
    Settle(150);
    const bool ok = w->grab().save(path);
    std::printf("%s%s\n", qPrintable(path), ok ? "" : " (not written)");
    return ok;
}

bool ShootPages(vw::ui::TPagedDialog &dialog, const QString &out, const QString &prefix)
{
    bool ok = true;
    dialog.show();
    Settle(300);
    for (int i = 0; i < dialog.PageControl()->count(); ++i) {
        dialog.ShowPage(i);
        ok = Save(&dialog, u"%1/%2-%3-%4.png"_qs.arg(out, prefix).arg(i).arg(dialog.PageControl()->widget(i)->objectName())) && ok;
    }
    dialog.hide();
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments();
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: VWDialogShots OUTPUT_FOLDER\n");
        return 2;
    }
    const QString out = QDir(args.at(1)).absolutePath();
    QDir().mkpath(out);

    TGlobalUtils utils(ProgramFolder(), false);
    TSettings settings(utils.settingsFolder(), utils.dbFolder(), utils.programFolder());
    settings.LoadSettings();
    settings.LoadList();
    TTranslator translator(utils.languagesFolder(), utils.programFolder());
    const QSize screen = QApplication::primaryScreen() ? QApplication::primaryScreen()->size() : QSize(1024, 768);
    TUISettings ui(utils.settingsFolder(), utils.programFolder(), screen.width(), screen.height());
    ui.LoadInterfaceSettings();
    Forms::SetEnvironment(&translator, &ui);
    vw::options::InstallFeatureDialogs();

    bool ok = true;
    {
        Tform_Task editor(settings);
        editor.l_Id->setText(settings.TaskCount() > 0 ? settings.TaskAt(0)->ID : QString());
        ok = ShootPages(editor, out, u"editor"_qs) && ok;
    }
    {
        Tform_FTP ftp;
        ok = ShootPages(ftp, out, u"ftp"_qs) && ok;
    }
    {
        Tform_Services services;
        services.show();
        Settle(3000); // the list fills from a worker
        ok = Save(&services, out + u"/services.png"_qs) && ok;
        services.hide();
    }
    Forms::SetEnvironment(nullptr, nullptr);
    return ok ? 0 : 1;
}
