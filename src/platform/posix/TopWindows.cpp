/*
 * Lists the top-level windows of the desktop and acts on them, joining two sources: X11 windows,
 * and registration files in which a process without an X11 window can announce itself. Each entry
 * carries its kind, and act() uses it to choose between X11 requests and plain signals. A
 * registration counts as live only while its owner holds an exclusive lock on the file, so
 * registerWindow() must keep the descriptor open until unregisterWindow(). Entries are snapshots:
 * a window may be gone by the time a request reaches it.
 */
#include "platform/TopWindows.h"
#include "platform/IpcNames.h"
#include "platform/Processes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <array>
#include <cerrno>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#if __has_include(<xcb/xcb.h>)
#include <xcb/xcb.h>
#define VW_HAVE_XCB 1
#endif

namespace vw::platform {

namespace {

constexpr qsizetype MaxTitle = 255;
const QLatin1String RegistrationSuffix(".window");

bool signalProcess(qint64 pid, int sig)
{
    // kill() reads 0 as the caller's process group and -1 as every process it may signal, so a
    // missing or garbled pid must not get through. Process 1 and this process are excluded too.
    return pid > 1 && pid != ::getpid() && ::kill(static_cast<pid_t>(pid), sig) == 0;
}

// ---- registrations -------------------------------------------------------------------------

QString unescapeObjectName(const QString &stem)
{
    // Escapes are gathered as bytes and decoded as UTF-8 only at the end, because one character
    // may span several of them: "%C3%A9" is a single letter. "a%2Fb" gives "a/b", and a malformed
    // escape is kept as it stands.
    QByteArray bytes;
    const QByteArray latin = stem.toLatin1();
    for (qsizetype i = 0; i < latin.size(); ++i) {
        if (latin[i] == '%' && i + 2 < latin.size()) {
            bool ok = false;
            const int v = latin.mid(i + 1, 2).toInt(&ok, 16);
            if (ok) {
                bytes += static_cast<char>(v);
                i += 2;
                continue;
            }
        }
        bytes += latin[i];
    }
    return QString::fromUtf8(bytes);
}

// Reads the files that registerWindow() writes: the pid on the first line, the title on the
// second, and the class name escaped in the file name.
QList<TTopWindow> registrations()
{
    QList<TTopWindow> result;
    const QString dir = GlobalObjectDir();
    if (!QFileInfo(dir).isDir() || !EnsureObjectDir(dir))
        return result;
    const QStringList files = QDir(dir).entryList({u"*"_qs + RegistrationSuffix}, QDir::Files | QDir::Hidden, QDir::Name);
    for (const QString &name : files) {
        const QString path = dir + u'/' + name;
        // Only a regular file of an allowed account names a process that may be signalled.
        const int fd = OpenObjectFile(path, O_RDONLY, 0);
        if (fd < 0)
            continue;
        // A live registration holds an exclusive lock.
        if (::flock(fd, LOCK_SH | LOCK_NB) == 0 || errno != EWOULDBLOCK) {
            ::close(fd);
            // Getting the shared lock means that nobody holds the file, so it is a leftover. Any
            // other lock error also drops the entry, since a live owner is not proven.
            continue;
        }
        char buf[2048];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        ::close(fd);
        const QStringList lines = QString::fromUtf8(buf, n > 0 ? n : 0).split(u'\n');
        TTopWindow w;
        w.kind = TTopWindow::Kind::Registration;
        w.registration = path;
        // An owner that has locked the file but not yet written it gives an empty line and so pid
        // 0, which signalProcess() refuses.
        w.pid = lines.value(0).trimmed().toLongLong();
        w.title = lines.value(1).left(MaxTitle);
        w.className = unescapeObjectName(name.chopped(RegistrationSuffix.size()));
        result.append(w);
    }
    return result;
}

// ---- X11 -----------------------------------------------------------------------------------

#ifdef VW_HAVE_XCB

enum Atom {
    NetClientList,
    NetWmName,
    Utf8String,
    WmProtocols,
    WmDeleteWindow,
    NetCloseWindow,
    NetWmPid,
    NetSupported,
    NetSupportingWmCheck,
    AtomCount
};

// Indexed by Atom, so both lists must keep the same order and length. A name too few would leave a
// null pointer at the end for strlen to read.
constexpr std::array<const char *, AtomCount> AtomNames = {
    "_NET_CLIENT_LIST", "_NET_WM_NAME", "UTF8_STRING", "WM_PROTOCOLS", "WM_DELETE_WINDOW",
    "_NET_CLOSE_WINDOW", "_NET_WM_PID", "_NET_SUPPORTED", "_NET_SUPPORTING_WM_CHECK"};

// One connection to the X server with the atoms looked up in advance. Test it with operator bool
// before any request: without a display or after a failed connect, m_c is null.
class XConnection
{
public:
    XConnection()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            return;
        int screen = 0;
        m_c = xcb_connect(nullptr, &screen);
        if (xcb_connection_has_error(m_c)) {
            // xcb_connect returns an object even on failure, and that object still has to be
            // released.
            xcb_disconnect(m_c);
            m_c = nullptr;
            return;
        }
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(m_c));
        for (int i = 0; i < screen && it.rem; ++i)
            xcb_screen_next(&it);
        if (it.rem)
            m_root = it.data->root;
        // All requests are sent before the first reply is awaited, so the lookups cost about one
        // round trip instead of one each. The 1 asks for existing atoms only: a name nobody has
        // used yet stays XCB_ATOM_NONE.
        std::array<xcb_intern_atom_cookie_t, AtomCount> cookies {};
        for (int i = 0; i < AtomCount; ++i)
            cookies[i] = xcb_intern_atom(m_c, 1, static_cast<uint16_t>(std::strlen(AtomNames[i])), AtomNames[i]);
        for (int i = 0; i < AtomCount; ++i) {
            xcb_intern_atom_reply_t *r = xcb_intern_atom_reply(m_c, cookies[i], nullptr);
            m_atoms[i] = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
            free(r);
        }
    }
    ~XConnection()
    {
        if (m_c)
            xcb_disconnect(m_c);
    }
    // A copy would disconnect the same connection twice.
    XConnection(const XConnection &) = delete;
    XConnection &operator=(const XConnection &) = delete;

