// Service control of the product over systemd. Every call runs "systemctl" (the first one on
// PATH) without a shell; a service name is a unit name, ".service" added when it has no unit
// suffix. Results follow the service manager's codes: 0 on success, else an error code.
//
// Units take no start arguments: StartAService ignores them.

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

constexpr int ErrorFileNotFound = 2;
constexpr int ErrorAccessDenied = 5;
constexpr int ErrorInvalidName = 123;
constexpr int ErrorServiceRequestTimeout = 1053;
constexpr int ErrorServiceDoesNotExist = 1060;
constexpr int ErrorServiceNotActive = 1062;
constexpr int ErrorServiceSpecificError = 1066;

constexpr int TimeoutSeconds = 120;

bool Utf16ToUtf8(const char16_t *in, std::string &out)
{
    for (; *in; ++in) {
        char32_t c = *in;
        if (c >= 0xD800 && c <= 0xDBFF) {
            const char32_t lo = in[1];
            if (lo < 0xDC00 || lo > 0xDFFF)
                return false;
            c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
            ++in;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return false;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return true;
}

// The unit of a service name; false when the name could be taken for an option or a path.
bool UnitName(const char16_t *name, std::string &unit)
{
    if (!name || !*name || !Utf16ToUtf8(name, unit) || unit.size() > 255)
        return false;
    if (unit[0] == '-' || unit.find('/') != std::string::npos)
        return false;
    for (const unsigned char c : unit)
        if (c < 0x20 || c == 0x7F)
            return false;
    static const char *const suffixes[] = {".service", ".socket", ".target", ".timer", ".mount", ".path"};
    for (const char *s : suffixes) {
        const size_t n = std::strlen(s);
        if (unit.size() > n && unit.compare(unit.size() - n, n, s) == 0)
            return true;
    }
    unit += ".service";
    return true;
}

struct RunResult
{
    int spawnError = 0;   // errno of a failed start
    bool timedOut = false;
    int exitCode = -1;
    std::string output;
};

RunResult Systemctl(std::vector<std::string> args, bool captureOutput)
{
    RunResult r;
    args.insert(args.begin(), "systemctl");
    std::vector<char *> argv;
    for (auto &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    int pipeFds[2] = {-1, -1};
    if (captureOutput && ::pipe2(pipeFds, O_CLOEXEC) != 0) {
        r.spawnError = errno;
        return r;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    if (captureOutput)
        posix_spawn_file_actions_adddup2(&fa, pipeFds[1], 1);
    else
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, "systemctl", &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (captureOutput)
        ::close(pipeFds[1]);
    if (rc != 0) {
        if (captureOutput)
            ::close(pipeFds[0]);
        r.spawnError = rc;
        return r;
    }
    if (captureOutput) {
        char buf[512];
        ssize_t n;
        while ((n = ::read(pipeFds[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
            if (n > 0 && r.output.size() < 65536)
                r.output.append(buf, size_t(n));
        ::close(pipeFds[0]);
    }
    const time_t deadline = ::time(nullptr) + TimeoutSeconds;
    for (;;) {
        int status = 0;
        const pid_t w = ::waitpid(pid, &status, WNOHANG);
        if (w == pid) {
            r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return r;
        }
        if (w < 0 && errno != EINTR) {
            r.exitCode = -1;
            return r;
        }
        if (::time(nullptr) > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            r.timedOut = true;
            return r;
        }
        ::usleep(20000);
    }
}

int ControlResult(const RunResult &r)
{
    if (r.spawnError)
        return r.spawnError == ENOENT ? ErrorFileNotFound : ErrorServiceSpecificError;
    if (r.timedOut)
        return ErrorServiceRequestTimeout;
    switch (r.exitCode) {
    case 0:
        return 0;
    case 4:
        return ErrorAccessDenied;
    case 5:
        return ErrorServiceDoesNotExist;
    default:
        return ErrorServiceSpecificError;
    }
}

int Control(const char *verb, const char16_t *name)
{
    std::string unit;
    if (!UnitName(name, unit))
        return ErrorInvalidName;
    return ControlResult(Systemctl({verb, "--no-ask-password", "--", unit}, false));
}

} // namespace

#define VW_EXPORT extern "C" __attribute__((visibility("default")))

VW_EXPORT int StartAService(const char16_t *name, const char16_t * /*arguments*/)
{
    return Control("start", name);
}

VW_EXPORT int StopAService(const char16_t *name)
{
    return Control("stop", name);
}

// 0 when the unit is known to the service manager.
VW_EXPORT int ServiceInstalled(const char16_t *name)
{
    std::string unit;
    if (!UnitName(name, unit))
        return ErrorInvalidName;
    const RunResult r = Systemctl({"show", "--property=LoadState", "--value", "--", unit}, true);
    if (r.spawnError || r.timedOut || r.exitCode != 0)
        return ControlResult(r) ? ControlResult(r) : ErrorServiceDoesNotExist;
    return r.output.rfind("loaded", 0) == 0 ? 0 : ErrorServiceDoesNotExist;
}

// 0 when the unit is active.
VW_EXPORT int ServiceRunning(const char16_t *name)
{
    std::string unit;
    if (!UnitName(name, unit))
        return ErrorInvalidName;
    const RunResult r = Systemctl({"is-active", "--quiet", "--", unit}, false);
    if (r.spawnError || r.timedOut)
        return ControlResult(r);
    return r.exitCode == 0 ? 0 : ErrorServiceNotActive;
}
