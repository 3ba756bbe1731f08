/*
 * Works through a task's event entries one after another: each is split into a keyword and two
 * parameters, dispatched by keyword, and its outcome logged. Programs are run and windows closed
 * either through the interface or from this process, depending on the service options. Restart and
 * shutdown are only noted in the caller's power request. The shared abort flag is read between
 * events and inside the local waiting loops, so an abort ends a wait early.
 */
#include "engine/EventRunner.h"

#include "engine/EngineLog.h"
#include "engine/ServiceControl.h"
#include "engine/StatusQueue.h"
#include "link/StatusFeed.h"
#include "model/CommaText.h"
#include "model/Conversions.h"
#include "model/KesCommonW.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>
#include <QFile>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

// POSIX leaves this declaration to the program; it passes the engine's own environment on to the
// spawned child.
extern char **environ;

namespace vw::engine {

namespace {

// Starts a program in a session of its own with no terminal input or output; 0 and *error on failure.
pid_t spawnInOwnSession(const QString &program, const QStringList &args, int &error)
{
    // Owns the bytes that argv points into, so it must live until the spawn call. The pointers are
    // collected in a second loop, after the last element has been added.
    std::vector<QByteArray> storage;
    storage.push_back(QFile::encodeName(program));
    for (const QString &a : args)
        storage.push_back(a.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &b : storage)
        argv.push_back(b.data());
    // The argument array has to end with a null pointer.
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Without the mask flag the empty mask set below would be ignored, and the child would inherit
    // the signals blocked in the calling thread.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    pid_t pid = 0;
    // The error number is the return value here, not errno. A program name without a slash is
    // looked up in PATH.
    error = posix_spawnp(&pid, storage.front().constData(), &fa, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    return error == 0 ? pid : 0;
}

} // namespace

// Only references are kept, so the options, log, host and abort flag must outlive the runner.
TEventRunner::TEventRunner(const TEngineOptions &options, TEngineLog &log, IEventHost &host, const std::atomic_bool &abort)
    : m_options(options), m_log(log), m_host(host), m_abort(abort)
{
}

bool TEventRunner::useInterface() const
{
    // A service has no desktop of its own: programs are run and windows closed by the interface.
    return m_options.serviceMode && m_options.useCurrentDesktop;
}

// Blank and skipped entries do not count as failures, and a failed event does not stop the ones
// after it. For example PAUSE,5 gives the keyword PAUSE and p1 "5", which ends up as pause(5).
int TEventRunner::Run(const QString &taskName, const QStringList &events, bool after, bool backupAborted,
                      TPowerRequest &power)
{
    int failed = 0;
    for (const QString &entry : events) {
        if (entry.trimmed().isEmpty())
            continue;
        const QStringList parts = FromCommaText(entry);
        // value() gives an empty string for a missing part, so a keyword may stand alone.
        const QString keyword = parts.value(0).trimmed().toUpper();
        const QString p1 = parts.value(1);
        const QString p2 = parts.value(2);
        // Read again for each entry, so an abort during one event already governs the next.
        const bool aborted = backupAborted || m_abort;
        if (aborted && !after)
            break;
        if (aborted && (keyword == u"PAUSE"_qs || keyword == u"RESTART"_qs || keyword == u"SHUTDOWN"_qs)) {
            m_log.Info(QStringLiteral("Event %1 of task \"%2\" skipped: the backup was aborted").arg(keyword, taskName));
            continue;
        }
        m_host.Progress(KindWorking, entry);
        m_log.Verbose(QStringLiteral("%1 event of task \"%2\": %3").arg(after ? u"After-backup"_qs : u"Before-backup"_qs, taskName, entry));
        if (!runOne(keyword, p1, p2, power))
            ++failed;
    }
    return failed;
}

// The keyword must arrive trimmed and in upper case, as Run passes it, because the comparisons are
// exact. False makes Run count the event as failed.
bool TEventRunner::runOne(const QString &keyword, const QString &p1, const QString &p2, TPowerRequest &power)
{
    if (keyword == u"PAUSE"_qs)
        return pause(TextToIntDef(p1.trimmed(), 0));
    if (keyword == u"EXECUTE"_qs)
        return execute(p1, p2, false);
    if (keyword == u"EXECUTEANDWAIT"_qs)
        return execute(p1, p2, true);
    if (keyword == u"CLOSE"_qs)
        return closeProgram(p1, TextToBool(p2));
    if (keyword == u"START_SERVICE"_qs || keyword == u"STOP_SERVICE"_qs) {
        const bool start = keyword == u"START_SERVICE"_qs;
        if (start && !p2.trimmed().isEmpty())
            m_log.Error(QStringLiteral("Service parameters are not supported here: %1 is started without \"%2\"").arg(p1, p2));
        const int rc = start ? StartServiceByName(m_options.programFolder, p1, p2)
                             : StopServiceByName(m_options.programFolder, p1);
        if (rc == -1) {
            m_log.Error(QStringLiteral("Cannot %1 the service %2: the service library is missing").arg(start ? u"start"_qs : u"stop"_qs, p1));
            return false;
        }
        if (rc != 0) {
            m_log.Error(QStringLiteral("Cannot %1 the service %2 (error %3)").arg(start ? u"start"_qs : u"stop"_qs, p1).arg(rc));
            return false;
        }
        m_log.Info(QStringLiteral("Service %1 %2").arg(p1, start ? u"started"_qs : u"stopped"_qs));
        return true;
    }
    if (keyword == u"RESTART"_qs || keyword == u"SHUTDOWN"_qs) {
        if (keyword == u"RESTART"_qs)
            power.restart = true;
        else
            power.shutdown = true;
        // Force stays set once an event has asked for it; a later event without it does not clear
        // it.
        power.force = power.force || TextToBool(p1);
        m_log.Info(QStringLiteral("The computer will %1 when the backups have ended").arg(keyword == u"RESTART"_qs ? u"restart"_qs : u"shut down"_qs));
        return true;
    }
    if (keyword == u"SYNCHRONIZE"_qs) {
        m_log.Error(QStringLiteral("The event SYNCHRONIZE is not supported by this engine"));
        return false;
    }
    m_log.Error(QStringLiteral("Unknown event \"%1\"").arg(keyword));
    return false;
}

// Zero, negative or unreadable numbers mean no pause and still succeed. An abort also returns
// true, leaving Run to see the flag at the next entry.
bool TEventRunner::pause(int seconds)
{
    if (seconds <= 0)
        return true;
    m_host.Progress(KindWorking, QStringLiteral("PAUSE %1").arg(seconds));
    m_log.Verbose(QStringLiteral("Pausing %1 seconds").arg(seconds));
    // Widened before multiplying: 3,000,000 seconds is 3,000,000,000 ms, more than a 32-bit int
    // holds.
    QDeadlineTimer until(qint64(seconds) * 1000);
    while (!until.hasExpired()) {
        if (m_abort)
            return true;
        // Sleeps in short slices so an abort is noticed within about 100 ms: with 250 ms left it
        // sleeps 100, 100 and 50. The lower bound of 1 keeps the loop from spinning when the time
        // is nearly up.
        QThread::msleep(std::min<qint64>(100, std::max<qint64>(1, until.remainingTime())));
    }
    return true;
}

// Without wait, true means only that the start succeeded or the interface took the request. With
// wait, it means the program ended.
bool TEventRunner::execute(const QString &program, const QString &parameters, bool wait)
{
    if (program.trimmed().isEmpty()) {
        m_log.Error(QStringLiteral("An event names no program to run"));
        return false;
    }
    if (useInterface()) {
        const int code = wait ? StatusRunAndWaitRequest : StatusRunRequest;
        QString why;
        if (!m_host.SendRequest(code, program, parameters, &why)) {
            m_log.Error(QStringLiteral("Cannot run %1: %2").arg(program, why));
            return false;
        }
        if (!wait) {
            m_log.Info(QStringLiteral("The interface was asked to run %1").arg(program));
            return true;
        }
        m_host.Progress(KindWorking, program);
        // No value means there will be no answer, which is kept apart from an answer carrying an
        // error code.
        const auto response = m_host.WaitForUiResponse();
        if (!response) {
            m_log.Error(QStringLiteral("Stopped waiting for %1").arg(program));
            return false;
        }
        if (*response != 0) {
            m_log.Error(QStringLiteral("The interface could not run %1 (error %2)").arg(program).arg(*response));
            return false;
        }
        m_log.Info(QStringLiteral("%1 has ended").arg(program));
        return true;
    }

    const QFileInfo fi(program);
    // Splits at spaces but keeps double-quoted text together: -o "my file" gives two arguments.
    const QStringList args = QProcess::splitCommand(parameters);
    if (!wait) {
        // A bare command name that is no file in the current folder fails this test and goes to
        // startDetached, which searches PATH.
        if (fi.isFile() && !fi.isExecutable()) {
            // A document: open it with its program.
            const int rc = TKesTools().OpenWithShell(program, parameters);
            // Results up to 32 are errors, the ShellExecute convention.
            if (rc <= 32) {
                m_log.Error(QStringLiteral("Cannot open %1 (error %2)").arg(program).arg(rc));
                return false;
            }
            m_log.Info(QStringLiteral("Opened %1").arg(program));
            return true;
        }
        if (!QProcess::startDetached(program, args)) {
            m_log.Error(QStringLiteral("Cannot run %1").arg(program));
            return false;
        }
        m_log.Info(QStringLiteral("Started %1").arg(program));
        return true;
    }

    int spawnError = 0;
    const pid_t pid = spawnInOwnSession(program, args, spawnError);
    if (pid <= 0) {
        m_log.Error(QStringLiteral("Cannot run %1: %2").arg(program, QString::fromLocal8Bit(std::strerror(spawnError))));
        return false;
    }
    m_host.Progress(KindWorking, program);
    int status = 0;
    // WNOHANG makes waitpid return 0 while the child runs, so the abort flag is checked between
    // polls. An interrupted call is simply tried again in the next round.
    for (;;) {
        const pid_t w = ::waitpid(pid, &status, WNOHANG);
        if (w == pid)
            break;
        if (w < 0 && errno != EINTR) {
            m_log.Error(QStringLiteral("Lost track of %1").arg(program));
            return false;
        }
        if (m_abort) {
            // The program is the user's: it goes on, only the waiting ends.
            std::thread([pid] {
                // Collects the child's exit status when it ends, so that it does not remain a
                // zombie. The pid is captured by copy because execute returns at once.
                int st = 0;
                while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
                }
            }).detach();
            m_log.Error(QStringLiteral("Stopped waiting for %1: the backup was aborted").arg(program));
            return false;
        }
        QThread::msleep(100);
    }
    // Tested first, since WEXITSTATUS has a meaning only after a normal exit.
    if (WIFSIGNALED(status)) {
        m_log.Error(QStringLiteral("%1 ended abnormally (signal %2)").arg(program).arg(WTERMSIG(status)));
        return false;
    }
    // A non-zero exit code is logged but still counts as success.
    m_log.Info(QStringLiteral("%1 has ended with code %2").arg(program).arg(WEXITSTATUS(status)));
    return true;
}

bool TEventRunner::closeProgram(const QString &name, bool force)
{
    if (name.trimmed().isEmpty()) {
        m_log.Error(QStringLiteral("A CLOSE event names no program"));
        return false;
    }
    if (useInterface()) {
        QString why;
        // Success here means the request was handed over; whether the window really closed is not
        // waited for.
        if (!m_host.SendRequest(StatusCloseWindowRequest, name, BoolToText(force), &why)) {
            m_log.Error(QStringLiteral("Cannot close %1: %2").arg(name, why));
            return false;
        }
        m_log.Info(QStringLiteral("The interface was asked to close %1").arg(name));
        return true;
    }
    // Without the interface the host closes the window itself, and its result decides the outcome;
    // anything other than 0 or 1 is treated as a window that stayed open.
    switch (m_host.CloseProgram(name, force)) {
    case 0:
        m_log.Info(QStringLiteral("Closed %1").arg(name));
        return true;
    case 1:
        m_log.Error(QStringLiteral("Cannot close %1: no such window").arg(name));
        return false;
    default:
        m_log.Error(QStringLiteral("Cannot close %1: the window would not close").arg(name));
        return false;
    }
}

} // namespace vw::engine
