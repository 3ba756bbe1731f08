// Service control of the product over systemd. Every call runs "systemctl" (the first one on
// PATH) without a shell; a service name is a unit name, ".service" added when it has no unit
// suffix. Results follow the service manager's codes: 0 on success, else an error code.
//
// InstallService writes the unit file into the unit folder ($VW_SYSTEMD_UNIT_DIR, else
// /etc/systemd/system), reloads systemd and enables the unit; UninstallService stops and
// disables it, removes that file and reloads. A caller that is not root and may not write the
// unit folder does either through one "pkexec" call of the helper beside this library
// (VWServiceHelper), when pkexec and the helper are there and VW_NO_PKEXEC is unset; a start or
// stop that systemd refuses is retried the same way.
// Passwords are never stored: systemd starts a service under its account without one.
//
// Units take no start arguments: StartAService ignores them.
//
// GetServices lists the service units that "systemctl list-units --type=service --all" knows
// (loaded or not, running or not; units that are only referenced and not installed are left
// out), as the comma text of one comma text per service: name, description, state word.

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <ctime>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <utility>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

constexpr int ErrorFileNotFound = 2;
constexpr int ErrorPathNotFound = 3;
constexpr int ErrorAccessDenied = 5;
constexpr int ErrorWriteFault = 29;
constexpr int ErrorDiskFull = 112;
constexpr int ErrorInvalidName = 123;
constexpr int ErrorServiceRequestTimeout = 1053;
constexpr int ErrorInvalidServiceAccount = 1057;
constexpr int ErrorServiceDoesNotExist = 1060;
constexpr int ErrorServiceNotActive = 1062;
constexpr int ErrorServiceSpecificError = 1066;
constexpr int ErrorServiceExists = 1073;
constexpr int ErrorNoneMapped = 1332;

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

