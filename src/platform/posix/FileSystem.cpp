#include "platform/FileSystem.h"

#include <QDir>
#include <QFile>

#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

namespace vw::platform {

namespace {

// The flag is set when this extended attribute holds exactly "1"; a missing attribute means clear.
constexpr char ArchiveAttr[] = "user.vaultwyn.archive";

QByteArray native(const QString &path)
{
    return QFile::encodeName(path);
}

// The default argument is evaluated at the call, so no call that may change errno can come between
// the failure and this one.
QString sysError(int code = errno)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// Symbolic links followed before a save gives up, as the kernel does.
constexpr int MaxLinkHops = 40;

// "/a/b" gives "/a", "/a" gives "/", and a bare "a" gives ".".
QByteArray folderOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash <= 0 ? QByteArray(slash == 0 ? "/" : ".") : path.left(slash);
}

// What a file keeps of its old mode when it is rewritten: no permission of other users, no
// set-id bits, and the group's only while the file stays in its group.
mode_t keptMode(const struct stat &old, bool sameGroup)
{
    // For example, 0664 becomes 0660 in the same group and 0600 in another.
    mode_t mode = old.st_mode & (S_IRWXU | S_IRWXG);
    if (!sameGroup)
        mode &= ~mode_t(S_IRWXG);
    return mode;
}

// Goes on after short writes and interrupted calls. On false, errno still holds the reason and
// part of the data may have been written.
bool writeAll(int fd, const char *p, qsizetype n)
{
    while (n > 0) {
        const ssize_t w = ::write(fd, p, static_cast<size_t>(n));
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += w;
        n -= w;
    }
    return true;
}

} // namespace

