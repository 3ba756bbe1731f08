/*
 * Opens folders as descriptors one path part at a time, so that each step starts from a folder
 * already held open and not from a name looked up again. OpenTrustedFolder walks a whole path from
 * the root and follows links owned by root or the effective user; OpenFoldersBelow goes on from a
 * held folder and follows none. CreateTemporaryIn makes a new file inside such a folder. Each
 * returns a descriptor the caller must close, or -1 with the reason in *error if given.
 */
#include "platform/FolderHandles.h"

#include "platform/FileSystem.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vw::platform {

namespace {

constexpr int MaxLinkHops = 40;

QString sysError(int code = errno)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

QByteArray native(const QString &path)
{
    return QFile::encodeName(path);
}

} // namespace

int OpenTrustedFolder(const QString &path, bool create, unsigned mode, QString *error)
{
    auto fail = [&](const QString &why) {
        if (error)
            *error = QStringLiteral("Cannot open the folder %1: %2").arg(path, why);
        return -1;
    };
    if (path.isEmpty())
        return fail(QStringLiteral("no folder name"));
    const uid_t me = ::geteuid();
    QList<QByteArray> left = native(QDir::cleanPath(QDir::current().absoluteFilePath(path))).split('/');
    int dir = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return fail(sysError());
    int hops = 0;
    bool created = false;
    while (!left.isEmpty()) {
        const QByteArray part = left.takeFirst();
        if (part.isEmpty() || part == ".")
            continue;
        // O_NOFOLLOW makes a link fail here instead of being followed silently, so that it reaches
        // the owner check and the hop count below.
        const int next = ::openat(dir, part.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next >= 0) {
            ::close(dir);
            dir = next;
            created = false;
            continue;
        }
        const int code = errno;
        // created allows one retry per part: if the folder is missing again after mkdirat, the
        // walk ends with an error instead of creating it forever.
        if (code == ENOENT && create && !created) {
            if (::mkdirat(dir, part.constData(), mode) != 0 && errno != EEXIST) {
                const int mk = errno;
                ::close(dir);
                return fail(sysError(mk));
            }
            created = true; // once: a dangling link there is followed below
            left.prepend(part);
            continue;
        }
        created = false;
        struct stat st {};
        if ((code != ELOOP && code != ENOTDIR && code != ENOENT) || ::fstatat(dir, part.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0
            || !S_ISLNK(st.st_mode)) {
            ::close(dir);
            return fail(code == ELOOP || code == ENOTDIR ? QStringLiteral("%1 is not a folder").arg(QFile::decodeName(part))
                                                         : sysError(code));
        }
        if (st.st_uid != me && st.st_uid != 0) {
            ::close(dir);
            return fail(QStringLiteral("%1 is a link made by another user").arg(QFile::decodeName(part)));
        }
        QByteArray link(PATH_MAX, Qt::Uninitialized);
        const ssize_t n = ::readlinkat(dir, part.constData(), link.data(), size_t(link.size()));
        // A target that fills the buffer may have been cut short, so it is refused. hops counts
        // over the whole walk: 40 links pass and the 41st gives ELOOP, which ends a link that
        // points to itself.
        if (n < 0 || n >= link.size() || ++hops > MaxLinkHops) {
            const int why = n < 0 ? errno : n >= link.size() ? ENAMETOOLONG : ELOOP;
            ::close(dir);
            return fail(sysError(why));
        }
        link.truncate(n);
        // The link's own parts come next, from the top for an absolute one.
        QList<QByteArray> through = link.split('/');
        // For a link b -> x/y met in a/b/c, left becomes x, y, c, while dir still stands at a,
        // where a relative target starts.
        through.append(left);
        left = through;
        if (link.startsWith('/')) {
            const int top = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ::close(dir);
            if ((dir = top) < 0)
                return fail(sysError());
        }
    }
    return dir;
}

// Works on a duplicate of dir, so the caller's descriptor stays open and an empty list gives back
// just that duplicate. With create, a folder that already exists is accepted and keeps its mode.
int OpenFoldersBelow(int dir, const QList<QByteArray> &parts, bool create, unsigned mode, QString *error)
{
    int current = ::fcntl(dir, F_DUPFD_CLOEXEC, 0);
    if (current < 0) {
        if (error)
            *error = sysError();
        return -1;
    }
    for (const QByteArray &part : parts) {
        int next = -1;
        if (!create || ::mkdirat(current, part.constData(), mode) == 0 || errno == EEXIST)
            next = ::openat(current, part.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // Holds mkdirat's error if that failed and openat's otherwise; fstatat below may change
        // errno.
        const int code = errno;
        if (next < 0) {
            struct stat st {};
            const bool link = (code == ELOOP || code == ENOTDIR)
                              && ::fstatat(current, part.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
            if (error && link)
                *error = QStringLiteral("%1 is a link, which is not followed").arg(QFile::decodeName(part));
            else if (error)
                *error = code == ELOOP || code == ENOTDIR ? QStringLiteral("%1 is not a folder").arg(QFile::decodeName(part))
                                                          : sysError(code);
            ::close(current);
            return -1;
        }
        ::close(current);
        current = next;
    }
    return current;
}

int CreateTemporaryIn(int dir, QByteArray &name, QString *error)
{
    static constexpr char Letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        QByteArray candidate = ".vwpart-";
        for (int i = 0; i < 8; ++i)
            candidate += Letters[QRandomGenerator::global()->bounded(int(sizeof Letters - 1))];
        // O_EXCL refuses a name that exists, even as a link, so the file is new. Only that clash
        // is worth another name; other errors end the loop, and name is set on success alone.
        const int fd = ::openat(dir, candidate.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, PrivateFileMode);
        if (fd >= 0) {
            name = candidate;
            return fd;
        }
        if (errno != EEXIST)
            break;
    }
    if (error)
        *error = sysError();
    return -1;
}

} // namespace vw::platform