    explicit operator bool() const { return m_c && m_root; }
    xcb_connection_t *c() const { return m_c; }
    xcb_window_t root() const { return m_root; }
    xcb_atom_t atom(Atom a) const { return m_atoms[a]; }

    // Reads at most 1024 units of four bytes, 4096 bytes in all. A missing property, a vanished
    // window or a value of another type than the one asked for gives an empty array; actual is set
    // only if a reply came.
    QByteArray property(xcb_window_t w, xcb_atom_t prop, xcb_atom_t type = XCB_ATOM_ANY, xcb_atom_t *actual = nullptr) const
    {
        if (prop == XCB_ATOM_NONE)
            return {};
        xcb_get_property_reply_t *r = xcb_get_property_reply(m_c, xcb_get_property(m_c, 0, w, prop, type, 0, 1024), nullptr);
        QByteArray out;
        if (r) {
            if (actual)
                *actual = r->type;
            out = QByteArray(static_cast<const char *>(xcb_get_property_value(r)), xcb_get_property_value_length(r));
            free(r);
        }
        return out;
    }

    QList<quint32> idList(xcb_window_t w, xcb_atom_t prop, xcb_atom_t type) const
    {
        const QByteArray raw = property(w, prop, type);
        // Each ID takes four bytes, so 12 bytes give three IDs and an incomplete tail is dropped.
        QList<quint32> ids(raw.size() / 4);
        // An empty list has no storage: memcpy must not see its null pointer.
        if (!ids.isEmpty())
            std::memcpy(ids.data(), raw.constData(), ids.size() * 4);
        return ids;
    }

    // Children from top to bottom of the stacking order.
    QList<xcb_window_t> children(xcb_window_t w) const
    {
        QList<xcb_window_t> out;
        xcb_query_tree_reply_t *r = xcb_query_tree_reply(m_c, xcb_query_tree(m_c, w), nullptr);
        if (!r)
            return out;
        const xcb_window_t *kids = xcb_query_tree_children(r);
        // The server lists children from bottom to top, hence the backward walk.
        for (int i = xcb_query_tree_children_length(r) - 1; i >= 0; --i)
            out.append(kids[i]);
        free(r);
        return out;
    }

