#pragma once
#include "platform/PipeSocket.h"

#include <QList>
#include <QMutex>
#include <QString>
#include <QThread>

#include <array>
#include <atomic>
#include <functional>
#include <memory>

// One-way message pipes between the interface and the engine. A pipe has one server, which reads,
// and any number of clients, which only write. Every write and read moves exactly one record of
// PipeRecordSize bytes, little-endian:
//   0  u32  Size     Length + 11 (the receiver ignores it)
//   4  u8   Kind     chosen by the sender; 255: the text was too long and was dropped
//   5  3    padding  (zeros)
//   8  u32  Length   UTF-16 code units of Text, terminator excluded (the receiver ignores it)
//  12  8004 Text     4002 UTF-16 code units: the text, one zero code unit, then zeros

inline constexpr int PipeRecordSize = 8016;
inline constexpr int PipeTextOffset = 12;
inline constexpr int PipeTextCapacity = 4002;   // code units, terminator included
inline constexpr int PipeMaxTextLength = 4001;  // code units
inline constexpr quint8 PipeKindTooLong = 255;
inline constexpr int PipeDefaultTimeoutMs = 200; // the time-out a server declares to its clients

struct TKesPipeMessage
{
    quint32 Size = 0;
    quint8 Kind = 0;
    quint32 Length = 0;
    std::array<char16_t, PipeTextCapacity> Text{};
};

using TPipeRecord = std::array<unsigned char, PipeRecordSize>;

// The message of SendText: the text and kind, or kind 255 with an empty text when the text is
// longer than PipeMaxTextLength. Size is left for the sender to fill in.
TKesPipeMessage MakePipeMessage(QStringView text, quint8 kind);
// The wire bytes of a message, exactly as it is written.
TPipeRecord EncodePipeRecord(const TKesPipeMessage &message);
// Kind and Text of a received record: the text up to the first zero code unit, never more than
// PipeMaxTextLength code units.
void DecodePipeRecord(const unsigned char *record, QString &text, quint8 &kind);

class TKesPipeToolsW
{
public:
    // "\\.\pipe\" + name, unless the name already contains "\\.\pipe\" anywhere.
    static QString FullPipeName(const QString &name);
    static quint32 MessageSize(const TKesPipeMessage &message) { return message.Length + 11; }
};

class TKesPipeServerW;

// Reads the records of one connected writer.
class TKesReader : public QThread
{
    Q_OBJECT
public:
    TKesReader(vw::platform::TPipeEndpoint endpoint, TKesPipeServerW *server, const vw::platform::TWakeEvent *wake);
    ~TKesReader() override;

    // Called on the reader's thread when it has stopped reading.
    std::function<void()> OnDisconnect;
    void Stop();

protected:
    void run() override;

private:
    vw::platform::TPipeEndpoint m_endpoint;
    TKesPipeServerW *m_server;
    const vw::platform::TWakeEvent *m_wake;
    std::atomic<bool> m_stop{false};
};

// Accepts writers on one pipe and starts a reader for each. While another server holds the pipe
// (or its folder cannot be used) it tries again once a second.
class TKesListener : public QThread
{
    Q_OBJECT
public:
    TKesListener(const QString &fullName, TKesPipeServerW *server);
    // Stops the listener, then every reader, and waits for all of them.
    ~TKesListener() override;

    // One attempt to start listening, on the caller's thread.
    bool TryListen();
    bool IsListening() const { return m_listening.load(); }
    QString SocketPath() const;
    QString ErrorString() const;
    int ClientCount() const;
    void Stop();

protected:
    void run() override;

private:
    void reapFinishedReaders();
    void acceptWriter();
    // Hands a new reason to the server once; an empty one ends the problem.
    void reportProblem(const QString &reason);

    QString m_fullName;
    vw::platform::TPipeListenSocket m_socket;
    std::atomic<bool> m_listening{false};
    mutable QMutex m_stateLock; // guards the path and the error text
    QString m_socketPath;
    QString m_error;
    TKesPipeServerW *m_server;
    QString m_lastProblem; // the listener's thread only, after construction
    vw::platform::TWakeEvent m_wake;
    std::atomic<bool> m_stop{false};
    mutable QMutex m_countLock;
    int m_clientCount = 0;
    QMutex m_readersLock;
    QList<TKesReader *> m_readers;
};

