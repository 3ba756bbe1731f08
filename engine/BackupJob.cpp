/*
 * Carries out one backup task from start to end. Run refuses choices it cannot honour, runs the
 * events set before the backup, works out a type and a base time for each destination from that
 * destination's own records, and chooses the files once for all destinations. It then hands each
 * destination its share through backupTo, or backupToFtp for a server, and writes one history
 * record for each that succeeds. The byte and file counters, the key and the mark sets are members
 * shared by these steps, so their order matters: data is synced before it is recorded, and marks
 * are cleared only after the last destination. The history and the list of incomplete backups are
 * read and rewritten under one named mutex, which is not held while files are copied.
 */
#include "engine/BackupJob.h"

#include "engine/DateTimeFormat.h"
#include "engine/EngineLog.h"
#include "engine/FileCopy.h"
#include "engine/FtpDestination.h"
#include "engine/Schedule.h"
#include "engine/StatusQueue.h"
#include "engine/ZipBackup.h"
#include "model/CommaText.h"
#include "model/Conversions.h"
#include "model/EngineChoices.h"
#include "model/FTPAddress.h"
#include "model/History.h"
#include "model/KesCommonW.h"
#include "model/TextFile.h"
#include "model/bmConstants.h"
#include "platform/FileSystem.h"
#include "platform/NamedMutex.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <cstdio>
#include <cstring>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace vw::engine {

namespace {

// These numbers are compared with the task's BackupType and stored in each record, so changing one
// would change how existing histories are read.
constexpr int TypeFull = 0;
constexpr int TypeIncremental = 1;
constexpr int TypeDifferential = 2;
constexpr int TypeDummy = 3;

// Used for the log only. Every number other than 0, 1 and 2 reads as dummy.
QString typeName(int type)
{
    switch (type) {
    case TypeFull:
        return QStringLiteral("full");
    case TypeIncremental:
        return QStringLiteral("incremental");
    case TypeDifferential:
        return QStringLiteral("differential");
    default:
        return QStringLiteral("dummy");
    }
}

// Lowers the priority of the calling thread for as long as it lives.
class LowPriority
{
public:
    // With `on` false the object does nothing, neither here nor in the destructor, so Run can
    // create it without a condition.
    explicit LowPriority(bool on)
    {
        if (!on)
            return;
        // The kernel's thread number is used because Linux keeps the nice value per thread: the
        // other threads of the process keep theirs.
        m_tid = static_cast<id_t>(::syscall(SYS_gettid));
        // getpriority may return -1 as a real priority, so only errno tells a failure, and it must
        // be cleared first.
        errno = 0;
        m_old = ::getpriority(PRIO_PROCESS, m_tid);
        // True only when the old value was read and the new one was set. Otherwise the destructor
        // would write back a value that was never read or never replaced.
        m_active = errno == 0 && ::setpriority(PRIO_PROCESS, m_tid, 10) == 0;
    }
    ~LowPriority()
    {
        if (m_active)
            ::setpriority(PRIO_PROCESS, m_tid, m_old);
    }

private:
    bool m_active = false;
    id_t m_tid = 0;
    int m_old = 0;
};

// Makes a symbolic link holding the given text at the target, replacing a file or link there
// whole (a new link under a temporary name, renamed over it).
bool copyLink(const QString &linkTarget, const QString &target, QString *error)
{
    const QByteArray to = QFile::encodeName(target);
    // The temporary name lies beside the target, so the rename stays within one file system. A
    // leftover of that name is removed first because symlink fails when the name exists.
    const QByteArray tmp = to + ".vwpart";
    ::unlink(tmp.constData());
    if (::symlink(QFile::encodeName(linkTarget).constData(), tmp.constData()) != 0
        || ::rename(tmp.constData(), to.constData()) != 0) {
        // The error text is taken from errno before the unlink below, which may set errno anew.
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        ::unlink(tmp.constData());
        return false;
    }
    return true;
}

// The name a separated backup's folder has until it is complete.
const QLatin1String PartSuffix(".vwpart");

QString sizeText(qint64 bytes)
{
    return FormatSize(bytes);
}

} // namespace

// One entry for each location the task writes to. Run fills it in two passes: kind, path and item
// come from the task's text, then type, since and first from the records whose Destination equals
// item.
struct TBackupJob::Destination
{
    // As the code here uses it: 0 is a file, 1 a folder and 2 an FTP address.
    int kind = 1;
    QString path;      // expanded
    // Also the key by which earlier records are found, compared as text. A path that expands to
    // something else next time starts a new line of backups with no base.
    QString item;      // the location item written into the record
    int type = 0;      // the backup type it gets this time
    QDateTime since;   // its changed files are those changed since then; invalid: every file
    bool first = false; // it has no record yet
};

// A destination as the log names it: an FTP address as the user sees it, never with its password.
static QString ShownDestination(int kind, const QString &path)
{
    if (TFTPAddress address; kind == 2 && address.ParseAddress(path))
        return address.DisplayText();
    return path;
}

// EffectiveType and ChangedSince pass over every record for which this is true, so the files such
// a backup missed still count as changed for the next one.
bool IsIncompleteBackup(const TBackup &record, const QSet<QString> &incomplete)
{
    // Records of earlier versions said so in their text.
    return incomplete.contains(record.BackupID) || record.EngineText.startsWith(QLatin1String("Incomplete ("));
}

// One file serves all tasks of the database folder. Each line is comma text with two fields, the
// task ID and the backup ID, as noteIncomplete writes them.
QString IncompleteBackupsPath(const QString &dbFolder)
{
    return QDir(dbFolder).filePath(QStringLiteral("incomplete.txt"));
}

// Adds to the set without emptying it. A file that does not exist means that no backup is
// incomplete and is a success; only a failed read returns false. It takes no lock itself: Run
// holds the list mutex around the call.
bool ReadIncompleteBackups(const QString &dbFolder, QSet<QString> &backupIDs, QString *error)
{
    const QString path = IncompleteBackupsPath(dbFolder);
    QStringList lines;
    if (!QFileInfo::exists(path))
        return true;
    if (!ReadTextFile(path, lines, error))
        return false;
    for (const QString &line : lines) {
        // A line without exactly two fields is passed over and is no error.
        const QStringList fields = FromCommaText(line);
        if (fields.size() == 2)
            backupIDs.insert(fields.at(1));
    }
    return true;
}

// An atomic cannot be copied, so m_abort refers to the caller's flag. That flag must outlive the
// job, and setting it while Run works is seen at the next check.
TBackupJob::TBackupJob(const TTask &task, const TEngineOptions &options, TEngineLog &log, IProgressSink &progress,
                       TEventRunner &events, const std::atomic_bool &abort)
    : m_task(task), m_options(options), m_log(log), m_sink(progress), m_events(events), m_abort(abort)
{
}

// Decides what a destination gets this time from its own records, which must come oldest first.
// The walk goes from the newest back to the last complete full backup and counts the partial ones
// on the way. The result is either the task's own type or full, never another partial type.
int TBackupJob::EffectiveType(const TTask &task, const std::vector<const TBackup *> &history, bool forceFirstFull,
                              const QSet<QString> &incomplete)
{
    const int type = task.BackupType;
    // Only the two partial types depend on the history. A number that is not known here becomes a
    // full backup, the choice that leaves no file out.
    if (type != TypeIncremental && type != TypeDifferential)
        return type == TypeDummy ? TypeDummy : TypeFull;
    int sinceFull = 0;
    bool haveFull = false;
    for (auto it = history.rbegin(); it != history.rend(); ++it) {
        const TBackup *b = *it;
        // A dummy holds no files and an incomplete backup cannot be relied on, so neither counts
        // as partial nor ends the search for a full one.
        if (b->BackupType == TypeDummy || IsIncompleteBackup(*b, incomplete))
            continue;
        if (b->BackupType == TypeFull) {
            haveFull = true;
            break;
        }
        ++sinceFull;
    }
    // Without forceFirstFull the partial type stays even when there is no full backup.
    // ChangedSince then finds the base: with no usable record at all it returns an invalid time,
    // and every file is taken under the partial type.
    if (!haveFull && forceFirstFull)
        return TypeFull;
    // "Make every X backup full": X - 1 partial backups follow each full one.
    if (task.MakeFullBackup > 0 && haveFull && sinceFull >= task.MakeFullBackup - 1)
        return TypeFull;
    // Example for the test above: with MakeFullBackup 5, a full backup and four partial ones give
    // sinceFull 4, and 4 >= 4 makes the fifth full. With three partial ones the type stays. The
    // value 0 turns the rule off, and 1 makes every backup after a full one full.
    return type;
}

