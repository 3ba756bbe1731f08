#include "options/ServiceControl.h"

#include "model/bmConstants.h"
#include "platform/Processes.h"
#include "platform/SiblingLibrary.h"

#include <QFileInfo>
#include <QProcess>

namespace vw::options {

namespace {

// The pointer belongs to the string and is good only while that string lives unchanged. The member
// calls pass on strings of their own callers, which outlast the library call.
const char16_t *Wide(const QString &text)
{
    return reinterpret_cast<const char16_t *>(text.utf16());
}

const char16_t *WideOrNull(const QString *text)
{
    return text ? Wide(*text) : nullptr;
}

// The library is loaded only when its file is there: a plain existence test, not a folder.
template <class F, class... A>
std::optional<int> CallLibrary(const QString &path, const char *function, A... args)
{
    const QFileInfo info(path);
    if (!info.exists() || info.isDir())
        return std::nullopt;
    const vw::platform::TSiblingLibrary lib(path);
    // The compiler cannot compare F with the function in the library, so each Fn type below has to
    // match it by hand.
    const auto fn = lib.Function<F>(function);
    if (!fn)
        return std::nullopt;
    return fn(args...);
}

} // namespace

TServiceControl::TServiceControl(const QString &programFolder)
{
    QString folder = programFolder;
    // An empty folder stays empty: a slash added to it would make the path start at the root
    // folder.
    if (!folder.isEmpty() && !folder.endsWith(u'/'))
        folder += u'/';
    m_library = folder + bm::NativeLibraryName(u"VWNTW.dll"_qs);
}

std::optional<int> TServiceControl::InstallService(const QString &name, const QString &displayName,
                                                   const QString &program, const QString *account,
                                                   const QString *password) const
{
    using Fn = int (*)(const char16_t *, const char16_t *, const char16_t *, const char16_t *, const char16_t *);
    return CallLibrary<Fn>(m_library, "InstallService", Wide(name), Wide(displayName), Wide(program),
                           WideOrNull(account), WideOrNull(password));
}

std::optional<int> TServiceControl::UninstallService(const QString &name) const
{
    using Fn = int (*)(const char16_t *);
    return CallLibrary<Fn>(m_library, "UninstallService", Wide(name));
}

std::optional<int> TServiceControl::StartAService(const QString &name) const
{
    using Fn = int (*)(const char16_t *, const char16_t *);
    return CallLibrary<Fn>(m_library, "StartAService", Wide(name), u"");
}

std::optional<int> TServiceControl::StopAService(const QString &name) const
{
    using Fn = int (*)(const char16_t *);
    return CallLibrary<Fn>(m_library, "StopAService", Wide(name));
}

std::optional<int> TServiceControl::AddLogonAsAService(const QString &account) const
{
    using Fn = int (*)(const char16_t *);
    return CallLibrary<Fn>(m_library, "AddLogonAsAService", Wide(account));
}

bool TServiceControl::ServiceInstalled(const QString &name) const
{
    using Fn = int (*)(const char16_t *);
    // A call without a result compares unequal to 0, so a missing library reads as not installed,
    // just as an error code such as 5 does.
    return CallLibrary<Fn>(m_library, "ServiceInstalled", Wide(name)) == 0;
}

bool TServiceControl::ServiceRunning(const QString &name) const
{
    using Fn = int (*)(const char16_t *);
    return CallLibrary<Fn>(m_library, "ServiceRunning", Wide(name)) == 0;
}

int RunPrivilegedHelper(const QString &programFolder, const QStringList &args)
{
    QString folder = programFolder;
    if (!folder.isEmpty() && !folder.endsWith(u'/'))
        folder += u'/';
    const QString helper = folder + u"VWServiceHelper"_qs;
    if (!QFileInfo(helper).isExecutable())
        return 2;
    QProcess run;
    run.setStandardInputFile(QProcess::nullDevice());
    run.setStandardErrorFile(QProcess::nullDevice());
    run.start(u"pkexec"_qs, QStringList{helper} + args);
    if (!run.waitForStarted(10000))
        return 2;
    if (!run.waitForFinished(300000)) {
        run.kill();
        run.waitForFinished(1000);
        return 1053;
    }
    const QByteArray out = run.read(4096);
    const qsizetype at = out.lastIndexOf("result=");
    if (at >= 0) {
        bool ok = false;
        const int code = out.mid(at + 7).trimmed().toInt(&ok);
        if (ok && code >= 0)
            return code;
    }
    if (run.exitStatus() == QProcess::NormalExit && (run.exitCode() == 126 || run.exitCode() == 127))
        return 5;
    return 1066;
}

QString ServiceErrorText(int code)
{
    // The low codes mean something else as errno values: their texts are given here.
    static const struct
    {
        int code;
        const char *text;
    } low[] = {
        {2, "The system cannot find the file specified"},
        {5, "Access is denied"},
        {87, "The parameter is incorrect"},
        {123, "The name is not valid"},
    };
    QString text;
    for (const auto &k : low)
        if (k.code == code)
            text = QString::fromLatin1(k.text);
    // Outside the table only codes above 1000 are looked up: 5 gives "Access is denied (5)" from
    // the table, while 6 gives "Error 6".
    if (text.isEmpty() && code > 1000)
        text = vw::platform::ErrorText(code);
    if (text.isEmpty())
        return QStringLiteral("Error %1").arg(code);
    return QStringLiteral("%1 (%2)").arg(text).arg(code);
}

// For example "backup" becomes ".\backup", while "OFFICE\backup" comes back as typed.
QString ServiceAccountName(const QString &typed)
{
    if (typed.isEmpty() || typed.contains(u'\\'))
        return typed;
    return u".\\"_qs + typed;
}

} // namespace vw::options
