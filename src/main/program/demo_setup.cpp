// Prepares a demo program folder: the folders, the settings files and one task that backs up a
// sample folder into a backup folder.
// Usage: VWDemoSetup PROGRAM_FOLDER SOURCE_FOLDER BACKUP_FOLDER [--screenshot]
// --screenshot: runs start without the confirmation dialog and the task list shows its columns.
#include "model/Conversions.h"
#include "model/CommaText.h"
#include "model/GlobalUtils.h"
#include "model/KesCommonW.h"
#include "model/Settings.h"
#include "model/Task.h"
#include "model/UISettings.h"

#include <QCoreApplication>
#include <QDir>
#include <cstdio>

// Exit codes: 2 for a wrong command line, 1 when something cannot be created, read or written, 0
// when the folder is ready.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    // A fifth argument other than --screenshot leaves this false, and the count of 5 then leads to
    // the usage text.
    const bool screenshot = args.size() == 5 && args.at(4) == u"--screenshot";
    if (args.size() != 4 && !screenshot) {
        std::fprintf(stderr, "usage: VWDemoSetup PROGRAM_FOLDER SOURCE_FOLDER BACKUP_FOLDER [--screenshot]\n");
        return 2;
    }
    QString program = QDir(args.at(1)).absolutePath();
    // absolutePath gives no trailing slash except for the root: "/opt/demo" becomes "/opt/demo/",
    // while "/" stays as it is.
    if (!program.endsWith(QLatin1Char('/')))
        program += QLatin1Char('/');
    const QString source = QDir(args.at(2)).absolutePath();
    const QString backup = QDir(args.at(3)).absolutePath();

    TGlobalUtils utils(program, false);
    if (!utils.EnsureFolders()) {
        std::fprintf(stderr, "cannot create the folders of %s\n", qPrintable(program));
        return 1;
    }
    TSettings settings(utils.settingsFolder(), utils.dbFolder(), program);
    QString error;
    // The list is read only when the settings were, so the error text belongs to the step that
    // failed first.
    if (!settings.LoadSettings(&error) || !settings.LoadList(&error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    // Looked up by name, so a second run adds no duplicate. A task that is already there keeps its
    // old source and backup folders, even when other ones are given now.
    if (settings.FindTaskByName(QStringLiteral("Demo documents")) < 0) {
        auto task = std::make_unique<TTask>();
        task->Name = QStringLiteral("Demo documents");
        task->ID = NewID();
        task->IncludeSubdirectories = true;
        task->BackupType = 0;
        task->ScheduleType = 6; // by hand
        task->DateTime = NowAsDouble();
        task->Timer = 180;
        task->Compress = 1;
        task->SplitCustomSize = 2147483647;
        task->Source = ToCommaText({MakeLocationItem(1, source)});
        task->Destination = ToCommaText({MakeLocationItem(1, backup)});
        // The settings take over the task; the local pointer is empty afterwards.
        settings.AddTask(std::move(task));
    }
    if (!settings.SaveList(&error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    if (screenshot) {
        // The interface settings are loaded before some are changed, so that saving them keeps the
        // values not set here.
        TUISettings ui(utils.settingsFolder(), program, 1280, 800);
        if (!ui.LoadInterfaceSettings(&error) || !ui.LoadWindowPositions(&error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
        ui.ConfirmRun = false;
        ui.MainListView = 3;
        ui.MainColumn0 = 140;
        ui.MainColumn1 = 90;
        ui.MainColumn2 = 80;
        ui.VerticalMainSplitter = 330;
        ui.Left = 40;
        ui.Top = 30;
        ui.Width = 1100;
        ui.Height = 640;
        if (!ui.SaveInterfaceSettings(false, &error) || !ui.SaveWindowPositions(false, &error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
    }
    // Printed only after everything was saved, so a caller that reads standard output gets the
    // list's path on success alone.
    std::printf("%s\n", qPrintable(settings.GetCurrentList()));
    return 0;
}
