// The decompressor: restores files from the engine's backups.
//
//     VWDecompressor [LANGUAGE | BACKUP]              the window, in that language
//     VWDecompressor BACKUP --to FOLDER [--password-file FILE] [--passphrase-file FILE]
//     VWDecompressor --record HISTORYFILE BACKUPID [--to FOLDER | --original] [--only PATH]...
//                    [--passphrase-file FILE] [--password-file FILE]
//                    [--yes-replace | --keep-both | --skip-existing]
//     VWDecompressor --record HISTORYFILE BACKUPID [LANGUAGE]     the restore window
//
// The second form restores everything without a window: exit code 0 when every file was
// written, 1 when something failed or was refused (each reason on its own line of the error
// output, names escaped), 2 for a wrong command line. The password
// (of a protected archive) and the passphrase (of an encrypted backup) are the first line of
// their files; they are never printed.
#include "DecompressorWindow.h"
#include "RestorePlan.h"
#include "RestoreWindow.h"
#include "RestoreSource.h"

#include "model/ProgramFolder.h"
#include "model/bmTranslator.h"
#include "ui/FormEnvironment.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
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

int recordUsage()
{
    std::fprintf(stderr, "usage: VWDecompressor --record HISTORYFILE BACKUPID [--to FOLDER | --original] [--only PATH]...\n"
                         "       [--passphrase-file FILE] [--password-file FILE] [--yes-replace | --keep-both | --skip-existing]\n");
    return 2;
}

// True when the item is one of the paths asked for: its name in the backup or its original
// path, or a folder above either.
bool chosenBy(const TRestorePlan::Item &item, const QStringList &only)
{
    auto below = [](const QString &path, const QString &p) {
        return !path.isEmpty() && (path == p || path.startsWith(p.endsWith(u'/') ? p : p + u'/'));
    };
    for (const QString &p : only)
        if (below(item.name, p) || below(item.Original(), p))
            return true;
    return false;
}

// A backup of a task's history restored as it was when it was made: exit code 0 only when
// every chosen file is in place.
int restoreRecord(const QStringList &args)
{
    QString history, backupID, target, passwordFile, passphraseFile;
    bool original = false;
    QStringList only;
    TExistingAnswer existing = TExistingAnswer::Ask;
    int answers = 0;
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString &a = args.at(i);
        if (a == u"--record"_qs && i + 2 < args.size()) {
            history = args.at(++i);
            backupID = args.at(++i);
        } else if (a == u"--to"_qs && i + 1 < args.size())
            target = args.at(++i);
        else if (a == u"--original"_qs)
            original = true;
        else if (a == u"--only"_qs && i + 1 < args.size())
            only << QDir::cleanPath(args.at(++i));
        else if (a == u"--password-file"_qs && i + 1 < args.size())
            passwordFile = args.at(++i);
        else if (a == u"--passphrase-file"_qs && i + 1 < args.size())
            passphraseFile = args.at(++i);
        else if (a == u"--yes-replace"_qs)
            existing = TExistingAnswer::Replace, ++answers;
        else if (a == u"--keep-both"_qs)
            existing = TExistingAnswer::KeepBoth, ++answers;
        else if (a == u"--skip-existing"_qs)
            existing = TExistingAnswer::Skip, ++answers;
        else
            return recordUsage();
    }
    if (history.isEmpty() || backupID.isEmpty() || original == !target.isEmpty() || answers > 1)
        return recordUsage();
    QString password, passphrase;
    if ((!passwordFile.isEmpty() && !readSecret(passwordFile, password))
        || (!passphraseFile.isEmpty() && !readSecret(passphraseFile, passphrase)))
        return 1;
    TRestorePlan plan;
    QString error;
    if (!plan.Load(history, backupID, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    TRestorePlan::Status status = plan.Open({}, &error);
    if (status == TRestorePlan::Status::PassphraseNeeded) {
        if (passphrase.isEmpty()) {
            std::fprintf(stderr, "the backup is encrypted: give its passphrase with --passphrase-file\n");
            return 1;
        }
        status = plan.Unlock(passphrase, {}, &error);
    }
    if (status == TRestorePlan::Status::PasswordNeeded) {
        if (password.isEmpty()) {
            std::fprintf(stderr, "the archive is protected: give its password with --password-file\n");
            return 1;
        }
        status = plan.SetPassword(password);
    }
    switch (status) {
    case TRestorePlan::Status::Ok:
        break;
    case TRestorePlan::Status::WrongPassphrase:
        std::fprintf(stderr, "wrong passphrase: nothing was restored\n");
        return 1;
    case TRestorePlan::Status::Damaged:
        std::fprintf(stderr, "the backup has been changed or damaged: nothing was restored\n");
        return 1;
    case TRestorePlan::Status::WrongPassword:
        std::fprintf(stderr, "wrong password: nothing was restored\n");
        return 1;
    default:
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    for (const QString &m : plan.Missing())
        std::fprintf(stderr, "missing: %s\n", qPrintable(m));
    TRestoreRequest request;
    request.folder = target;
    request.existing = existing;
    for (int i = 0; i < plan.Items().size(); ++i)
        if (only.isEmpty() || chosenBy(plan.Items().at(i), only))
            request.chosen << i;
    if (!only.isEmpty() && request.chosen.isEmpty()) {
        std::fprintf(stderr, "the backup holds none of the paths given with --only\n");
        return 1;
    }
    const TRestoreSummary s = RestoreItems(plan, request);
    for (const QString &path : s.skipped)
        std::fprintf(stderr, "skipped (exists): %s\n", qPrintable(path));
    for (const QString &f : s.failed)
        std::fprintf(stderr, "failed: %s\n", qPrintable(f));
    std::printf("%d files restored (%d already there), %lld skipped, %lld failed\n", s.restored, s.unchanged,
                static_cast<long long>(s.skipped.size()), static_cast<long long>(s.failed.size()));
    return s.Ok() && plan.Missing().isEmpty() ? 0 : 1;
}

int commandLine(const QStringList &args)
{
    if (args.contains(u"--record"_qs))
        return restoreRecord(args);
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
            || std::strcmp(argv[i], "--passphrase-file") == 0 || std::strcmp(argv[i], "--original") == 0)
            batch = true;
    if (batch) {
        QCoreApplication app(argc, argv);
        return commandLine(app.arguments());
    }
    QApplication app(argc, argv);
    const QString folder = ProgramFolderPath();
    TTranslator translator(folder + u"Languages/"_qs, folder);
    const QStringList args = app.arguments();
    if (args.value(1) == u"--record"_qs) {
        // The restore window for a backup of the history: --record HISTORYFILE BACKUPID [LANGUAGE]
        if (args.size() < 4 || args.size() > 5)
            return recordUsage();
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
