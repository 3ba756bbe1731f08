#pragma once
#include "RestoreSource.h"
#include "model/History.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

// What one history record gives back: the record, and for an incremental or differential backup
// its full base and every later backup of the same destination up to it, read from the backup
// files they name (downloaded first from an FTP server). Each file comes from the newest backup
// that holds it. Records tell neither deletions nor the versions an updated folder or archive
// no longer keeps: a file deleted after the base comes back from it, and a folder or archive that
// later backups update holds their newer copies.
//
// Everything here may take long: run it off the window thread.
class TRestorePlan
{
public:
    struct Item
    {
        QString name;         // inside the backup, "/" between parts
        QString originalBase; // the source folder it was backed up from (empty: unknown)
        QString originalRel;  // its path below originalBase
        qint64 size = 0;
        QDateTime modified;
        bool isLink = false;
        int part = -1;        // the backup file or folder that holds it
        int entry = -1;       // its entry there
        int record = -1;      // the backup (index into Chain()) it comes from
        QString Original() const
        {
            if (originalBase.isEmpty())
                return QString();
            return originalBase.endsWith(u'/') ? QString(originalBase + originalRel) : QString(originalBase + u'/' + originalRel);
        }
    };
    enum class Status { Ok, PassphraseNeeded, WrongPassphrase, Damaged, PasswordNeeded, WrongPassword, Failed, Aborted };
    using Progress = std::function<bool(qint64 done, qint64 total, const QString &current)>;

    TRestorePlan();
    ~TRestorePlan();
    TRestorePlan(const TRestorePlan &) = delete;
    TRestorePlan &operator=(const TRestorePlan &) = delete;

    // Reads a history file and finds the record and the backups it builds on. False with *error
    // when the file cannot be read or holds no such record.
    bool Load(const QString &historyFile, const QString &backupID, QString *error);
    const TBackup &Record() const { return m_chain.back(); }
    const QList<TBackup> &Chain() const { return m_chain; }
    bool IsRemote() const;
    // Where downloads and decrypted archives go (the system's temporary folder when empty).
    void SetTemporaryFolder(const QString &folder) { m_temporaryFolder = folder; }
    // Set while files are downloaded from the FTP server.
    bool Downloading() const { return m_downloading; }

    // Finds (downloads) and opens the backup files. Failed with *error when none can be read;
    // backups whose files are gone are named by Missing().
    Status Open(const Progress &progress, QString *error);
    bool NeedsPassphrase() const;
    bool NeedsPassword() const;
    // The same passphrase opens every encrypted part.
    Status Unlock(const QString &passphrase, const Progress &progress, QString *error);
    Status SetPassword(const QString &password);
    const QList<Item> &Items() const { return m_items; }
    const QStringList &Missing() const { return m_missing; }
    const TRestoreSource &Part(int index) const { return *m_parts.at(size_t(index)); }

    // The original place of a name below the record's sources (location items): the source
    // folder (or the folder of a source file) and the path below it; false when none fits.
    static bool OriginalPlace(const QStringList &sourceItems, const QString &name, QString &base, QString &rel);

private:
    struct Remote;
    bool workFolder(QString *error);
    bool connectRemote(QString *error);
    bool download(const QString &remotePath, const QString &target, qint64 &fetched, const Progress &progress, QString *error);
    bool fetchRemote(const QString &item, QString &local, QString *error, const Progress &progress);
    void addPart(const QString &path, int record, bool archive, const QStringList &onlyFiles);
    void buildItems();

    QList<TBackup> m_chain;
    QString m_temporaryFolder;
    QString m_work;             // private folder for downloads, removed at the end
    std::unique_ptr<Remote> m_remote;
    bool m_downloading = false;
    struct PartInfo
    {
        int record = -1;
        QSet<QString> only;     // the files of the folder that are this backup's (empty: all)
    };
    std::vector<std::unique_ptr<TRestoreSource>> m_parts;
    std::vector<PartInfo> m_partInfo;
    QStringList m_missing;
    QList<Item> m_items;
};

// What to do with a file that is already where a restored one goes.
enum class TExistingAnswer { Ask, Replace, KeepBoth, Skip };

struct TRestoreRequest
{
    QString folder;              // empty: every file to its original place
    QList<int> chosen;           // indexes into the plan's items; all when empty
    TExistingAnswer existing = TExistingAnswer::Ask;
    // Asked (on the restoring thread) for each existing file while `existing` is Ask; sets
    // *toAll to use the answer for the rest. Without it an existing file is skipped.
    std::function<TExistingAnswer(const QString &path, bool *toAll)> ask;
    // Files done, files in all, bytes done, bytes in all, current name; false cancels.
    std::function<bool(int, int, qint64, qint64, const QString &)> progress;
};

struct TRestoreSummary
{
    int restored = 0;       // written (or already there, the same)
    int unchanged = 0;      // of them: the same file was there already
    QStringList skipped;    // existing files kept by the answer
    QStringList failed;     // "name: why"
    bool aborted = false;
    bool Ok() const { return !aborted && skipped.isEmpty() && failed.isEmpty(); }
};

// Restores the chosen items in their order. Files of copies backups are copied into their work
// folders by threads of its own a few files ahead; `ask` and `progress` are called on the calling
// thread only, and every file is put in place there, in order.
TRestoreSummary RestoreItems(const TRestorePlan &plan, const TRestoreRequest &request);
