#pragma once
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

struct zip;

// A backup to restore from: a Zip archive written by the engine (its entries may be
// AES-protected) or the folder of a plain-copy backup. Nothing it extracts lands outside the
// chosen folder: names that are absolute or climb with ".." are refused, and no folder on the
// way is followed through a symbolic link.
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
    };
    struct Outcome
    {
        int written = 0;
        QStringList refused;   // names that would have left the folder
        QStringList errors;
        bool aborted = false;
        bool Ok() const { return !aborted && refused.isEmpty() && errors.isEmpty(); }
    };
    enum class Kind { None, Zip, Folder };

    TRestoreSource() = default;
    ~TRestoreSource();
    TRestoreSource(const TRestoreSource &) = delete;
    TRestoreSource &operator=(const TRestoreSource &) = delete;

    // Opens and lists. False with *error when the path is neither a readable Zip nor a folder.
    bool Open(const QString &path, QString *error);
    void Close();
    Kind SourceKind() const { return m_kind; }
    QString Path() const { return m_path; }
    const QList<Entry> &Entries() const { return m_entries; }
    bool NeedsPassword() const;
    // Sets the password of protected entries; false when it does not open them.
    bool SetPassword(const QString &password);

    // Extracts the chosen entries (indexes into Entries(); all when empty) into `target`, which
    // is created when missing. progress(bytes done, bytes in all, current name) returns false
    // to cancel. Existing files of the same names are replaced.
    Outcome Extract(QList<int> chosen, const QString &target,
                    const std::function<bool(qint64, qint64, const QString &)> &progress) const;

    // The parts of a name that stays below the folder; false for an absolute name or one with
    // a ".." part (either separator counts).
    static bool SafeParts(const QString &name, QStringList &parts);

private:
    bool openZip(const QString &path, QString *error);
    bool openFolder(const QString &path, QString *error);

    Kind m_kind = Kind::None;
    QString m_path;
    QList<Entry> m_entries;
    zip *m_zip = nullptr;
    QByteArray m_password;
};
