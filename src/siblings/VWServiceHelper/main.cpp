// Runs as root under pkexec for a desktop user who proved the right to administer the machine.
// It does only the product's own steps, on the product's own names and programs, and takes
// every program from its own folder:
//
//   start|stop|uninstall SERVICE
//   install SERVICE DISPLAY-NAME PROGRAM [ACCOUNT]
//   autostart-set NAME PROGRAM [-service]
//   autostart-delete NAME
//
// SERVICE is the engine's service; PROGRAM must be the engine's service program (install) or the
// program that NAME starts (autostart), in this helper's folder. It prints "result=N", N being
// the service library's code (0 success, 87 a refused argument, 5 a failed write) and exits 0
// on success, 1 otherwise.

#include "model/KesCommonW.h"
#include "model/bmConstants.h"
#include "platform/Processes.h"
#include "platform/SiblingLibrary.h"

#include <QFileInfo>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>

namespace {

constexpr int ResultInvalidParameter = 87;
constexpr int ResultAccessDenied = 5;
constexpr int ResultLibraryMissing = 2;

int Report(int result)
{
    std::printf("result=%d\n", result);
    std::fflush(stdout);
    return result == 0 ? 0 : 1;
}

const char16_t *Wide(const QString &text)
{
    return reinterpret_cast<const char16_t *>(text.utf16());
}

bool HasControlCharacter(const QString &s)
{
    for (const QChar c : s)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return true;
    return false;
}

// A program of this helper's folder, named as the product names it.
bool OwnProgram(const QString &folder, const QString &path, const char16_t *exeName)
{
    return !HasControlCharacter(path) && path == folder + bm::NativeProgramName(QString::fromUtf16(exeName));
}

template <class F, class... A>
int CallLibrary(const QString &folder, const char *function, A... args)
{
    const vw::platform::TSiblingLibrary lib(folder + bm::NativeLibraryName(u"VWNTW.dll"_qs));
    const auto fn = lib.Function<F>(function);
    if (!fn)
        return ResultLibraryMissing;
    return fn(args...);
}

int Service(const QString &folder, const QStringList &args)
{
    const QString verb = args.value(0);
    const QString service = QString::fromUtf16(bm::EngineServiceName);
    if (args.value(1) != service)
        return ResultInvalidParameter;
    using OneName = int (*)(const char16_t *);
    if (verb == u"start"_qs && args.size() == 2) {
        using Fn = int (*)(const char16_t *, const char16_t *);
        return CallLibrary<Fn>(folder, "StartAService", Wide(service), u"");
    }
    if (verb == u"stop"_qs && args.size() == 2)
        return CallLibrary<OneName>(folder, "StopAService", Wide(service));
    if (verb == u"uninstall"_qs && args.size() == 2)
        return CallLibrary<OneName>(folder, "UninstallService", Wide(service));
    if (verb == u"install"_qs && (args.size() == 4 || args.size() == 5)) {
        const QString display = args.at(2), program = args.at(3), account = args.value(4);
        if (HasControlCharacter(display) || !OwnProgram(folder, program, u"VWService.exe"))
            return ResultInvalidParameter;
        using Fn = int (*)(const char16_t *, const char16_t *, const char16_t *, const char16_t *, const char16_t *);
        return CallLibrary<Fn>(folder, "InstallService", Wide(service), Wide(display), Wide(program),
                               args.size() == 5 ? Wide(account) : nullptr, nullptr);
    }
    return ResultInvalidParameter;
}

int Autostart(const QString &folder, const QStringList &args)
{
    const QString verb = args.value(0), name = args.value(1);
    const bool engine = name.compare(bm::EngineRunEntryName(), Qt::CaseInsensitive) == 0;
    const bool interface = name.compare(bm::InterfaceRunEntryName(), Qt::CaseInsensitive) == 0;
    if (!engine && !interface)
        return ResultInvalidParameter;
    if (verb == u"autostart-delete"_qs && args.size() == 2) {
        DeleteRunEntry(true, name);
        return RunEntryState(name) & 2 ? ResultAccessDenied : 0;
    }
    if (verb != u"autostart-set"_qs)
        return ResultInvalidParameter;
    // The engine application starts without parameters, the interface in service mode.
    const bool shape = engine ? args.size() == 3 : args.size() == 4 && args.at(3) == u"-service"_qs;
    if (!shape || !OwnProgram(folder, args.at(2), engine ? u"Vaultwyn.exe" : bm::InterfaceProgramName))
        return ResultInvalidParameter;
    return SetRunEntry(true, name, args.at(2), args.value(3)) ? 0 : ResultAccessDenied;
}

} // namespace

int main(int argc, char **argv)
{
    // The library must not elevate again from here.
    ::setenv("VW_NO_PKEXEC", "1", 1);
    // Autostart entries are read by every user's session.
    ::umask(022);
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromUtf8(argv[i]);
    QString folder = QFileInfo(vw::platform::ExecutablePath()).absolutePath();
    if (!folder.endsWith(u'/'))
        folder += u'/';
    if (args.value(0).startsWith(u"autostart-"_qs))
        return Report(Autostart(folder, args));
    return Report(Service(folder, args));
}
