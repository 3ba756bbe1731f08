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
// their files; they are never printed. Each restore of the command line and of the windows
// writes its start, its failures and its summary to the decompressor's log (RestoreLog.h).
//
// The command line needs Qt Core and Network only; the windows are libVWDecompressorUI.so of the
// program's own folder (WindowMain.cpp), loaded only when a window is wanted.
#include "RestoreLog.h"
#include "RestorePlan.h"
#include "RestoreSource.h"

#include "platform/SiblingLibrary.h"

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

// What a restore of the command line says goes to the decompressor's log as well: a line when
// it starts, then (when it ends) every failure and the summary.
class TCommandLog
{
public:
    explicit TCommandLog(const QString &start) { write({TLogLine{false, start}}); }
    ~TCommandLog() { write(m_lines); }
    TCommandLog(const TCommandLog &) = delete;
    TCommandLog &operator=(const TCommandLog &) = delete;

    // A reason on a line of the error output and in the log.
    void Error(const QString &text)
    {
        std::fprintf(stderr, "%s\n", qPrintable(text));
        m_lines << TLogLine{true, text};
    }
    // Lines for the log alone (the caller prints them its own way).
    void Add(const QList<TLogLine> &lines) { m_lines += lines; }

private:
    void write(const QList<TLogLine> &lines)
    {
        QString why;
        if (!m_log.Append(lines, &why) && !m_warned) {
            m_warned = true;
            std::fprintf(stderr, "the log cannot be written: %s\n", qPrintable(why));
        }
    }

    TRestoreLog m_log;
    QList<TLogLine> m_lines;
    bool m_warned = false;
};

