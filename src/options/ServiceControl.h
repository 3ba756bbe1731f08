#pragma once
#include <QString>
#include <QStringList>
#include <optional>

namespace vw::options {

// The engine service calls of the service library (libVWNTW.so in the program folder). Each
// call loads the library by its full path, calls one function and frees it again. A missing
// file, a library that does not load or a missing function give no result (std::nullopt): the
// call failed without anything to report. Otherwise the result is the library's code: 0 on
// success, else an error code. The calls run the service manager's tool and wait for it: never
// call them on the window thread.
class TServiceControl
{
public:
    explicit TServiceControl(const QString &programFolder);

    QString LibraryPath() const { return m_library; }

    // account and password null: the system account.
    std::optional<int> InstallService(const QString &name, const QString &displayName, const QString &program,
                                      const QString *account, const QString *password) const;
    std::optional<int> UninstallService(const QString &name) const;
    std::optional<int> StartAService(const QString &name) const;
    std::optional<int> StopAService(const QString &name) const;
    std::optional<int> AddLogonAsAService(const QString &account) const;
    bool ServiceInstalled(const QString &name) const;
    bool ServiceRunning(const QString &name) const;

private:
    QString m_library;
};

// What the options dialog shows of the engine service.
struct TServiceState
{
    bool Installed = false;
    bool Running = false;
};

// Runs the program folder's helper for privileged steps through pkexec with args and waits
// for it (at most five minutes: the user may be typing a password). The helper's result code,
// or 2 when the helper or pkexec is missing, 5 when pkexec refused, 1053 when it timed out.
// Never on the window thread.
int RunPrivilegedHelper(const QString &programFolder, const QStringList &args);

// The text of a result code of the service library (its codes are the service manager's codes
// of the product's first platform, not errno values), with the number.
QString ServiceErrorText(int code);

// The account as the service gets it: a name without a backslash is a local account (".\"
// in front); an empty name stays empty.
QString ServiceAccountName(const QString &typed);

} // namespace vw::options
