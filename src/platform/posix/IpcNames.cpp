/*
 * Maps the names of mutexes, mappings, pipes and windows to files in a global or a session folder,
 * and checks owner and mode before such a folder or file is used. ObjectFilePath picks the folder,
 * has EnsureObjectDir create or check it, and appends the escaped name; OpenObjectFile opens a
 * path and tests the file's owner with ObjectOwnerAllowed. VW_IPC_DIR overrides both folders, so
 * processes find each other's objects only if they resolve it alike. The engine-group writers flag
 * is process-wide and merely stored here.
 */
#include "platform/IpcNames.h"
#include "platform/FileSystem.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vw::platform {

namespace {

QString envDir(const char *name)
{
    const QByteArray v = qgetenv(name);
    return v.isEmpty() ? QString() : QString::fromLocal8Bit(v);
}

// Gives for example /tmp/vaultwyn-1000 for user 1000 when XDG_RUNTIME_DIR is unset or empty; the
// number keeps accounts apart in the shared /tmp.
QString runtimeBase(const QString &suffix, const QString &tmpPrefix)
{
    const QString xdg = envDir("XDG_RUNTIME_DIR");
    if (!xdg.isEmpty())
        return xdg + u'/' + suffix;
    return QStringLiteral("/tmp/") + tmpPrefix + QString::number(::getuid());
}

} // namespace

QString GlobalObjectDir()
{
    const QString ipc = envDir("VW_IPC_DIR");
    if (!ipc.isEmpty())
        return ipc;
    struct stat st {};
    if (::stat("/run/vaultwyn", &st) == 0 && S_ISDIR(st.st_mode))
        return QStringLiteral("/run/vaultwyn");
    return runtimeBase(QStringLiteral("vaultwyn"), QStringLiteral("vaultwyn-"));
}

QString SessionObjectDir()
{
    const QString ipc = envDir("VW_IPC_DIR");
    if (!ipc.isEmpty())
        return ipc + QStringLiteral("/session");
    return runtimeBase(QStringLiteral("vaultwyn-session"), QStringLiteral("vaultwyn-session-"));
}

// Succeeds only for a real folder owned by the effective user or root. lstat looks at the name
// itself, so a link to a folder is refused. Parents are not created, so a nested folder needs its
// parent ensured first.
bool EnsureObjectDir(const QString &dir, QString *error)
{
    const QByteArray path = QFile::encodeName(dir);
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0) {
        if (errno != ENOENT || !MakePrivatePath(dir, FolderSharing::OwnerOnly, FolderParents::MustExist)) {
            if (error)
                *error = QStringLiteral("Cannot create the folder %1: %2").arg(dir, QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
        if (::lstat(path.constData(), &st) != 0) {
            if (error)
                *error = QStringLiteral("Cannot read the folder %1").arg(dir);
            return false;
        }
    }
    if (!S_ISDIR(st.st_mode)) {
        if (error)
            *error = QStringLiteral("%1 is not a folder").arg(dir);
        return false;
    }
    // Write access for others is refused even with the sticky bit, so a folder with mode 1777,
    // like /tmp, does not pass.
    if ((st.st_uid != ::geteuid() && st.st_uid != 0) || (st.st_mode & S_IWOTH)) {
        if (error)
            *error = QStringLiteral("The folder %1 is not safe: it must belong to you or to root and must not be writable by others").arg(dir);
        return false;
    }
    if ((st.st_mode & S_IWGRP) && !(st.st_mode & S_ISVTX)) {
        // A shared folder must be sticky: otherwise any member of its group could remove an
        // object of another account and put one of its own in its place.
        bool fixed = false;
        if (st.st_uid == ::geteuid()) {
            const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            struct stat again {};
            // The mode is changed through a descriptor whose inode and device match the folder
            // checked above, so a folder swapped in meanwhile is left alone. Mode 0770 becomes
            // 1770.
            fixed = fd >= 0 && ::fstat(fd, &again) == 0 && again.st_ino == st.st_ino && again.st_dev == st.st_dev
                    && ::fchmod(fd, (again.st_mode & 07777) | S_ISVTX) == 0;
            if (fd >= 0)
                ::close(fd);
        }
        if (!fixed) {
            if (error)
                *error = QStringLiteral("The folder %1 is not safe: its group may write to it, so it must have the sticky bit (mode 3770)").arg(dir);
            return false;
        }
    }
    return true;
}

// True if the mode lets the group or others write, or if another account owns the folder. A folder
// that lstat cannot reach counts as not shared.
bool ObjectDirShared(const QString &dir)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(dir).constData(), &st) != 0)
        return false;
    return (st.st_mode & (S_IWGRP | S_IWOTH)) != 0 || st.st_uid != ::geteuid();
}