// The receiving end of a pipe. It listens from construction to destruction.
class TKesPipeServerW
{
public:
    using TMessageHandler = std::function<void(const QString &text, quint8 kind)>;

    explicit TKesPipeServerW(const QString &name);
    // Stops listening and ends every reader; returns within about one slice.
    ~TKesPipeServerW();
    TKesPipeServerW(const TKesPipeServerW &) = delete;
    TKesPipeServerW &operator=(const TKesPipeServerW &) = delete;

    // Called on reader threads, one call at a time. Messages that arrive while no handler is
    // set are dropped.
    void SetOnMessage(TMessageHandler handler);
    // Inside the handler: the arrival number (TakeFeedArrival) of the message being handled,
    // taken before the message left the pipe.
    quint64 MessageArrival() const { return m_arrival; }
    // Writers whose connection is still being read.
    int ClientCount() const;

    // False while another server holds the pipe; the server keeps trying once a second.
    bool IsListening() const { return m_listener->IsListening(); }
    QString FullName() const { return m_fullName; }
    QString SocketPath() const { return m_listener->SocketPath(); }
    QString ErrorString() const { return m_listener->ErrorString(); }

    // Called with the reason whenever the pipe cannot be served (another program serves it, its
    // folder or file is not safe, writers cannot be accepted), on the listener's thread; a
    // problem that is current when the handler is set is handed over at once.
    void SetOnProblem(std::function<void(const QString &reason)> handler);

    // Used by the readers: hands one message to the handler under the server's lock.
    void DeliverMessage(const QString &text, quint8 kind, quint64 arrival = 0);
    // Used by the listener: the current problem, empty when there is none.
    void ReportProblem(const QString &reason);

private:
    QString m_fullName;
    QMutex m_lock;
    TMessageHandler m_onMessage;
    quint64 m_arrival = 0; // under m_lock
    QMutex m_problemLock;
    QString m_problem;
    std::function<void(const QString &)> m_onProblem;
    std::unique_ptr<TKesListener> m_listener;
};

// The writing end of a pipe. It has no thread of its own and no lock: use it from one thread.
class TKesPipeClientW
{
public:
    // Makes one connection attempt.
    explicit TKesPipeClientW(const QString &name);
    ~TKesPipeClientW();
    TKesPipeClientW(const TKesPipeClientW &) = delete;
    TKesPipeClientW &operator=(const TKesPipeClientW &) = delete;

    // Waits at most the server's declared time-out for the pipe; stays not connected otherwise.
    void Connect();
    void Disconnect();
    bool Connected() const { return m_endpoint.isValid(); }

    // Writes one record, connecting first when needed. False when there is no server, when the
    // write fails (the next Send reconnects), or when the server takes nothing within the write
    // time-out (the connection is kept). The message is lost in each case.
    bool Send(const TKesPipeMessage &message);
    bool SendText(const QString &text, quint8 kind = 0);

    // For a writer that must stay connected while it has nothing to say: notices a server that
    // has gone and connects again. True when connected afterwards.
    bool CheckConnection();
    // True when the server has read every record sent on this connection (or it is gone).
    bool AllTaken() const { return m_endpoint.allTaken(); }

    void SetWriteTimeout(int ms) { m_writeTimeoutMs = ms; }
    // With it on, Send notices a connection whose server has gone (a restarted peer) before
    // writing, and makes a write that failed because the server went once more on a new
    // connection, so the record is not lost in the dead connection. Off, a failed write tells
    // the caller that the server went (the engine judges so that an interface has gone).
    void SetResendAfterHangUp(bool on) { m_resendAfterHangUp = on; }
    QString FullName() const { return m_fullName; }
    // Why the last connection attempt was refused (an unsafe folder or socket file, a server of
    // another account); empty when it worked or there was simply no server.
    QString ErrorString() const { return m_error; }

private:
    QString m_fullName;
    QString m_socketPath;
    QString m_error;
    vw::platform::TPipeEndpoint m_endpoint;
    int m_writeTimeoutMs = 1000;
    bool m_resendAfterHangUp = false;
};
