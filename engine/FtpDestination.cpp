/*
 * Carries backup files to and from an FTP server over one client connection that Open creates and
 * the other operations share. Open must run first, because those operations use the client without
 * checking that it exists; Close alone tolerates its absence. Open settles the absolute root
 * folder, and Put then makes parent folders through MakePath, which remembers in a shared set what
 * exists and so saves repeated server commands. Rename and the tree deletion take names out of
 * that set again. Failures come back as false with a text in the caller's error string, while
 * remarks on deleted links gather until TakeNotes.
 */
#include "engine/FtpDestination.h"

#include "model/FTPAddress.h"
#include "net/FtpClient.h"
#include "net/FtpDeletion.h"
#include "platform/FileSystem.h"

#include <QFile>

#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace vw::engine {

namespace {

const QLatin1String PartSuffix(".vwpart");

QString parentOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    // Covers both no slash (-1) and a slash only at the start (0): "/a" and "a" each give "/",
    // while "/a/b" gives "/a". MakePath's recursion relies on this to end at "/".
    if (slash <= 0)
        return QStringLiteral("/");
    return path.left(slash);
}

} // namespace

// The abort flag is kept by reference, so it must outlive this object; the client's cancel query
// reads it too.
TFtpDestination::TFtpDestination(const QString &address, const TFtpUploadOptions &options,
                                 const std::atomic_bool &abort)
    : m_address(address), m_options(options), m_abort(abort)
{
}

// Defined here, where FtpClient is a complete type, because the header only forward-declares it
// and unique_ptr needs the full type to delete it.
TFtpDestination::~TFtpDestination()
{
    Close();
}

QString TFtpDestination::Join(const QString &folder, const QString &relative)
{
    if (relative.isEmpty())
        return folder;
    if (folder.endsWith(u'/'))
        return folder + relative;
    return folder + u'/' + relative;
}

bool TFtpDestination::Open(QString *error)
{
    TFTPAddress address;
    if (!address.ParseAddress(m_address)) {
        *error = QStringLiteral("The FTP destination is not a valid FTP address");
        return false;
    }
    m_display = address.DisplayText();
    vw::net::FtpSettings settings = vw::net::FtpSettings::FromAddress(address);
    settings.limitSpeed = m_options.limitSpeed;
    settings.maxBitsPerSecond = m_options.maxBitsPerSecond;
    m_client = std::make_unique<vw::net::FtpClient>(settings);
    // Set before Connect so that the abort flag is already wired in while connecting.
    m_client->SetCancelQuery([this] { return m_abort.load(); });
    if (!m_client->Connect()) {
        *error = QStringLiteral("Cannot connect to %1: %2").arg(m_display, m_client->LastError());
        return false;
    }
    QString root = address.WorkingDirectory.trimmed();
    if (!root.startsWith(u'/')) {
        // A relative working directory lies below the folder the server starts in.
        QString home = m_client->CurrentDirectory();
        if (home.isEmpty())
            home = QStringLiteral("/");
        // With a home of "/home/u", "backups/" becomes "/home/u/backups/" and loses its last slash
        // below; an empty working directory gives the home folder itself.
        root = Join(home, root);
    }
    while (root.size() > 1 && root.endsWith(u'/'))
        root.chop(1);
    m_root = root;
    if (m_client->ChangeDirectory(m_root)) {
        // Recording the root lets MakePath stop there instead of trying to create the folders
        // above it, which the account may not be allowed to touch.
        m_made.insert(m_root);
        return true;
    }
    if (!m_options.createFolder) {
        *error = QStringLiteral("The folder %1 does not exist on %2: %3").arg(m_root, m_display, m_client->LastError());
        return false;
    }
    return MakePath(m_root, error);
}

void TFtpDestination::Close()
{
    if (m_client)
        m_client->Disconnect();
}

bool TFtpDestination::MakePath(const QString &folder, QString *error)
{
    // Ends the recursion. For "/a/b/c" with "/a" already known, the calls go up to "/a", then
    // create "/a/b" and "/a/b/c" in that order.
    if (folder.isEmpty() || folder == u"/"_qs || m_made.contains(folder))
        return true;
    if (!MakePath(parentOf(folder), error))
        return false;
    // An existing folder refuses MKD; going into it tells the two apart.
    if (!m_client->MakeDirectory(folder) && !m_client->ChangeDirectory(folder)) {
        *error = QStringLiteral("Cannot create the folder %1 on the FTP server: %2").arg(folder, m_client->LastError());
        return false;
    }
    // Recorded only after the server confirmed the folder, since a wrong entry would make later
    // calls skip creating it.
    m_made.insert(folder);
    return true;
}

QSet<QString> TFtpDestination::Names(const QString &folder)
{
    QSet<QString> names;
    QList<vw::net::FtpEntry> entries;
    if (m_client->List(&entries, folder))
        for (const auto &e : entries)
            if (vw::net::IsPlainEntryName(e.name))
                names.insert(e.name);
    return names;
}