    bool exists(xcb_window_t w) const
    {
        xcb_get_window_attributes_reply_t *r = xcb_get_window_attributes_reply(m_c, xcb_get_window_attributes(m_c, w), nullptr);
        free(r);
        return r != nullptr;
    }

    // A window manager that follows EWMH runs when its check window points to itself.
    bool windowManagerRuns() const
    {
        const QList<quint32> check = idList(m_root, m_atoms[NetSupportingWmCheck], XCB_ATOM_WINDOW);
        if (check.isEmpty())
            return false;
        // The root property can outlive a window manager that crashed. Its check window is then
        // gone, or the ID belongs to a window without this property, and the comparison fails.
        const QList<quint32> self = idList(check.first(), m_atoms[NetSupportingWmCheck], XCB_ATOM_WINDOW);
        return !self.isEmpty() && self.first() == check.first();
    }

    void sync() const
    {
        // A cheap request that has a reply. Waiting for it flushes the output buffer and proves
        // that the server has handled everything sent before, which matters because callers
        // disconnect right afterwards.
        free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr));
    }

private:
    xcb_connection_t *m_c = nullptr;
    xcb_window_t m_root = 0;
    std::array<xcb_atom_t, AtomCount> m_atoms {};
};

// A window's pid has a meaning only on the host its client runs on; for a remote client it could
// name an unrelated process here. On a host called "pc1.lan", both "pc1.lan" and "pc1" are
// accepted, in either case.
bool isLocalMachine(const QByteArray &machine)
{
    if (machine.isEmpty())
        return false;
    char buf[256] = {};
    ::gethostname(buf, sizeof buf - 1);
    const QString m = QString::fromLocal8Bit(machine).section(u'\0', 0, 0);
    return m.compare(QString::fromLocal8Bit(buf), Qt::CaseInsensitive) == 0 || m.compare(HostName(), Qt::CaseInsensitive) == 0;
}

// Reads what identifies a top-level window; false when it has neither a name nor a class.
bool readWindow(const XConnection &x, xcb_window_t w, TTopWindow &out)
{
    const QByteArray wmClass = x.property(w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING);
    QByteArray name = x.property(w, x.atom(NetWmName), x.atom(Utf8String));
    bool utf8 = true;
    if (name.isEmpty()) {
        xcb_atom_t type = XCB_ATOM_NONE;
        // The older WM_NAME comes in several encodings, so its actual type decides how it is
        // decoded: UTF8_STRING as UTF-8, anything else as Latin-1.
        name = x.property(w, XCB_ATOM_WM_NAME, XCB_ATOM_ANY, &type);
        utf8 = type == x.atom(Utf8String);
    }
    if (wmClass.isEmpty() && name.isEmpty())
        return false;
    // Callers reuse one object for many windows; the reset keeps values of the previous window,
    // such as its pid, from leaking into this one.
    out = TTopWindow();
    out.kind = TTopWindow::Kind::X11;
    out.xid = w;
    QString title = utf8 ? QString::fromUtf8(name) : QString::fromLatin1(name);
    const qsizetype nul = title.indexOf(u'\0');
    if (nul >= 0)
        title.truncate(nul);
    out.title = title.left(MaxTitle);
    // WM_CLASS holds two terminated strings, instance then class: "xterm\0XTerm\0" gives "xterm"
    // and "XTerm". value() yields an empty array when one is missing.
    const QList<QByteArray> parts = wmClass.split('\0');
    out.instanceName = QString::fromLocal8Bit(parts.value(0));
    out.className = QString::fromLocal8Bit(parts.value(1));
    if (isLocalMachine(x.property(w, XCB_ATOM_WM_CLIENT_MACHINE, XCB_ATOM_STRING))) {
        const QList<quint32> pid = x.idList(w, x.atom(NetWmPid), XCB_ATOM_CARDINAL);
        if (!pid.isEmpty())
            out.pid = pid.first();
    }
    return true;
}

