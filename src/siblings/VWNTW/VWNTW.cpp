// Service control of the product over systemd. Every call runs "systemctl" (the first one on
// PATH) without a shell; a service name is a unit name, ".service" added when it has no unit
// suffix. Results follow the service manager's codes: 0 on success, else an error code.
//
// Units take no start arguments: StartAService ignores them.
//
// GetServices lists the service units that "systemctl list-units --type=service --all" knows
// (loaded or not, running or not; units that are only referenced and not installed are left
// out), as the comma text of one comma text per service: name, description, state word.

#include <algorithm>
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
    bool truncated = false; // more output than the limit; the rest was read and dropped
};

constexpr size_t ControlOutputLimit = 65536;
constexpr size_t ListOutputLimit = 16 * 1024 * 1024;

RunResult Systemctl(std::vector<std::string> args, bool captureOutput, size_t outputLimit = ControlOutputLimit)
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
            if (n > 0) {
                if (r.output.size() < outputLimit)
                    r.output.append(buf, size_t(n));
                else
                    r.truncated = true;
            }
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

namespace {

// UTF-8 to UTF-16; a byte that starts no valid sequence becomes U+FFFD.
void AppendUtf16(std::u16string &out, const std::string &in)
{
    const auto *p = reinterpret_cast<const unsigned char *>(in.data());
    const auto *end = p + in.size();
    while (p < end) {
        const unsigned char b = *p;
        char32_t c = 0;
        int extra = 0;
        if (b < 0x80) {
            c = b;
        } else if (b >= 0xC2 && b <= 0xDF) {
            c = b & 0x1F;
            extra = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            c = b & 0x0F;
            extra = 2;
        } else if (b >= 0xF0 && b <= 0xF4) {
            c = b & 0x07;
            extra = 3;
        } else {
            out += u'\uFFFD';
            ++p;
            continue;
        }
        if (end - p < extra + 1) {
            out += u'\uFFFD';
            ++p;
            continue;
        }
        bool ok = true;
        for (int i = 1; i <= extra; ++i) {
            if ((p[i] & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            c = (c << 6) | (p[i] & 0x3F);
        }
        const char32_t minimum = extra == 2 ? 0x800 : extra == 3 ? 0x10000 : 0;
        if (!ok || c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            out += u'\uFFFD';
            ++p;
            continue;
        }
        if (c >= 0x10000) {
            c -= 0x10000;
            out += char16_t(0xD800 + (c >> 10));
            out += char16_t(0xDC00 + (c & 0x3FF));
        } else {
            out += char16_t(c);
        }
        p += extra + 1;
    }
}

// The product's comma text of a list of strings.
std::u16string CommaText(const std::vector<std::u16string> &items)
{
    if (items.empty())
        return {};
    if (items.size() == 1 && items[0].empty())
        return u"\"\"";
    std::u16string out;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i)
            out += u',';
        const std::u16string &item = items[i];
        bool quote = false;
        for (const char16_t c : item)
            if (c == u',' || c == u'"' || (c >= 0x01 && c <= 0x20))
                quote = true;
        if (!quote) {
            out += item;
            continue;
        }
        out += u'"';
        for (const char16_t c : item) {
            if (c == u'"')
                out += u'"';
            out += c;
        }
        out += u'"';
    }
    return out;
}

// The state word of a unit's active state.
const char16_t *StateWord(const std::string &active)
{
    if (active == "active" || active == "reloading")
        return u"RUNING";
    if (active == "inactive" || active == "failed")
        return u"STOPPED";
    if (active == "activating")
        return u"STARTPENDING";
    if (active == "deactivating")
        return u"STOPPENDING";
    return u"UNKNOWN";
}

// The name under which StartAService finds the unit again: without ".service", unless the rest
// would be taken for a unit of another kind.
std::string ServiceName(const std::string &unit)
{
    static const std::string suffix = ".service";
    if (unit.size() <= suffix.size() || unit.compare(unit.size() - suffix.size(), suffix.size(), suffix) != 0)
        return unit;
    const std::string bare = unit.substr(0, unit.size() - suffix.size());
    static const char *const others[] = {".service", ".socket", ".target", ".timer", ".mount", ".path"};
    for (const char *s : others) {
        const size_t n = std::strlen(s);
        if (bare.size() > n && bare.compare(bare.size() - n, n, s) == 0)
            return unit;
    }
    return bare;
}

// The next blank-separated word of line from pos on.
std::string NextWord(const std::string &line, size_t &pos)
{
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t'))
        ++pos;
    const size_t start = pos;
    while (pos < line.size() && line[pos] != ' ' && line[pos] != '\t')
        ++pos;
    return line.substr(start, pos - start);
}

// The listing of "systemctl list-units --plain --no-legend": one unit a line, the columns
// UNIT LOAD ACTIVE SUB DESCRIPTION separated by blanks, the description running to the end
// of the line. A marker in front of a unit that is not found is skipped.
bool ListServices(std::u16string &text)
{
    const RunResult r = Systemctl({"list-units", "--type=service", "--all", "--no-legend", "--plain", "--full",
                                   "--no-pager"},
                                  true, ListOutputLimit);
    if (r.spawnError || r.timedOut || r.exitCode != 0 || r.truncated)
        return false;
    std::vector<std::u16string> entries;
    size_t start = 0;
    while (start < r.output.size()) {
        size_t end = r.output.find('\n', start);
        if (end == std::string::npos)
            end = r.output.size();
        std::string line = r.output.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        size_t pos = 0;
        std::string unit = NextWord(line, pos);
        if (unit == "\xE2\x97\x8F" || unit == "*")
            unit = NextWord(line, pos);
        const std::string load = NextWord(line, pos);
        const std::string active = NextWord(line, pos);
        const std::string sub = NextWord(line, pos);
        if (unit.empty() || sub.empty() || load == "not-found")
            continue;
        while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t'))
            ++pos;
        std::string description = line.substr(pos);
        while (!description.empty() && (description.back() == ' ' || description.back() == '\t'))
            description.pop_back();
        std::u16string name16, description16;
        AppendUtf16(name16, ServiceName(unit));
        AppendUtf16(description16, description);
        entries.push_back(CommaText({name16, description16, StateWord(active)}));
    }
    text = CommaText(entries);
    return true;
}

} // namespace

// The machine's services: buffer null, or room for *size characters counting the final null.
// On return *size holds the length of the listing without the null. Non-zero on success; zero
// when the buffer is too small (then *size tells the need) and when the listing fails (*size 0).
VW_EXPORT int GetServices(char16_t *buffer, unsigned int *size)
{
    if (!size)
        return 0;
    std::u16string text;
    if (!ListServices(text) || text.size() >= 0x7FFFFFFF) {
        *size = 0;
        return 0;
    }
    const unsigned int room = *size;
    *size = static_cast<unsigned int>(text.size());
    if (!buffer)
        return 1;
    if (room < text.size() + 1)
        return 0;
    std::copy(text.begin(), text.end(), buffer);
    buffer[text.size()] = 0;
    return 1;
}
