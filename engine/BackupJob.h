#pragma once
#include "engine/EngineOptions.h"
#include "engine/EventRunner.h"
#include "engine/FileSelection.h"
#include "model/BackupCipher.h"
#include "model/Task.h"

#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <vector>

class TBackup;

namespace vw::engine {

class TEngineLog;

// Where a backup reports its progress.
class IProgressSink
{
public:
    virtual ~IProgressSink() = default;
    virtual void Progress(const QString &taskID, const QString &text, int kind, int partial, int total) = 0;
};

struct TJobResult
{
    bool aborted = false;
    bool failed = false;      // nothing was backed up (cancelled, no usable destination, ...)
    int errors = 0;
    int filesWritten = 0;
    qint64 bytesWritten = 0;
};

// A backup that could not take every file it should have is never the base of a later
// incremental or differential backup, so that the files it missed are taken again. The engine
// notes such backups by ID in the DB folder (the record's text names the task); records of
// earlier versions say "Incomplete (...)" in their text.
bool IsIncompleteBackup(const TBackup &record, const QSet<QString> &incomplete);
QString IncompleteBackupsPath(const QString &dbFolder);
// Adds the IDs of the noted backups; false (with *error) when the note exists but cannot be read.
bool ReadIncompleteBackups(const QString &dbFolder, QSet<QString> &backupIDs, QString *error = nullptr);

// One backup of one task: events before, the copy or the archive for each destination, the
// history record, old full copies removed, events after.
class TBackupJob
{
public:
    TBackupJob(const TTask &task, const TEngineOptions &options, TEngineLog &log, IProgressSink &progress,
               TEventRunner &events, const std::atomic_bool &abort);

    TJobResult Run(TPowerRequest &power);

    // The backup type a run uses, from the task's type and its history (oldest record first).
    static int EffectiveType(const TTask &task, const std::vector<const TBackup *> &history, bool forceFirstFull,
                             const QSet<QString> &incomplete = {});
    // The moment since which changed files are taken; invalid for a full backup.
    static QDateTime ChangedSince(int effectiveType, const std::vector<const TBackup *> &history,
                                  const QSet<QString> &incomplete = {});

private:
    struct Destination;
    bool backupTo(const Destination &dest, const std::vector<TSelectedFile> &files, QStringList &produced,
                  int &errors);
    bool backupToFtp(const Destination &dest, const std::vector<TSelectedFile> &files, QStringList &produced,
                     int &errors);
    bool copyFiles(const QString &root, const std::vector<TSelectedFile> &files, QStringList &produced, int &errors,
                   bool recordEachFile);
    bool zipFiles(const QString &archive, const std::vector<TSelectedFile> &files, int &errors);
    // The archive made in a private temporary folder, then encrypted to archive + ".vwenc".
    bool zipEncrypted(const QString &archive, const std::vector<TSelectedFile> &files, int &errors);
    bool encryptFile(const TSelectedFile &f, const QString &target, int &errors);
    bool writeRecord(TBackup &record, bool allowPrune, bool incomplete, int &errors);
    // Notes a backup as incomplete, and forgets noted backups of this task that are no longer in
    // its history (the list mutex is held).
    bool noteIncomplete(const QString &backupID, bool incomplete, const QStringList &historyLines, QString *error);
    // "Reset attributes": clears the mark of every file that each destination choosing it has.
    void clearMarks();
    // One information line per backup for a file system that keeps no attributes.
    void noteNoAttributes(const QString &path);
    void noteWritten(const TSelectedFile &f)
    {
        if (m_task.ResetAttributes)
            m_written.insert(f.sourcePath);
    }
    void pruneFullCopies(const std::vector<std::pair<QString, QString>> &victims, const QString &destination);
    void progress(const QString &text, int kind, qint64 fileDone, qint64 fileSize, bool force = false);
    std::vector<TSourceEntry> expandedSources(QStringList &items, int &errors);

    TTask m_task;
    const TEngineOptions &m_options;
    TEngineLog &m_log;
    IProgressSink &m_sink;
    TEventRunner &m_events;
    const std::atomic_bool &m_abort;

    QDateTime m_start;
    qint64 m_totalBytes = 0;
    qint64 m_doneBytes = 0;
    qint64 m_lastReport = -1;
    int m_filesWritten = 0;
    int m_compress = 0;
    bool m_encrypt = false;          // "Encrypt" 2: every backup file AES-256 encrypted
    vw::crypto::TBackupKey m_key;    // derived once per backup from the task's passphrase
    QSet<QString> m_written;         // source files the current destination has, with "Reset attributes"
    QSet<QString> m_clearMarks;      // source files some destination has
    QSet<QString> m_keepMarks;       // source files some destination that chose them does not have
    bool m_noAttributesNoted = false;
};

} // namespace vw::engine