// Gives the time from which a file counts as changed; an invalid time means every file. The
// records must come oldest first. BackupTime is the moment the job started, not when it ended, so
// a file changed while that backup was running is taken again by the next one.
QDateTime TBackupJob::ChangedSince(int effectiveType, const std::vector<const TBackup *> &history,
                                   const QSet<QString> &incomplete)
{
    // File times come from a coarse clock (and whole seconds on some file systems): a file changed
    // just before a backup started may carry a time a little before the start. Taking those files
    // again costs little; missing a change would lose it.
    constexpr qint64 marginMs = 2000;
    if (effectiveType != TypeIncremental && effectiveType != TypeDifferential)
        return {};
    for (auto it = history.rbegin(); it != history.rend(); ++it) {
        const TBackup *b = *it;
        if (b->BackupType == TypeDummy || IsIncompleteBackup(*b, incomplete))
            continue;
        // An incremental backup stops at the newest usable record of whatever type, a differential
        // one goes on to the newest full. With a full backup on Monday at 10:00:00 and an
        // incremental one on Tuesday at 10:00:00, the results are Tuesday 09:59:58 and Monday
        // 09:59:58.
        if (effectiveType == TypeIncremental || b->BackupType == TypeFull)
            return DoubleToDateTime(b->BackupTime).addMSecs(-marginMs);
    }
    return {};
}

// Sends the sink two percentages, one for the current file and one for the whole job, at most once
// in 100 ms unless `force` is set. Callers force the first report of a file, so that its name is
// shown even when it is done within that time.
void TBackupJob::progress(const QString &text, int kind, qint64 fileDone, qint64 fileSize, bool force)
{
    // The clock belongs to the thread and keeps running from one job to the next. m_lastReport is
    // a reading of it, so the two can be compared only while the job's reports come from the same
    // thread.
    static thread_local QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    const qint64 now = clock.elapsed();
    if (!force && m_lastReport >= 0 && now - m_lastReport < 100)
        return;
    m_lastReport = now;
    // For 50 of 200 bytes this is 25. An empty file, or a job without bytes, reports 100 and
    // avoids dividing by zero.
    const int partial = fileSize > 0 ? int(fileDone * 100 / fileSize) : 100;
    const int total = m_totalBytes > 0 ? int(std::min<qint64>(100, m_doneBytes * 100 / m_totalBytes)) : 100;
    m_sink.Progress(m_task.ID, text, kind, partial, total);
}

// Returns the sources the engine can read and puts the same ones, in the same order and with their
// templates expanded, into `items`, which Run writes into the records. Each source left out raises
// `errors`, and through it every record of this job becomes incomplete.
std::vector<TSourceEntry> TBackupJob::expandedSources(QStringList &items, int &errors)
{
    std::vector<TSourceEntry> out;
    for (const QString &item : FromCommaText(m_task.Source)) {
        int kind = 1;
        QString text;
        ParseLocationItem(item, kind, text);
        const QString path = ExpandTemplates(text, m_task.Name);
        if (kind == 2) {
            m_log.Error(QStringLiteral("FTP sources are not supported by this engine: %1 is left out").arg(path));
            ++errors;
            continue;
        }
        if (kind != 0 && kind != 1 && kind != 3) {
            m_log.Error(QStringLiteral("Unknown kind of source %1: %2 is left out").arg(kind).arg(path));
            ++errors;
            continue;
        }
        out.push_back({kind, path});
        items << MakeLocationItem(kind, path);
    }
    return out;
}

