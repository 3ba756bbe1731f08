#pragma once
#include <QList>
#include <QString>

namespace vw::platform {

// A top-level window of the desktop: an X11 window, or the registration of a program that
// keeps no X window of its own (the engine application registers its main window class so).
struct TTopWindow
{
    enum class Kind { None, X11, Registration };
    Kind kind = Kind::None;
    quint32 xid = 0;      // X11 window id
    QString registration; // registration file
    qint64 pid = 0;       // owning process when known (X11: only for clients of this host)
    QString title;        // at most 255 characters
    QString className;    // X11: the class of WM_CLASS
    QString instanceName; // X11: the instance of WM_CLASS
    bool isNull() const { return kind == Kind::None; }
};

// Every top-level window: live registrations first, then the X windows of $DISPLAY (the window
// manager's client list when one runs, then the root window's children from top to bottom,
// looking one level down into frames). Hidden windows are included.
QList<TTopWindow> EnumTopWindows();

// The first window whose title contains titlePart and whose class (or, for X windows, the
// instance of WM_CLASS) contains classPart; an empty part matches every window. Case matters.
TTopWindow FindTopWindow(const QString &titlePart, const QString &classPart);

// Asks a window to close: _NET_CLOSE_WINDOW through the window manager, else WM_DELETE_WINDOW,
// else the X client is disconnected, as a window manager does; a registration gets SIGTERM.
// False when the window is gone or the request cannot be sent.
bool PostCloseRequest(const TTopWindow &window);
// Asks the window's program to quit: SIGTERM to its process (an X client whose process is not
// known is disconnected).
bool PostQuitRequest(const TTopWindow &window);
// Ends the window's program at once: SIGKILL to its process (an X client whose process is not
// known is disconnected).
bool TerminateWindowOwner(const TTopWindow &window);

// Makes this process findable as a top-level window of a class: a file named after the class in
// the global object folder holds the process id under a lock kept until unregisterWindow() or
// the end of the process. A close request to the window arrives as SIGTERM.
class TWindowRegistration
{
public:
    TWindowRegistration() = default;
    ~TWindowRegistration();
    TWindowRegistration(const TWindowRegistration &) = delete;
    TWindowRegistration &operator=(const TWindowRegistration &) = delete;

    // False (with *error) when another running process holds the class or the folder is unsafe.
    bool registerWindow(const QString &className, const QString &title = QString(), QString *error = nullptr);
    void unregisterWindow();
    bool isRegistered() const { return m_fd >= 0; }

private:
    int m_fd = -1;
    QString m_path;
};

} // namespace vw::platform