// Names the group whose members could read this folder when the caller cannot. The result is empty
// when membership is not the obstacle: the caller is root, already has access or is in the group,
// or the group itself lacks read and search rights.
QString GroupKeepingOut(const QString &folder)
{
    const QByteArray path = QFile::encodeName(folder);
    struct stat st {};
    if (::geteuid() == 0 || ::stat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return {};
    if ((st.st_mode & (S_IRGRP | S_IXGRP)) != (S_IRGRP | S_IXGRP) || ::access(path.constData(), R_OK | X_OK) == 0)
        return {};
    if (st.st_gid == ::getegid())
        return {};
    // getgroups lists the groups of this process, so one granted to the account after login is not
    // among them.
    const int n = ::getgroups(0, nullptr);
    std::vector<gid_t> groups(n > 0 ? n : 0);
    if (n > 0 && ::getgroups(n, groups.data()) >= 0)
        for (const gid_t g : groups)
            if (g == st.st_gid)
                return {};
    std::vector<char> buf(16384);
    group gr {};
    group *found = nullptr;
    if (::getgrgid_r(st.st_gid, &gr, buf.data(), buf.size(), &found) == 0 && found)
        return QString::fromLocal8Bit(found->gr_name);
    return QString::number(st.st_gid);
}

bool AccountAllowed(quint32 uid)
{
    if (uid == 0 || uid == ::getuid() || uid == ::geteuid())
        return true;
    bool ok = false;
    const QByteArray engine = qgetenv("VW_ENGINE_UID").trimmed();
    const uint engineUid = engine.toUInt(&ok);
    // ok is false for an unset or malformed value, so the 0 that toUInt then returns is never
    // compared.
    return ok && engineUid == uid;
}

// Looks in the account database, not at a running process: the primary group first, then the
// supplementary ones. A failed lookup counts as not being a member.
bool InEngineGroup(quint32 uid)
{
    QByteArray name = qgetenv("VW_ENGINE_GROUP");
    if (name.isEmpty())
        name = "vaultwyn";
    std::vector<char> buf(16384);
    group gr {};
    group *foundGroup = nullptr;
    if (::getgrnam_r(name.constData(), &gr, buf.data(), buf.size(), &foundGroup) != 0 || !foundGroup)
        return false;
    const gid_t engineGid = foundGroup->gr_gid;
    std::vector<char> pwBuf(16384);
    passwd pw {};
    passwd *foundUser = nullptr;
    if (::getpwuid_r(uid, &pw, pwBuf.data(), pwBuf.size(), &foundUser) != 0 || !foundUser)
        return false;
    if (foundUser->pw_gid == engineGid)
        return true;
    int count = 64;
    std::vector<gid_t> groups(count);
    while (::getgrouplist(foundUser->pw_name, foundUser->pw_gid, groups.data(), &count) < 0) {
        // On a short buffer getgrouplist puts the needed number in count: with 100 groups the call
        // with 64 fails and the next one fits. If count did not grow, a retry could loop forever.
        if (count <= int(groups.size()))
            return false;
        groups.resize(count);
    }
    // Cuts off the zeros behind the real entries, which would otherwise match a group with the ID
    // 0.
    groups.resize(count);
    return std::find(groups.begin(), groups.end(), engineGid) != groups.end();
}

bool ObjectOwnerAllowed(quint32 uid)
{
    return AccountAllowed(uid) || InEngineGroup(uid);
}

namespace {
std::atomic<bool> g_engineGroupWriters{false};
}

void AcceptEngineGroupWriters(bool accept)
{
    g_engineGroupWriters = accept;
}

bool EngineGroupWritersAccepted()
{
    return g_engineGroupWriters;
}

// Opens first and then checks the descriptor, so the file judged is the file returned even if the
// name changes meanwhile. On failure the descriptor is closed; errorCode gets ENOENT for a missing
// file and EPERM for a refused one.
int OpenObjectFile(const QString &path, int flags, unsigned mode, QString *error, int *errorCode)
{
    const QByteArray native = QFile::encodeName(path);
    int fd;
    // O_NONBLOCK keeps a planted FIFO from blocking the open; it is cleared again below.
    do {
        fd = ::open(native.constData(), flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, static_cast<mode_t>(mode));
    } while (fd < 0 && errno == EINTR);
    auto fail = [&](int code, const QString &text) {
        if (fd >= 0)
            ::close(fd);
        if (error)
            *error = text;
        if (errorCode)
            *errorCode = code;
        return -1;
    };
    if (fd < 0) {
        const int err = errno;
        if (err == ELOOP)
            return fail(EPERM, QStringLiteral("%1 is a symbolic link: refused").arg(path));
        if (err == ENOENT)
            return fail(ENOENT, QStringLiteral("%1 does not exist").arg(path));
        return fail(err, QStringLiteral("Cannot open %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(err))));
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return fail(errno, QStringLiteral("Cannot read %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    if (!S_ISREG(st.st_mode))
        return fail(EPERM, QStringLiteral("%1 is not a regular file: refused").arg(path));
    if (!ObjectOwnerAllowed(st.st_uid))
        return fail(EPERM, QStringLiteral("%1 belongs to the account %2: refused").arg(path).arg(st.st_uid));
    // Another name could lie outside the object folder, where its checks do not apply. A file
    // deleted since the open has 0 names and is refused too.
    if (st.st_nlink != 1)
        return fail(EPERM, QStringLiteral("%1 has more than one name (a hard link): refused").arg(path));
    const int fl = ::fcntl(fd, F_GETFL);
    if (fl >= 0)
        ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    return fd;
}

// Turns the UTF-8 bytes into a single file name: a/b becomes a%2Fb, since '/' is 0x2F. The percent
// sign is escaped too, as %25, so a name that already contains %2F stays distinct.
QString EscapeObjectName(const QString &bareName)
{
    static const char hex[] = "0123456789ABCDEF";
    QString out;
    const QByteArray utf8 = bareName.toUtf8();
    out.reserve(utf8.size());
    for (const char ch : utf8) {
        const auto c = static_cast<unsigned char>(ch);
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' '
            || c == '.' || c == '_' || c == '-';
        if (plain) {
            out += QLatin1Char(static_cast<char>(c));
        } else {
            out += u'%';
            out += QLatin1Char(hex[c >> 4]);
            out += QLatin1Char(hex[c & 15]);
        }
    }
    return out;
}

QString ObjectFilePath(const QString &name, ObjectKind kind, QString *error)
{
    static const QString globalPrefix = QStringLiteral("Global\\");
    static const QString pipePrefix = QStringLiteral("\\\\.\\pipe\\");
    QString bare = name;
    bool global = kind == ObjectKind::Pipe || kind == ObjectKind::Window;
    // Prefixes match in any letter case and are stripped in this order. Global\Foo as a mutex
    // becomes Foo.mutex in the global folder, while plain Foo goes to the session folder. Pipes
    // and windows are global without a prefix.
    if (bare.startsWith(pipePrefix, Qt::CaseInsensitive)) {
        bare.remove(0, pipePrefix.size());
        global = true;
    }
    if (bare.startsWith(globalPrefix, Qt::CaseInsensitive)) {
        bare.remove(0, globalPrefix.size());
        global = true;
    }
    const QString dir = global ? GlobalObjectDir() : SessionObjectDir();
    if (!global) {
        // The session folder lives inside the global one when VW_IPC_DIR is set.
        const QString ipc = QString::fromLocal8Bit(qgetenv("VW_IPC_DIR"));
        if (!ipc.isEmpty() && !EnsureObjectDir(ipc, error))
            return {};
    }
    if (!EnsureObjectDir(dir, error))
        return {};
    const char *suffix = ".mutex";
    switch (kind) {
    case ObjectKind::Mutex: suffix = ".mutex"; break;
    case ObjectKind::Mapping: suffix = ".shm"; break;
    case ObjectKind::Pipe: suffix = ".sock"; break;
    case ObjectKind::Window: suffix = ".window"; break;
    }
    return dir + u'/' + EscapeObjectName(bare) + QLatin1String(suffix);
}

} // namespace vw::platform