// The result tells three things apart: `errors` counts single problems, `failed` means the task
// was refused or nothing was recorded, and `aborted` means the user's flag ended it. A job can
// finish with errors and still have written records.
TJobResult TBackupJob::Run(TPowerRequest &power)
{
    TJobResult result;
    // Lives until Run returns, so every early return below ends the lowered priority as well.
    LowPriority lowPriority(m_options.lowPriority);
    // Taken once, before any file is looked at. It names the backup folders, becomes the
    // BackupTime of every record and is the start for the next due time. A later moment would hide
    // changes made while the files were being chosen.
    m_start = QDateTime::currentDateTime();
    const QString name = m_task.Name;
    m_log.Info(QStringLiteral("Backup of task \"%1\" started").arg(name));

    // The choices this engine does not carry out, by the table the task editor warns by.
    m_compress = m_task.Compress;
    // These checks come before the events and before anything is written, so a refused task leaves
    // nothing behind but its log lines.
    for (const TUnsupportedUse &use : UnsupportedChoicesOf(m_task)) {
        const QString option = QString::fromUtf16(use.choice->engineName);
        // EngineUser and NotBackedUp raise the error count and can end the job. ZipInstead and
        // OneArchive are logged as errors but not counted, so a task with such a choice can still
        // finish as a success.
        switch (use.choice->fallback) {
        case TEngineFallback::EngineUser:
            m_log.Error(QStringLiteral("%1: running a task as another user is not supported by this engine").arg(option));
            ++result.errors;
            // Without this option the task goes on under the engine's own user.
            if (m_task.CancelIfImpersonateFails) {
                m_log.Error(QStringLiteral("Task \"%1\" cancelled (Cancel if impersonate fails)").arg(name));
                result.failed = true;
                return result;
            }
            break;
        case TEngineFallback::NotBackedUp:
            // Writing the data unencrypted where the user asked for encryption could expose it.
            m_log.Error(QStringLiteral("%1: only AES-256 encryption is supported by this engine; task \"%2\" is not backed up")
                            .arg(option, name));
            ++result.errors;
            result.failed = true;
            return result;
        case TEngineFallback::ZipInstead:
            m_log.Error(QStringLiteral("%1 is not supported by this engine: task \"%2\" makes a Zip archive instead").arg(option, name));
            // The member is changed and not the task, so the code below must ask m_compress, never
            // m_task.Compress, for what is really done.
            m_compress = 1;
            break;
        case TEngineFallback::OneArchive:
            m_log.Error(QStringLiteral("%1: splitting archives is not supported by this engine; task \"%2\" writes one archive")
                            .arg(option, name));
            break;
        }
    }
    if (m_task.Encrypt != 0) {
        // Stays empty when encryption can go ahead. The tests run in order: the method must be the
        // one this engine knows, the passphrase must be set, and only then is the key derived,
        // once for all files of the job.
        QString refusal;
        if (m_task.Encrypt != EngineEncryption)
            refusal = QStringLiteral("Encrypt: unknown encryption %1; task \"%2\" is not backed up").arg(m_task.Encrypt).arg(name);
        else if (m_task.Passphrase.isEmpty())
            refusal = QStringLiteral("Encrypt: task \"%1\" has no passphrase; it is not backed up").arg(name);
        else if (m_key = vw::crypto::TBackupKey::Create(m_task.Passphrase); !m_key.IsValid())
            refusal = QStringLiteral("Encrypt: no key could be derived; task \"%1\" is not backed up").arg(name);
        if (!refusal.isEmpty()) {
            m_log.Error(refusal);
            ++result.errors;
            result.failed = true;
            return result;
        }
        // Set only with a valid m_key, on which encryptFile and zipEncrypted rely without testing
        // it again.
        m_encrypt = true;
    }
    // From here on m_compress is 0 for plain copies or 1 for a Zip archive. Other numbers fall
    // back to copying, and the log names the task's own number.
    if (m_compress != 0 && m_compress != 1) {
        m_log.Error(QStringLiteral("Unknown compression %1: task \"%2\" is copied without an archive").arg(m_task.Compress).arg(name));
        m_compress = 0;
    }

    // A task refused above has returned and runs neither list. From here to the end there is no
    // early return, so both lists are handed to the runner even when the backup fails or is
    // aborted.
    const QStringList before = FromCommaText(m_task.BeforeBackupEvents);
    const QStringList after = FromCommaText(m_task.AfterBackupEvents);
    result.errors += m_events.Run(name, before, false, false, power);

    // History so far, oldest first. Each destination has its own line of backups: its type, the
    // base of its changes and its parking come from its own records.
    TBackupList history;
    history.FromLines(ReadHistory(m_options.dbFolder, m_task.ID, m_options.programFolder));
    // Which of them are incomplete, so that none of those is the base of this backup. A note
    // that cannot be read makes every destination take all files.
    QSet<QString> incomplete;
    bool noBase = false;
    {
        // Held for this block only. writeRecord takes the same mutex later, and holding it through
        // the copying would keep other users of the list waiting for the whole job.
        vw::platform::TNamedMutex listMutex(bm::ListMutexName());
        vw::platform::TNamedMutexLocker locker(listMutex);
        QString error;
        if (!ReadIncompleteBackups(m_options.dbFolder, incomplete, &error)) {
            m_log.Error(QStringLiteral("Cannot read the list of incomplete backups: %1; every file is taken").arg(error));
            noBase = true;
        }
    }

    if (m_options.copyNTFSPermissions)
        m_log.Error(QStringLiteral("Copy NTFS permissions: not supported by this engine; file modes are copied with \"Copy attributes\""));

    std::vector<Destination> destinations;
    for (const QString &item : FromCommaText(m_task.Destination)) {
        Destination d;
        QString text;
        ParseLocationItem(item, d.kind, text);
        // The address text goes unchanged into path and item, and thus into the record.
        if (d.kind == 2) {
            // An FTP address: its fields are the server's, never file names to expand.
            d.path = text;
            d.item = MakeLocationItem(2, text);
            destinations.push_back(d);
            continue;
        }
        d.path = ExpandTemplates(text, name);
        // Tested before cleaning and counted in the job's errors, but not against the other
        // destinations, whose records can still be complete.
        if (d.path.trimmed().isEmpty()) {
            m_log.Error(QStringLiteral("Task \"%1\" has an empty destination").arg(name));
            ++result.errors;
            continue;
        }
        // Cleaning makes spellings such as "/mnt/b/" and "/mnt/b" the same item, so both find the
        // same earlier records.
        d.path = QDir::cleanPath(d.path);
        d.item = MakeLocationItem(d.kind, d.path);
        destinations.push_back(d);
    }
    const bool dummy = m_task.BackupType == TypeDummy;
    // This only marks the failure. The steps below then find no destination to write to, and the
    // events set after the backup still run.
    if (destinations.empty() && !dummy) {
        m_log.Error(QStringLiteral("Task \"%1\" has no destination that this engine can write").arg(name));
        result.failed = true;
    }
    if (dummy && destinations.empty())
    {
        // A dummy writes no files but must leave a record, so it gets one placeholder with an
        // empty path.
        Destination none;
        none.item = MakeLocationItem(1, QString());
        destinations.push_back(none);
    }
    // The files are chosen once, changed since the earliest base any destination needs.
    bool selectAll = false;
    // Example: one destination needs changes since Monday and another since Wednesday. The
    // selection uses Monday, and filesFor later cuts the second one's share down to Wednesday.
    QDateTime since;
    for (Destination &d : destinations) {
        std::vector<const TBackup *> records;
        for (int i = 0; i < history.Count(); ++i)
            if (history.Get(i)->Destination == d.item)
                records.push_back(history.Get(i));
        // Incomplete and dummy records count here too. The flag decides whether the record is
        // parked.
        d.first = records.empty();
        d.type = EffectiveType(m_task, records, m_options.forceFirstFull, incomplete);
        d.since = noBase ? QDateTime() : ChangedSince(d.type, records, incomplete);
        // EffectiveType changes a type only to full, so a difference always means a full backup.
        if (d.type != m_task.BackupType)
            m_log.Info(QStringLiteral("Task \"%1\": a full backup is made this time in %2").arg(name, ShownDestination(d.kind, d.path)));
        if (!d.since.isValid())
            selectAll = true;
        else if (!since.isValid() || d.since < since)
            since = d.since;
    }
    // One destination without a base needs every file, which overrides the earliest time found for
    // the others.
    if (selectAll)
        since = QDateTime();

    QStringList sourceItems;
    std::vector<TSelectedFile> files;
    int sourceErrors = 0;   // sources left out make every record of this backup incomplete
    if (!dummy && !m_abort) {
        m_sink.Progress(m_task.ID, name, KindWorking, 0, 0);
        const auto sources = expandedSources(sourceItems, sourceErrors);
        TSelectionOptions sel;
        sel.includeSubdirectories = m_task.IncludeSubdirectories;
        sel.absolutePaths = m_options.absolutePaths;
        sel.changedSince = since;
        // With "Use attributes" a file marked for the next backup is taken even when its times
        // say it has not changed (nothing on this system marks a file when it changes).
        sel.readMarks = m_task.UseAttributes
                        && std::any_of(destinations.begin(), destinations.end(), [](const Destination &d) { return d.since.isValid(); });
        const QString includes = m_task.IncludeMasks;
        const QString excludes = m_task.ExcludeMasks;
        // A destination inside a source is left out of it: a backup never takes in earlier backups.
        QStringList inside;
        // The slash after a folder keeps the match to whole names: "/mnt/b/" leaves out "/mnt/b/x"
        // but not "/mnt/bak/x". A file destination has no slash, so names that begin with it, such
        // as its archive with the encrypted suffix, are left out too. FTP destinations have no
        // local path to leave out.
        for (const Destination &d : destinations)
            if (d.kind != 2)
                inside << (d.kind == 0 ? d.path : d.path + u'/');
        // Everything is captured by value, so the filter does not depend on these locals. The
        // destinations are tested first and win over an include mask; with both masks empty every
        // other path passes.
        sel.passes = [includes, excludes, inside](const QString &path) {
            for (const QString &d : inside)
                if (path == d || path.startsWith(d))
                    return false;
            return (includes.isEmpty() && excludes.isEmpty()) || PassesMasks(path, includes, excludes);
        };
        auto selection = SelectFiles(sources, sel, &m_abort);
        if (!selection.noAttributes.isEmpty())
            noteNoAttributes(selection.noAttributes);
        // A source that cannot be read does not stop the job, but it makes the record of every
        // destination incomplete, so the next backup does not build on it.
        for (const QString &missing : selection.errors) {
            m_log.Error(QStringLiteral("Source not found or not readable: %1").arg(missing));
            ++sourceErrors;
        }
        // Two sources may put different files at the same place: the first one wins.
        QSet<QString> seen;
        for (auto &f : selection.files) {
            if (seen.contains(f.relativePath)) {
                m_log.Error(QStringLiteral("%1 is left out: another source already gives %2").arg(f.sourcePath, f.relativePath));
                ++sourceErrors;
                continue;
            }
            // Must come before the move in the next step, after which f no longer holds its path.
            seen.insert(f.relativePath);
            files.push_back(std::move(f));
        }
    } else {
        // A dummy, or a job aborted before the selection, only names its sources. Nothing is
        // looked up on disk and no kind is turned away.
        for (const QString &item : FromCommaText(m_task.Source)) {
            int kind = 1;
            QString text;
            ParseLocationItem(item, kind, text);
            sourceItems << MakeLocationItem(kind, ExpandTemplates(text, name));
        }
    }
    // Counted once for the job here, while each destination below adds the same number to its own
    // `missing`.
    result.errors += sourceErrors;

    // Each destination takes the files changed since its own base.
    auto filesFor = [&files](const Destination &d) {
        // A file is taken when the destination has no base, when the file's time is unknown, when
        // it changed at or after the base, or when it is marked. With a base of 09:59:58, a file
        // of 09:59:58 is in and an unmarked one of 09:59:57 is out.
        std::vector<TSelectedFile> out;
        for (const TSelectedFile &f : files)
            if (!d.since.isValid() || !f.changed.isValid() || f.changed >= d.since || f.marked)
                out.push_back(f);
        return out;
    };
    // A file counts once for each destination that takes it: 10 MB for two destinations add 20 MB.
    // m_doneBytes grows in the same way, so the two stay comparable.
    for (const Destination &d : destinations)
        for (const auto &f : filesFor(d))
            m_totalBytes += f.size;

    // Counts records, not files. If it is still 0 at the end and the job was not aborted, the job
    // has failed.
    int written = 0;
    if (!m_abort && !destinations.empty()) {
        for (const Destination &d : destinations) {
            if (m_abort)
                break;
            const int type = d.type;
            const std::vector<TSelectedFile> chosen = type == TypeDummy ? std::vector<TSelectedFile>() : filesFor(d);
            QStringList produced;
            int errors = 0;
            // Both counters run through the whole job, so a destination's own share is a
            // difference: 30 files before and 42 after make 12 for this one.
            const int filesBefore = m_filesWritten;
            const qint64 bytesBefore = m_doneBytes;
            // Holds the files written to the current destination only. One left over from the
            // destination before would count as stored here.
            m_written.clear();
            // A file keeps its mark unless every destination that chose it has it.
            auto keepMarks = [&](bool recorded) {
                // Each chosen file goes into one of the two sets for each destination. If one
                // destination stored it and another did not, it is in both, and clearMarks lets
                // m_keepMarks win.
                if (m_task.ResetAttributes)
                    for (const TSelectedFile &f : chosen)
                        (recorded && m_written.contains(f.sourcePath) ? m_clearMarks : m_keepMarks).insert(f.sourcePath);
            };
            if (type != TypeDummy && !backupTo(d, chosen, produced, errors)) {
                // Nothing is recorded for this destination and its files keep their marks. The
                // remaining destinations are still tried unless the job was aborted.
                keepMarks(false);
                result.errors += errors;
                if (m_abort)
                    break;
                continue;
            }
            // Also covers a dummy, which never calls backupTo, and an abort that came after the
            // last file.
            if (m_abort)
                break;
            result.errors += errors;
            TBackup record;
            record.TaskID = m_task.ID;
            const int files = m_filesWritten - filesBefore;
            const QString size = sizeText(m_doneBytes - bytesBefore);
            // Errors of events or of other destinations are not part of it: only what is missing
            // from this backup makes its record incomplete.
            const int missing = errors + sourceErrors;
            // The backup's result is in the log; the record names the task.
            record.EngineText = name;
            const QString summary = QStringLiteral("Task \"%1\": %2 files, %3 to %4").arg(name, QString::number(files), size, ShownDestination(d.kind, d.path));
            if (missing == 0)
                m_log.Info(summary);
            else
                m_log.Error(QStringLiteral("%1, incomplete (%2 errors)").arg(summary).arg(missing));
            record.Sources = ToCommaText(sourceItems);
            record.Destination = d.item;
            record.BackupType = type;
            record.ScheduleType = m_task.ScheduleType;
            // What was really done is recorded, not what the task asked for.
            record.Compression = type == TypeDummy ? 0 : m_compress;
            record.Encryption = m_encrypt ? m_task.Encrypt : 0;
            record.Split = 0;
            record.Parked = m_options.parkFirstBackup && d.first;
            record.Files = ToCommaText(produced);
            record.BackupTime = DateTimeToDouble(m_start);
            TScheduleRule rule;
            rule.type = m_task.ScheduleType;
            rule.dateTime = m_task.DateTime;
            rule.daysOfWeek = m_task.DayOfTheWeek;
            rule.daysOfMonth = m_task.DayOfTheMonth;
            rule.month = m_task.Month;
            rule.timer = m_task.Timer;
            record.NextDueTime = DateTimeToDouble(NextDueTime(rule, m_start));
            // Kept apart from `errors`, which has already been added to the result; using that
            // again would count it twice.
            int recordErrors = 0;
            const bool recorded = writeRecord(record, missing == 0 && type == TypeFull && m_task.SeparatedBackups,
                                              missing != 0, recordErrors);
            if (recorded)
                ++written;
            // Depends on the record, not on the copy alone: without a record the next backup does
            // not know of these files, so they must stay marked.
            keepMarks(recorded);
            result.errors += recordErrors;
        }
    }

    // The type named in the log: full when any destination got a full backup.
    int doneType = dummy ? TypeDummy : m_task.BackupType;
    // Example: an incremental task with two destinations, one of them new and forced to full, is
    // logged as full.
    for (const Destination &d : destinations)
        if (d.type == TypeFull)
            doneType = TypeFull;
    // The flag can be set at any moment. From here on the code asks this copy, so the marks, the
    // events and the final message all tell the same story.
    result.aborted = m_abort;
    result.filesWritten = m_filesWritten;
    result.bytesWritten = m_doneBytes;
    if (written == 0 && !result.aborted)
        result.failed = true;

    if (m_task.ResetAttributes && !result.aborted)
        clearMarks();

    result.errors += m_events.Run(name, after, true, result.aborted, power);

    if (result.aborted)
        m_log.Error(QStringLiteral("Backup of task \"%1\" aborted").arg(name));
    else if (result.failed)
        m_log.Error(QStringLiteral("Backup of task \"%1\" failed").arg(name));
    else if (result.errors > 0)
        m_log.Error(QStringLiteral("Backup of task \"%1\" (%2) finished with %3 errors: %4 files, %5")
                        .arg(name, typeName(doneType))
                        .arg(result.errors)
                        .arg(m_filesWritten)
                        .arg(sizeText(m_doneBytes)));
    else
        m_log.Info(QStringLiteral("Backup of task \"%1\" (%2) finished: %3 files, %4")
                       .arg(name, typeName(doneType))
                       .arg(m_filesWritten)
                       .arg(sizeText(m_doneBytes)));
    return result;
}