RunResult Run(std::vector<std::string> args, bool captureOutput, size_t outputLimit = ControlOutputLimit)
{
    RunResult r;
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
    const int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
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

RunResult Systemctl(std::vector<std::string> args, bool captureOutput, size_t outputLimit = ControlOutputLimit)
{
    args.insert(args.begin(), "systemctl");
    return Run(std::move(args), captureOutput, outputLimit);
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

int RunElevated(std::vector<std::string> args);
bool ElevationAvailable();

// Start and stop go to systemd directly first: root, and members of the engine's group for the
// engine's unit (polkit rules), may do so without a prompt. A refusal is retried through the
// helper, where polkit asks the desktop's agent for authentication.
int Control(const char *verb, const char16_t *name)
{
    std::string unit;
    if (!UnitName(name, unit))
        return ErrorInvalidName;
    const int r = ControlResult(Systemctl({verb, "--no-ask-password", "--", unit}, false));
    if (r != ErrorAccessDenied || !ElevationAvailable())
        return r;
    std::string bare;
    Utf16ToUtf8(name, bare);
    return RunElevated({verb, bare});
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

namespace {

std::string UnitFolder()
{
    const char *dir = std::getenv("VW_SYSTEMD_UNIT_DIR");
    std::string folder = dir && *dir ? dir : "/etc/systemd/system";
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

bool HasControlCharacter(const std::string &s)
{
    return std::any_of(s.begin(), s.end(), [](unsigned char c) { return c < 0x20 || c == 0x7F; });
}

bool IsServiceUnit(const std::string &unit)
{
    static const std::string suffix = ".service";
    return unit.size() > suffix.size() && unit.compare(unit.size() - suffix.size(), suffix.size(), suffix) == 0;
}

int ErrnoResult(int e)
{
    switch (e) {
    case EACCES:
    case EPERM:
    case EROFS:
        return ErrorAccessDenied;
    case ENOENT:
    case ENOTDIR:
        return ErrorPathNotFound;
    case ENOSPC:
    case EDQUOT:
        return ErrorDiskFull;
    case EEXIST:
        return ErrorServiceExists;
    default:
        return ErrorWriteFault;
    }
}

// A local account: ".\\name" and "HOST\\name" (this computer's name) are "name"; any other
// "DOMAIN\\name" is looked up whole, as a directory service names its accounts.
bool FindAccount(const char16_t *account, std::string &user, uid_t &uid)
{
    std::string name;
    if (!account || !*account || !Utf16ToUtf8(account, name) || HasControlCharacter(name))
        return false;
    const size_t slash = name.find('\\');
    if (slash != std::string::npos) {
        std::string domain = name.substr(0, slash);
        char host[256] = {};
        ::gethostname(host, sizeof host - 1);
        std::string hostName = host;
        hostName = hostName.substr(0, hostName.find('.'));
        auto lower = [](std::string s) {
            std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
            return s;
        };
        if (domain == "." || (!hostName.empty() && lower(domain) == lower(hostName)))
            name = name.substr(slash + 1);
    }
    if (name.empty())
        return false;
    std::vector<char> buf(16384);
    passwd pw {};
    passwd *found = nullptr;
    if (::getpwnam_r(name.c_str(), &pw, buf.data(), buf.size(), &found) != 0 || !found)
        return false;
    user = found->pw_name;
    uid = found->pw_uid;
    return true;
}

// A user name that systemd takes as it stands; any other is written as its uid.
bool PlainUserName(const std::string &name)
{
    if (name.empty() || name.size() > 31 || !(std::isalpha(static_cast<unsigned char>(name[0])) || name[0] == '_'))
        return false;
    return std::all_of(name.begin(), name.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '_' || c == '.' || c == '-';
    });
}

// Specifiers ("%") are doubled in every value.
std::string EscapeSpecifiers(const std::string &s)
{
    std::string out;
    for (const char c : s) {
        if (c == '%')
            out += '%';
        out += c;
    }
    return out;
}

// The program as one quoted word of ExecStart: blanks stay inside the quotes; systemd takes "$"
// in the program's path as it stands.
std::string QuoteExec(const std::string &path)
{
    return '"' + EscapeSpecifiers(path) + '"';
}

// An absolute, normalized path without quotes or backslashes: systemd refuses any other as the
// program of a service.
bool UsableProgramPath(const std::string &path)
{
    if (path.size() < 2 || path[0] != '/' || path.back() == '/' || path.size() >= PATH_MAX || HasControlCharacter(path))
        return false;
    if (path.find_first_of("\\\"'") != std::string::npos)
        return false;
    size_t start = 1;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        const std::string part = path.substr(start, end - start);
        if (part.empty() || part == "." || part == "..")
            return false;
        start = end + 1;
    }
    return true;
}

std::string EngineGroup()
{
    const char *g = std::getenv("VW_ENGINE_GROUP");
    return g && *g ? g : "vaultwyn";
}

bool GroupExists(const std::string &name)
{
    std::vector<char> buf(16384);
    group gr {};
    group *found = nullptr;
    return ::getgrnam_r(name.c_str(), &gr, buf.data(), buf.size(), &found) == 0 && found;
}

std::string UnitText(const std::string &description, const std::string &program, const std::string &user, uid_t uid)
{
    std::string t = "[Unit]\n";
    t += "Description=" + EscapeSpecifiers(description) + "\n";
    t += "Wants=network-online.target\n";
    t += "After=network-online.target\n";
    t += "\n[Service]\n";
    t += "Type=simple\n";
    t += "ExecStart=" + QuoteExec(program) + "\n";
    if (!user.empty()) {
        t += "User=" + (PlainUserName(user) ? user : std::to_string(uid)) + "\n";
        // The shared object folder and the data folders belong to the engine's group.
        const std::string group = EngineGroup();
        if (GroupExists(group) && PlainUserName(group))
            t += "SupplementaryGroups=" + group + "\n";
    }
    t += "Restart=on-failure\n";
    t += "RestartSec=5\n";
    t += "\n[Install]\n";
    t += "WantedBy=multi-user.target\n";
    return t;
}

bool WriteAll(int fd, const std::string &text)
{
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

// Writes text to a new private file made from pattern (mkstemp); errno on failure.
int WritePrivateFile(std::string &pattern, const std::string &text)
{
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0)
        return errno;
    int e = 0;
    if (::fchmod(fd, 0600) != 0 || !WriteAll(fd, text) || ::fsync(fd) != 0)
        e = errno ? errno : EIO;
    if (::close(fd) != 0 && !e)
        e = errno;
    if (e)
        ::unlink(pattern.c_str());
    return e;
}

// Puts the unit file in place, never over an existing one; 0 or a result code.
int PlaceUnitFile(const std::string &folder, const std::string &path, const std::string &text)
{
    std::string temp = folder + "/.vaultwyn-unit-XXXXXX";
    if (const int e = WritePrivateFile(temp, text))
        return ErrnoResult(e);
    const int linked = ::link(temp.c_str(), path.c_str());
    const int e = linked == 0 ? 0 : errno;
    ::unlink(temp.c_str());
    if (linked != 0)
        return ErrnoResult(e);
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return 0;
}

bool OnPath(const char *program)
{
    const char *path = std::getenv("PATH");
    if (!path)
        return false;
    const std::string list = path;
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(':', start);
        if (end == std::string::npos)
            end = list.size();
        const std::string dir = list.substr(start, end - start);
        if (!dir.empty() && ::access((dir + '/' + program).c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

// The product's helper for privileged steps, beside this library: pkexec runs it as root after
// polkit's check of the product's action (the desktop's agent asks for authentication).
std::string HelperPath()
{
    Dl_info info {};
    if (::dladdr(reinterpret_cast<void *>(&HelperPath), &info) == 0 || !info.dli_fname)
        return {};
    std::string path = info.dli_fname;
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return {};
    return path.substr(0, slash + 1) + "VWServiceHelper";
}

// pkexec and the helper are there, and elevation is not switched off (VW_NO_PKEXEC; the helper
// itself switches it off, so that it never calls itself).
bool ElevationAvailable()
{
    const char *off = std::getenv("VW_NO_PKEXEC");
    if (off && *off)
        return false;
    const std::string helper = HelperPath();
    return !helper.empty() && ::access(helper.c_str(), X_OK) == 0 && OnPath("pkexec");
}

// Not root and no right to the unit folder.
bool NeedsElevation(const std::string &folder)
{
    if (::geteuid() == 0 || ::access(folder.c_str(), W_OK) == 0)
        return false;
    return ElevationAvailable();
}

// The helper prints "result=N" with the library's result; without it pkexec's own codes tell:
// 126 (the authentication was dismissed) and 127 (not authorized) are a refusal.
int ElevatedResult(const RunResult &r)
{
    if (r.spawnError || r.timedOut)
        return ControlResult(r);
    const size_t at = r.output.rfind("result=");
    if (at != std::string::npos) {
        char *end = nullptr;
        const long code = std::strtol(r.output.c_str() + at + 7, &end, 10);
        if (end != r.output.c_str() + at + 7 && code >= 0 && code < INT_MAX)
            return int(code);
    }
    return r.exitCode == 126 || r.exitCode == 127 ? ErrorAccessDenied : ErrorServiceSpecificError;
}

int RunElevated(std::vector<std::string> args)
{
    args.insert(args.begin(), {"pkexec", HelperPath()});
    return ElevatedResult(Run(std::move(args), true));
}

} // namespace

// Installs the service: name, display name, program file, account (null: root) and password
// (ignored). 0 on success; an existing unit file of that name is never replaced.
VW_EXPORT int InstallService(const char16_t *name, const char16_t *displayName, const char16_t *programFile,
                             const char16_t *account, const char16_t * /*password*/)
{
    std::string unit, description, program;
    if (!UnitName(name, unit) || !IsServiceUnit(unit))
        return ErrorInvalidName;
    if (!displayName || !Utf16ToUtf8(displayName, description) || HasControlCharacter(description))
        return ErrorInvalidName;
    // A value ending in a backslash would run on into the next line of the unit.
    while (!description.empty() && description.back() == ' ')
        description.pop_back();
    if (description.empty())
        description = unit;
    if (description.back() == '\\')
        return ErrorInvalidName;
    if (!programFile || !Utf16ToUtf8(programFile, program) || !UsableProgramPath(program))
        return ErrorInvalidName;
    std::string user;
    uid_t uid = 0;
    if (account && !FindAccount(account, user, uid))
        return ErrorInvalidServiceAccount;

    const std::string folder = UnitFolder();
    const std::string path = folder + '/' + unit;
    const std::string text = UnitText(description, program, user, uid);

    if (NeedsElevation(folder)) {
        std::string bare, accountText;
        Utf16ToUtf8(name, bare);
        std::vector<std::string> args = {"install", bare, description, program};
        if (account) {
            Utf16ToUtf8(account, accountText);
            args.push_back(accountText);
        }
        return RunElevated(std::move(args));
    }

    if (const int r = PlaceUnitFile(folder, path, text))
        return r;
    int r = ControlResult(Systemctl({"daemon-reload", "--no-ask-password"}, false));
    if (r == 0)
        r = ControlResult(Systemctl({"enable", "--no-ask-password", "--", unit}, false));
    if (r != 0) {
        // Nothing half installed stays behind.
        ::unlink(path.c_str());
        Systemctl({"daemon-reload", "--no-ask-password"}, false);
    }
    return r;
}

// Removes the service: stops and disables it, removes its unit file and reloads systemd. A unit
// that a package installed elsewhere is stopped and disabled; its file stays.
VW_EXPORT int UninstallService(const char16_t *name)
{
    std::string unit;
    if (!UnitName(name, unit))
        return ErrorInvalidName;
    const std::string folder = UnitFolder();
    const std::string path = folder + '/' + unit;
    struct stat st {};
    const bool ownFile = ::lstat(path.c_str(), &st) == 0;
    if (!ownFile) {
        const RunResult shown = Systemctl({"show", "--property=LoadState", "--value", "--", unit}, true);
        if (shown.spawnError || shown.timedOut)
            return ControlResult(shown);
        if (shown.exitCode != 0 || shown.output.rfind("loaded", 0) != 0)
            return ErrorServiceDoesNotExist;
    }

    if (NeedsElevation(folder)) {
        std::string bare;
        Utf16ToUtf8(name, bare);
        return RunElevated({"uninstall", bare});
    }

    for (const char *verb : {"stop", "disable"})
        if (const int r = ControlResult(Systemctl({verb, "--no-ask-password", "--", unit}, false)))
            return r;
    if (ownFile && ::unlink(path.c_str()) != 0 && errno != ENOENT)
        return ErrnoResult(errno);
    return ControlResult(Systemctl({"daemon-reload", "--no-ask-password"}, false));
}

// Linux has no logon right to grant: 0 when the account exists.
VW_EXPORT int AddLogonAsAService(const char16_t *account)
{
    std::string user;
    uid_t uid = 0;
    return FindAccount(account, user, uid) ? 0 : ErrorNoneMapped;
}
