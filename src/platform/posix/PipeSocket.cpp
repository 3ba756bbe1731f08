/*
 * Carries fixed-size records between processes over Unix SOCK_SEQPACKET sockets, which keep record
 * boundaries. A TPipeListenSocket binds a socket file and hands out one TPipeEndpoint per accepted
 * client, while ConnectPipe() makes the client's endpoint after checking the file and the server's
 * account. Sockets are non-blocking: callers wait with the wait methods and then receive or send.
 * A TWakeEvent can interrupt those waits from another thread. Endpoints and listeners own their
 * descriptors, with -1 meaning closed, and moving one empties the source.
 */
#include "platform/PipeSocket.h"
#include "platform/IpcNames.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace vw::platform {

namespace {

QString sysError(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

bool makeAddress(const QString &path, sockaddr_un &addr, QString *error)
{
    const QByteArray bytes = QFile::encodeName(path);
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    // The >= leaves room for the terminating zero: with the 108 bytes of sun_path on Linux, a path
    // may have 107.
    if (bytes.isEmpty() || static_cast<std::size_t>(bytes.size()) >= sizeof addr.sun_path) {
        if (error)
            *error = QStringLiteral("The pipe path %1 is empty or too long").arg(path);
        return false;
    }
    std::memcpy(addr.sun_path, bytes.constData(), static_cast<std::size_t>(bytes.size()));
    return true;
}

// poll() on one descriptor and an optional wake event; EINTR restarts with the time left.
PipeWait pollOne(int fd, short events, int timeoutMs, const TWakeEvent *wake)
{
    if (fd < 0)
        return PipeWait::Error;
    // Fixed before the loop, so repeated signals cannot stretch the wait. A negative timeout waits
    // without limit.
    QDeadlineTimer deadline(timeoutMs < 0 ? QDeadlineTimer::Forever : QDeadlineTimer(timeoutMs));
    for (;;) {
        pollfd fds[2] = {{fd, events, 0}, {wake ? wake->fd() : -1, POLLIN, 0}};
        const int ms = deadline.isForever() ? -1 : static_cast<int>(deadline.remainingTime());
        const int n = ::poll(fds, wake ? 2 : 1, ms);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return PipeWait::Error;
        }
        // Checked first, so a wake-up wins when the descriptor is ready at the same moment.
        if (wake && (fds[1].revents & POLLIN))
            return PipeWait::Woken;
        if (n == 0)
            return PipeWait::Timeout;
        if (fds[0].revents & POLLNVAL)
            return PipeWait::Error;
        // A hang-up or error is "ready" too: the next receive or send reports it.
        return PipeWait::Ready;
    }
}

} // namespace

// --- TWakeEvent --------------------------------------------------------------------------------

