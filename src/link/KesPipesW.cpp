#include "link/KesPipesW.h"

#include "link/FeedArrival.h"
#include "platform/IpcNames.h"

#include <QDeadlineTimer>
#include <QMutexLocker>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <cstring>

using namespace vw::platform;

namespace {

const QString pipePrefix = QStringLiteral("\\\\.\\pipe\\");

void putU32(unsigned char *p, quint32 v)
{
    qToLittleEndian<quint32>(v, p);
}

} // namespace

TKesPipeMessage MakePipeMessage(QStringView text, quint8 kind)
{
    TKesPipeMessage m;
    if (text.size() > PipeMaxTextLength) {
        m.Kind = PipeKindTooLong;
        m.Length = 0;
        return m;
    }
    m.Kind = kind;
    m.Length = static_cast<quint32>(text.size());
    std::copy(text.utf16(), text.utf16() + text.size(), m.Text.begin());
    m.Text[static_cast<std::size_t>(text.size())] = 0;
    return m;
}

TPipeRecord EncodePipeRecord(const TKesPipeMessage &message)
{
    TPipeRecord r{};
    putU32(r.data(), message.Size);
    r[4] = message.Kind;
    putU32(r.data() + 8, message.Length);
    unsigned char *text = r.data() + PipeTextOffset;
    for (std::size_t i = 0; i < message.Text.size(); ++i)
        qToLittleEndian<quint16>(message.Text[i], text + 2 * i);
    return r;
}

void DecodePipeRecord(const unsigned char *record, QString &text, quint8 &kind)
{
    kind = record[4];
    const unsigned char *p = record + PipeTextOffset;
    int n = 0;
    while (n < PipeMaxTextLength && qFromLittleEndian<quint16>(p + 2 * n) != 0)
        ++n;
    text.resize(n);
    for (int i = 0; i < n; ++i)
        text[i] = QChar(qFromLittleEndian<quint16>(p + 2 * i));
}

QString TKesPipeToolsW::FullPipeName(const QString &name)
{
    return name.contains(pipePrefix, Qt::CaseInsensitive) ? name : pipePrefix + name;
}

// --- TKesReader --------------------------------------------------------------------------------

TKesReader::TKesReader(TPipeEndpoint endpoint, TKesPipeServerW *server, const TWakeEvent *wake)
    : m_endpoint(std::move(endpoint)), m_server(server), m_wake(wake)
{
}

TKesReader::~TKesReader()
{
    Stop();
    wait();
    m_endpoint.close();
}

void TKesReader::Stop()
{
    m_stop = true;
}

void TKesReader::run()
{
    TPipeRecord record;
    QString text;
    while (!m_stop) {
        const PipeWait w = m_endpoint.waitReadable(PipeSliceMs, m_wake);
        if (w == PipeWait::Timeout)
            continue;
        if (w != PipeWait::Ready)
            break;
        // Numbered while the record is still in the pipe: a writer that waits until its record
        // was taken (and then writes to another pipe) sees it numbered before what follows.
        const quint64 arrival = TakeFeedArrival();
        const auto r = m_endpoint.receive(record.data(), record.size());
        if (r == TPipeEndpoint::Receive::NoData)
            continue;
        if (r != TPipeEndpoint::Receive::Record)
            break; // closed by the writer, a record of the wrong size, or a failed read
        quint8 kind = 0;
        DecodePipeRecord(record.data(), text, kind);
        if (m_server && !m_stop)
            m_server->DeliverMessage(text, kind, arrival);
    }
    // Let the writer see the end at once rather than at its next write.
    m_endpoint.close();
    if (OnDisconnect)
        OnDisconnect();
}

// --- TKesListener ------------------------------------------------------------------------------

TKesListener::TKesListener(const QString &fullName, TKesPipeServerW *server) : m_fullName(fullName), m_server(server)
{
}

