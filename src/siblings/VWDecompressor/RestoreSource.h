#pragma once
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

struct zip;

namespace vw::crypto {
class TKeyCache;
enum class TCipherResult;
} // namespace vw::crypto

// A backup to restore from: a Zip archive written by the engine (its entries may be
// AES-protected), the folder of a plain-copy backup, or either of them encrypted with a
// passphrase ("NAME.vwenc" files: an encrypted archive, or a folder of encrypted copies).
// Nothing it extracts lands outside the chosen folder: names that are absolute or climb with
// ".." are refused, and no folder on the way is followed through a symbolic link. An archive
// whose entries share bytes is refused when it is opened.
//
// An encrypted backup is opened in two steps: Open finds it by its files' header, Unlock takes
// the passphrase. An encrypted archive is decrypted by Unlock into a file without a name in the
// temporary folder (nobody else can open it, and it is gone when the source is closed, or the
// process ends); encrypted copies are decrypted one by one as they are extracted.
class TRestoreSource
{
public:
    struct Entry
    {
        QString name;        // relative, "/" between parts
        qint64 size = 0;
        QDateTime modified;
        bool isDir = false;
        bool isLink = false;
        bool encrypted = false;
        unsigned mode = 0;   // Unix permission bits when known
        qint64 index = -1;   // the entry's index in the archive
        bool sealed = false; // an encrypted copy: `file` holds it
        QString file;        // the file that holds a copy (folder backups)
    };
    struct Outcome
    {
        int written = 0;
        // For display: names in both lists are escaped (no line breaks, see EscapedName).
        QStringList refused;   // names that would have left the folder
        QStringList errors;
        bool aborted = false;
        bool Ok() const { return !aborted && refused.isEmpty() && errors.isEmpty(); }
    };
    // Zip: an archive (an encrypted one once unlocked); Folder: copies, a folder of them or one
    // encrypted file; Encrypted: an encrypted file not unlocked yet (nothing listed).
    enum class Kind { None, Zip, Folder, Encrypted };

    TRestoreSource() = default;
    ~TRestoreSource();
    TRestoreSource(const TRestoreSource &) = delete;
    TRestoreSource &operator=(const TRestoreSource &) = delete;

    // Opens and lists. False with *error when the path is neither a readable Zip, an encrypted
    // backup file nor a folder.
    bool Open(const QString &path, QString *error);
    void Close();
    Kind SourceKind() const { return m_kind; }
    QString Path() const { return m_path; }
    const QList<Entry> &Entries() const { return m_entries; }
    bool NeedsPassword() const;
    // Sets the password of protected entries; false when it does not open them.
    bool SetPassword(const QString &password);

    // True while the backup is encrypted and Unlock has not taken its passphrase.
    bool NeedsPassphrase() const { return m_locked; }
    // The folder where an encrypted archive is decrypted (the system's temporary folder when
    // empty).
    void SetTemporaryFolder(const QString &folder) { m_temporaryFolder = folder; }
    // Checks the passphrase of an encrypted backup and, for an encrypted archive, decrypts and
    // lists it; it may take long (run it off the window thread). progress(bytes done, bytes in
    // all) returns false to cancel. WrongPassphrase, Damaged, Aborted or Failed leave the
    // source locked and nothing written anywhere.
    vw::crypto::TCipherResult Unlock(const QString &passphrase, const std::function<bool(qint64, qint64)> &progress,
                                     QString *error);

    // Extracts the chosen entries (indexes into Entries(); all when empty) into `target`, which
    // is created when missing (a link on its way is followed only when this user or root made
    // it). progress(bytes done, bytes in all, current name) returns false to cancel. Existing
    // files of the same names are replaced; a name met again is reported and skipped. Nothing
    // is written when the declared sizes together exceed the target's free space, and an
    // archive entry that grows past its declared size fails and leaves nothing.
    Outcome Extract(QList<int> chosen, const QString &target,
                    const std::function<bool(qint64, qint64, const QString &)> &progress) const;

    // The parts of a name that stays below the folder; false for an absolute name or one with
    // a ".." part (either separator counts). A colon is an ordinary character.
    static bool SafeParts(const QString &name, QStringList &parts);

private:
    bool openZip(const QString &path, QString *error);
    void listZip();
    bool openFolder(const QString &path, QString *error);
    // False with *error when the archive open in m_zip (whose bytes `fd` reads) has entries
    // that share bytes, or a directory that cannot be read.
    bool checkLayout(int fd, QString *error) const;

    Kind m_kind = Kind::None;
    QString m_path;
    QList<Entry> m_entries;
    zip *m_zip = nullptr;
    QByteArray m_password;
    bool m_locked = false;
    QString m_temporaryFolder;
    std::unique_ptr<vw::crypto::TKeyCache> m_keys;
};

// Restores a whole backup into `target` in one call: opens it, unlocks an encrypted one with
// `passphrase`, opens protected entries with `password`, extracts everything. Nothing is written
// when the backup cannot be opened or a passphrase or password is missing or wrong.
struct TRestoreResult
{
    enum Status { Done, CannotOpen, PassphraseNeeded, WrongPassphrase, Damaged, PasswordNeeded, WrongPassword, Aborted };
    Status status = CannotOpen;
    QString error;                // why it could not be opened
    TRestoreSource::Outcome outcome; // what extracting did (status Done)
    bool Ok() const { return status == Done && outcome.Ok(); }
};
TRestoreResult RestoreBackup(const QString &backup, const QString &target, const QString &passphrase,
                             const QString &password,
                             const std::function<bool(qint64, qint64, const QString &)> &progress = {});