// Returns true when the destination may get a record. `errors` can be above 0 even then: some
// files failed but others are there, and the record will be marked incomplete. `produced` receives
// the location items for the record.
bool TBackupJob::backupTo(const Destination &dest, const std::vector<TSelectedFile> &files, QStringList &produced,
                          int &errors)
{
    if (dest.kind == 2)
        return backupToFtp(dest, files, produced, errors);
    const bool archive = m_compress == 1;
    if (dest.kind == 0 && !archive) {
        m_log.Error(QStringLiteral("The destination %1 is a file: only an archive can be written to a file").arg(dest.path));
        ++errors;
        return false;
    }
    // Tested before any folder is made, so the refusal leaves the destination untouched.
    if (archive && m_task.ProtectArchive && m_task.Password.isEmpty()) {
        m_log.Error(QStringLiteral("Protect archive: task \"%1\" has no archive password; nothing is written to %2").arg(m_task.Name, ShownDestination(dest.kind, dest.path)));
        ++errors;
        return false;
    }
    // A file destination names the archive itself.
    const QString folder = dest.kind == 0 ? QFileInfo(dest.path).absolutePath() : dest.path;
    QDir dir(folder);
    if (!dir.exists()) {
        if (!m_options.alwaysCreateDestinationFolder) {
            m_log.Error(QStringLiteral("The destination folder %1 does not exist").arg(folder));
            ++errors;
            return false;
        }
        if (!vw::platform::MakePrivatePath(folder)) {
            m_log.Error(QStringLiteral("Cannot create the destination folder %1").arg(folder));
            ++errors;
            return false;
        }
    }

    // exists() follows links and says no for one that points nowhere, so links are tested as well.
    // Such a name is taken too.
    auto taken = [](const QString &path) { return QFileInfo::exists(path) || QFileInfo(path).isSymLink(); };
    QString root = folder;
    QString finalRoot; // a separated backup is built under a temporary name, renamed to this
    if (m_task.SeparatedBackups) {
        // If the name is in use, " (2)", " (3)" and so on are tried. A name also counts as taken
        // while an unfinished folder with the suffix exists, as another backup may be building it
        // or may have left it behind.
        const QString base = BackupFolderName(m_options.dateTimeFormat, m_start, m_options.doNotUseSpaces);
        QString candidate = dir.filePath(base);
        for (int n = 2; taken(candidate) || taken(candidate + PartSuffix); ++n)
            candidate = dir.filePath(QStringLiteral("%1 (%2)").arg(base).arg(n));
        // mkdir makes exactly one folder and fails when it exists, so two backups that choose the
        // same name at the same moment cannot share it.
        if (::mkdir(QFile::encodeName(candidate + PartSuffix).constData(), vw::platform::PrivateFolderMode) != 0) {
            m_log.Error(QStringLiteral("Cannot create the backup folder %1").arg(candidate + PartSuffix));
            ++errors;
            return false;
        }
        finalRoot = candidate;
        root = candidate + PartSuffix;
    }

    bool ok;
    if (archive) {
        QString archivePath;
        // Only here is the user's file name used as it stands. A separated backup to a file puts
        // the archive into its own folder and takes just the base name: "/mnt/a.b.zip" gives
        // "a.b.zip" inside that folder.
        if (dest.kind == 0 && !m_task.SeparatedBackups) {
            archivePath = dest.path;
        } else {
            QString base = m_options.useTaskNamesInArchiveNames ? SafeFileName(m_task.Name).trimmed() : QString();
            if (dest.kind == 0)
                base = QFileInfo(dest.path).completeBaseName();
            // A task name may leave nothing usable, and "." and ".." would name folders.
            if (base.isEmpty() || base == u"."_qs || base == u".."_qs)
                base = QStringLiteral("Backup");
            archivePath = QDir(root).filePath(base + QStringLiteral(".zip"));
        }
        // With no files to store, no archive is made and the step succeeds, so a backup without
        // changes still gets its record. zipEncrypted adds the suffix by itself, so archivePath
        // gets it only after the call, for the record.
        if (m_encrypt) {
            ok = files.empty() || zipEncrypted(archivePath, files, errors);
            archivePath += QString::fromUtf16(vw::crypto::EncryptedSuffix);
        } else {
            ok = files.empty() || zipFiles(archivePath, files, errors);
        }
        if (ok && !m_task.SeparatedBackups && !files.empty())
            produced << MakeLocationItem(0, archivePath);
    } else {
        ok = copyFiles(root, files, produced, errors, !m_task.SeparatedBackups);
    }
    if (ok && !m_abort) {
        // Nothing is recorded before what it records is on disk.
        QString error;
        if (!SyncFileSystem(root, &error)) {
            m_log.Error(error);
            ++errors;
            ok = false;
        }
    }
    if (m_task.SeparatedBackups) {
        if (ok && !m_abort) {
            // Complete: it gets its name, and the name is on disk before it is recorded.
            QString error;
            // The name is tested again because time has passed since it was chosen, and rename
            // would silently replace an empty folder of that name.
            if (taken(finalRoot) || ::rename(QFile::encodeName(root).constData(), QFile::encodeName(finalRoot).constData()) != 0) {
                m_log.Error(QStringLiteral("Cannot rename the backup folder %1 to %2").arg(root, finalRoot));
                ++errors;
                ok = false;
            } else if (!SyncFileSystem(folder, &error)) {
                m_log.Error(error);
                ++errors;
                // The folder already has its final name here, so it is deleted under that name.
                // The cleanup below looks for the temporary one.
                TKesTools().DeleteDirectoryTree(finalRoot);
                ok = false;
            }
        }
        if (!ok || m_abort) {
            // Nothing of an unfinished separated backup is kept.
            TKesTools().DeleteDirectoryTree(root);
            produced.clear();
            return false;
        }
        // The record holds a single folder item however many files are inside. writeRecord
        // recognises a separated backup by exactly this when it looks for old ones to delete.
        produced = QStringList{MakeLocationItem(1, finalRoot)};
    }
    return ok && !m_abort;
}

