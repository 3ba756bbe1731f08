// The decompressor: restores files from the engine's backups.
//
//     VWDecompressor [LANGUAGE | BACKUP]              the window, in that language
//     VWDecompressor BACKUP --to FOLDER [--password-file FILE] [--passphrase-file FILE]
//
// The second form restores everything without a window: exit code 0 when every file was
// written, 1 when something failed or was refused (each reason on its own line of the error
// output, names escaped), 2 for a wrong command line. The password
// (of a protected archive) and the passphrase (of an encrypted backup) are the first line of
// their files; they are never printed.
#include "DecompressorWindow.h"
#include "RestoreSource.h"

#include "model/ProgramFolder.h"
#include "model/bmTranslator.h"
#include "ui/FormEnvironment.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <cstring>

namespace {

// A secret is one short line; a longer file is not the secret.
constexpr qint64 SecretFileCap = 4096;

int usage()
{
    std::fprintf(stderr, "usage: VWDecompressor BACKUP --to FOLDER [--password-file FILE] [--passphrase-file FILE]\n");
    return 2;
}

// The first line of a file of at most SecretFileCap bytes, without its line end.
bool readSecret(const QString &path, QString &secret)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(path), qPrintable(f.errorString()));
        return false;
    }
    const QByteArray bytes = f.read(SecretFileCap + 1);
    if (bytes.size() > SecretFileCap) {
        std::fprintf(stderr, "%s is longer than %lld bytes: it is not a password or passphrase file\n", qPrintable(path),
                     static_cast<long long>(SecretFileCap));
        return false;
    }
    const qsizetype end = bytes.indexOf('\n');
    secret = QString::fromUtf8(end < 0 ? bytes : bytes.left(end));
    while (secret.endsWith(u'\r'))
        secret.chop(1);
    return true;
}

int commandLine(const QStringList &args)
{
    QString archive, target, passwordFile, passphraseFile;
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString &a = args.at(i);
        if (a == u"--to"_qs && i + 1 < args.size())
            target = args.at(++i);
        else if (a == u"--password-file"_qs && i + 1 < args.size())
            passwordFile = args.at(++i);
        else if (a == u"--passphrase-file"_qs && i + 1 < args.size())
            passphraseFile = args.at(++i);
        else if (!a.startsWith(u"--"_qs) && archive.isEmpty())
            archive = a;
        else
            return usage();
    }
    if (archive.isEmpty() || target.isEmpty())
        return usage();
    QString password, passphrase;
    if ((!passwordFile.isEmpty() && !readSecret(passwordFile, password))
        || (!passphraseFile.isEmpty() && !readSecret(passphraseFile, passphrase)))
        return 1;
    const TRestoreResult r = RestoreBackup(archive, target, passphrase, password);
    switch (r.status) {
    case TRestoreResult::Done:
        break;
    case TRestoreResult::CannotOpen:
        std::fprintf(stderr, "%s\n", qPrintable(r.error));
        return 1;
    case TRestoreResult::PassphraseNeeded:
        std::fprintf(stderr, "%s is encrypted: give its passphrase with --passphrase-file\n", qPrintable(archive));
        return 1;
    case TRestoreResult::WrongPassphrase:
        std::fprintf(stderr, "wrong passphrase for %s: nothing was restored\n", qPrintable(archive));
        return 1;
    case TRestoreResult::Damaged:
        std::fprintf(stderr, "%s has been changed or damaged: nothing was restored\n", qPrintable(archive));
        return 1;
    case TRestoreResult::PasswordNeeded:
        std::fprintf(stderr, "the archive is protected: give its password with --password-file\n");
        return 1;
    case TRestoreResult::WrongPassword:
        std::fprintf(stderr, "wrong password\n");
        return 1;
    case TRestoreResult::Aborted:
        return 1;
    }
    const TRestoreSource::Outcome &out = r.outcome;
    for (const QString &name : out.refused)
        std::fprintf(stderr, "refused (outside the folder): %s\n", qPrintable(name));
    for (const QString &e : out.errors)
        std::fprintf(stderr, "%s\n", qPrintable(e));
    std::printf("%d files extracted to %s\n", out.written, qPrintable(target));
    if (out.Ok())
        return 0;
    if (!out.aborted)
        std::fprintf(stderr, "%lld entries were not restored\n", static_cast<long long>(out.refused.size() + out.errors.size()));
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    bool batch = false;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--to") == 0 || std::strcmp(argv[i], "--password-file") == 0
            || std::strcmp(argv[i], "--passphrase-file") == 0)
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
    // The passphrase prompt is one of the program's input boxes.
    Forms::SetEnvironment(&translator, nullptr);
    Tform_Decompressor window(translator);
    window.show();
    if (isBackup)
        window.OpenBackup(arg);
    return app.exec();
}