TWakeEvent::TWakeEvent()
{
    // Non-blocking, so signal() cannot hang if the counter is at its limit.
    m_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

TWakeEvent::~TWakeEvent()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

// Sets the event for good: there is no reset, and later waits on it return at once.
void TWakeEvent::signal()
{
    if (m_fd < 0)
        return;
    // The counter is never read back, so the event stays readable for every waiter.
    const quint64 one = 1;
    [[maybe_unused]] const ssize_t n = ::write(m_fd, &one, sizeof one);
}

bool TWakeEvent::isSignalled() const
{
    if (m_fd < 0)
        return false;
    pollfd p{m_fd, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
}

// Returns false on timeout, on failure and for an event without a descriptor. A negative timeout
// waits without limit.
bool TWakeEvent::wait(int timeoutMs) const
{
    if (m_fd < 0)
        return false;
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        pollfd p{m_fd, POLLIN, 0};
        const int n = ::poll(&p, 1, static_cast<int>(deadline.remainingTime()));
        if (n > 0)
            return (p.revents & POLLIN) != 0;
        // n is 0 on timeout. After EINTR the loop polls again with the time that is left.
        if (n == 0 || errno != EINTR)
            return false;
    }
}

// --- TPipeEndpoint -----------------------------------------------------------------------------

TPipeEndpoint::~TPipeEndpoint()
{
    close();
}

TPipeEndpoint::TPipeEndpoint(TPipeEndpoint &&other) noexcept : m_fd(other.m_fd)
{
    // Without this both objects would close the same descriptor number, which might by then belong
    // to something else.
    other.m_fd = -1;
}

TPipeEndpoint &TPipeEndpoint::operator=(TPipeEndpoint &&other) noexcept
{
    if (this != &other) {
        close();
        m_fd = other.m_fd;
        other.m_fd = -1;
    }
    return *this;
}

// shutdown() ends the connection even if a duplicate of the descriptor is still open elsewhere;
// close() alone would not. Calling this twice is harmless, since m_fd becomes -1.
void TPipeEndpoint::close()
{
    if (m_fd >= 0) {
        ::shutdown(m_fd, SHUT_RDWR);
        ::close(m_fd);
    }
    m_fd = -1;
}

PipeWait TPipeEndpoint::waitReadable(int timeoutMs, const TWakeEvent *wake) const
{
    return pollOne(m_fd, POLLIN, timeoutMs, wake);
}

PipeWait TPipeEndpoint::waitWritable(int timeoutMs, const TWakeEvent *wake) const
{
    return pollOne(m_fd, POLLOUT, timeoutMs, wake);
}

// Takes one record without waiting; size must be the exact record length. With size 64, a record
// of 40 or 100 bytes gives WrongSize and is consumed all the same, so the next call sees the
// record after it.
TPipeEndpoint::Receive TPipeEndpoint::receive(void *buffer, std::size_t size)
{
    if (m_fd < 0)
        return Receive::Error;
    for (;;) {
        // MSG_TRUNC makes recv() report the real length of the record, so an oversized record
        // is told apart from one that fits exactly.
        const ssize_t n = ::recv(m_fd, buffer, size, MSG_DONTWAIT | MSG_TRUNC);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return Receive::NoData;
            return errno == ECONNRESET || errno == EPIPE ? Receive::Closed : Receive::Error;
        }
        // recv() returns 0 at the end of the connection. An empty record would look the same, so
        // the protocol cannot use one.
        if (n == 0)
            return Receive::Closed;
        return static_cast<std::size_t>(n) == size ? Receive::Record : Receive::WrongSize;
    }
}

// Busy means nothing was queued, so the caller can wait with waitWritable() and send the whole
// record again.
TPipeEndpoint::Send TPipeEndpoint::send(const void *buffer, std::size_t size)
{
    if (m_fd < 0)
        return Send::Broken;
    for (;;) {
        // MSG_NOSIGNAL turns a lost peer into EPIPE; without it SIGPIPE would by default end the
        // process.
        const ssize_t n = ::send(m_fd, buffer, size, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return Send::Busy;
            return Send::Broken;
        }
        return static_cast<std::size_t>(n) == size ? Send::Sent : Send::Broken;
    }
}