// The same contract as backupTo, for a server. An archive is built locally and then sent, plain
// files are sent one by one, and a separated backup gets its final name by a rename on the server.
// `produced` receives at most one entry, which is itself comma text of all the items.
bool TBackupJob::backupToFtp(const Destination &dest, const std::vector<TSelectedFile> &files, QStringList &produced,
                             int &errors)
{
    const bool archive = m_compress == 1;
    // Refused before the connection is opened, so nothing reaches the server unencrypted.
    if (m_encrypt) {
        m_log.Error(QStringLiteral("Encrypt: encrypted backups to FTP servers are not supported by this engine; nothing is sent to the server of task \"%1\"")
                        .arg(m_task.Name));
        ++errors;
        return false;
    }
    if (archive && m_task.ProtectArchive && m_task.Password.isEmpty()) {
        m_log.Error(QStringLiteral("Protect archive: task \"%1\" has no archive password; nothing is sent to the FTP server").arg(m_task.Name));
        ++errors;
        return false;
    }
    TFtpUploadOptions o;
    o.limitSpeed = m_options.limitFtpSpeed;
    o.maxBitsPerSecond = m_options.maxFtpSpeed;
    o.createFolder = m_options.alwaysCreateDestinationFolder;
    TFtpDestination ftp(dest.path, o, m_abort);
    QString error;
    m_sink.Progress(m_task.ID, m_task.Name, KindWorking, 0, 0);
    if (!ftp.Open(&error)) {
        m_log.Error(error);
        ++errors;
        return false;
    }
    // Fetched while the connection is open, for the log line after Close.
    const QString shown = ftp.DisplayText();
    QString root = ftp.Root();
    QString finalRoot;   // a separated backup is built under a temporary name, renamed to this
    if (m_task.SeparatedBackups) {
        // One listing of the root serves all candidates, instead of a question to the server for
        // each.
        const QSet<QString> names = ftp.Names(root);
        const QString base = BackupFolderName(m_options.dateTimeFormat, m_start, m_options.doNotUseSpaces);
        QString candidate = base;
        for (int n = 2; names.contains(candidate) || names.contains(candidate + PartSuffix); ++n)
            candidate = QStringLiteral("%1 (%2)").arg(base).arg(n);
        finalRoot = TFtpDestination::Join(root, candidate);
        root = finalRoot + PartSuffix;
        if (!ftp.MakePath(root, &error)) {
            m_log.Error(error);
            ++errors;
            return false;
        }
    }

    bool ok = true;
    QStringList items;   // location items of what this backup left on the server
    // `counted`: the file's bytes are part of the backup's total (an archive's files were counted
    // when it was made).
    auto upload = [&](const QString &local, const QString &remote, const QString &shownName, qint64 size,
                      bool counted) {
        // `error` belongs to the enclosing method, so callers log it after a false return.
        // Returning false from the progress callback is how an abort is passed to the transfer.
        const qint64 base = m_doneBytes;
        progress(shownName, KindUploading, 0, size, true);
        const bool sent = ftp.Put(local, remote,
                                  [&](qint64 done) {
                                      if (counted)
                                          m_doneBytes = base + std::min(done, size);
                                      progress(shownName, KindUploading, done, size);
                                      return !m_abort.load();
                                  },
                                  &error);
        // Set to the full size even when the upload failed or the file shrank, so the job's
        // percentage does not fall behind with every failed file.
        if (counted)
            m_doneBytes = base + size;
        return sent;
    };
    if (archive && !files.empty()) {
        QString baseName = m_options.useTaskNamesInArchiveNames ? SafeFileName(m_task.Name).trimmed() : QString();
        if (baseName.isEmpty() || baseName == u"."_qs || baseName == u".."_qs)
            baseName = QStringLiteral("Backup");
        const QString remote = TFtpDestination::Join(root, baseName + QStringLiteral(".zip"));
        // The archive is made in a private folder of its own, then sent.
        QString temp = m_options.temporaryFolder.isEmpty() ? TemporaryFolder() : m_options.temporaryFolder;
        // mkdtemp replaces the six X in this buffer, so the real name is read back from it
        // afterwards. The folder is open to the current user only.
        QByteArray pattern = QFile::encodeName(QDir(temp).filePath(QStringLiteral("vwftp-XXXXXX")));
        if (!::mkdtemp(pattern.data())) {
            m_log.Error(QStringLiteral("Cannot create a temporary folder in %1: %2").arg(temp, QString::fromLocal8Bit(std::strerror(errno))));
            ++errors;
            ok = false;
        } else {
            const QString work = QFile::decodeName(pattern);
            const QString local = QDir(work).filePath(baseName + QStringLiteral(".zip"));
            // An archive in a folder that is updated keeps its entries: the server's copy is the start.
            if (!m_task.SeparatedBackups && !ftp.Get(remote, local, &error) && !error.isEmpty()) {
                // A Get that fails without an error text does not come here: it is taken to mean
                // that the server has no such archive yet. A real error must stop the upload,
                // because a new archive would replace the server's copy and lose its older
                // entries.
                m_log.Error(error);
                ++errors;
                ok = false;
            }
            if (ok)
                ok = zipFiles(local, files, errors);
            if (ok && !m_abort) {
                // Not counted, since zipFiles has already added the files' bytes. Only the
                // percentage of the current file moves during the upload.
                ok = upload(local, remote, remote, QFileInfo(local).size(), false);
                // An abort also makes the upload return false, but it is no error and is not
                // logged as one.
                if (!ok && !m_abort) {
                    m_log.Error(error);
                    ++errors;
                }
            }
            // Reached on every path once the folder exists, so no temporary archive stays behind
            // after a failure or an abort.
            TKesTools().DeleteDirectoryTree(work);
            if (ok && !m_task.SeparatedBackups)
                items << MakeLocationItem(0, remote);
        }
    } else if (!archive) {
        int sent = 0;
        for (const TSelectedFile &f : files) {
            if (m_abort)
                break;
            const QString remote = TFtpDestination::Join(root, f.relativePath);
            if (f.isLink) {
                // A link has no place on an FTP server; its target is never followed.
                m_log.Error(QStringLiteral("The link %1 is left out: links cannot be stored on an FTP server").arg(f.sourcePath));
                ++errors;
                // The link's size is part of m_totalBytes, so it is counted as done although
                // nothing is sent.
                m_doneBytes += f.size;
                continue;
            }
            if (!upload(f.sourcePath, remote, f.sourcePath, f.size, true)) {
                if (m_abort)
                    break;
                m_log.Error(error);
                ++errors;
                continue;
            }
            ++sent;
            ++m_filesWritten;
            noteWritten(f);
            m_log.Verbose(QStringLiteral("Uploaded %1").arg(f.sourcePath));
            if (!m_task.SeparatedBackups)
                items << MakeLocationItem(0, remote);
        }
        // A server that could not take a single file is a failed destination.
        ok = sent > 0 || files.empty() || errors == 0;
    }

    if (m_task.SeparatedBackups) {
        if (ok && !m_abort) {
            if (!ftp.Rename(root, finalRoot, &error)) {
                m_log.Error(error);
                ++errors;
                ok = false;
            }
        }
        // Also reached when the rename failed; the tree then still has its temporary name, which
        // is why root is deleted. The first error is already logged, so one from this deletion is
        // dropped.
        if (!ok || m_abort) {
            // Nothing of an unfinished separated backup is kept.
            QString ignored;
            ftp.DeleteTree(root, &ignored);
            ftp.Close();
            return false;
        }
        items = QStringList{MakeLocationItem(1, finalRoot)};
    }
    ftp.Close();
    // The items are packed into one entry, so the files on one server stay together in the record.
    // writeRecord therefore has to unpack a remote record twice.
    if (ok && !m_abort) {
        m_log.Info(QStringLiteral("Sent to %1").arg(shown));
        if (!items.isEmpty())
            produced << ToCommaText(items);
    }
    return ok && !m_abort;
}