// Windows listed by the window manager come first, in its order, followed by the others from top
// to bottom. If it lists 5 and 7, and the root holds a nameless frame around 5 and a named popup
// 30, the result is 5, 7, 30.
QList<TTopWindow> xWindows()
{
    QList<TTopWindow> result;
    XConnection x;
    if (!x)
        return result;
    QList<xcb_window_t> order;
    QSet<xcb_window_t> seen;
    if (x.windowManagerRuns()) {
        for (quint32 id : x.idList(x.root(), x.atom(NetClientList), XCB_ATOM_WINDOW)) {
            if (!seen.contains(id)) {
                seen.insert(id);
                order.append(id);
            }
        }
    }
    TTopWindow w;
    for (xcb_window_t child : x.children(x.root())) {
        if (seen.contains(child))
            continue;
        if (readWindow(x, child, w)) {
            seen.insert(child);
            result.append(w);
            continue;
        }
        // A frame of a window manager: the client is one level down.
        for (xcb_window_t inner : x.children(child)) {
            // The frame belongs to a client that is already listed, so nothing else inside it is
            // wanted.
            if (seen.contains(inner))
                break;
            if (readWindow(x, inner, w)) {
                seen.insert(inner);
                result.append(w);
                break;
            }
        }
    }
    QList<TTopWindow> managed;
    for (xcb_window_t id : order) {
        // A window may have closed since the list was read; it then has no properties and is left
        // out.
        if (readWindow(x, id, w))
            managed.append(w);
    }
    return managed + result;
}

enum class XAction { Close, Quit, Terminate };

// True means that the request was sent or the signal delivered, not that the window has closed.
// Close addresses the window, while Quit and Terminate address its whole process.
bool xAct(const TTopWindow &w, XAction action)
{
    XConnection x;
    if (!x || !x.exists(w.xid))
        return false;
    if (action != XAction::Close) {
        if (w.pid > 0)
            return signalProcess(w.pid, action == XAction::Quit ? SIGTERM : SIGKILL);
        // Without a usable pid, the server can still cut the client's connection, which takes all
        // of that client's windows with it.
        xcb_kill_client(x.c(), w.xid);
        x.sync();
        return true;
    }
    xcb_client_message_event_t ev {};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = w.xid;
    // The window manager is asked only if it runs, announces support for the request and manages
    // this very window; otherwise the message could go unanswered.
    const bool managed = x.windowManagerRuns() && x.atom(NetCloseWindow) != XCB_ATOM_NONE
        && x.idList(x.root(), x.atom(NetSupported), XCB_ATOM_ATOM).contains(x.atom(NetCloseWindow))
        && x.idList(x.root(), x.atom(NetClientList), XCB_ATOM_WINDOW).contains(w.xid);
    if (managed) {
        ev.type = x.atom(NetCloseWindow);
        ev.data.data32[0] = XCB_CURRENT_TIME;
        ev.data.data32[1] = 2; // sent on behalf of the user's tools
        // EWMH requests go to the root window with both substructure masks, which is how the
        // window manager gets to see them.
        xcb_send_event(x.c(), 0, x.root(), XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                       reinterpret_cast<const char *>(&ev));
    } else if (x.idList(w.xid, x.atom(WmProtocols), XCB_ATOM_ATOM).contains(x.atom(WmDeleteWindow))
               && x.atom(WmDeleteWindow) != XCB_ATOM_NONE) {
        ev.type = x.atom(WmProtocols);
        // The client has declared that it handles this message, so it can still ask about unsaved
        // work. With an empty event mask, the event goes to the client that created the window.
        ev.data.data32[0] = x.atom(WmDeleteWindow);
        ev.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(x.c(), 0, w.xid, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&ev));
    } else {
        // A client that does not take part in the protocol cannot be asked, so its connection is
        // cut.
        xcb_kill_client(x.c(), w.xid);
    }
    x.sync();
    return true;
}

#else

// Without the XCB headers only registrations are listed, and the same enum lets act() compile
// unchanged.
QList<TTopWindow> xWindows()
{
    return {};
}

enum class XAction { Close, Quit, Terminate };

bool xAct(const TTopWindow &, XAction)
{
    return false;
}

#endif