bool TFtpDestination::Put(const QString &localPath, const QString &remotePath,
                          const std::function<bool(qint64)> &progress, QString *error)
{
    if (!MakePath(parentOf(remotePath), error))
        return false;
    QFile source(localPath);
    if (!source.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("Cannot read %1: %2").arg(localPath, source.errorString());
        return false;
    }
    bool stopped = false;
    m_client->SetProgressSink([&](qint64 done, qint64) {
        if (progress && !progress(done))
            stopped = true;
    });
    // A false from the progress callback only sets the local flag; this query is what passes the
    // stop on to the client.
    m_client->SetCancelQuery([this, &stopped] { return stopped || m_abort.load(); });
    const QString part = remotePath + PartSuffix;
    const bool sent = m_client->Upload(&source, part);
    // Both callbacks hold references to locals of this call, so they are replaced before any
    // return; the cancel query goes back to the plain abort check.
    m_client->SetProgressSink({});
    m_client->SetCancelQuery([this] { return m_abort.load(); });
    if (!sent) {
        *error = QStringLiteral("Cannot upload %1 to %2: %3").arg(localPath, remotePath, m_client->LastError());
        m_client->DeleteFile(part);
        return false;
    }
    if (!m_client->Rename(part, remotePath)) {
        // Servers that refuse to rename over a file need the old one gone first.
        m_client->DeleteFile(remotePath);
        if (!m_client->Rename(part, remotePath)) {
            *error = QStringLiteral("Cannot rename %1 to %2 on the FTP server: %3").arg(part, remotePath, m_client->LastError());
            m_client->DeleteFile(part);
            return false;
        }
    }
    return true;
}

bool TFtpDestination::Get(const QString &remotePath, const QString &localPath, QString *error)
{
    // Cleared first because an empty text with a false result is how callers recognise a missing
    // file.
    error->clear();
    // A negative size alone does not prove absence, as servers may not support SIZE, so the
    // parent's listing is searched for the last path component: "b.zip" for "/a/b.zip".
    if (m_client->Size(remotePath) < 0) {
        QList<vw::net::FtpEntry> entries;
        bool found = false;
        if (m_client->List(&entries, parentOf(remotePath)))
            for (const auto &e : entries)
                found = found || (!e.directory && e.name == remotePath.mid(remotePath.lastIndexOf(u'/') + 1));
        if (!found)
            return false;
    }
    // A newly created file is accessible to its owner only; an existing one is emptied and keeps
    // its mode.
    const int fd = ::open(QFile::encodeName(localPath).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    QFile target;
    if (fd < 0 || !target.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        // QFile takes over the descriptor only when its open succeeds, so otherwise it is closed
        // here.
        if (fd >= 0)
            ::close(fd);
        *error = QStringLiteral("Cannot write %1").arg(localPath);
        return false;
    }
    if (!m_client->Download(remotePath, &target)) {
        *error = QStringLiteral("Cannot download %1: %2").arg(remotePath, m_client->LastError());
        return false;
    }
    return true;
}

bool TFtpDestination::Rename(const QString &from, const QString &to, QString *error)
{
    if (m_client->Rename(from, to)) {
        // Forgotten so that a later MakePath for the old name creates the folder again.
        m_made.remove(from);
        return true;
    }
    *error = QStringLiteral("Cannot rename %1 to %2 on the FTP server: %3").arg(from, to, m_client->LastError());
    return false;
}

bool TFtpDestination::DeleteTree(const QString &folder, QString *error)
{
    return DeleteTreeLevel(folder, 0, error);
}

bool TFtpDestination::DeleteTreeLevel(const QString &folder, int depth, QString *error)
{
    vw::net::DeletionPlan plan;
    if (!vw::net::ListForDeletion(*m_client, folder, &plan)) {
        *error = QStringLiteral("Cannot list %1 on the FTP server: %2").arg(folder, m_client->LastError());
        return false;
    }
    bool ok = true;
    // A refused name marks the result as failed, but the remaining entries are still deleted.
    for (const QString &name : plan.refused) {
        *error = QStringLiteral("The FTP server lists an entry of %1 that is no plain name, left alone: \"%2\"")
                     .arg(folder, vw::net::ShownEntryName(name));
        ok = false;
    }
    for (const QString &name : plan.links)
        m_notes << QStringLiteral("%1 is a link, or not surely a folder: deleted as a file, not entered")
                       .arg(Join(folder, name));
    for (const QString &name : plan.files + plan.links) {
        if (m_abort.load())
            break;
        const QString path = Join(folder, name);
        if (!m_client->DeleteFile(path)) {
            *error = QStringLiteral("Cannot delete %1 on the FTP server: %2").arg(path, m_client->LastError());
            ok = false;
        }
    }
    for (const QString &name : plan.folders) {
        if (m_abort.load())
            break;
        const QString path = Join(folder, name);
        // The starting folder has depth 0. If the limit were 2, "/a", "/a/b" and "/a/b/c" would be
        // entered and "/a/b/c/d" refused.
        if (depth + 1 > vw::net::MaxDeletionDepth) {
            *error = QStringLiteral("The folder %1 lies more than %2 levels deep and was not entered")
                         .arg(path)
                         .arg(vw::net::MaxDeletionDepth);
            ok = false;
            continue;
        }
        // The recursive call stands left of && so that an earlier failure does not short-circuit
        // it and leave this folder unvisited.
        ok = DeleteTreeLevel(path, depth + 1, error) && ok;
    }
    // Comes last because a server normally removes only empty folders. Its error is reported only
    // when nothing failed before, which keeps the more telling earlier text.
    if (!m_client->RemoveDirectory(folder)) {
        if (ok)
            *error = QStringLiteral("Cannot remove the folder %1 on the FTP server: %2").arg(folder, m_client->LastError());
        return false;
    }
    m_made.remove(folder);
    return ok;
}

QStringList TFtpDestination::TakeNotes()
{
    // Hands over the notes and leaves the list empty, so each is reported once.
    return std::exchange(m_notes, {});
}

} // namespace vw::engine