bool TKesListener::TryListen()
{
    if (m_listening)
        return true;
    QString error;
    QString path = SocketPath();
    if (path.isEmpty())
        path = ObjectFilePath(m_fullName, ObjectKind::Pipe, &error);
    const bool ok = !path.isEmpty() && m_socket.listen(path, &error);
    {
        QMutexLocker lock(&m_stateLock);
        m_socketPath = path;
        m_error = ok ? QString() : error;
    }
    m_listening = ok;
    return ok;
}

QString TKesListener::SocketPath() const
{
    QMutexLocker lock(&m_stateLock);
    return m_socketPath;
}

QString TKesListener::ErrorString() const
{
    QMutexLocker lock(&m_stateLock);
    return m_error;
}

TKesListener::~TKesListener()
{
    Stop();
    wait();
    // Tell every reader first, then wait for each: they all end within the same slice.
    QMutexLocker lock(&m_readersLock);
    for (TKesReader *reader : std::as_const(m_readers))
        reader->Stop();
    for (auto it = m_readers.crbegin(); it != m_readers.crend(); ++it)
        delete *it;
    m_readers.clear();
    m_socket.close();
}

void TKesListener::Stop()
{
    m_stop = true;
    m_wake.signal();
}

int TKesListener::ClientCount() const
{
    QMutexLocker lock(&m_countLock);
    return m_clientCount;
}

void TKesListener::reapFinishedReaders()
{
    QMutexLocker lock(&m_readersLock);
    for (auto it = m_readers.begin(); it != m_readers.end();) {
        if ((*it)->isFinished()) {
            delete *it;
            it = m_readers.erase(it);
        } else {
            ++it;
        }
    }
}

void TKesListener::reportProblem(const QString &reason)
{
    if (reason == m_lastProblem)
        return;
    m_lastProblem = reason;
    if (m_server)
        m_server->ReportProblem(reason);
}

void TKesListener::run()
{
    while (!m_stop) {
        if (!m_listening) {
            if (!TryListen()) {
                // Another server holds the pipe, or its folder is unusable: try again in a second.
                reportProblem(ErrorString());
                if (m_wake.wait(1000))
                    break;
                continue;
            }
            reportProblem({});
        }
        const PipeWait w = m_socket.waitForClient(PipeSliceMs, &m_wake);
        if (w == PipeWait::Woken)
            break;
        if (w == PipeWait::Error) {
            m_socket.close();
            m_listening = false;
            continue;
        }
        reapFinishedReaders();
        if (w == PipeWait::Ready)
            acceptWriter();
    }
}

void TKesListener::acceptWriter()
{
    int code = 0;
    TPipeEndpoint endpoint = m_socket.accept(&code);
    if (!endpoint.isValid()) {
        if (code != 0 && code != EAGAIN && code != EWOULDBLOCK && code != ECONNABORTED) {
            // Out of descriptors or memory: the writer stays queued and the socket stays ready,
            // so trying again at once would spin. Wait a slice.
            reportProblem(QStringLiteral("Cannot accept a writer on the pipe %1: %2")
                              .arg(SocketPath(), QString::fromLocal8Bit(std::strerror(code))));
            m_wake.wait(PipeSliceMs);
        }
        return;
    }
    // Only this user, root and the engine's account may write to the program.
    TPeerCredentials peer;
    if (!endpoint.peerCredentials(peer) || !PipePeerAllowed(peer.uid)) {
        reportProblem(QStringLiteral("A writer of the account %1 was refused on the pipe %2").arg(peer.uid).arg(SocketPath()));
        return; // the endpoint closes here
    }
    {
        QMutexLocker lock(&m_countLock);
        ++m_clientCount;
    }
    auto *reader = new TKesReader(std::move(endpoint), m_server, &m_wake);
    reader->OnDisconnect = [this] {
        QMutexLocker lock(&m_countLock);
        --m_clientCount;
    };
    QMutexLocker lock(&m_readersLock);
    m_readers.append(reader);
    reader->start();
}

// --- TKesPipeServerW ---------------------------------------------------------------------------

TKesPipeServerW::TKesPipeServerW(const QString &name) : m_fullName(TKesPipeToolsW::FullPipeName(name))
{
    m_listener = std::make_unique<TKesListener>(m_fullName, this);
    // Listening starts here, so a writer can connect as soon as the server exists.
    m_listener->TryListen();
    m_listener->start();
}