// Returns false, with an empty list, when the folder cannot be opened. Sizes of plain files are
// filled in for certain only with withSizes.
bool ListFolder(const QString &folder, QList<TFolderEntry> &entries, bool withSizes)
{
    entries.clear();
    const int dfd = ::open(native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0)
        return false;
    // From here the stream owns the descriptor, and closedir() closes both.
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
        // The type from the directory record saves a stat call for most entries; only links,
        // unknown types and wanted sizes need one.
        const bool needStat = type == DT_UNKNOWN || type == DT_LNK || (withSizes && type == DT_REG);
        if (needStat) {
            if (type == DT_UNKNOWN && ::fstatat(dfd, n, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
                type = DT_LNK;
            e.isLink = type == DT_LNK;
            // This call follows links, so a link to a folder has both isLink and isDir set, while
            // a dangling link has neither isDir nor isFile.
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

namespace {

// One record of the getdents64 system call.
struct TDirent64
{
    ino64_t ino;
    off64_t off;
    unsigned short reclen;
    unsigned char type;
    char name[1];
};

// Below this depth each folder stays open while its subfolders are walked, so they open
// relative to it; deeper folders open by their full path, so the walk never runs out of
// descriptors.
constexpr int OpenFolderDepth = 64;

// Adds up the files below a root, reading each folder completely before it goes into the
// subfolders. One buffer and one relative path serve all levels of the recursion.
class TTreeWalk
{
public:
    TTreeWalk(QByteArray root, bool recurse, TTreeFilter *filter, const std::atomic_bool *cancel)
        : m_root(std::move(root)), m_recurse(recurse), m_filter(filter), m_cancel(cancel)
    {
        // The relative path starts with a slash, so the root must not end in one. A root of "/"
        // becomes empty, and "" plus "/etc" is still right.
        while (m_root.endsWith('/'))
            m_root.chop(1);
    }

    TTreeSum sum;

    // Takes over dfd and closes it on every way out. Cancelling ends the walk early and leaves the
    // partial sum.
    void Walk(int dfd, int depth)
    {
        if (m_cancel && m_cancel->load(std::memory_order_relaxed)) {
            ::close(dfd);
            return;
        }
        // The filter gets "" for the root and "/a/b" for a nested folder. Since subfolders are
        // walked only after all entries here are read, the Passes() calls up to the next
        // EnterFolder() belong to this folder.
        if (m_filter)
            m_filter->EnterFolder(std::string_view(m_relative));
        // Names are copied out because the nested walks overwrite the shared buffer.
        std::string subfolders; // names, each ended by a zero byte
        for (;;) {
            const long n = ::syscall(SYS_getdents64, dfd, m_buffer.data(), m_buffer.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0 || (m_cancel && m_cancel->load(std::memory_order_relaxed)))
                break;
            for (long pos = 0; pos < n;) {
                const auto *d = reinterpret_cast<const TDirent64 *>(m_buffer.data() + pos);
                // Records differ in length, so the step is the record's own length, not the size
                // of the struct.
                pos += d->reclen;
                entry(dfd, d->name, d->type, subfolders);
            }
        }
        if (subfolders.empty()) {
            ::close(dfd);
            return;
        }
        // Folders at depth 0 to 63 stay open; from 64 on, -1 makes the loop below open the
        // children by full path.
        if (depth >= OpenFolderDepth) {
            ::close(dfd);
            dfd = -1;
        }
        const size_t relativeSize = m_relative.size();
        for (size_t at = 0; at < subfolders.size();) {
            const char *name = subfolders.data() + at;
            const size_t length = std::strlen(name);
            at += length + 1;
            m_relative.append(1, '/').append(name, length);
            int child;
            if (dfd >= 0) {
                // O_NOFOLLOW keeps a folder that was swapped for a link after the listing from
                // leading the walk out of the tree or into a loop.
                child = ::openat(dfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            } else {
                const std::string full = std::string(m_root.constData(), size_t(m_root.size())) + m_relative;
                child = ::open(full.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            }
            // A subfolder that cannot be opened adds nothing and does not stop the walk.
            if (child >= 0)
                Walk(child, depth + 1);
            m_relative.resize(relativeSize);
        }
        if (dfd >= 0)
            ::close(dfd);
    }

private:
    // Counts regular files and links that lead to one; a link to a folder is neither counted nor
    // entered. Names that fail the filter are rejected before the stat call, except where the type
    // was unknown and had to be looked up.
    void entry(int dfd, const char *name, unsigned char type, std::string &subfolders)
    {
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
            return;
        struct stat st {};
        if (type == DT_UNKNOWN) {
            if (::fstatat(dfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                return;
            type = S_ISLNK(st.st_mode) ? DT_LNK : S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
            // The size is already known from the lookup above, so a second stat is saved.
            if (type == DT_REG) {
                file(name, st.st_size);
                return;
            }
        }
        if (type == DT_DIR) {
            if (m_recurse)
                subfolders.append(name).push_back('\0');
        } else if (type == DT_REG || type == DT_LNK) {
            if (m_filter && !m_filter->Passes(std::string_view(name)))
                return;
            if (::fstatat(dfd, name, &st, type == DT_REG ? AT_SYMLINK_NOFOLLOW : 0) == 0 && S_ISREG(st.st_mode)) {
                ++sum.count;
                sum.bytes += st.st_size;
            }
        }
    }

    void file(const char *name, qint64 size)
    {
        if (m_filter && !m_filter->Passes(std::string_view(name)))
            return;
        ++sum.count;
        sum.bytes += size;
    }

    QByteArray m_root;
    std::string m_relative;
    bool m_recurse;
    TTreeFilter *m_filter;
    const std::atomic_bool *m_cancel;
    std::array<char, 64 * 1024> m_buffer {};
};

} // namespace

TTreeSum SumFolderTree(const QString &folder, bool recurse, TTreeFilter *filter, const std::atomic_bool *cancel)
{
    const QByteArray root = native(folder);
    const int dfd = root.isEmpty() ? -1 : ::open(root.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0)
        return {};
    // The object holds a 64 KiB buffer, so it lives on the heap and not on the caller's stack.
    auto walk = std::make_unique<TTreeWalk>(root, recurse, filter, cancel);
    walk->Walk(dfd, 0);
    return walk->sum;
}

// Follows links, so a dangling link is None. *size is written for files and other objects but left
// alone for folders and missing paths.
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

// Judges by the mode bits alone: true only when nobody has write permission, whatever this process
// could do. A missing file is not read-only.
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
    // Switching off gives write permission back to the owner only: 0664 becomes 0444 and then
    // 0644.
    mode = on ? (mode & ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH)) : (mode | S_IWUSR);
    // An unchanged mode succeeds without chmod(), which would fail for a file of another owner.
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
    // An attribute that was not there is already clear, so ENODATA counts as success.
    if (::removexattr(p.constData(), ArchiveAttr) == 0 || errno == ENODATA)
        return true;
    return false;
}

// Any failure reads as false; ReadArchiveFlag() tells a clear flag from an error.
bool ArchiveFlag(const QString &path)
{
    char value = 0;
    return ::getxattr(native(path).constData(), ArchiveAttr, &value, 1) == 1 && value == '1';
}

TArchiveState ReadArchiveFlag(const QByteArray &nativePath)
{
    char value = 0;
    const ssize_t n = ::getxattr(nativePath.constData(), ArchiveAttr, &value, 1);
    if (n >= 0)
        return n == 1 && value == '1' ? TArchiveState::Set : TArchiveState::Clear;
    switch (errno) {
    case ENODATA: return TArchiveState::Clear;
    case ENOTSUP: return TArchiveState::Unsupported;
    case ERANGE: return TArchiveState::Clear; // a longer value is not ours
    default: return TArchiveState::Failed;
    }
}

// *errorCode is written only when the flag could not be cleared.
TArchiveState ClearArchiveFlag(const QByteArray &nativePath, int *errorCode)
{
    if (::removexattr(nativePath.constData(), ArchiveAttr) == 0 || errno == ENODATA)
        return TArchiveState::Clear;
    if (errorCode)
        *errorCode = errno;
    return errno == ENOTSUP ? TArchiveState::Unsupported : TArchiveState::Failed;
}

bool IsLink(const QString &path)
{
    struct stat st {};
    return !path.isEmpty() && ::lstat(native(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Removes a link itself, not the file it leads to.
bool RemoveFile(const QString &path)
{
    return !path.isEmpty() && ::unlink(native(path).constData()) == 0;
}

// Fails for a folder that is not empty.
bool RemoveFolder(const QString &path)
{
    return !path.isEmpty() && ::rmdir(native(path).constData()) == 0;
}

namespace {

// The engine's group id; false when there is no such group.
bool engineGroupId(gid_t &gid)
{
    QByteArray name = qgetenv("VW_ENGINE_GROUP");
    if (name.isEmpty())
        name = "vaultwyn";
    std::vector<char> buf(16384);
    group gr {};
    group *found = nullptr;
    if (::getgrnam_r(name.constData(), &gr, buf.data(), buf.size(), &found) != 0 || !found)
        return false;
    gid = found->gr_gid;
    return true;
}

// Gives a folder just made (0700) the engine's group and 2770, or leaves it 0700 where that
// group is missing or not the user's to give; never follows a link planted in its place.
bool settleFolder(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    mode_t mode = S_IRWXU;
    gid_t gid = 0;
    struct stat st {};
    if (engineGroupId(gid) && ::fstat(fd, &st) == 0 &&
        (st.st_gid == gid || ::fchown(fd, static_cast<uid_t>(-1), gid) == 0))
        mode = EngineFolderMode;
    const bool ok = ::fchmod(fd, mode) == 0;
    ::close(fd);
    return ok;
}

} // namespace

bool MakePrivatePath(const QString &path, FolderSharing sharing, FolderParents parents, bool *made)
{
    if (made)
        *made = false;
    if (path.isEmpty()) {
        errno = ENOENT;
        return false;
    }
    const QByteArray full = native(QDir::cleanPath(path));
    auto isFolder = [&full] {
        struct stat st {};
        if (::stat(full.constData(), &st) != 0)
            return false;
        if (!S_ISDIR(st.st_mode))
            errno = ENOTDIR;
        return S_ISDIR(st.st_mode);
    };
    {
        struct stat st {};
        if (::stat(full.constData(), &st) == 0)
            return isFolder();
    }
    const bool shared = sharing == FolderSharing::EngineGroup;
    const mode_t mode = sharing == FolderSharing::Owner ? PrivateFolderMode : S_IRWXU;
    // False when the folder is neither made nor there.
    auto makeOne = [&](const QByteArray &part) {
        if (::mkdir(part.constData(), mode) == 0) {
            if (made && part == full)
                *made = true;
            return !shared || settleFolder(part);
        }
        return errno == EEXIST;
    };
    if (parents == FolderParents::MustExist) {
        if (!makeOne(full))
            return false;
    } else {
        // Each missing component from the top down.
        for (qsizetype at = 1; at <= full.size(); ++at) {
            if (at < full.size() && full.at(at) != '/')
                continue;
            if (!makeOne(full.left(at)))
                return false;
        }
    }
    return isFolder();
}

TFileReader::TFileReader(const QString &path)
{
    m_fd = ::open(native(path).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
}

TFileReader::~TFileReader()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

qint64 TFileReader::Size() const
{
    return m_fd >= 0 ? qint64(::lseek(m_fd, 0, SEEK_END)) : -1;
}

bool TFileReader::Seek(qint64 at)
{
    return ::lseek(m_fd, off_t(at), SEEK_SET) == off_t(at);
}

qint64 TFileReader::Read(char *data, qint64 n)
{
    qint64 done = 0;
    while (done < n) {
        const ssize_t r = ::read(m_fd, data + done, size_t(n - done));
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return -1;
        if (r == 0)
            break;
        done += r;
    }
    return done;
}

namespace {

// WriteTarget on file-name bytes, so that a link's text that is not UTF-8 survives.
bool writeTarget(const QString &path, QByteArray &target, QString *error)
{
    auto fail = [&](const QString &why) {
        if (error)
            *error = QStringLiteral("Cannot write %1: %2").arg(path, why);
        return false;
    };
    if (path.isEmpty())
        return fail(QStringLiteral("no file name"));
    QByteArray current = native(path);
    const uid_t me = ::geteuid();
    // Forty links may be followed and the last result is still examined; a forty-first link ends
    // in ELOOP.
    for (int hop = 0; hop <= MaxLinkHops; ++hop) {
        struct stat st {};
        // A dangling link ends here too: its missing target is returned, so the save creates the
        // file there and keeps the link.
        if (::lstat(current.constData(), &st) != 0) {
            if (errno != ENOENT)
                return fail(sysError());
            target = current; // a new file
            return true;
        }
        if (!S_ISLNK(st.st_mode)) {
            target = current;
            return true;
        }
        // Only links made by this user or root are followed, so another account cannot redirect
        // the save by planting one.
        if (st.st_uid != me && st.st_uid != 0)
            return fail(QStringLiteral("%1 is a link made by another user").arg(QFile::decodeName(current)));
        QByteArray link(PATH_MAX, Qt::Uninitialized);
        const ssize_t n = ::readlink(current.constData(), link.data(), size_t(link.size()));
        if (n < 0)
            return fail(sysError());
        // A full buffer may hold a cut-off text, which would name a different file.
        if (n >= link.size())
            return fail(sysError(ENAMETOOLONG));
        link.truncate(n);
        // A relative link counts from the folder of the link: "/a/b" pointing to "../c" gives
        // "/a/../c".
        current = link.startsWith('/') ? link : folderOf(current) + '/' + link;
    }
    return fail(sysError(ELOOP));
}

} // namespace

bool WriteTarget(const QString &path, QString &target, QString *error)
{
    QByteArray bytes;
    if (!writeTarget(path, bytes, error))
        return false;
    target = QFile::decodeName(bytes);
    return true;
}

// The caller owns the returned descriptor. Creation is tried first with O_EXCL, which tells a new
// file, whose mode is set here, from an existing one, which keeps most of its mode.
int OpenForAppend(const QString &path, QString *error)
{
    QByteArray t;
    if (!writeTarget(path, t, error))
        return -1;
    auto fail = [&](int code) {
        if (error)
            *error = QStringLiteral("Cannot write %1: %2").arg(path, sysError(code));
        return -1;
    };
    for (int attempt = 0; attempt < 2; ++attempt) {
        int fd = ::open(t.constData(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, PrivateFileMode);
        if (fd >= 0) {
            ::fchmod(fd, PrivateFileMode); // exactly, whatever the umask took away
            return fd;
        }
        if (errno != EEXIST)
            return fail(errno);
        // O_NONBLOCK keeps the open from hanging on a FIFO before the type check below, and is
        // taken off again for a regular file. O_NOFOLLOW refuses a link put there after the target
        // was resolved.
        fd = ::open(t.constData(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0) {
            if (errno == ENOENT)
                continue; // removed in between: create it
            return fail(errno);
        }
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            return fail(EINVAL);
        }
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        // A file that gave other users some permission loses it before anything is appended: 0644
        // becomes 0640.
        if ((st.st_mode & S_IRWXO) != 0 && ::fchmod(fd, keptMode(st, true)) != 0) {
            const int code = errno;
            ::close(fd);
            return fail(code);
        }
        return fd;
    }
    return fail(ENOENT);
}

TFileReplacement::~TFileReplacement()
{
    Abort();
}

QString TFileReplacement::TargetPath() const
{
    return QFile::decodeName(m_target);
}

// Drops any unfinished replacement, then prepares an empty temporary file with its final group and
// mode, so both are settled before the first byte is written.
bool TFileReplacement::Begin(const QString &path, QString *error)
{
    Abort();
    m_path = path;
    auto fail = [&](int code) {
        if (error)
            *error = QStringLiteral("Cannot write %1: %2").arg(path, sysError(code));
        Abort();
        return false;
    };
    if (!writeTarget(path, m_target, error))
        return false;
    m_folder = folderOf(m_target);
    QByteArray name = m_target.mid(m_target.lastIndexOf('/') + 1);
    // A path that ends in a slash names a folder, not a file.
    if (name.isEmpty())
        return fail(EISDIR);

    // ".NAME.XXXXXX", the name cut (on a character boundary) to fit the folder's limit.
    long limit = ::pathconf(m_folder.constData(), _PC_NAME_MAX);
    if (limit <= 0)
        limit = NAME_MAX;
    // The two dots and six random characters take 8 bytes; a limit of 255 leaves 247 for the name.
    const qsizetype room = qsizetype(limit) - 8;
    if (room < 1)
        return fail(ENAMETOOLONG);
    if (name.size() > room) {
        qsizetype cut = room;
        // While the first byte to be dropped is a UTF-8 continuation byte, the cut moves back, so
        // a character is dropped whole.
        while (cut > 1 && (static_cast<unsigned char>(name.at(cut)) & 0xC0) == 0x80)
            --cut;
        name.truncate(cut);
    }
    // The same folder means the same file system, which rename() needs to replace the target in
    // one step.
    m_temp = m_folder + "/." + name + ".XXXXXX";
    // mkostemp() writes the chosen name into m_temp, which Abort() and Commit() use later.
    m_fd = ::mkostemp(m_temp.data(), O_CLOEXEC); // created 0600 or less
    if (m_fd < 0) {
        const int code = errno;
        // No file was made, so Abort() must find no name to unlink.
        m_temp.clear();
        return fail(code);
    }

    mode_t mode = PrivateFileMode;
    struct stat old {};
    if (::lstat(m_target.constData(), &old) == 0 && S_ISREG(old.st_mode)) {
        struct stat mine {};
        if (::fstat(m_fd, &mine) == 0 && mine.st_gid != old.st_gid
            && ::fchown(m_fd, static_cast<uid_t>(-1), old.st_gid) == 0)
            mine.st_gid = old.st_gid;
        // Keeping the group is best effort (we may not belong to it); its bits go with it.
        mode = keptMode(old, mine.st_gid == old.st_gid);
    }
    if (::fchmod(m_fd, mode) != 0)
        return fail(errno);
    return true;
}

// The order matters: the data must be on disk before the rename, or a crash could leave the
// target's name on an incomplete file.
bool TFileReplacement::Commit(QString *error)
{
    auto fail = [&](int code) {
        if (error)
            *error = QStringLiteral("Cannot write %1: %2").arg(m_path, sysError(code));
        Abort();
        return false;
    };
    if (m_fd < 0)
        return fail(EBADF);
    if (::fsync(m_fd) != 0)
        return fail(errno);
    const int fd = m_fd;
    // Forgotten before close(), so that Abort() does not close the same number again when close()
    // reports an error.
    m_fd = -1;
    if (::close(fd) != 0)
        return fail(errno);
    if (::rename(m_temp.constData(), m_target.constData()) != 0)
        return fail(errno);
    // The temporary name is gone, so Abort() has nothing to remove. A failure from here on returns
    // false although the new contents are already in place.
    m_temp.clear();
    // Until the folder is on disk the rename is not: a crash could still bring the old file back.
    const int dfd = ::open(m_folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0)
        return fail(errno);
    // EINVAL: a file system that cannot sync a folder has nothing more to write.
    const int synced = ::fsync(dfd) == 0 || errno == EINVAL ? 0 : errno;
    ::close(dfd);
    if (synced != 0)
        return fail(synced);
    return true;
}

// May be called at any time and repeatedly; after a successful Commit() it does nothing.
void TFileReplacement::Abort()
{
    const int reason = errno; // callers report the failure that led here
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    if (!m_temp.isEmpty())
        ::unlink(m_temp.constData());
    m_temp.clear();
    errno = reason;
}

// A failure keeps the temporary file, possibly with part of the data. The caller must then not
// call Commit(), which would put that part in the target's place.
bool TFileReplacement::Write(const char *data, qsizetype size, QString *error)
{
    if (m_fd >= 0 && writeAll(m_fd, data, size))
        return true;
    if (error)
        *error = QStringLiteral("Cannot write %1: %2").arg(m_path, sysError(m_fd >= 0 ? errno : EBADF));
    return false;
}

bool ReplaceFileContents(const QString &path, const QByteArray &bytes, QString *error)
{
    TFileReplacement file;
    // The first failing step skips the rest, and the destructor then removes the temporary file.
    return file.Begin(path, error) && file.Write(bytes.constData(), bytes.size(), error) && file.Commit(error);
}

bool ReadRegularFile(const QString &path, qint64 maxBytes, QByteArray &bytes, QString *error)
{
    bytes.clear();
    const auto fail = [&](const QString &why) {
        if (error)
            *error = QStringLiteral("Cannot read %1: %2").arg(path, why);
        bytes.clear();
        return false;
    };
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (::stat(native.constData(), &st) != 0)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    if (!S_ISREG(st.st_mode))
        return fail(QStringLiteral("it is not a regular file"));
    if (st.st_size > maxBytes)
        return fail(QStringLiteral("it is larger than %1 bytes").arg(maxBytes));
    // Non-blocking, so that a file swapped for a FIFO since the check cannot hold the open.
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    const auto closer = std::unique_ptr<const int, void (*)(const int *)>(&fd, [](const int *f) { ::close(*f); });
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return fail(QStringLiteral("it is not a regular file"));
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    bytes.resize(qsizetype(std::min<qint64>(st.st_size, maxBytes)) + 1);
    qsizetype got = 0;
    for (;;) {
        if (got == bytes.size()) {
            if (got > maxBytes)
                return fail(QStringLiteral("it is larger than %1 bytes").arg(maxBytes));
            bytes.resize(qsizetype(std::min<qint64>(qint64(got) * 2, maxBytes + 1)));
        }
        const ssize_t n = ::read(fd, bytes.data() + got, size_t(bytes.size() - got));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(QString::fromLocal8Bit(std::strerror(errno)));
        }
        if (n == 0)
            break;
        got += qsizetype(n);
    }
    if (got > maxBytes)
        return fail(QStringLiteral("it is larger than %1 bytes").arg(maxBytes));
    bytes.truncate(got);
    return true;
}

} // namespace vw::platform
