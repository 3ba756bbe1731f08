/*
 * Starts programs, opens files, requests a shutdown, and answers questions about this process, its
 * user and the host. SpawnAndWait, SpawnDetached and ShellOpen share spawn; each child is then
 * either waited for or handed to a detached thread, so that it is reaped. The first two and
 * RequestShutdown return 0 or an errno value, while ShellOpen returns its own shell codes.
 * MayObtainRight asks polkit through pkcheck and falls back on IsAdministrator when it gets no
 * answer.
 */
#include "platform/Processes.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <grp.h>
#include <limits.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace vw::platform {

namespace {

// Shell result codes.
constexpr int ShellOk = 42;
constexpr int ShellFileNotFound = 2;
constexpr int ShellAccessDenied = 5;
constexpr int ShellBadFormat = 11;
constexpr int ShellNoAssociation = 31;

// Seconds given to the desktop's handler to report failure before it is taken as started.
constexpr int ShellOpenWaitMs = 5000;

// Returns an errno value directly instead of setting errno. A program name without a slash is
// searched for in PATH.
int spawn(const QString &program, const QStringList &arguments, pid_t *pid)
{
    if (program.isEmpty())
        return ENOENT;
    std::vector<QByteArray> storage;
    storage.reserve(arguments.size() + 1);
    storage.push_back(QFile::encodeName(program));
    for (const QString &a : arguments)
        storage.push_back(a.toLocal8Bit());
    std::vector<char *> argv;
    argv.reserve(storage.size() + 1);
    // argv points into storage, so storage must be complete before this loop and must outlive the
    // posix_spawnp call.
    for (QByteArray &s : storage)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    // Blocked and ignored signals would pass to the new program through exec, so it gets an empty
    // mask and default actions. SETSID puts it in a session of its own, away from signals sent by
    // this terminal.
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    const int rc = ::posix_spawnp(pid, argv[0], nullptr, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    return rc;
}

int statusToExitCode(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    // As shells do it: a child killed by SIGKILL (9) gives 137.
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

// A negative timeout blocks in waitpid; otherwise the child is polled every 20 ms, so 5000 allows
// 250 sleeps. False means that the child still runs and has yet to be reaped. If there is no such
// child, the result is true and *status keeps the caller's value.
bool waitFor(pid_t pid, int *status, int timeoutMs)
{
    for (int waited = 0;; waited += 20) {
        const pid_t r = ::waitpid(pid, status, timeoutMs < 0 ? 0 : WNOHANG);
        if (r == pid)
            return true;
        if (r < 0 && errno != EINTR)
            return true; // not our child any more: nothing left to wait for
        if (r == 0) {
            if (waited >= timeoutMs)
                return false;
            QThread::msleep(20);
        }
    }
}

// Reaps a child that is left running, so that it does not linger as a zombie.
void reapLater(pid_t pid)
{
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

bool looksLikeUrl(const QString &text)
{
    // A scheme needs at least two characters before the colon, so mailto:x matches and the drive
    // letter in C:\x does not.
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]+:"));
    return scheme.match(text).hasMatch();
}

// A file that the system can run by itself: executable, and a binary or a script.
bool isRunnableProgram(const QString &path)
{
    const QFileInfo fi(path);
    if (!fi.isFile() || ::access(QFile::encodeName(path).constData(), X_OK) != 0)
        return false;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = f.read(4);
    // The literal is split because E is a hex digit and would be read as part of \x7f.
    return head.startsWith("\x7f" "ELF") || head.startsWith("#!");
}

} // namespace

// The return value tells only whether the program started; its own result goes to *exitCode, so a
// program that fails still gives 0 here.
int SpawnAndWait(const QString &program, const QStringList &arguments, int *exitCode)
{
    pid_t pid = 0;
    const int rc = spawn(program, arguments, &pid);
    if (rc != 0)
        return rc;
    int status = 0;
    waitFor(pid, &status, -1);
    if (exitCode)
        *exitCode = statusToExitCode(status);
    return 0;
}

int SpawnDetached(const QString &program, const QStringList &arguments)
{
    pid_t pid = 0;
    const int rc = spawn(program, arguments, &pid);
    if (rc == 0)
        reapLater(pid);
    return rc;
}

int ShellOpen(const QString &file, const QString &parameters)
{
    if (file.isEmpty())
        return ShellFileNotFound;
    const bool url = looksLikeUrl(file);
    if (!url) {
        if (!QFileInfo::exists(file))
            return ShellFileNotFound;
        if (isRunnableProgram(file)) {
            // An absolute path keeps posix_spawnp from searching PATH for a bare name that was
            // found in the current folder.
            const QString program = QFileInfo(file).absoluteFilePath();
            switch (SpawnDetached(program, QProcess::splitCommand(parameters))) {
            case 0: return ShellOk;
            case ENOENT: return ShellFileNotFound;
            case EACCES:
            case EPERM: return ShellAccessDenied;
            case ENOEXEC: return ShellBadFormat;
            default: return ShellNoAssociation;
            }
        }
    }
    pid_t pid = 0;
    // The handler gets the file alone; parameters are used only for a program run directly.
    if (spawn(QStringLiteral("xdg-open"), {file}, &pid) != 0)
        return ShellNoAssociation;
    int status = 0;
    if (!waitFor(pid, &status, ShellOpenWaitMs)) {
        reapLater(pid); // the handler runs in the foreground: it has started
        return ShellOk;
    }
    switch (statusToExitCode(status)) {
    case 0: return ShellOk;
    case 2: return ShellFileNotFound;
    default: return ShellNoAssociation;
    }
}

int RequestShutdown(bool restart, bool force)
{
    const QString word = restart ? QStringLiteral("reboot") : QStringLiteral("poweroff");
    QStringList command;
    const QByteArray custom = qgetenv("VW_SHUTDOWN_COMMAND");
    if (!custom.trimmed().isEmpty()) {
        // With the variable set to "helper -q", a forced restart runs: helper -q reboot force.
        command = QProcess::splitCommand(QString::fromLocal8Bit(custom));
        command << word;
        if (force)
            command << QStringLiteral("force");
    } else {
        command << QStringLiteral("systemctl") << word;
        if (force)
            command << QStringLiteral("--check-inhibitors=no");
    }
    if (command.isEmpty())
        return ENOENT;
    const QString program = command.takeFirst();
    int exitCode = 0;
    const int rc = SpawnAndWait(program, command, &exitCode);
    if (rc != 0)
        return rc;
    // A command that ran but failed is reported as EPERM, whatever its exit code was.
    return exitCode == 0 ? 0 : EPERM;
}

QString ErrorText(int code)
{
    // The service library's codes lie above every errno value.
    switch (code) {
    case 1053:
        return QStringLiteral("The service did not respond to the request in time");
    case 1057:
        return QStringLiteral("The account name is invalid or does not exist");
    case 1060:
        return QStringLiteral("The service is not installed");
    case 1062:
        return QStringLiteral("The service has not been started");
    case 1066:
        return QStringLiteral("The service manager reported an error");
    case 1073:
        return QStringLiteral("The service is already installed");
    case 1332:
        return QStringLiteral("No such account on this computer");
    default:
        break;
    }
    // strerrordesc_np gives null for a number it does not know; the caller then gets an empty
    // string, as for 0 and negative codes.
    const char *text = code > 0 ? ::strerrordesc_np(code) : nullptr;
    if (!text)
        return {};
    QString s = QString::fromUtf8(text).left(256);
    while (s.endsWith(u'\n') || s.endsWith(u'\r'))
        s.chop(1);
    return s;
}

bool IsAdministrator()
{
    if (::geteuid() == 0)
        return true;
    const int n = ::getgroups(0, nullptr);
    std::vector<gid_t> groups(n > 0 ? n : 0);
    if (n > 0 && ::getgroups(n, groups.data()) < 0)
        groups.clear();
    // getgroups need not include the effective group, so it is added by hand.
    groups.push_back(::getegid());
    for (const char *name : {"sudo", "wheel", "admin"}) {
        char buf[4096];
        group gr {};
        group *found = nullptr;
        if (::getgrnam_r(name, &gr, buf, sizeof buf, &found) != 0 || !found)
            continue;
        for (gid_t g : groups) {
            if (g == found->gr_gid)
                return true;
        }
    }
    return false;
}

namespace {

// "pid,start-time,uid" of this process, as pkcheck names a subject without a race.
QString ProcessSubject()
{
    QFile stat(QStringLiteral("/proc/self/stat"));
    QByteArray text;
    if (stat.open(QIODevice::ReadOnly))
        text = stat.read(4096);
    // The fields after the command name, which is in parentheses and may hold anything.
    const qsizetype close = text.lastIndexOf(')');
    // The last ')' ends the command name even if the name holds one itself, and close + 2 skips it
    // and the space. Field 22 is then at index 22 - 3 = 19.
    const QList<QByteArray> fields = close < 0 ? QList<QByteArray>() : text.mid(close + 2).split(' ');
    // Field 22 of the line is the start time; fields here count from field 3.
    const QByteArray start = fields.size() > 19 ? fields.at(19) : QByteArray();
    bool ok = false;
    start.toULongLong(&ok);
    if (!ok)
        return QString::number(::getpid());
    // The start time tells this process from a later one that reuses its ID.
    return QStringLiteral("%1,%2,%3").arg(::getpid()).arg(QString::fromLatin1(start)).arg(::getuid());
}

} // namespace

// Asks without prompting: --allow-user-interaction is not passed, so exit code 2 means that the
// right could be had by authenticating, which counts as yes. The call blocks, for up to about 21
// seconds if pkcheck hangs: 10 to start, 10 to finish and 1 after the kill.
bool MayObtainRight(const char *actionId)
{
    QProcess check;
    check.setStandardOutputFile(QProcess::nullDevice());
    check.setStandardErrorFile(QProcess::nullDevice());
    check.start(QStringLiteral("pkcheck"),
                {QStringLiteral("--action-id"), QString::fromLatin1(actionId), QStringLiteral("--process"), ProcessSubject()});
    if (!check.waitForStarted(10000))
        return IsAdministrator();
    if (!check.waitForFinished(10000)) {
        check.kill();
        check.waitForFinished(1000);
        return IsAdministrator();
    }
    if (check.exitStatus() != QProcess::NormalExit)
        return IsAdministrator();
    switch (check.exitCode()) {
    case 0: // authorized
    case 2: // authorized after authentication
        return true;
    case 1: // not authorized
    case 3: // not authorized: the request was dismissed
        return false;
    default: // polkit could not answer
        return IsAdministrator();
    }
}

QString HostName()
{
    char buf[HOST_NAME_MAX + 1] = {};
    // The last byte of the zeroed buffer is never written, so a name cut to fit is still
    // terminated.
    if (::gethostname(buf, sizeof buf - 1) != 0)
        return {};
    QString name = QString::fromLocal8Bit(buf);
    const qsizetype dot = name.indexOf(u'.');
    // pc1.lan becomes pc1, while a name that starts with a dot is kept whole.
    if (dot > 0)
        name.truncate(dot);
    return name;
}

QString LoginName()
{
    char buf[16384];
    passwd pw {};
    passwd *found = nullptr;
    // The entry's strings lie in buf, so the name is converted to a QString before buf goes out of
    // scope.
    if (::getpwuid_r(::geteuid(), &pw, buf, sizeof buf, &found) != 0 || !found || !found->pw_name)
        return {};
    return QString::fromLocal8Bit(found->pw_name);
}

QString ExecutablePath()
{
    char buf[PATH_MAX + 1] = {};
    const ssize_t n = ::readlink("/proc/self/exe", buf, PATH_MAX);
    // readlink adds no closing zero, so n gives the length of the path.
    return n > 0 ? QFile::decodeName(QByteArray(buf, n)) : QString();
}

// 19 is the weakest priority, and an ordinary user usually cannot raise it again, so this suits a
// thread that stays in the background until it ends.
void LowerThreadPriority()
{
    // On Linux a nice value set by thread ID applies to that thread alone.
    ::setpriority(PRIO_PROCESS, id_t(::syscall(SYS_gettid)), 19);
}

} // namespace vw::platform