// Copies the files into root, as links, encrypted files or plain copies. Returns false on an abort
// or when there were errors and not one file got through. With three files of which one is copied
// and two fail it returns true with two errors, and the backup is recorded as incomplete.
bool TBackupJob::copyFiles(const QString &root, const std::vector<TSelectedFile> &files, QStringList &produced,
                           int &errors, bool recordEachFile)
{
    TCopyOptions o;
    o.bufferSize = m_options.copyBuffer;
    o.copyTimestamps = m_options.copyTimestamps;
    o.copyPermissions = m_options.copyAttributes;
    o.verify = m_options.checkNonCompressedCRC;
    int copied = 0;
    const QDir rootDir(root);
    QString madeFolder; // the files come sorted by path: a folder is made (or found) once
    for (const TSelectedFile &f : files) {
        if (m_abort)
            return false;
        // filePath returns an absolute name unchanged, so relativePath must not begin with a
        // slash, or the file would land outside root.
        const QString target = rootDir.filePath(f.relativePath);
        const QString parent = QFileInfo(target).path();
        if (parent != madeFolder) {
            if (!vw::platform::MakePrivatePath(parent)) {
                m_log.Error(QStringLiteral("Cannot create the folder %1").arg(parent));
                ++errors;
                // A skipped file still counts as done, or the total could not reach 100 percent.
                m_doneBytes += f.size;
                continue;
            }
            madeFolder = parent;
        }
        progress(f.sourcePath, KindCopying, 0, f.size, true);
        if (f.isLink) {
            QString error;
            if (!copyLink(f.linkTarget, target, &error)) {
                m_log.Error(QStringLiteral("Cannot copy the link %1: %2").arg(f.sourcePath, error));
                ++errors;
                continue;
            }
            ++copied;
            ++m_filesWritten;
            noteWritten(f);
            m_log.Verbose(QStringLiteral("Copied the link %1").arg(f.sourcePath));
            if (recordEachFile)
                produced << MakeLocationItem(0, target);
            continue;
        }
        if (m_encrypt) {
            const QString encrypted = target + QString::fromUtf16(vw::crypto::EncryptedSuffix);
            // encryptFile has logged and counted its own failure, so nothing is added here. It
            // returns false for an abort as well, which only m_abort tells apart.
            if (!encryptFile(f, encrypted, errors)) {
                if (m_abort)
                    return false;
                continue;
            }
            ++copied;
            ++m_filesWritten;
            noteWritten(f);
            m_log.Verbose(QStringLiteral("Encrypted %1").arg(f.sourcePath));
            if (recordEachFile)
                produced << MakeLocationItem(0, encrypted);
            continue;
        }
        // Example: with base 1000 and a file of 500 bytes, a report of 200 gives 1200 and the end
        // gives 1500. The min keeps a file that grew since it was chosen from adding more than its
        // share.
        const qint64 base = m_doneBytes;
        QString error;
        const TCopyResult r = CopyOneFile(f.sourcePath, target, o,
                                          [&](qint64 done) {
                                              m_doneBytes = base + std::min(done, f.size);
                                              progress(f.sourcePath, KindCopying, done, f.size);
                                              return !m_abort.load();
                                          },
                                          &error);
        m_doneBytes = base + f.size;
        if (r == TCopyResult::Aborted)
            return false;
        if (r == TCopyResult::Failed) {
            m_log.Error(error);
            ++errors;
            continue;
        }
        // The contents are in place, so the file counts as copied. The error still makes the
        // record incomplete.
        if (r == TCopyResult::AttributesNotKept) {
            m_log.Error(error);
            ++errors;
        }
        ++copied;
        ++m_filesWritten;
        noteWritten(f);
        m_log.Verbose(QStringLiteral("Copied %1").arg(f.sourcePath));
        if (recordEachFile)
            produced << MakeLocationItem(0, target);
    }
    // A folder that could not take a single file is a failed destination.
    return copied > 0 || files.empty() || errors == 0;
}

// Adds the files first and writes the archive in Commit. A file that cannot be added is left out
// with an error, but a failed Commit fails them all, so nothing is counted or noted as written
// before it has succeeded.
bool TBackupJob::zipFiles(const QString &archive, const std::vector<TSelectedFile> &files, int &errors)
{
    TZipOptions o;
    o.level = m_options.zipCompressionLevel;
    o.storedExtensions = m_options.uncompressedExtensions;
    o.password = m_task.ProtectArchive ? m_task.Password : QString();
    o.comment = m_task.ArchiveComment;
    o.keepPermissions = m_options.copyAttributes;
    o.verify = m_options.checkCRCForCompressedArchives;
    TZipBackup zip;
    QString error;
    if (!zip.Open(archive, o, &error)) {
        m_log.Error(error);
        ++errors;
        return false;
    }
    // Holds pointers into `files`, in the order in which they were added. Commit's index counts in
    // this list, not in `files`, which may hold more.
    std::vector<const TSelectedFile *> added;
    for (const TSelectedFile &f : files) {
        if (!zip.Add(f, &error)) {
            m_log.Error(error);
            ++errors;
            m_doneBytes += f.size;
            continue;
        }
        added.push_back(&f);
    }
    if (added.empty()) {
        zip.Discard();
        return false;
    }
    const qint64 base = m_doneBytes;
    qint64 before = 0;   // bytes of the files finished before the current one
    int current = -1;
    const TCopyResult r = zip.Commit(
        [&](int index, qint64 done) {
            // A new index means that the file before it is finished, so its size moves into
            // `before`. With files of 100 and 50 bytes, 20 bytes into the second one give base +
            // 100 + 20.
            if (index != current) {
                if (current >= 0)
                    before += added[size_t(current)]->size;
                current = index;
                progress(added[size_t(index)]->sourcePath, KindCompressing, 0, added[size_t(index)]->size, true);
            }
            const TSelectedFile &f = *added[size_t(index)];
            m_doneBytes = base + before + std::min(done, f.size);
            progress(f.sourcePath, KindCompressing, done, f.size);
            return !m_abort.load();
        },
        &error);
    // Whatever the last report said, the total is set again to the full sizes, after a failure as
    // well. Files that could not be added were counted in the loop above and are already in base.
    m_doneBytes = base;
    for (const TSelectedFile *f : added)
        m_doneBytes += f->size;
    if (r == TCopyResult::Aborted)
        return false;
    if (r == TCopyResult::Failed) {
        m_log.Error(error);
        ++errors;
        return false;
    }
    m_filesWritten += int(added.size());
    for (const TSelectedFile *f : added)
        noteWritten(*f);
    for (const TSelectedFile *f : added)
        m_log.Verbose(QStringLiteral("Compressed %1").arg(f->sourcePath));
    return true;
}