// Looks without waiting and consumes nothing. A closed endpoint counts as hung up, but a failing
// poll() does not.
bool TPipeEndpoint::peerHungUp() const
{
    if (m_fd < 0)
        return true;
    pollfd p{m_fd, POLLOUT, 0};
    if (::poll(&p, 1, 0) < 0)
        return false;
    // poll() reports these three flags whether or not they were requested.
    return (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

// Also true for a closed endpoint or a failed query, so a caller waiting for the queue to drain
// does not wait forever on a dead connection.
bool TPipeEndpoint::allTaken() const
{
    if (m_fd < 0)
        return true;
    // A record stays charged to its sender until the receiver has read it.
    int unread = 0;
    if (::ioctl(m_fd, TIOCOUTQ, &unread) != 0)
        return true;
    return unread == 0;
}

// The kernel recorded these values when the connection was set up; the peer does not send them. On
// failure out is left unchanged.
bool TPipeEndpoint::peerCredentials(TPeerCredentials &out) const
{
    ucred cred{};
    socklen_t len = sizeof cred;
    if (m_fd < 0 || ::getsockopt(m_fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred)
        return false;
    out.pid = cred.pid;
    out.uid = cred.uid;
    out.gid = cred.gid;
    return true;
}

// --- ConnectPipe -------------------------------------------------------------------------------

TPipeEndpoint ConnectPipe(const QString &socketPath, int timeoutMs, QString *error, int *errorCode)
{
    auto fail = [&](int code, const QString &text) {
        if (error)
            *error = text;
        if (errorCode)
            *errorCode = code;
        return TPipeEndpoint();
    };
    sockaddr_un addr{};
    // An empty path reports ENAMETOOLONG too, since makeAddress() does not tell the two cases
    // apart.
    if (!makeAddress(socketPath, addr, error))
        return fail(ENAMETOOLONG, error ? *error : QString());
    // Only a socket file of an allowed account is used, never one reached through a link.
    struct stat st {};
    if (::lstat(addr.sun_path, &st) != 0)
        return fail(errno, sysError(errno));
    if (S_ISLNK(st.st_mode))
        return fail(EPERM, QStringLiteral("%1 is a symbolic link: refused").arg(socketPath));
    if (!S_ISSOCK(st.st_mode))
        return fail(EPERM, QStringLiteral("%1 is not a pipe: refused").arg(socketPath));
    if (!ObjectOwnerAllowed(st.st_uid))
        return fail(EPERM, QStringLiteral("%1 belongs to the account %2: refused").arg(socketPath).arg(st.st_uid));
    // Negative timeouts count as 0, which allows a single attempt; listen() uses that to probe.
    QDeadlineTimer deadline(std::max(0, timeoutMs));
    for (;;) {
        const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0)
            return fail(errno, sysError(errno));
        int r;
        do {
            r = ::connect(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr);
        } while (r != 0 && errno == EINTR);
        if (r == 0) {
            // The endpoint owns fd from here on, so the refusal below closes it through the
            // destructor.
            TPipeEndpoint endpoint(fd);
            // The server must run under an allowed account too.
            TPeerCredentials peer;
            if (!endpoint.peerCredentials(peer) || !ObjectOwnerAllowed(peer.uid))
                return fail(EPERM, QStringLiteral("%1 is served by the account %2: refused").arg(socketPath).arg(peer.uid));
            if (errorCode)
                *errorCode = 0;
            return endpoint;
        }
        // Saved before close(), which may overwrite errno. Each retry starts with a new socket.
        const int err = errno;
        ::close(fd);
        // EAGAIN: the server's queue of new writers is full, a free slot may come soon.
        if (err != EAGAIN || deadline.hasExpired())
            return fail(err, sysError(err));
        // Sleeps 1 to 10 ms, no longer than the time left once that is at least 1 ms.
        QThread::msleep(static_cast<unsigned long>(std::min<qint64>(10, std::max<qint64>(1, deadline.remainingTime()))));
    }
}

// --- TPipeListenSocket -------------------------------------------------------------------------

TPipeListenSocket::~TPipeListenSocket()
{
    close();
}

TPipeListenSocket::TPipeListenSocket(TPipeListenSocket &&other) noexcept
    : m_fd(other.m_fd), m_path(std::move(other.m_path)), m_dev(other.m_dev), m_ino(other.m_ino)
{
    // With m_fd at -1 the source's destructor returns early and does not unlink the socket file
    // that this object now serves.
    other.m_fd = -1;
}

TPipeListenSocket &TPipeListenSocket::operator=(TPipeListenSocket &&other) noexcept
{
    if (this != &other) {
        close();
        m_fd = other.m_fd;
        m_path = std::move(other.m_path);
        m_dev = other.m_dev;
        m_ino = other.m_ino;
        other.m_fd = -1;
    }
    return *this;
}

// Binds the path and starts listening, replacing a socket file left behind by a server that has
// gone. Members are set only after every step has worked, so a failure leaves the object closed.
bool TPipeListenSocket::listen(const QString &socketPath, QString *error)
{
    close();
    sockaddr_un addr{};
    if (!makeAddress(socketPath, addr, error))
        return false;
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        if (error)
            *error = sysError(errno);
        return false;
    }
    const QByteArray path = QFile::encodeName(socketPath);
    // Allows three bind() attempts with at most two removals between them, so two programs
    // fighting over the path cannot loop forever.
    for (int attempt = 0;; ++attempt) {
        if (::bind(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) == 0)
            break;
        const int err = errno;
        if (err != EADDRINUSE || attempt >= 2) {
            if (error)
                *error = QStringLiteral("Cannot create the pipe %1: %2").arg(socketPath, sysError(err));
            ::close(fd);
            return false;
        }
        // The file is there: a live server answers, a server that has gone refuses.
        struct stat st {};
        if (::lstat(path.constData(), &st) == 0 && !S_ISSOCK(st.st_mode)) {
            if (error)
                *error = QStringLiteral("%1 exists and is not a pipe").arg(socketPath);
            ::close(fd);
            return false;
        }
        QString probeError;
        int probeCode = 0;
        TPipeEndpoint probe = ConnectPipe(socketPath, 0, &probeError, &probeCode);
        if (probe.isValid()) {
            if (error)
                *error = QStringLiteral("Another program is already serving the pipe %1").arg(socketPath);
            ::close(fd);
            return false;
        }
        // Only a refused connection shows a server that has gone. A full queue (EAGAIN) belongs
        // to a live server that is slow to accept; a file that is not ours to use stays too.
        if (probeCode != ECONNREFUSED && probeCode != ENOENT) {
            if (error)
                *error = probeCode == EAGAIN
                             ? QStringLiteral("Another program is already serving the pipe %1 (its queue of writers is full)").arg(socketPath)
                             : QStringLiteral("Cannot take over the pipe %1: %2").arg(socketPath, probeError);
            ::close(fd);
            return false;
        }
        ::unlink(path.constData());
    }
    // The folder is private to its owner; the mode lets the engine's group write through a
    // shared folder. The file is checked first: chmod follows a link.
    struct stat bound {};
    // Runs before listen(), so the file has its final mode before a client can connect. chmod() is
    // needed because the umask limits the mode that bind() gives the file.
    if (::lstat(path.constData(), &bound) != 0 || !S_ISSOCK(bound.st_mode) || bound.st_uid != ::geteuid()
        || ::chmod(path.constData(), 0660) != 0) {
        if (error)
            *error = QStringLiteral("Cannot set up the pipe %1: it was replaced").arg(socketPath);
        ::close(fd);
        return false;
    }
    // The backlog limits how many clients may wait for accept(); beyond it a non-blocking
    // connect() gets EAGAIN, which ConnectPipe() retries.
    if (::listen(fd, 16) != 0) {
        if (error)
            *error = QStringLiteral("Cannot listen on the pipe %1: %2").arg(socketPath, sysError(errno));
        ::unlink(path.constData());
        ::close(fd);
        return false;
    }
    // Device and inode identify the file made here, so close() can recognise it later.
    m_dev = bound.st_dev;
    m_ino = bound.st_ino;
    m_fd = fd;
    m_path = socketPath;
    return true;
}

PipeWait TPipeListenSocket::waitForClient(int timeoutMs, const TWakeEvent *wake) const
{
    return pollOne(m_fd, POLLIN, timeoutMs, wake);
}

// Does not wait: with no client pending, the endpoint is invalid and errorCode is EAGAIN. On a
// closed listener errorCode stays 0. The client's account is not examined here; peerCredentials()
// and PipePeerAllowed() serve that purpose.
TPipeEndpoint TPipeListenSocket::accept(int *errorCode)
{
    if (errorCode)
        *errorCode = 0;
    if (m_fd < 0)
        return {};
    for (;;) {
        const int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd >= 0)
            return TPipeEndpoint(fd);
        if (errno != EINTR) {
            if (errorCode)
                *errorCode = errno;
            return {};
        }
    }
}

void TPipeListenSocket::close()
{
    if (m_fd < 0)
        return;
    const QByteArray path = QFile::encodeName(m_path);
    struct stat st {};
    // Another server may have put its own socket at this path. Its device and inode differ, so
    // that file is left in place.
    if (::lstat(path.constData(), &st) == 0 && st.st_dev == m_dev && st.st_ino == m_ino)
        ::unlink(path.constData());
    ::close(m_fd);
    m_fd = -1;
}

// --- peer check ------------------------------------------------------------------------------

bool PipePeerAllowed(quint32 uid)
{
    return AccountAllowed(uid) || (EngineGroupWritersAccepted() && InEngineGroup(uid));
}

} // namespace vw::platform