// The first line of a file of at most SecretFileCap bytes, without its line end.
bool readSecret(const QString &path, QString &secret, TCommandLog &log)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        log.Error(QStringLiteral("%1: %2").arg(path, f.errorString()));
        return false;
    }
    const QByteArray bytes = f.read(SecretFileCap + 1);
    if (bytes.size() > SecretFileCap) {
        log.Error(QStringLiteral("%1 is longer than %2 bytes: it is not a password or passphrase file").arg(path).arg(SecretFileCap));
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
    TCommandLog log(QStringLiteral("Restoring backup %1 of %2 to %3")
                        .arg(backupID, history, original ? QStringLiteral("the original places") : target));
    QString password, passphrase;
    if ((!passwordFile.isEmpty() && !readSecret(passwordFile, password, log))
        || (!passphraseFile.isEmpty() && !readSecret(passphraseFile, passphrase, log)))
        return 1;
    TRestorePlan plan;
    QString error;
    if (!plan.Load(history, backupID, &error)) {
        log.Error(error);
        return 1;
    }
    TRestorePlan::Status status = plan.Open({}, &error);
    if (status == TRestorePlan::Status::PassphraseNeeded) {
        if (passphrase.isEmpty()) {
            log.Error(QStringLiteral("the backup is encrypted: give its passphrase with --passphrase-file"));
            return 1;
        }
        status = plan.Unlock(passphrase, {}, &error);
    }
    if (status == TRestorePlan::Status::PasswordNeeded) {
        if (password.isEmpty()) {
            log.Error(QStringLiteral("the archive is protected: give its password with --password-file"));
            return 1;
        }
        status = plan.SetPassword(password);
    }
    switch (status) {
    case TRestorePlan::Status::Ok:
        break;
    case TRestorePlan::Status::WrongPassphrase:
        log.Error(QStringLiteral("wrong passphrase: nothing was restored"));
        return 1;
    case TRestorePlan::Status::Damaged:
        log.Error(QStringLiteral("the backup has been changed or damaged: nothing was restored"));
        return 1;
    case TRestorePlan::Status::WrongPassword:
        log.Error(QStringLiteral("wrong password: nothing was restored"));
        return 1;
    default:
        log.Error(error);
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
        log.Error(QStringLiteral("the backup holds none of the paths given with --only"));
        return 1;
    }
    const TRestoreSummary s = RestoreItems(plan, request);
    for (const QString &path : s.skipped)
        std::fprintf(stderr, "skipped (exists): %s\n", qPrintable(path));
    for (const QString &f : s.failed)
        std::fprintf(stderr, "failed: %s\n", qPrintable(f));
    std::printf("%d files restored (%d already there), %lld skipped, %lld failed\n", s.restored, s.unchanged,
                static_cast<long long>(s.skipped.size()), static_cast<long long>(s.failed.size()));
    log.Add(SummaryLogLines(s, plan.Missing()));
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
    TCommandLog log(QStringLiteral("Restoring %1 to %2").arg(archive, target));
    QString password, passphrase;
    if ((!passwordFile.isEmpty() && !readSecret(passwordFile, password, log))
        || (!passphraseFile.isEmpty() && !readSecret(passphraseFile, passphrase, log)))
        return 1;
    const TRestoreResult r = RestoreBackup(archive, target, passphrase, password);
    switch (r.status) {
    case TRestoreResult::Done:
        break;
    case TRestoreResult::CannotOpen:
        log.Error(r.error);
        return 1;
    case TRestoreResult::PassphraseNeeded:
        log.Error(QStringLiteral("%1 is encrypted: give its passphrase with --passphrase-file").arg(archive));
        return 1;
    case TRestoreResult::WrongPassphrase:
        log.Error(QStringLiteral("wrong passphrase for %1: nothing was restored").arg(archive));
        return 1;
    case TRestoreResult::Damaged:
        log.Error(QStringLiteral("%1 has been changed or damaged: nothing was restored").arg(archive));
        return 1;
    case TRestoreResult::PasswordNeeded:
        log.Error(QStringLiteral("the archive is protected: give its password with --password-file"));
        return 1;
    case TRestoreResult::WrongPassword:
        log.Error(QStringLiteral("wrong password"));
        return 1;
    case TRestoreResult::Aborted:
        log.Add({TLogLine{true, QStringLiteral("the restore was cancelled")}});
        return 1;
    }
    const TRestoreSource::Outcome &out = r.outcome;
    for (const QString &name : out.refused)
        std::fprintf(stderr, "refused (outside the folder): %s\n", qPrintable(name));
    for (const QString &e : out.errors)
        std::fprintf(stderr, "%s\n", qPrintable(e));
    std::printf("%d files extracted to %s\n", out.written, qPrintable(target));
    log.Add(OutcomeLogLines(out, target));
    if (out.Ok())
        return 0;
    if (!out.aborted)
        std::fprintf(stderr, "%lld entries were not restored\n", static_cast<long long>(out.refused.size() + out.errors.size()));
    return 1;
}

// The windows live in libVWDecompressorUI.so beside the program, so that a restore on the command
// line loads no widget library. It is taken from the program's own folder (not VW_PROGRAM_DIR):
// code loaded here must come from where the program itself was installed.
int runWindow(int &argc, char **argv)
{
    const QString path = QFileInfo(u"/proc/self/exe"_qs).canonicalPath() + u"/libVWDecompressorUI.so"_qs;
    // Kept until the process ends: code of it may still run at exit.
    static vw::platform::TSiblingLibrary *module = new vw::platform::TSiblingLibrary(path);
    using Entry = int (*)(int *, char **);
    if (const auto entry = module->Function<Entry>("VWDecompressorWindow"))
        return entry(&argc, argv);
    const QString why = module->IsLoaded() ? QStringLiteral("it has no function VWDecompressorWindow") : module->ErrorString();
    const QString text = QStringLiteral("The window cannot be shown: %1: %2").arg(path, why);
    std::fprintf(stderr, "%s\n", qPrintable(text));
    TRestoreLog().Append({TLogLine{true, text}});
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
    if (argc > 1 && std::strcmp(argv[1], "--record") == 0 && (argc < 4 || argc > 5))
        return recordUsage();
    return runWindow(argc, argv);
}