// Returns true only for a finished file. An abort returns false without an error, so callers have
// to check m_abort after a false return.
bool TBackupJob::encryptFile(const TSelectedFile &f, const QString &target, int &errors)
{
    const qint64 base = m_doneBytes;
    progress(f.sourcePath, KindEncrypting, 0, f.size, true);
    QString error;
    const vw::crypto::TCipherResult r = vw::crypto::EncryptBackupFile(f.sourcePath, target, m_key,
                                                                      [&](qint64 done) {
                                                                          m_doneBytes = base + std::min(done, f.size);
                                                                          progress(f.sourcePath, KindEncrypting, done, f.size);
                                                                          return !m_abort.load();
                                                                      },
                                                                      &error);
    m_doneBytes = base + f.size;
    if (r == vw::crypto::TCipherResult::Ok)
        return true;
    if (r != vw::crypto::TCipherResult::Aborted) {
        m_log.Error(error);
        ++errors;
    }
    return false;
}

// `archive` is the name without the encrypted suffix. The plain archive exists only in a private
// temporary folder, and only its encrypted form is written to the destination.
bool TBackupJob::zipEncrypted(const QString &archive, const std::vector<TSelectedFile> &files, int &errors)
{
    const QString encrypted = archive + QString::fromUtf16(vw::crypto::EncryptedSuffix);
    QString temp = m_options.temporaryFolder.isEmpty() ? TemporaryFolder() : m_options.temporaryFolder;
    QByteArray pattern = QFile::encodeName(QDir(temp).filePath(QStringLiteral("vwenc-XXXXXX")));
    if (!::mkdtemp(pattern.data())) {
        m_log.Error(QStringLiteral("Cannot create a temporary folder in %1: %2").arg(temp, QString::fromLocal8Bit(std::strerror(errno))));
        ++errors;
        return false;
    }
    const QString work = QFile::decodeName(pattern);
    const QString plain = QDir(work).filePath(QFileInfo(archive).fileName());
    bool ok = true;
    QString error;
    // An archive in a folder that is updated keeps its entries: the old one is the start.
    if (!m_task.SeparatedBackups && QFileInfo::exists(encrypted)) {
        // The old archive is opened by the passphrase and not with m_key, which was made for this
        // job.
        vw::crypto::TKeyCache keys(m_task.Passphrase);
        if (vw::crypto::DecryptBackupFile(encrypted, plain, keys, {}, &error) != vw::crypto::TCipherResult::Ok) {
            // Going on would replace the old archive with one that holds only the new files, so
            // the destination fails instead.
            m_log.Error(QStringLiteral("The archive %1 cannot be updated: %2").arg(encrypted, error));
            ++errors;
            ok = false;
        }
    }
    if (ok)
        ok = zipFiles(plain, files, errors);
    if (ok && !m_abort) {
        // The files' bytes were counted by zipFiles. This second pass shows progress of its own
        // but leaves the total as it was.
        const qint64 base = m_doneBytes;
        const qint64 size = QFileInfo(plain).size();
        progress(encrypted, KindEncrypting, 0, size, true);
        const vw::crypto::TCipherResult r = vw::crypto::EncryptBackupFile(
            plain, encrypted, m_key,
            [&](qint64 done) {
                progress(encrypted, KindEncrypting, done, size);
                return !m_abort.load();
            },
            &error);
        m_doneBytes = base;
        if (r == vw::crypto::TCipherResult::Failed) {
            m_log.Error(error);
            ++errors;
        }
        ok = r == vw::crypto::TCipherResult::Ok;
    }
    // Deletes the plain archive whether the steps above succeeded, failed or were aborted.
    TKesTools().DeleteDirectoryTree(work);
    return ok && !m_abort;
}

// Adds the record to the task's history and adjusts the older ones to fit. Reading, changing and
// writing happen under one lock, so a change made by another process in between is not lost.
// Returns false when the backup is not recorded.
bool TBackupJob::writeRecord(TBackup &record, bool allowPrune, bool incomplete, int &errors)
{
    // Filled under the lock but used after it is released: pruneFullCopies takes the same mutex
    // itself, and deleting whole folders can take long.
    std::vector<std::pair<QString, QString>> victims; // backup ID, folder
    {
        vw::platform::TNamedMutex listMutex(bm::ListMutexName());
        vw::platform::TNamedMutexLocker locker(listMutex);
        const QString path = HistoryFilePath(m_options.dbFolder, m_task.ID);
        QStringList lines;
        QString error;
        if (QFileInfo::exists(path) && !ReadTextFile(path, lines, &error)) {
            // Never replace a history that could not be read.
            m_log.Error(QStringLiteral("Cannot read the history of task \"%1\": %2; the backup is not recorded").arg(m_task.Name, error));
            ++errors;
            return false;
        }
        // In a folder that is updated, a file belongs to the last backup that wrote it: older
        // records give up the files this one has overwritten, so deleting them later never
        // deletes the current copies.
        // Files on an FTP server are compared only with other records of the same server.
        auto isRemote = [](const QString &destination) {
            int kind = 1;
            QString path;
            ParseLocationItem(destination, kind, path);
            return kind == 2;
        };
        const bool remote = isRemote(record.Destination);
        // Keeps the entries that do not name a file of `mine`; true when one was taken out.
        auto giveUp = [](const QStringList &items, const QSet<QString> &mine, QStringList &kept) {
            bool changed = false;
            for (const QString &item : items) {
                int kind = 1;
                QString path;
                ParseLocationItem(item, kind, path);
                // Only file items can be given up. The folder of a separated backup belongs to one
                // record alone and stays.
                if (kind == 0 && mine.contains(path))
                    changed = true;
                else
                    kept << item;
            }
            return changed;
        };
        QSet<QString> mine;
        for (const QString &entry : FromCommaText(record.Files))
            for (const QString &item : remote ? FromCommaText(entry) : QStringList{entry}) {
                // A local record lists its items directly, while a remote one has them packed in
                // an entry, hence the second split in the loop above.
                int kind = 1;
                QString path;
                ParseLocationItem(item, kind, path);
                if (kind == 0)
                    mine.insert(path);
            }
        // A dummy or a separated backup names no single files, so no older record has to change.
        if (!mine.isEmpty()) {
            for (QString &line : lines) {
                TBackup old;
                // A line that cannot be parsed is passed over and stays in the file as it is.
                if (!old.Parse(line))
                    continue;
                // Local records are compared across destinations, since the same path there is the
                // same file. On servers the same path can exist twice, so the whole destination
                // has to match.
                if (isRemote(old.Destination) != remote || (remote && old.Destination != record.Destination))
                    continue; // other files
                QStringList kept;
                bool changed = false;
                if (remote) {
                    for (const QString &entry : FromCommaText(old.Files)) {
                        QStringList keptItems;
                        if (giveUp(FromCommaText(entry), mine, keptItems))
                            changed = true;
                        // The packing is kept for the entries that remain. One that has lost all
                        // its files is dropped, so no empty text is left in the list.
                        if (!keptItems.isEmpty())
                            kept << ToCommaText(keptItems);
                    }
                } else {
                    changed = giveUp(FromCommaText(old.Files), mine, kept);
                }
                if (changed) {
                    // The record stays even when it has no files left; only its list shrinks.
                    // Unchanged lines are not serialized again and keep their exact text.
                    old.Files = ToCommaText(kept);
                    line = old.Serialize();
                }
            }
        }
        // Appended last, which keeps the file oldest first. EffectiveType, ChangedSince and the
        // choice of old copies below depend on that order.
        lines << record.Serialize();
        if (allowPrune && m_task.FullCopiesToKeep > 0) {
            // Built from the lines with the new record included, so the backup just made is one of
            // the copies to keep.
            TBackupList list;
            list.FromLines(lines);
            std::vector<std::pair<QString, QString>> fulls;
            for (int i = 0; i < list.Count(); ++i) {
                const TBackup *b = list.Get(i);
                // Only the full backups of this destination count.
                if (b->BackupType != TypeFull || b->Parked || b->Destination != record.Destination)
                    continue;
                QStringList items = FromCommaText(b->Files);
                if (remote && items.size() == 1)
                    items = FromCommaText(items.front());
                // A separated backup has exactly one item, its folder. With more items, or none,
                // it is not one to delete.
                if (items.size() != 1)
                    continue;
                int kind = 0;
                QString folder;
                ParseLocationItem(items.front(), kind, folder);
                int destKind = 1;
                QString destFolder;
                ParseLocationItem(b->Destination, destKind, destFolder);
                // Only a folder that a separated backup made right in its destination is removed
                // (on a server: a folder the engine made, never the root).
                if (kind == 1 && remote && folder.startsWith(u'/') && folder.size() > 1)
                    fulls.emplace_back(b->BackupID, folder);
                else if (kind == 1 && !remote && !folder.isEmpty() && !destFolder.isEmpty()
                         && QFileInfo(QDir::cleanPath(folder)).absolutePath() == QDir::cleanPath(destFolder))
                    fulls.emplace_back(b->BackupID, folder);
            }
            // Signed on purpose: with fewer copies than allowed it is negative and the loop does
            // not run. With five full backups and three to keep it is 2, and the two oldest go, as
            // the list starts with the oldest.
            const qsizetype extra = qsizetype(fulls.size()) - m_task.FullCopiesToKeep;
            for (qsizetype i = 0; i < extra; ++i)
                victims.push_back(fulls[size_t(i)]);
        }
        // Noted before it is recorded: an incomplete backup is never taken for a base.
        if (!noteIncomplete(record.BackupID, incomplete, lines, &error)) {
            m_log.Error(QStringLiteral("Cannot write the list of incomplete backups: %1").arg(error));
            ++errors;
            // A complete backup may go on without the note, since its absence already means
            // complete. An incomplete one may not, or the next backup would take it for a base.
            if (incomplete)
                return false;
        }
        if (!WriteHistory(m_options.dbFolder, m_task.ID, lines, m_options.programFolder, &error)) {
            // The note written just before may now name a backup that is not in the history. The
            // next call of noteIncomplete for this task drops such a line.
            m_log.Error(QStringLiteral("Cannot write the history of task \"%1\": %2").arg(m_task.Name, error));
            ++errors;
            return false;
        }
    }
    if (!victims.empty())
        pruneFullCopies(victims, record.Destination);
    return true;
}

