#pragma once
#include <QString>

#include <cstddef>

namespace vw::platform {

// Pipes are message sockets that keep record boundaries. Every wait is cut into slices of this
// length so that a stop request takes effect quickly.
inline constexpr int PipeSliceMs = 200;

// Wakes the waits of pipe threads at once when they must stop. Once signalled it stays signalled.
class TWakeEvent
{
public:
    TWakeEvent();
    ~TWakeEvent();
    TWakeEvent(const TWakeEvent &) = delete;
    TWakeEvent &operator=(const TWakeEvent &) = delete;

    void signal();
    bool isSignalled() const;
    // Waits at most timeoutMs; true when signalled.
    bool wait(int timeoutMs) const;
    int fd() const { return m_fd; }

private:
    int m_fd = -1;
};

enum class PipeWait { Ready, Timeout, Woken, Error };

struct TPeerCredentials
{
    qint64 pid = 0;
    quint32 uid = 0;
    quint32 gid = 0;
};

// One connected end of a pipe: the writer's end, or the server's end of one writer.
class TPipeEndpoint
{
public:
    enum class Receive { Record, WrongSize, Closed, NoData, Error };
    enum class Send { Sent, Busy, Broken };

    TPipeEndpoint() = default;
    explicit TPipeEndpoint(int fd) : m_fd(fd) {}
    ~TPipeEndpoint();
    TPipeEndpoint(TPipeEndpoint &&other) noexcept;
    TPipeEndpoint &operator=(TPipeEndpoint &&other) noexcept;
    TPipeEndpoint(const TPipeEndpoint &) = delete;
    TPipeEndpoint &operator=(const TPipeEndpoint &) = delete;

    bool isValid() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    void close();

    // Waits at most timeoutMs for a record or a hang-up; returns early with Woken when wake is
    // signalled.
    PipeWait waitReadable(int timeoutMs, const TWakeEvent *wake = nullptr) const;
    PipeWait waitWritable(int timeoutMs, const TWakeEvent *wake = nullptr) const;

    // Takes one record without blocking. A record of any size other than `size` is WrongSize.
    Receive receive(void *buffer, std::size_t size);
    // Queues one record without blocking: a record is sent whole or not at all.
    Send send(const void *buffer, std::size_t size);

    // True when the other end has closed (checked without reading or writing).
    bool peerHungUp() const;
    // True when the other end has taken every record this end sent (or the connection is gone).
    bool allTaken() const;
    bool peerCredentials(TPeerCredentials &out) const;

private:
    int m_fd = -1;
};

// Connects to the pipe's socket file. Waits at most timeoutMs while the server's queue of new
// writers is full; a missing or dead server fails at once. The file must be a socket (not a
// link) of an allowed account, served by an allowed account. *errorCode (when given) is the
// errno of the failure: ENOENT or ECONNREFUSED when there is no server, EAGAIN for a full
// queue, EPERM for a socket that failed the checks.
TPipeEndpoint ConnectPipe(const QString &socketPath, int timeoutMs, QString *error = nullptr, int *errorCode = nullptr);

// The server's listening socket, with mode 0660.
class TPipeListenSocket
{
public:
    TPipeListenSocket() = default;
    ~TPipeListenSocket();
    TPipeListenSocket(TPipeListenSocket &&other) noexcept;
    TPipeListenSocket &operator=(TPipeListenSocket &&other) noexcept;
    TPipeListenSocket(const TPipeListenSocket &) = delete;
    TPipeListenSocket &operator=(const TPipeListenSocket &) = delete;

    // Binds the socket file. A file left by a server that has gone (the connection is refused)
    // is replaced; a file that a live server listens on, even one whose queue is full, is left
    // alone and listen() fails.
    bool listen(const QString &socketPath, QString *error = nullptr);
    bool isListening() const { return m_fd >= 0; }
    QString path() const { return m_path; }

    PipeWait waitForClient(int timeoutMs, const TWakeEvent *wake = nullptr) const;
    // Accepts one waiting writer without blocking; invalid when none is waiting or accepting
    // failed (*errorCode: the errno, EAGAIN when none is waiting).
    TPipeEndpoint accept(int *errorCode = nullptr);
    // Stops listening and removes the socket file while it is still this server's.
    void close();

private:
    int m_fd = -1;
    QString m_path;
    quint64 m_dev = 0;
    quint64 m_ino = 0;
};

// Whether a pipe server of this process talks to a writer running under `uid`: its own uid,
// root, or the uid named by VW_ENGINE_UID; in the engine service also every member of the
// engine's group (AcceptEngineGroupWriters).
bool PipePeerAllowed(quint32 uid);

} // namespace vw::platform
