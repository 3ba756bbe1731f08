// The decompressor's windows: build/bin/libVWDecompressorUI.so, export VWDecompressorWindow.
// The program (main.cpp) restores on the command line without the widget libraries and loads
// this module by full path from its own folder only when a window is wanted.
#include "DecompressorWindow.h"
#include "RestoreWindow.h"

#include "model/ProgramFolder.h"
#include "model/bmTranslator.h"
#include "ui/FormEnvironment.h"

#include <QApplication>
#include <QFileInfo>

#include <cstdio>

// Runs the window the command line names and returns the program's exit code:
//     [LANGUAGE | BACKUP]                        the decompressor window
//     --record HISTORYFILE BACKUPID [LANGUAGE]   the restore window of a backup of the history
// argc and argv are the program's own; they stay valid until the call returns.
extern "C" __attribute__((visibility("default"))) int VWDecompressorWindow(int *argc, char **argv)
{
    QApplication app(*argc, argv);
    const QString folder = ProgramFolderPath();
    TTranslator translator(folder + u"Languages/"_qs, folder);
    const QStringList args = app.arguments();
    if (args.value(1) == u"--record"_qs) {
        if (args.size() < 4 || args.size() > 5) {
            std::fprintf(stderr, "usage: VWDecompressor --record HISTORYFILE BACKUPID [LANGUAGE]\n");
            return 2;
        }
        if (args.size() == 5)
            translator.SetLanguage(args.at(4));
        Forms::SetEnvironment(&translator, nullptr);
        Tform_Restore window(translator, args.at(2), args.at(3));
        window.show();
        window.Start();
        return app.exec();
    }
    // The one argument is the language (as the interface starts it) or a backup to open.
    const QString arg = args.value(1);
    const bool isBackup = !arg.isEmpty() && QFileInfo::exists(arg);
    if (!arg.isEmpty() && !isBackup)
        translator.SetLanguage(arg);
    // The passphrase prompt is one of the program's input boxes.
    Forms::SetEnvironment(&translator, nullptr);
    Tform_Decompressor window(translator);
    window.show();
    if (isBackup)
        window.OpenBackup(arg);
    return app.exec();
}
