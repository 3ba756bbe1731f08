#pragma once
#include "engine/EngineOptions.h"
#include "engine/EventRunner.h"
#include "engine/FileSelection.h"
#include "model/BackupCipher.h"
#include "model/Task.h"

#include <QDateTime>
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

// What the engine writes into a history record's engine text: "Complete: ..." or "Incomplete ...".
// A backup whose text begins with "Incomplete" is not taken as the base of a later incremental or
// differential backup, so that files it could not copy are copied again.
bool IsIncompleteBackup(const TBackup &record);

// One backup of one task: events before, the copy or the archive for each destination, the
// history record, old full copies removed, events after.
class TBackupJob
{
public:
    TBackupJob(const TTask &task, const TEngineOptions &options, TEngineLog &log, IProgressSink &progress,
               TEventRunner &events, const std::atomic_bool &abort);

    TJobResult Run(TPowerRequest &power);

    // The backup type a run uses, from the task's type and its history (oldest record first).
    static int EffectiveType(const TTask &task, const std::vector<const TBackup *> &history, bool forceFirstFull);
    // The moment since which changed files are taken; invalid for a full backup.
    static QDateTime ChangedSince(int effectiveType, const std::vector<const TBackup *> &history);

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
    bool writeRecord(TBackup &record, bool allowPrune, int &errors);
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
};

} // namespace vw::engine
