#include "platform/IpcNames.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace vw::platform {

namespace {

QString envDir(const char *name)
{
    const QByteArray v = qgetenv(name);
    return v.isEmpty() ? QString() : QString::fromLocal8Bit(v);
}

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

bool EnsureObjectDir(const QString &dir, QString *error)
{
    const QByteArray path = QFile::encodeName(dir);
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0) {
        if (errno != ENOENT || (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)) {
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
    if ((st.st_uid != ::geteuid() && st.st_uid != 0) || (st.st_mode & S_IWOTH)) {
        if (error)
            *error = QStringLiteral("The folder %1 is not safe: it must belong to you or to root and must not be writable by others").arg(dir);
        return false;
    }
    return true;
}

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
