/*
 * Works out which backups of a history file are needed to restore one record, opens or downloads
 * what they hold, and puts the chosen files in place. Load picks the chain of records, oldest
 * first; Open turns their files into parts. Once no part wants a passphrase or password, the parts
 * are merged into one sorted list in which the newest copy of a name wins; Unlock and SetPassword
 * go on from the status Open returned. RestoreItems takes files from that list by index, makes
 * them in a private folder beside their destination and renames them into place.
 */
#include "RestorePlan.h"

#include "model/BackupCipher.h"
#include "model/CommaText.h"
#include "model/FTPAddress.h"
#include "model/KesCommonW.h"
#include "model/TextFile.h"
#include "net/FtpClient.h"
#include "platform/FileSystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

using vw::crypto::TCipherResult;

namespace {

// Ends the walk back in Load: a full backup needs nothing older to be restored.
constexpr int TypeFull = 0;
// Never joins the chain of another backup: Load skips a dummy on its way back, and a dummy that is
// itself chosen stands alone.
constexpr int TypeDummy = 3;
// A history file is a few lines per backup; a bigger one is not a history file.
constexpr qint64 HistoryCap = qint64(256) << 20;
// Limits for what an FTP server lists.
constexpr int RemoteDepthCap = 64;
// Counted over the whole tree of one item, not per folder; entries that fetchRemote passes over do
// not count.
constexpr int RemoteEntryCap = 200000;

// To be called straight after the call that failed: it reads errno at that moment, and a later
// library call may change it.
QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// For an errno saved earlier, as when a staged file is unlinked between the failed rename and the
// message about it.
QString errorText(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

// Owns one descriptor and closes it at the end of its life; -1 stands for none. Copying is barred
// because two owners would close the same number twice, the second time perhaps a file opened
// since.
class Fd
{
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    Fd(Fd &&o) noexcept : m_fd(std::exchange(o.m_fd, -1)) {}
    // Swaps instead of closing: the descriptor held so far goes to `o` and is closed when `o`
    // ends. openBelow uses this to drop the parent folder after stepping into the child.
    Fd &operator=(Fd &&o) noexcept
    {
        std::swap(m_fd, o.m_fd);
        return *this;
    }
    int get() const { return m_fd; }

private:
    int m_fd;
};

// Opens (making when missing) each folder of `parts` below the folder `dir`, never through a link.
Fd openBelow(int dir, const QStringList &parts, QString *error)
{
    // A duplicate, so the caller keeps its own descriptor; with empty `parts` it is also the
    // result.
    Fd current(::fcntl(dir, F_DUPFD_CLOEXEC, 0));
    for (const QString &part : parts) {
        const QByteArray p = QFile::encodeName(part);
        // Making first and accepting EEXIST leaves no gap between a test and the making. EEXIST
        // also comes back when a file or a link has the name; the open that follows refuses those.
        if (::mkdirat(current.get(), p.constData(), vw::platform::PrivateFolderMode) != 0 && errno != EEXIST) {
            *error = systemError();
            return Fd();
        }
        // Resolved from the parent's descriptor and not from a path, so a folder swapped for a
        // link meanwhile cannot redirect the steps below it. O_NOFOLLOW looks at the last
        // component only, which is why the path is walked one name at a time.
        Fd next(::openat(current.get(), p.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (next.get() < 0) {
            *error = errno == ELOOP || errno == ENOTDIR ? QStringLiteral("%1 is not a folder").arg(part) : systemError();
            return Fd();
        }
        current = std::move(next);
    }
    return current;
}

QString remoteJoin(const QString &folder, const QString &name)
{
    // Below the root "/" this gives "/a" and not "//a".
    return folder.endsWith(u'/') ? QString(folder + name) : QString(folder + u'/' + name);
}

// A name from the server or a record becomes one component of a local path, so what could step out
// of the folder is refused: a slash, "." and "..", and a null character, at which the system calls
// would cut the name short.
bool plainName(const QString &name)
{
    return !name.isEmpty() && name != u"."_qs && name != u".."_qs && !name.contains(u'/') && !name.contains(QChar());
}

} // namespace

// The FTP session shared by the downloads of an Open. `cancelled` is set when a progress callback
// returns false and read by the client's cancel query; afterwards it tells Open that a failed
// download was a cancel and not an error.
struct TRestorePlan::Remote
{
    std::unique_ptr<vw::net::FtpClient> client;
    QString root;
    bool cancelled = false;
};

TRestorePlan::TRestorePlan() = default;

TRestorePlan::~TRestorePlan()
{
    // The sources go first, since they may still use files in the work folder that is removed
    // next.
    m_parts.clear();
    if (!m_work.isEmpty())
        QDir(m_work).removeRecursively();
}

// Asks one record only, which is enough: Load admits just backups of the same destination to the
// chain. Kind 2 is a server; the code below takes 0 for a file and 1 for a folder.
bool TRestorePlan::IsRemote() const
{
    int kind = 1;
    QString text;
    ParseLocationItem(Record().Destination, kind, text);
    return kind == 2;
}

// Leaves the chain oldest first with the chosen backup last, the order in which buildItems lets
// newer copies replace older ones. After a failure the chain is empty.
bool TRestorePlan::Load(const QString &historyFile, const QString &backupID, QString *error)
{
    m_chain.clear();
    const QFileInfo fi(historyFile);
    if (!fi.isFile() || fi.size() > HistoryCap) {
        *error = fi.isFile() ? QStringLiteral("%1 is too big for a history file").arg(historyFile)
                             : QStringLiteral("%1 does not exist").arg(historyFile);
        return false;
    }
    QStringList lines;
    if (!ReadTextFile(historyFile, lines, error))
        return false;
    TBackupList list;
    list.FromLines(lines);
    int chosen = -1;
    // There is no break, so of several records with this ID the last one counts. Case does not
    // matter, nor do spaces around the ID asked for.
    for (int i = 0; i < list.Count(); ++i)
        if (list.Get(i)->BackupID.compare(backupID.trimmed(), Qt::CaseInsensitive) == 0)
            chosen = i;
    if (chosen < 0) {
        *error = QStringLiteral("%1 holds no backup %2").arg(historyFile, backupID);
        return false;
    }
    const TBackup &record = *list.Get(chosen);
    // The chosen one, then back to the last full backup of the same destination.
    m_chain.prepend(record);
    // Example: for one destination the file lists full F1, then A, full F2, B and C, and C is
    // chosen. B and F2 are prepended, the walk ends at F2, and the chain is F2, B, C. With no full
    // backup before it, the chain goes back to the first record of that destination.
    if (record.BackupType != TypeFull && record.BackupType != TypeDummy)
        for (int i = chosen - 1; i >= 0; --i) {
            const TBackup &b = *list.Get(i);
            if (b.Destination != record.Destination || b.BackupType == TypeDummy)
                continue;
            m_chain.prepend(b);
            if (b.BackupType == TypeFull)
                break;
        }
    return true;
}

// Makes the folder once and keeps it until the plan is destroyed. mkdtemp gives it mode 0700 and
// writes the name it found over the X's, so the pattern has to be a writable buffer.
bool TRestorePlan::workFolder(QString *error)
{
    if (!m_work.isEmpty())
        return true;
    const QString temp = m_temporaryFolder.isEmpty() ? TemporaryFolder() : m_temporaryFolder;
    QByteArray pattern = QFile::encodeName(QDir(temp).filePath(u"vwrestore-XXXXXX"_qs));
    if (!::mkdtemp(pattern.data())) {
        *error = QStringLiteral("Cannot create a temporary folder in %1: %2").arg(temp, systemError());
        return false;
    }
    m_work = QFile::decodeName(pattern);
    return true;
}

// Downloads a file or (with every file below it) a folder of the server into the work folder;
// `local` names what was made.
bool TRestorePlan::connectRemote(QString *error)
{
    // Connects on first need; later items share the session. m_remote is set only at the very end,
    // so after a failure the next item tries afresh.
    if (m_remote)
        return true;
    int destKind = 2;
    QString address;
    ParseLocationItem(Record().Destination, destKind, address);
    TFTPAddress a;
    if (!a.ParseAddress(address)) {
        *error = QStringLiteral("The record's FTP address cannot be read");
        return false;
    }
    auto remote = std::make_unique<Remote>();
    remote->client = std::make_unique<vw::net::FtpClient>(vw::net::FtpSettings::FromAddress(a));
    Remote *r = remote.get();
    // Captures the plain pointer, not `remote`: the object stays where it is on the heap when
    // ownership moves to m_remote, while the local variable is gone after this call.
    remote->client->SetCancelQuery([r] { return r->cancelled; });
    if (!remote->client->Connect()) {
        *error = QStringLiteral("Cannot connect to %1: %2").arg(a.DisplayText(), remote->client->LastError());
        return false;
    }
    // The backup's folder: a relative one lies below the folder the server starts in.
    QString root = a.WorkingDirectory.trimmed();
    // Example: the server starts in /home/u and the record says "backups/": the root becomes
    // /home/u/backups. An empty folder in the record gives /home/u itself.
    if (!root.startsWith(u'/')) {
        const QString home = remote->client->CurrentDirectory();
        root = remoteJoin(home.isEmpty() ? u"/"_qs : home, root);
    }
    // Without the slash at its end the root can be joined or compared with exactly one slash
    // added; "/" alone is kept.
    while (root.size() > 1 && root.endsWith(u'/'))
        root.chop(1);
    remote->root = root;
    m_remote = std::move(remote);
    return true;
}

// Downloads a remote file into `target` (a new private file).
bool TRestorePlan::download(const QString &remotePath, const QString &target, qint64 &fetched, const Progress &progress,
                            QString *error)
{
    vw::net::FtpClient &client = *m_remote->client;
    const QByteArray native = QFile::encodeName(target);
    // O_EXCL refuses a name that already exists, so a download neither overwrites a file nor
    // writes through a link.
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = QStringLiteral("%1: %2").arg(target, systemError());
        return false;
    }
    QFile file;
    // From here on the QFile owns the descriptor and closes it; it is closed by hand only when the
    // QFile did not take it.
    if (!file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        *error = file.errorString();
        return false;
    }
    const qint64 start = fetched;
    // `fetched` runs on over the files of one item: with 300 bytes from the first file, 50 bytes
    // into the second are reported as 350. The total is given as 0, since the sizes are not added
    // up beforehand. A refusal only sets the flag; the client stops when it next asks its cancel
    // query.
    client.SetProgressSink([&](qint64 done, qint64) {
        fetched = start + done;
        if (progress && !progress(fetched, 0, remotePath))
            m_remote->cancelled = true;
    });
    const bool ok = client.Download(remotePath, &file);
    // The sink refers to locals of this call, so it must not stay with the client once the call is
    // over.
    client.SetProgressSink({});
    if (!ok)
        *error = QStringLiteral("%1: %2").arg(remotePath, client.LastError());
    return ok;
}

// Downloads a file or (with every file below it) a folder of the server into the work folder;
// `local` names what was made.
bool TRestorePlan::fetchRemote(const QString &item, QString &local, QString *error, const Progress &progress)
{
    int kind = 0;
    QString path;
    ParseLocationItem(item, kind, path);
    if (!connectRemote(error) || !workFolder(error))
        return false;
    vw::net::FtpClient &client = *m_remote->client;
    m_downloading = true;
    const QString base = QDir(m_work).filePath(QString::number(m_parts.size()));
    if (!QDir().mkpath(base)) {
        *error = QStringLiteral("Cannot create the folder %1").arg(base);
        return false;
    }
    qint64 fetched = 0;
    auto download = [&](const QString &remotePath, const QString &target) {
        return this->download(remotePath, target, fetched, progress, error);
    };
    // Takes what follows the last slash: "/b/docs" gives "docs", while "/b/docs/" gives an empty
    // name and is refused.
    const QString name = path.section(u'/', -1);
    if (!plainName(name)) {
        *error = QStringLiteral("%1 is not a file or folder name").arg(path);
        return false;
    }
    local = QDir(base).filePath(name);
    if (kind != 1)
        return download(path, local);
    // A folder: everything below it, depth and count capped.
    struct Folder
    {
        QString remote, local;
        int depth;
    };
    // A list of folders still to visit takes the place of recursion, so a deep tree on the server
    // costs no stack here.
    std::vector<Folder> folders{{path, local, 0}};
    int seen = 0;
    while (!folders.empty()) {
        // A copy, not a reference: pop_back ends the element, and push_back below may move the
        // whole vector.
        const Folder f = folders.back();
        folders.pop_back();
        if (!QDir().mkpath(f.local)) {
            *error = QStringLiteral("Cannot create the folder %1").arg(f.local);
            return false;
        }
        QList<vw::net::FtpEntry> entries;
        if (!client.List(&entries, f.remote)) {
            *error = QStringLiteral("%1: %2").arg(f.remote, client.LastError());
            return false;
        }
        for (const vw::net::FtpEntry &e : entries) {
            // Links are neither fetched nor entered, so one that points back to a parent folder
            // cannot make the walk go round. Entries with unusable names are passed over without
            // failing the item.
            if (!plainName(e.name) || e.link)
                continue;
            if (++seen > RemoteEntryCap) {
                *error = QStringLiteral("%1 holds more than %2 entries").arg(path).arg(RemoteEntryCap);
                return false;
            }
            const QString r = remoteJoin(f.remote, e.name);
            const QString l = QDir(f.local).filePath(e.name);
            if (e.directory) {
                // The item itself has depth 0; a folder at depth 64 is still read, one at depth 65
                // fails the whole item.
                if (f.depth + 1 > RemoteDepthCap) {
                    *error = QStringLiteral("%1 is nested too deep").arg(r);
                    return false;
                }
                folders.push_back({r, l, f.depth + 1});
            } else if (!download(r, l))
                return false;
        }
    }
    return true;
}

// Opens `path` as one or more parts of the chain's record number `record`. A source that does not
// open goes to m_missing and the rest carry on. A filled `onlyFiles` limits what buildItems takes
// from the part; an empty one means everything in it.
void TRestorePlan::addPart(const QString &path, int record, bool archive, const QStringList &onlyFiles)
{
    // A separated archive backup is a folder holding the archive.
    QStringList paths{path};
    // Each file directly in the folder becomes a part of its own, in name order and with hidden
    // ones included. For copies the folder itself is the one part.
    if (archive && QFileInfo(path).isDir()) {
        paths.clear();
        for (const QFileInfo &fi : QDir(path).entryInfoList(QDir::Files | QDir::Hidden, QDir::Name))
            paths << fi.filePath();
    }
    for (const QString &p : paths) {
        auto source = std::make_unique<TRestoreSource>();
        // Once there is a work folder, the source's temporary files go there too and disappear
        // with it.
        source->SetTemporaryFolder(m_work.isEmpty() ? m_temporaryFolder : m_work);
        QString error;
        if (!source->Open(p, &error)) {
            m_missing << error;
            continue;
        }
        PartInfo info;
        info.record = record;
        for (const QString &f : onlyFiles)
            info.only.insert(f);
        // The two lists grow together: an index into m_parts is also the index of its PartInfo,
        // and Item::part relies on that.
        m_parts.push_back(std::move(source));
        m_partInfo.push_back(info);
    }
}

TRestorePlan::Status TRestorePlan::Open(const Progress &progress, QString *error)
{
    m_parts.clear();
    m_partInfo.clear();
    m_missing.clear();
    m_items.clear();
    const bool remote = IsRemote();
    for (int r = 0; r < m_chain.size(); ++r) {
        const TBackup &b = m_chain.at(r);
        const bool archive = b.Compression != 0;
        int destKind = 1;
        QString destination;
        ParseLocationItem(b.Destination, destKind, destination);
        QStringList items;
        // For a server one entry of the list is itself a comma text naming several items, so it is
        // taken apart a second time; a local entry is used as it stands.
        for (const QString &entry : FromCommaText(b.Files))
            items += remote ? FromCommaText(entry) : QStringList{entry};
        QStringList copies; // single copies of a folder that later backups update
        QStringList remoteCopies;
        for (const QString &item : items) {
            int kind = 0;
            QString path;
            ParseLocationItem(item, kind, path);
            if (remote) {
                // Single copies are gathered first, because their place below the backup's folder
                // is part of their name. Folders and archives are fetched one by one at once.
                if (kind == 0 && !archive) {
                    remoteCopies << path;
                    continue;
                }
                QString local, why;
                if (!fetchRemote(item, local, &why, progress)) {
                    // fetchRemote returns false for a cancel and for an error alike; the flag
                    // tells them apart. An error costs only this item, a cancel ends Open.
                    if (m_remote && m_remote->cancelled)
                        return Status::Aborted;
                    m_missing << why;
                    continue;
                }
                addPart(local, r, archive, {});
                continue;
            }
            if (kind == 0 && !archive)
                copies << QDir::cleanPath(path);
            else if (QFileInfo::exists(path))
                addPart(path, r, archive, {});
            else
                m_missing << QStringLiteral("%1 does not exist").arg(path);
        }
        // The folder is shared with other backups, so it is opened as one part limited to the
        // copies this record names. Where the destination is a file, its parent folder is the one
        // opened.
        if (!copies.isEmpty())
            addPart(QDir::cleanPath(destKind == 0 ? QFileInfo(destination).path() : destination), r, false, copies);
        if (!remoteCopies.isEmpty()) {
            // Copies on the server keep their places below its folder.
            QString why;
            if (!connectRemote(&why) || !workFolder(&why)) {
                m_missing << why;
                continue;
            }
            const QString root = m_remote->root;
            const QString local = QDir(m_work).filePath(u"copies-"_qs + QString::number(r));
            m_downloading = true;
            qint64 fetched = 0;
            for (const QString &path : remoteCopies) {
                // Example: with root /backups, /backups/docs/a.txt leaves docs/a.txt and is put at
                // copies-0/docs/a.txt for the first record. The slash in the prefix keeps
                // /backups2/x from passing as a file below /backups.
                const QString prefix = root == u"/"_qs ? root : root + u'/';
                QStringList parts;
                if (!path.startsWith(prefix) || !TRestoreSource::SafeParts(path.mid(prefix.size()), parts)) {
                    m_missing << QStringLiteral("%1 is not below the backup's folder").arg(path);
                    continue;
                }
                const QString leaf = parts.takeLast();
                const QString folder = QDir(local).filePath(parts.join(u'/'));
                if (!QDir().mkpath(folder)) {
                    *error = QStringLiteral("Cannot create the folder %1").arg(folder);
                    return Status::Failed;
                }
                if (!download(path, QDir(folder).filePath(leaf), fetched, progress, &why)) {
                    if (m_remote->cancelled)
                        return Status::Aborted;
                    m_missing << why;
                }
            }
            // Needs no list of files, since the folder holds just the copies downloaded for this
            // record. It is opened even when some of them failed; those are in m_missing.
            addPart(local, r, false, {});
        }
    }
    // The parts are local files by now, so the session need not stay open while a passphrase is
    // asked for.
    if (m_remote) {
        m_remote->client->Disconnect();
        m_remote.reset();
    }
    m_downloading = false;
    // Missing pieces alone do not fail the plan: one part that opened is enough, and m_missing
    // holds the rest.
    if (m_parts.empty()) {
        *error = m_missing.isEmpty() ? QStringLiteral("The backup names no files") : m_missing.join(u'\n');
        return Status::Failed;
    }
    // The passphrase comes first; Unlock looks for a password afterwards. The item list stays
    // empty until neither is wanted.
    if (NeedsPassphrase())
        return Status::PassphraseNeeded;
    if (NeedsPassword())
        return Status::PasswordNeeded;
    buildItems();
    return Status::Ok;
}

bool TRestorePlan::NeedsPassphrase() const
{
    return std::any_of(m_parts.begin(), m_parts.end(), [](const auto &p) { return p->NeedsPassphrase(); });
}

bool TRestorePlan::NeedsPassword() const
{
    return std::any_of(m_parts.begin(), m_parts.end(), [](const auto &p) { return p->NeedsPassword(); });
}

// Tries one passphrase on the parts that still want one and stops at the first that does not open.
// Parts that want none are skipped, so another call goes on with those left. The items are built
// only after the last part is open.
TRestorePlan::Status TRestorePlan::Unlock(const QString &passphrase, const Progress &progress, QString *error)
{
    for (const auto &part : m_parts) {
        if (!part->NeedsPassphrase())
            continue;
        const QString name = QFileInfo(part->Path()).fileName();
        const TCipherResult r = part->Unlock(
            passphrase, [&](qint64 done, qint64 total) { return !progress || progress(done, total, name); }, error);
        switch (r) {
        case TCipherResult::Ok:
            break;
        case TCipherResult::WrongPassphrase:
            return Status::WrongPassphrase;
        case TCipherResult::Damaged:
        case TCipherResult::NotEncrypted:
            return Status::Damaged;
        case TCipherResult::Aborted:
            return Status::Aborted;
        case TCipherResult::Failed:
            return Status::Failed;
        }
    }
    if (NeedsPassword())
        return Status::PasswordNeeded;
    buildItems();
    return Status::Ok;
}

// One password serves the parts that want it; the first part to refuse it ends the call and leaves
// the item list unbuilt.
TRestorePlan::Status TRestorePlan::SetPassword(const QString &password)
{
    for (const auto &part : m_parts)
        if (part->NeedsPassword() && !part->SetPassword(password))
            return Status::WrongPassword;
    buildItems();
    return Status::Ok;
}

// Finds the folder a stored name came from: `base` is the folder and `rel` the path below it. On
// false both are left as they were, and an empty originalBase later makes RestoreItems report the
// file when no target folder is given.
bool TRestorePlan::OriginalPlace(const QStringList &sourceItems, const QString &name, QString &base, QString &rel)
{
    QStringList parts;
    if (!TRestoreSource::SafeParts(name, parts))
        return false;
    const QString clean = parts.join(u'/');
    // As the engine names them: a folder keeps its own name (/data/docs/a -> docs/a), a file
    // its name; with absolute paths the whole path without its leading "/".
    for (const QString &item : sourceItems) {
        int kind = 1;
        QString text;
        ParseLocationItem(item, kind, text);
        if (kind == 2 || text.isEmpty())
            continue;
        const QString source = QDir::cleanPath(text);
        const QFileInfo fi(source);
        // The root has no name of its own to match, so it is handled first: all names lie below
        // it.
        if (source == u"/"_qs) {
            base = source;
            rel = clean;
            return true;
        }
        // Example: the source file /data/a.txt and the name "a.txt" give base /data and rel a.txt.
        // A source known to be a folder cannot match here, nor one known to be a file in the next
        // test.
        if (clean == fi.fileName() && kind != 1) {
            base = fi.path();
            rel = clean;
            return true;
        }
        // Example: the source /data/docs and the name "docs/x/a.txt" give base /data/docs and rel
        // x/a.txt. The added slash keeps "docs2/a.txt" from matching.
        if (clean.startsWith(fi.fileName() + u'/') && kind != 0) {
            base = source;
            rel = clean.mid(fi.fileName().size() + 1);
            return true;
        }
    }
    // Absolute names are tried only when no source fits by its own name. Example: the source
    // /data/docs and the name "data/docs/a.txt" become /data/docs/a.txt, so base is /data/docs and
    // rel a.txt.
    for (const QString &item : sourceItems) {
        int kind = 1;
        QString text;
        ParseLocationItem(item, kind, text);
        if (kind == 2 || text.isEmpty())
            continue;
        const QString source = QDir::cleanPath(text);
        const QString absolute = u'/' + clean;
        if (absolute == source && kind != 1) {
            base = QFileInfo(source).path();
            rel = QFileInfo(source).fileName();
            return true;
        }
        if (absolute.startsWith(source + u'/') && kind != 0) {
            base = source;
            rel = absolute.mid(source.size() + 1);
            return true;
        }
    }
    return false;
}

void TRestorePlan::buildItems()
{
    // Runs over the parts oldest first. When docs/a.txt is in the full backup and again in a later
    // one, the later entry takes over the slot of the first, so the list holds one item per name
    // and points at the newest part.
    m_items.clear();
    QHash<QString, int> byName;
    for (int p = 0; p < int(m_parts.size()); ++p) {
        const TRestoreSource &part = *m_parts[size_t(p)];
        const PartInfo &info = m_partInfo[size_t(p)];
        const QStringList sources = FromCommaText(m_chain.at(info.record).Sources);
        const QList<TRestoreSource::Entry> &entries = part.Entries();
        for (int e = 0; e < entries.size(); ++e) {
            const TRestoreSource::Entry &entry = entries.at(e);
            if (entry.isDir)
                continue;
            // Leaves out copies in the shared folder that belong to other records. Both sides are
            // cleaned paths; otherwise "a//b" and "a/b" would not meet.
            if (!info.only.isEmpty() && !info.only.contains(QDir::cleanPath(entry.file)))
                continue;
            QStringList parts;
            if (!TRestoreSource::SafeParts(entry.name, parts))
                continue; // refused when restored: listed as it is
            Item item;
            item.name = parts.join(u'/');
            item.size = entry.size;
            item.modified = entry.modified;
            item.isLink = entry.isLink;
            item.part = p;
            item.entry = e;
            item.record = info.record;
            OriginalPlace(sources, item.name, item.originalBase, item.originalRel);
            // Later backups come later: the newest copy wins.
            if (const auto it = byName.constFind(item.name); it != byName.cend())
                m_items[*it] = item;
            else {
                byName.insert(item.name, int(m_items.size()));
                m_items << item;
            }
        }
    }
    // The positions in byName are worthless after this, which is why the sort comes last. The
    // indices in a restore request refer to this sorted order.
    std::sort(m_items.begin(), m_items.end(), [](const Item &a, const Item &b) { return a.name < b.name; });
}

// ---------------------------------------------------------------------------------------------

namespace {

// Private folders beside restored files: each file is extracted into one, checked, then moved
// to its place by a rename in the same folder.
class TStaging
{
public:
    // Takes along whatever was staged but never placed, as after a cancel.
    ~TStaging()
    {
        for (const QString &folder : std::as_const(m_folders))
            QDir(folder).removeRecursively();
    }
    QString For(const QString &folder, QString *error)
    {
        // One work folder serves all files going to the same destination folder, however many
        // there are.
        if (const auto it = m_folders.constFind(folder); it != m_folders.cend())
            return *it;
        QByteArray pattern = QFile::encodeName(QDir(folder).filePath(u".vwrestore-XXXXXX"_qs));
        if (!::mkdtemp(pattern.data())) {
            *error = systemError();
            return QString();
        }
        const QString made = QFile::decodeName(pattern);
        m_folders.insert(folder, made);
        return made;
    }

private:
    QHash<QString, QString> m_folders;
};

// Tells whether the staged file `a` is already in place as `b`. Links are compared by their target
// text, files by size and time only: the contents are not read.
bool sameFile(const struct stat &a, const struct stat &b, const QByteArray &aPath, int bDir, const QByteArray &bName)
{
    if ((a.st_mode & S_IFMT) != (b.st_mode & S_IFMT))
        return false;
    if (S_ISLNK(a.st_mode)) {
        char x[PATH_MAX], y[PATH_MAX];
        // readlink adds no null at the end, so the lengths are compared first and then exactly
        // that many bytes.
        const ssize_t n = ::readlink(aPath.constData(), x, sizeof x);
        const ssize_t m = ::readlinkat(bDir, bName.constData(), y, sizeof y);
        return n >= 0 && n == m && std::memcmp(x, y, size_t(n)) == 0;
    }
    // Archive times are kept to two seconds.
    return S_ISREG(a.st_mode) && a.st_size == b.st_size && std::abs(qint64(a.st_mtim.tv_sec) - qint64(b.st_mtim.tv_sec)) <= 2;
}

// "name (restored).ext", "name (restored 2).ext", ...
QByteArray otherName(int dir, const QString &leaf)
{
    // Only a dot after the first character begins an extension: "a.tar.gz" becomes "a.tar
    // (restored).gz", and ".profile" becomes ".profile (restored)".
    const qsizetype dot = leaf.lastIndexOf(u'.');
    const QString stem = dot > 0 ? leaf.left(dot) : leaf;
    const QString ext = dot > 0 ? leaf.mid(dot) : QString();
    for (int n = 1; n < 10000; ++n) {
        const QString candidate = n == 1 ? QStringLiteral("%1 (restored)%2").arg(stem, ext)
                                         : QStringLiteral("%1 (restored %3)%2").arg(stem, ext).arg(n);
        const QByteArray native = QFile::encodeName(candidate);
        struct stat st {};
        // Only ENOENT proves a name free. Any other error counts as taken, so a lasting one ends
        // in the empty result after the last try.
        if (::fstatat(dir, native.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT)
            return native;
    }
    return QByteArray();
}

enum class TCopied { Ok, Failed, Aborted };

// Copies a file of a copies backup to `target` (a new private file) with its mode and time, as
// extracting does; progress(bytes done) returns false to stop. Nothing stays on failure.
TCopied copyPlain(const TRestoreSource::Entry &e, const QByteArray &target, const std::function<bool(qint64)> &progress,
                  QString *error)
{
    // Not blocked by a pipe that took the copy's place: only a file is copied.
    Fd in(::open(QFile::encodeName(e.file).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK));
    if (in.get() < 0) {
        *error = systemError();
        return TCopied::Failed;
    }
    struct stat st {};
    if (::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        *error = QStringLiteral("not a file");
        return TCopied::Failed;
    }
    Fd out(::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (out.get() < 0) {
        *error = systemError();
        return TCopied::Failed;
    }
    // Failures after the target was made leave through here, so that it is removed; the returns
    // above come before it exists.
    auto failed = [&](TCopied result) {
        ::unlink(target.constData());
        return result;
    };
    constexpr size_t Piece = size_t(8) << 20;
    qint64 done = 0;
    // Starts with copy_file_range and drops to read and write for good when the file system or
    // kernel cannot do it. Both work at the descriptors' own positions, so the change may come in
    // the middle of the file.
    bool kernel = true;
    QByteArray buffer;
    for (;;) {
        if (!progress(done))
            return failed(TCopied::Aborted);
        ssize_t n = -1;
        if (kernel) {
            n = ::copy_file_range(in.get(), nullptr, out.get(), nullptr, Piece, 0);
            if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
                kernel = false;
                continue;
            }
        } else {
            if (buffer.isEmpty())
                buffer.resize(1 << 20);
            n = ::read(in.get(), buffer.data(), size_t(buffer.size()));
            if (n > 0) {
                // write may take fewer bytes than offered, so the rest is offered again until the
                // whole buffer is out.
                for (qint64 at = 0; at < n;) {
                    const ssize_t w = ::write(out.get(), buffer.constData() + at, size_t(n - at));
                    if (w < 0 && errno == EINTR)
                        continue;
                    if (w <= 0) {
                        *error = systemError();
                        return failed(TCopied::Failed);
                    }
                    at += w;
                }
            }
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            *error = systemError();
            return failed(TCopied::Failed);
        }
        if (n == 0)
            break;
        done += n;
    }
    ::fchmod(out.get(), e.mode ? ((e.mode & 0700) | 0600) : 0600);
    // The mode set above keeps the owner's bits and adds read and write: 0755 becomes 0700 and
    // 0444 becomes 0600. The time is set after the last write, which would change it; sameFile
    // needs it to know the file again at the next restore. The access time is left alone.
    const struct timespec times[2] = {{0, UTIME_OMIT}, st.st_mtim};
    ::futimens(out.get(), times);
    return TCopied::Ok;
}

} // namespace

namespace {

// One chosen file on its way: where it goes, and for a plain copy the copy into its work folder,
// which runs on a copier thread while earlier files are put in place.
struct TJob
{
    int index = -1;
    QString base, rel, leaf, folder, stage;
    QString why;          // set when it cannot be restored at all
    Fd dir;               // the folder it goes into
    bool plain = false;   // a plain copy, copied by a copier
    QByteArray staged;    // the work file (plain copies)
    // Written by a copier while the restoring thread reads it for the progress bar. The atomics
    // also make a job immovable, so jobs are kept by pointer and a copier can hold the address.
    std::atomic<qint64> done{0};
    std::atomic_bool finished{false};
    TCopied copied = TCopied::Failed;
    QString copyWhy;
};

// Copier threads for plain copies: files of a copies backup are copied side by side (the copy
// itself is the kernel's), in the order they were handed over. Every wait is cut into slices so
// that the restoring thread keeps reporting progress and can cancel.
class TCopiers
{
public:
    explicit TCopiers(int threads)
    {
        for (int i = 0; i < threads; ++i)
            m_threads.emplace_back([this] { run(); });
    }
    // Workers leave only when the queue is empty, so without a Cancel before it this waits until
    // every queued file has been copied. After a Cancel the queued jobs are merely marked as
    // aborted.
    ~TCopiers()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        for (std::thread &t : m_threads)
            t.join();
    }
    void Cancel() { m_cancel = true; }
    bool Cancelled() const { return m_cancel; }
    void Add(TJob *job, const TRestoreSource::Entry *entry)
    {
        {
            std::lock_guard lock(m_mutex);
            m_queue.push_back({job, entry});
        }
        m_wake.notify_one();
    }
    // Waits up to `slice` for the job; true when it is finished.
    bool Wait(TJob &job, std::chrono::milliseconds slice)
    {
        std::unique_lock lock(m_mutex);
        // The slice may run out first; the caller then reports progress and waits again.
        return m_doneSignal.wait_for(lock, slice, [&] { return job.finished.load(); });
    }

private:
    void run()
    {
        for (;;) {
            std::pair<TJob *, const TRestoreSource::Entry *> next;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [this] { return m_stop || !m_queue.empty(); });
                // Reached with an empty queue only after m_stop was set; jobs still queued are
                // taken first, so that each one ends up finished.
                if (m_queue.empty())
                    return;
                next = m_queue.front();
                m_queue.pop_front();
            }
            TJob &job = *next.first;
            if (m_cancel)
                job.copied = TCopied::Aborted;
            else
                job.copied = copyPlain(*next.second, job.staged, [&](qint64 done) {
                    job.done = done;
                    return !m_cancel.load();
                }, &job.copyWhy);
            {
                // Set under the mutex, as otherwise the signal could fall between a waiter's test
                // and its sleep. `copied` and `copyWhy` are written before it, so whoever sees
                // `finished` may read them.
                std::lock_guard lock(m_mutex);
                job.finished = true;
            }
            m_doneSignal.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake, m_doneSignal;
    std::deque<std::pair<TJob *, const TRestoreSource::Entry *>> m_queue;
    std::vector<std::thread> m_threads;
    std::atomic_bool m_cancel{false};
    bool m_stop = false;
};

} // namespace

// Puts the chosen files in place one after another on the calling thread, while copiers may
// prepare plain copies ahead. A file that fails is noted in the summary and the next one follows;
// a cancel ends the loop and leaves files already placed where they are.
TRestoreSummary RestoreItems(const TRestorePlan &plan, const TRestoreRequest &request)
{
    TRestoreSummary summary;
    // An empty request stands for the whole list; indices outside it are dropped.
    QList<int> chosen;
    for (int i = 0; i < plan.Items().size(); ++i)
        if (request.chosen.isEmpty())
            chosen << i;
    for (int i : request.chosen)
        if (i >= 0 && i < plan.Items().size())
            chosen << i;
    qint64 totalBytes = 0, doneBytes = 0;
    for (int i : chosen)
        totalBytes += plan.Items().at(i).size;
    const int totalFiles = int(chosen.size());
    TExistingAnswer always = request.existing;
    // Declared before the jobs and the copiers and so destroyed after them: no thread still writes
    // into a work folder when it is removed.
    TStaging staging;
    QHash<QString, int> bases; // folder -> descriptor
    // Owns the descriptors that `bases` only numbers. Growing the vector moves the Fd objects but
    // keeps the numbers valid.
    std::vector<Fd> open;
    auto baseFd = [&](const QString &folder, QString *error) -> int {
        if (const auto it = bases.constFind(folder); it != bases.cend())
            return *it;
        // A source folder deleted since the backup is made again.
        if (!QFileInfo(folder).isDir() && !vw::platform::MakePrivatePath(folder)) {
            *error = QStringLiteral("Cannot create the folder %1").arg(folder);
            return -1;
        }
        // Links in the path of the base folder itself are followed; only the folders below it are
        // opened link by link through openBelow.
        Fd fd(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (fd.get() < 0) {
            *error = QStringLiteral("%1: %2").arg(folder, systemError());
            return -1;
        }
        const int raw = fd.get();
        open.push_back(std::move(fd));
        bases.insert(folder, raw);
        return raw;
    };
    // Only an unsealed file of a folder source can be copied as it is; links, sealed files and
    // archive entries go through Extract.
    auto isPlain = [&](const TRestorePlan::Item &item) {
        const TRestoreSource &part = plan.Part(item.part);
        const TRestoreSource::Entry &entry = part.Entries().at(item.entry);
        return part.SourceKind() == TRestoreSource::Kind::Folder && !entry.sealed && !entry.isLink;
    };
    // Where a file goes: its folder opened (made) below the target without following links, and
    // its work folder beside it.
    auto prepare = [&](TJob &job) {
        // With a target folder the whole stored name is kept below it; without one the file
        // returns to its original place. A reason found here stays in job.why and is reported when
        // the job's turn comes, so failures keep the order of the list.
        const TRestorePlan::Item &item = plan.Items().at(job.index);
        job.base = request.folder.isEmpty() ? item.originalBase : request.folder;
        job.rel = request.folder.isEmpty() ? item.originalRel : item.name;
        QStringList parts;
        if (job.base.isEmpty()) {
            job.why = QStringLiteral("the record does not tell where it was backed up from");
            return;
        }
        if (!TRestoreSource::SafeParts(job.rel, parts)) {
            job.why = QStringLiteral("the name leaves the folder");
            return;
        }
        const int root = baseFd(job.base, &job.why);
        if (root < 0)
            return;
        job.leaf = parts.takeLast();
        job.dir = openBelow(root, parts, &job.why);
        if (job.dir.get() < 0)
            return;
        job.folder = parts.isEmpty() ? job.base : job.base + u'/' + parts.join(u'/');
        QString why;
        job.stage = staging.For(job.folder, &why);
        if (job.stage.isEmpty()) {
            job.why = QStringLiteral("cannot write in %1: %2").arg(job.folder, why);
            return;
        }
        // Named by its place in the list: two files for one name never meet in the work folder.
        job.plain = isPlain(item);
        if (job.plain)
            job.staged = QFile::encodeName(job.stage + u'/') + QByteArray::number(job.index);
    };

    // Plain copies are handed to the copiers a few files ahead of the one put in place.
    constexpr int Ahead = 8;
    const int plainCount = int(std::count_if(chosen.cbegin(), chosen.cend(), [&](int i) { return isPlain(plan.Items().at(i)); }));
    // A single plain copy gains nothing from threads and is copied in the loop. Otherwise there
    // are one to four: 16 cores give 4, and the 0 that hardware_concurrency may return gives 1.
    const int threads = plainCount < 2 ? 0 : int(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
    std::deque<std::unique_ptr<TJob>> pending; // outlives the copiers, which may hold its jobs
    std::optional<TCopiers> copiers;
    if (threads > 0)
        copiers.emplace(threads);
    qsizetype nextPrepared = 0;
    // Keeps up to eight jobs under way with copiers and one without. Each prepared job holds an
    // open folder, so this also bounds the descriptors in use.
    auto fill = [&] {
        while (int(pending.size()) < (copiers ? Ahead : 1) && nextPrepared < chosen.size()) {
            auto job = std::make_unique<TJob>();
            job->index = chosen.at(nextPrepared++);
            prepare(*job);
            if (copiers && job->plain && job->why.isEmpty()) {
                const TRestorePlan::Item &item = plan.Items().at(job->index);
                copiers->Add(job.get(), &plan.Part(item.part).Entries().at(item.entry));
            }
            pending.push_back(std::move(job));
        }
    };
    // Capped at the listed size, since a copy that has grown since the list was made would
    // otherwise push the bar past the total.
    auto inFlight = [&] {
        qint64 n = 0;
        for (const auto &j : pending)
            n += std::min(j->done.load(), plan.Items().at(j->index).size);
        return n;
    };

    int filesDone = 0;
    // The front job is the one put in place. It is dropped only after its turn, also by
    // `continue`, and the freed place is filled at once.
    for (fill(); !pending.empty(); pending.pop_front(), fill()) {
        TJob &job = *pending.front();
        const TRestorePlan::Item &item = plan.Items().at(job.index);
        if (request.progress && !request.progress(filesDone, totalFiles, doneBytes + inFlight(), totalBytes, item.name)) {
            summary.aborted = true;
            break;
        }
        // A failed or skipped file still counts with its full size, so that the bar reaches the
        // end.
        auto fail = [&](const QString &why) {
            summary.failed << QStringLiteral("%1: %2").arg(item.name, why);
            doneBytes += item.size;
            ++filesDone;
        };
        if (!job.why.isEmpty()) {
            fail(job.why);
            continue;
        }
        auto report = [&](qint64 bytes) {
            return !request.progress || request.progress(filesDone, totalFiles, bytes, totalBytes, item.name);
        };
        // Files the copiers have begun ahead count as well, so the bar never goes back.
        auto progress = [&](qint64 done) { return report(doneBytes + inFlight() + std::min(done, item.size)); };
        const TRestoreSource &part = plan.Part(item.part);
        const TRestoreSource::Entry &entry = part.Entries().at(item.entry);
        QByteArray staged;
        if (job.plain) {
            // A plain copy: copied inside the kernel where the file system can.
            if (copiers) {
                // The bar moves while the copiers copy; a cancel stops them at their next piece.
                while (!copiers->Wait(job, std::chrono::milliseconds(50)))
                    if (!copiers->Cancelled() && !report(doneBytes + inFlight()))
                        copiers->Cancel();
                // After a cancel, an unfinished copy counts as aborted whatever error it met. One
                // that was completed all the same is still put in place.
                if (copiers->Cancelled() && job.copied != TCopied::Ok)
                    job.copied = TCopied::Aborted;
            } else {
                job.copied = copyPlain(entry, job.staged, progress, &job.copyWhy);
            }
            if (job.copied == TCopied::Aborted) {
                summary.aborted = true;
                break;
            }
            if (job.copied == TCopied::Failed) {
                fail(job.copyWhy);
                continue;
            }
            staged = job.staged;
        } else {
            // Extracted first, so that the same file already there can be told.
            const TRestoreSource::Outcome out = part.Extract({item.entry}, job.stage, [&](qint64 done, qint64, const QString &) { return progress(done); });
            if (out.aborted) {
                summary.aborted = true;
                break;
            }
            // Exactly one file must have been written. A clean outcome with none means that
            // Extract passed over the entry.
            if (!out.Ok() || out.written != 1) {
                fail(!out.errors.isEmpty() ? out.errors.join(u"; "_qs) : QStringLiteral("the name leaves the folder"));
                continue;
            }
            // Rebuilds the path below the work folder from the entry's name. Unlike a plain copy,
            // which is named by its index, an extracted file may lie in subfolders there.
            QStringList stagedParts;
            TRestoreSource::SafeParts(entry.name, stagedParts);
            staged = QFile::encodeName(job.stage + u'/' + stagedParts.join(u'/'));
        }
        const int dir = job.dir.get();
        QByteArray name = QFile::encodeName(job.leaf);
        // If the staged file cannot be read, `got` stays zeroed and equals no file that exists.
        struct stat got {}, there {};
        ::lstat(staged.constData(), &got);
        const QString shown = job.base.endsWith(u'/') ? QString(job.base + job.rel) : QString(job.base + u'/' + job.rel);
        if (::fstatat(dir, name.constData(), &there, AT_SYMLINK_NOFOLLOW) == 0) {
            // Already in place: the file there is not touched, and it counts both as restored and
            // as unchanged.
            if (sameFile(got, there, staged, dir, name)) {
                ::unlink(staged.constData());
                ++summary.restored;
                ++summary.unchanged;
                ++filesDone;
                doneBytes += item.size;
                continue;
            }
            // A folder is never replaced, whatever the answer for existing files is; this comes
            // before the question so that nobody is asked in vain.
            if (S_ISDIR(there.st_mode)) {
                ::unlink(staged.constData());
                fail(QStringLiteral("a folder of that name is in the way"));
                continue;
            }
            // `always` begins as the request's setting and changes when an answer is given for all
            // files. With nobody to ask, or an answer that is again Ask, the file is skipped, so
            // nothing is overwritten without a clear yes.
            TExistingAnswer answer = always;
            if (answer == TExistingAnswer::Ask) {
                bool toAll = false;
                answer = request.ask ? request.ask(shown, &toAll) : TExistingAnswer::Skip;
                if (answer == TExistingAnswer::Ask)
                    answer = TExistingAnswer::Skip;
                if (toAll)
                    always = answer;
            }
            if (answer == TExistingAnswer::Skip) {
                ::unlink(staged.constData());
                summary.skipped << shown;
                ++filesDone;
                doneBytes += item.size;
                continue;
            }
            // Only the name changes; the rename below then puts the file beside the existing one.
            if (answer == TExistingAnswer::KeepBoth) {
                name = otherName(dir, job.leaf);
                if (name.isEmpty()) {
                    ::unlink(staged.constData());
                    fail(QStringLiteral("no free name beside %1").arg(shown));
                    continue;
                }
            }
        }
        // A rename replaces a file or a link there, never what a link points at.
        if (::renameat(AT_FDCWD, staged.constData(), dir, name.constData()) != 0) {
            // Saved first, because the unlink may set errno anew.
            const int err = errno;
            ::unlink(staged.constData());
            fail(errorText(err));
            continue;
        }
        ++summary.restored;
        ++filesDone;
        doneBytes += item.size;
    }
    // The cancel comes before the reset, whose join would otherwise wait for the queued copies
    // after an abort. When the loop ran to its end nothing is left to cancel.
    if (copiers) {
        // Files copied ahead that will not be placed stay in the work folders, which go.
        copiers->Cancel();
        copiers.reset();
    }
    // A last report with an empty name brings the bar to its end. Its answer is ignored, as there
    // is nothing left to stop.
    if (!summary.aborted && request.progress)
        request.progress(filesDone, totalFiles, doneBytes, totalBytes, QString());
    return summary;
}
