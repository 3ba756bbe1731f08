#pragma once
#include <QString>
#include <QStringList>

namespace vw::platform {

// Starts a program in a session (and process group) of its own and waits until it ends.
// The wait blocks the calling thread: callers on a window thread run it from a worker.
// Returns 0 when the program ran (its exit code in *exitCode, 128 + signal when it was
// killed), else the errno of the failed start (ENOENT for a missing program).
int SpawnAndWait(const QString &program, const QStringList &arguments, int *exitCode = nullptr);

// Starts a program in a session of its own without waiting. 0 or the errno of the failed start.
int SpawnDetached(const QString &program, const QStringList &arguments);

// Opens a document, folder or address with the desktop's handler (xdg-open), or starts an
// executable program with the parameters. Returns the shell's codes: above 32 on success,
// 2 when the file does not exist, 5 when it may not be run, 11 when it is not a program,
// 31 when there is no handler.
int ShellOpen(const QString &file, const QString &parameters);

// Asks the system to power off or restart. The command is "systemctl poweroff" or
// "systemctl reboot" (with "--check-inhibitors=no" when forced), or the command line in
// VW_SHUTDOWN_COMMAND followed by "reboot" or "poweroff" and, when forced, "force".
// 0 when the request was accepted, else an errno (EPERM when it was refused).
int RequestShutdown(bool restart, bool force);

// The system's text for an error code (an errno value, or a code of the service library), in
// English; empty for an unknown code.
QString ErrorText(int code);

// The effective user is root or a member of "sudo", "wheel" or "admin".
bool IsAdministrator();

// The polkit action of the product's privileged steps (the service and the machine's autostart
// entries, through the program folder's helper).
inline constexpr char AdministerActionId[] = "org.vaultwyn.administer";

// Whether this process may obtain the right to the polkit action: it holds it, or may get it by
// authenticating (pkcheck answers 0 or 2). Without a working polkit (no pkcheck, no answer
// within 10 seconds) IsAdministrator() decides. Runs a program and waits: never on the window
// thread.
bool MayObtainRight(const char *actionId);
// The host name without its domain; empty on failure.
QString HostName();
// The login name of the effective user; empty on failure.
QString LoginName();
// The full path of this program's executable.
QString ExecutablePath();

// Gives the calling thread the lowest scheduling priority (nice 19) that still gets time on a
// busy machine; other threads of the process keep theirs.
void LowerThreadPriority();

} // namespace vw::platform