// Adds the backup to the list if it is incomplete and removes lines of this task whose records are
// gone. It has to run under the list mutex, which writeRecord holds, because it reads and rewrites
// a file that all tasks share.
bool TBackupJob::noteIncomplete(const QString &backupID, bool incomplete, const QStringList &historyLines, QString *error)
{
    const QString path = IncompleteBackupsPath(m_options.dbFolder);
    QStringList lines;
    if (QFileInfo::exists(path) && !ReadTextFile(path, lines, error))
        return false;
    // Nothing to add and nothing to tidy up, the usual case, in which no file is created.
    if (lines.isEmpty() && !incomplete)
        return true;
    QSet<QString> recorded;
    for (const QString &line : historyLines) {
        TBackup b;
        if (b.Parse(line))
            recorded.insert(b.BackupID);
    }
    QStringList kept;
    for (const QString &line : lines) {
        const QStringList fields = FromCommaText(line);
        // Lines of other tasks are kept without a check, because only this task's history is at
        // hand. Its own lines stay while their backup is still recorded, and a line without two
        // fields is dropped.
        if (fields.size() == 2 && (fields.at(0) != m_task.ID || recorded.contains(fields.at(1))))
            kept << line;
    }
    if (incomplete)
        kept << ToCommaText({m_task.ID, backupID});
    if (kept == lines)
        return true;
    // An empty list is stored as no file at all, which ReadIncompleteBackups reads as none. ENOENT
    // means that it is already gone, which is the wanted state.
    if (kept.isEmpty()) {
        if (::unlink(QFile::encodeName(path).constData()) == 0 || errno == ENOENT)
            return true;
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    return WriteTextFile(path, kept, error);
}

// Both the selection and clearMarks can meet such a file system, perhaps for many files, so one
// line in the log has to do for the whole job.
void TBackupJob::noteNoAttributes(const QString &path)
{
    if (m_noAttributesNoted)
        return;
    m_noAttributesNoted = true;
    m_log.Info(QStringLiteral("Use attributes: the file system of %1 keeps no extended attributes; files there are taken by their times only")
                   .arg(path));
}

// Called once, after all destinations, because only then is it known whether one of them still
// needs a file. A failure is logged but does not raise the error count.
void TBackupJob::clearMarks()
{
    int failed = 0;
    QString first;
    for (const QString &path : std::as_const(m_clearMarks)) {
        // At least one destination did not store or record this file, so the mark stays for the
        // next backup.
        if (m_keepMarks.contains(path))
            continue;
        int code = 0;
        switch (vw::platform::ClearArchiveFlag(QFile::encodeName(path), &code)) {
        case vw::platform::TArchiveState::Unsupported: noteNoAttributes(path); break;
        case vw::platform::TArchiveState::Failed:
            // Only the first failure is kept for the message. The others are just counted, so a
            // read-only source does not fill the log.
            if (failed++ == 0)
                first = QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(code)));
            break;
        default: break;
        }
    }
    // The file is in the backup; it is only taken once more by the next one.
    if (failed > 0)
        m_log.Info(QStringLiteral("Reset attributes: the mark of %1 files could not be cleared (%2)").arg(failed).arg(first));
}

// Deletes the folders first and takes their records out of the history afterwards. If a folder
// cannot be deleted its record stays, so a later full backup finds it again among the copies.
// Errors are logged only: the new backup is already recorded.
void TBackupJob::pruneFullCopies(const std::vector<std::pair<QString, QString>> &victims, const QString &destination)
{
    QStringList removed;
    TKesTools tools;
    int destKind = 1;
    QString address;
    ParseLocationItem(destination, destKind, address);
    std::unique_ptr<TFtpDestination> ftp;
    if (destKind == 2) {
        TFtpUploadOptions o;
        // Deleting old copies must never make a folder on the server.
        o.createFolder = false;
        ftp = std::make_unique<TFtpDestination>(address, o, m_abort);
        QString error;
        if (!ftp->Open(&error)) {
            m_log.Error(QStringLiteral("Old full backups are kept: %1").arg(error));
            return;
        }
    }
    for (const auto &[id, folder] : victims) {
        m_sink.Progress(m_task.ID, folder, KindDeleting, 0, 100);
        QString error;
        // A local folder that no longer exists counts as deleted, so its record goes too. This
        // also clears up records left by a run that ended between deleting and rewriting.
        const bool failed = ftp ? !ftp->DeleteTree(folder, &error)
                                : QFileInfo::exists(folder) && !tools.DeleteDirectoryTree(folder);
        if (ftp)
            for (const QString &note : ftp->TakeNotes())
                m_log.Info(note);
        if (failed) {
            m_log.Error(QStringLiteral("Cannot delete the old backup %1%2").arg(folder, error.isEmpty() ? QString() : u": "_qs + error));
            continue;
        }
        m_log.Info(QStringLiteral("Old full backup %1 deleted (Full copies to keep: %2)").arg(folder).arg(m_task.FullCopiesToKeep));
        removed << id;
    }
    if (removed.isEmpty())
        return;
    // Locked only now, and the history is read afresh: it may have changed while the folders were
    // being deleted, and the lines seen by writeRecord could be out of date.
    vw::platform::TNamedMutex listMutex(bm::ListMutexName());
    vw::platform::TNamedMutexLocker locker(listMutex);
    const QString path = HistoryFilePath(m_options.dbFolder, m_task.ID);
    QStringList lines;
    QString error;
    if (!ReadTextFile(path, lines, &error)) {
        m_log.Error(QStringLiteral("Cannot read the history of task \"%1\": %2").arg(m_task.Name, error));
        return;
    }
    QStringList kept;
    for (const QString &line : lines) {
        TBackup b;
        // Only parsed records whose ID was deleted are dropped; lines that cannot be parsed are
        // written back unchanged.
        if (b.Parse(line) && removed.contains(b.BackupID))
            continue;
        kept << line;
    }
    if (!WriteHistory(m_options.dbFolder, m_task.ID, kept, m_options.programFolder, &error))
        m_log.Error(QStringLiteral("Cannot write the history of task \"%1\": %2").arg(m_task.Name, error));
}

} // namespace vw::engine
