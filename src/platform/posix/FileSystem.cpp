#include "platform/FileSystem.h"

#include <QFile>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace vw::platform {

namespace {

constexpr char ArchiveAttr[] = "user.vaultwyn.archive";

QByteArray native(const QString &path)
{
    return QFile::encodeName(path);
}

} // namespace

bool ListFolder(const QString &folder, QList<TFolderEntry> &entries, bool withSizes)
{
    entries.clear();
    const int dfd = ::open(native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0)
        return false;
    DIR *dir = ::fdopendir(dfd);
    if (!dir) {
        ::close(dfd);
        return false;
    }
    while (dirent *d = ::readdir(dir)) {
        const char *n = d->d_name;
        if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)))
            continue;
        TFolderEntry e;
        e.name = QFile::decodeName(n);
        unsigned char type = d->d_type;
        struct stat st {};
        const bool needStat = type == DT_UNKNOWN || type == DT_LNK || (withSizes && type == DT_REG);
        if (needStat) {
            if (type == DT_UNKNOWN && ::fstatat(dfd, n, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
                type = DT_LNK;
            e.isLink = type == DT_LNK;
            if (::fstatat(dfd, n, &st, 0) == 0) {
                e.isDir = S_ISDIR(st.st_mode);
                e.isFile = S_ISREG(st.st_mode);
                if (e.isFile)
                    e.size = st.st_size;
            }
        } else {
            e.isDir = type == DT_DIR;
            e.isFile = type == DT_REG;
        }
        entries.append(std::move(e));
    }
    ::closedir(dir);
    return true;
}

PathKind KindOf(const QString &path, qint64 *size)
{
    struct stat st {};
    if (path.isEmpty() || ::stat(native(path).constData(), &st) != 0)
        return PathKind::None;
    if (S_ISDIR(st.st_mode))
        return PathKind::Folder;
    if (size)
        *size = st.st_size;
    return S_ISREG(st.st_mode) ? PathKind::File : PathKind::Other;
}

bool IsReadOnly(const QString &path)
{
    struct stat st {};
    return ::stat(native(path).constData(), &st) == 0 && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

bool SetReadOnly(const QString &path, bool on)
{
    const QByteArray p = native(path);
    struct stat st {};
    if (path.isEmpty() || ::stat(p.constData(), &st) != 0)
        return false;
    mode_t mode = st.st_mode & 07777;
    mode = on ? (mode & ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH)) : (mode | S_IWUSR);
    return mode == (st.st_mode & 07777) || ::chmod(p.constData(), mode) == 0;
}

bool SetArchiveFlag(const QString &path, bool on)
{
    const QByteArray p = native(path);
    struct stat st {};
    if (path.isEmpty() || ::stat(p.constData(), &st) != 0)
        return false;
    if (on)
        return ::setxattr(p.constData(), ArchiveAttr, "1", 1, 0) == 0;
    if (::removexattr(p.constData(), ArchiveAttr) == 0 || errno == ENODATA)
        return true;
    return false;
}

bool ArchiveFlag(const QString &path)
{
    char value = 0;
    return ::getxattr(native(path).constData(), ArchiveAttr, &value, 1) == 1 && value == '1';
}

bool IsLink(const QString &path)
{
    struct stat st {};
    return !path.isEmpty() && ::lstat(native(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool RemoveFile(const QString &path)
{
    return !path.isEmpty() && ::unlink(native(path).constData()) == 0;
}

bool RemoveFolder(const QString &path)
{
    return !path.isEmpty() && ::rmdir(native(path).constData()) == 0;
}

} // namespace vw::platform