// A registration offers nothing but a pid, so each action comes down to regSignal. An entry of
// kind None gives false.
bool act(const TTopWindow &w, XAction action, int regSignal)
{
    switch (w.kind) {
    case TTopWindow::Kind::X11: return xAct(w, action);
    case TTopWindow::Kind::Registration: return signalProcess(w.pid, regSignal);
    case TTopWindow::Kind::None: break;
    }
    return false;
}

} // namespace

QList<TTopWindow> EnumTopWindows()
{
    return registrations() + xWindows();
}

// Both comparisons are case-sensitive substring tests, and an empty part matches everything. The
// first match wins, so registrations take precedence over X11 windows.
TTopWindow FindTopWindow(const QString &titlePart, const QString &classPart)
{
    for (const TTopWindow &w : EnumTopWindows()) {
        if (!w.title.contains(titlePart))
            continue;
        if (classPart.isEmpty() || w.className.contains(classPart) || w.instanceName.contains(classPart))
            return w;
    }
    return {};
}

bool PostCloseRequest(const TTopWindow &window)
{
    return act(window, XAction::Close, SIGTERM);
}

bool PostQuitRequest(const TTopWindow &window)
{
    return act(window, XAction::Quit, SIGTERM);
}

// SIGKILL cannot be caught, so the owner gets no chance to save or clean up.
bool TerminateWindowOwner(const TTopWindow &window)
{
    return act(window, XAction::Terminate, SIGKILL);
}

// ---- registration of this process ----------------------------------------------------------

TWindowRegistration::~TWindowRegistration()
{
    unregisterWindow();
}

// Gives up any earlier registration first, even if the new one then fails. Success leaves the file
// locked through m_fd; the kernel drops that lock when the process dies, so a file left by a crash
// reads as stale and can be taken over.
bool TWindowRegistration::registerWindow(const QString &className, const QString &title, QString *error)
{
    unregisterWindow();
    const QString path = ObjectFilePath(className, ObjectKind::Window, error);
    if (path.isEmpty())
        return false;
    const QByteArray native = QFile::encodeName(path);
    for (int attempt = 0; attempt < 10; ++attempt) {
        QString why;
        const int fd = OpenObjectFile(path, O_RDWR | O_CREAT, 0640, &why);
        if (fd < 0) {
            if (error)
                *error = QStringLiteral("Cannot create %1: %2").arg(path, why);
            return false;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            if (error)
                *error = QStringLiteral("The window class %1 is held by another running program").arg(className);
            return false;
        }
        // The previous holder may have removed the file between our open and our lock.
        struct stat mine {};
        struct stat current {};
        // The path must still lead to the locked file. Otherwise the lock sits on a deleted file
        // that registrations() cannot find, and another process could register the same class
        // beside it.
        if (::fstat(fd, &mine) != 0 || ::lstat(native.constData(), &current) != 0 || mine.st_ino != current.st_ino
            || mine.st_dev != current.st_dev) {
            ::close(fd);
            continue;
        }
        // The file is read line by line, so a line break would cut the title short. At 255 UTF-16
        // units the title takes at most 765 bytes, well within the 2048 that registrations()
        // reads.
        QString oneLineTitle = title;
        oneLineTitle.replace(u'\n', u' ');
        const QByteArray content = QByteArray::number(::getpid()) + '\n' + oneLineTitle.left(MaxTitle).toUtf8() + '\n';
        // Truncating first removes what a stale file held; a longer old text would otherwise show
        // behind the new one.
        if (::ftruncate(fd, 0) != 0 || ::write(fd, content.constData(), content.size()) != content.size()) {
            if (error)
                *error = QStringLiteral("Cannot write %1: %2").arg(path, ErrorText(errno));
            ::unlink(native.constData());
            ::close(fd);
            return false;
        }
        m_fd = fd;
        m_path = path;
        return true;
    }
    if (error)
        *error = QStringLiteral("Cannot register the window class %1").arg(className);
    return false;
}

void TWindowRegistration::unregisterWindow()
{
    // Makes repeated calls harmless, as the destructor and registerWindow() both call this. The
    // file is removed while still locked: after closing, another process could lock it and then
    // lose it to our unlink.
    if (m_fd < 0)
        return;
    ::unlink(QFile::encodeName(m_path).constData());
    ::close(m_fd);
    m_fd = -1;
    m_path.clear();
}

} // namespace vw::platform