TKesPipeServerW::~TKesPipeServerW()
{
    m_listener.reset();
}

void TKesPipeServerW::SetOnMessage(TMessageHandler handler)
{
    QMutexLocker lock(&m_lock);
    m_onMessage = std::move(handler);
}

int TKesPipeServerW::ClientCount() const
{
    return m_listener ? m_listener->ClientCount() : 0;
}

void TKesPipeServerW::SetOnProblem(std::function<void(const QString &)> handler)
{
    QMutexLocker lock(&m_problemLock);
    m_onProblem = std::move(handler);
    if (m_onProblem && !m_problem.isEmpty())
        m_onProblem(m_problem);
}

void TKesPipeServerW::ReportProblem(const QString &reason)
{
    QMutexLocker lock(&m_problemLock);
    m_problem = reason;
    if (m_onProblem && !reason.isEmpty())
        m_onProblem(reason);
}

void TKesPipeServerW::DeliverMessage(const QString &text, quint8 kind, quint64 arrival)
{
    QMutexLocker lock(&m_lock);
    m_arrival = arrival;
    if (m_onMessage)
        m_onMessage(text, kind);
}

// --- TKesPipeClientW ---------------------------------------------------------------------------

TKesPipeClientW::TKesPipeClientW(const QString &name) : m_fullName(TKesPipeToolsW::FullPipeName(name))
{
    Connect();
}

TKesPipeClientW::~TKesPipeClientW()
{
    Disconnect();
}

void TKesPipeClientW::Connect()
{
    Disconnect();
    if (m_socketPath.isEmpty())
        m_socketPath = ObjectFilePath(m_fullName, ObjectKind::Pipe, &m_error);
    if (m_socketPath.isEmpty())
        return;
    QString error;
    int code = 0;
    m_endpoint = ConnectPipe(m_socketPath, PipeDefaultTimeoutMs, &error, &code);
    // No server (or a busy one) is the usual absence of the other program, not a problem.
    m_error = code == EPERM ? error : QString();
}

void TKesPipeClientW::Disconnect()
{
    m_endpoint.close();
}

bool TKesPipeClientW::Send(const TKesPipeMessage &message)
{
    TKesPipeMessage copy = message;
    copy.Size = TKesPipeToolsW::MessageSize(copy);
    // A server that has gone (a peer that restarted) leaves this end hung up: connect again
    // rather than lose the record in the dead connection.
    if (m_resendAfterHangUp && Connected() && m_endpoint.peerHungUp())
        Disconnect();
    if (!Connected())
        Connect();
    if (!Connected())
        return false;
    const TPipeRecord record = EncodePipeRecord(copy);
    QDeadlineTimer deadline(std::max(0, m_writeTimeoutMs));
    bool again = false;
    for (;;) {
        switch (m_endpoint.send(record.data(), record.size())) {
        case TPipeEndpoint::Send::Sent:
            return true;
        case TPipeEndpoint::Send::Broken:
            // Nothing of a failed record was taken: write it once more on a new connection.
            Disconnect();
            if (again || !m_resendAfterHangUp)
                return false;
            again = true;
            Connect();
            if (!Connected())
                return false;
            continue;
        case TPipeEndpoint::Send::Busy:
            break;
        }
        // The server is not reading: wait for room in slices, up to the write time-out.
        if (deadline.hasExpired())
            return false;
        const int slice = static_cast<int>(std::min<qint64>(PipeSliceMs, deadline.remainingTime()));
        if (m_endpoint.waitWritable(slice) == PipeWait::Error) {
            Disconnect();
            return false;
        }
    }
}

bool TKesPipeClientW::SendText(const QString &text, quint8 kind)
{
    return Send(MakePipeMessage(text, kind));
}

bool TKesPipeClientW::CheckConnection()
{
    if (m_resendAfterHangUp && Connected() && m_endpoint.peerHungUp())
        Disconnect();
    if (!Connected())
        Connect();
    return Connected();
}
