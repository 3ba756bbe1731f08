// The decompressor: restores files from the engine's backups.
//
//     VWDecompressor [LANGUAGE | BACKUP]              the window, in that language
//     VWDecompressor BACKUP --to FOLDER [--password-file FILE]
//
// The second form extracts everything without a window: exit code 0 when every file was
// written, 1 when something failed or was refused, 2 for a wrong command line.
#include "DecompressorWindow.h"
#include "RestoreSource.h"

#include "model/ProgramFolder.h"
#include "model/bmTranslator.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <cstring>

namespace {

int usage()
{
    std::fprintf(stderr, "usage: VWDecompressor BACKUP --to FOLDER [--password-file FILE]\n");
    return 2;
}

int commandLine(const QStringList &args)
{
    QString archive, target, passwordFile;
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString &a = args.at(i);
        if (a == u"--to"_qs && i + 1 < args.size())
            target = args.at(++i);
        else if (a == u"--password-file"_qs && i + 1 < args.size())
            passwordFile = args.at(++i);
        else if (!a.startsWith(u"--"_qs) && archive.isEmpty())
            archive = a;
        else
            return usage();
    }
    if (archive.isEmpty() || target.isEmpty())
        return usage();
    TRestoreSource source;
    QString error;
    if (!source.Open(archive, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    if (source.NeedsPassword()) {
        QString password;
        if (!passwordFile.isEmpty()) {
            QFile f(passwordFile);
            if (!f.open(QIODevice::ReadOnly)) {
                std::fprintf(stderr, "%s: %s\n", qPrintable(passwordFile), qPrintable(f.errorString()));
                return 1;
            }
            // The first line, without its line end.
            password = QString::fromUtf8(f.readLine());
            while (password.endsWith(u'\n') || password.endsWith(u'\r'))
                password.chop(1);
        }
        if (!source.SetPassword(password)) {
            std::fprintf(stderr, "%s\n", password.isEmpty() ? "the archive is protected: give its password with --password-file"
                                                            : "wrong password");
            return 1;
        }
    }
    const TRestoreSource::Outcome out = source.Extract({}, target, {});
    for (const QString &name : out.refused)
        std::fprintf(stderr, "refused (outside the folder): %s\n", qPrintable(name));
    for (const QString &e : out.errors)
        std::fprintf(stderr, "%s\n", qPrintable(e));
    std::printf("%d files extracted to %s\n", out.written, qPrintable(target));
    return out.Ok() ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    bool batch = false;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--to") == 0 || std::strcmp(argv[i], "--password-file") == 0)
            batch = true;
    if (batch) {
        QCoreApplication app(argc, argv);
        return commandLine(app.arguments());
    }
    QApplication app(argc, argv);
    const QString folder = ProgramFolderPath();
    TTranslator translator(folder + u"Languages/"_qs, folder);
    // The one argument is the language (as the interface starts it) or a backup to open.
    const QString arg = app.arguments().value(1);
    const bool isBackup = !arg.isEmpty() && QFileInfo::exists(arg);
    if (!arg.isEmpty() && !isBackup)
        translator.SetLanguage(arg);
    Tform_Decompressor window(translator);
    window.show();
    if (isBackup)
        window.OpenBackup(arg);
    return app.exec();
}
