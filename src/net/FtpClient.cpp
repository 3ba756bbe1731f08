/*
 * Speaks FTP over a QSslSocket in blocking style: each public call sends commands and returns once
 * the reply has come, the transfer has ended or something has failed. Every network wait goes
 * through Wait(), which runs a nested event loop, so other handlers of the thread can run
 * meanwhile; one that called back into the same client would take replies meant for the outer
 * command. Connect() must succeed before other commands, as it sets up TLS, the logon and binary
 * mode. Transfers open a data connection, move chunks under Pace and end with the server's final
 * reply. Failures return false or an empty value and leave their text in LastError().
 */
#include "net/FtpClient.h"

#include "model/FTPAddress.h"
#include "model/KesEncrypt.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHostAddress>
#include <QNetworkProxy>
#include <QSslCertificate>
#include <QSslCipher>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QThread>
#include <QTimer>

namespace vw::net {

namespace {

constexpr int WaitSlice = 50;          // ms between two looks at the cancel query
constexpr int ShortWait = 3000;        // QUIT and ABOR replies
constexpr qint64 Chunk = 16 * 1024;   // one TLS record

// Accepts active-mode data connections as TLS-capable sockets.
class DataServer : public QTcpServer
{
protected:
    // QTcpServer would create plain QTcpSockets here. OpenData() casts the accepted connection to
    // QSslSocket and may start TLS on it, so the class made here must stay QSslSocket. The server
    // is its parent until OpenData() takes it over.
    void incomingConnection(qintptr descriptor) override
    {
        auto *socket = new QSslSocket(this);
        if (socket->setSocketDescriptor(descriptor))
            addPendingConnection(socket);
        else
            delete socket;
    }
};

// What a step passed to Wait() reports. A step that returns Failed must have set the error text
// itself, because Wait() adds none in that case.
enum class Step { Pending, Done, Failed };

// Names the server in proxy commands, leaving out the default FTP port: port 21 gives "host", port
// 2121 gives "host:2121".
QString HostWithPort(const QString &host, int port)
{
    return port == 21 ? host : host + QLatin1Char(':') + QString::number(port);
}

// Tries the file as PEM first and as DER only when that yields nothing. An empty list stands for a
// missing file as well as for an unreadable one, and PrepareTls() turns it into an error.
QList<QSslCertificate> ReadCertificates(const QString &path)
{
    QList<QSslCertificate> list = QSslCertificate::fromPath(path, QSsl::Pem);
    if (list.isEmpty())
        list = QSslCertificate::fromPath(path, QSsl::Der);
    return list;
}

// The algorithm and encoding of the key are not known beforehand, so each pair is tried until one
// parses. No pass phrase is supplied, so an encrypted key comes back null like a missing file.
QSslKey ReadKey(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    for (QSsl::KeyAlgorithm algorithm : {QSsl::Rsa, QSsl::Ec, QSsl::Dsa}) {
        QSslKey key(bytes, algorithm, QSsl::Pem);
        if (!key.isNull())
            return key;
        key = QSslKey(bytes, algorithm, QSsl::Der);
        if (!key.isNull())
            return key;
    }
    return {};
}

} // namespace

// Copies a stored address into the settings of one client. The speed limit and the slow mode are
// not part of this copy; limitSpeed, maxBitsPerSecond and slowMode keep their initial values
// unless the caller sets them afterwards.
FtpSettings FtpSettings::FromAddress(const TFTPAddress &a)
{
    FtpSettings s;
    s.host = a.Host;
    s.port = a.Port;
    s.user = a.UserName;
    // The address holds the passwords encrypted, while the settings hold them in clear, since
    // LogonSteps() and HttpConnect() put them straight into commands.
    s.password = DecryptPassword(a.Password);
    s.tlsMode = a.TLSMode;
    s.authCommand = a.AuthenticationType;
    s.clearCommandChannel = a.UseCCC;
    s.privateDataChannel = a.DataProtection != 0;
    s.proxyType = a.ProxyType;
    s.proxyHost = a.ProxyHost;
    s.proxyPort = a.ProxyPort;
    s.proxyUser = a.ProxyUserName;
    s.proxyPassword = DecryptPassword(a.ProxyPassword);
    s.passive = a.Passive;
    s.extendedDataPort = a.UseExtendedDataPort;
    s.dataPort = a.DataPort;
    s.minPort = a.MinPort;
    s.maxPort = a.MaxPort;
    s.externalIP = a.ExternalIP;
    s.natFastTrack = a.NatFastTrack;
    s.transferTimeoutMs = a.TransferTimeout;
    s.connectTimeoutMs = a.ConnectionTimeout;
    s.machineListings = a.UseMLIS;
    s.nagle = a.Nagle;
    s.certificateFile = a.CertificateFile;
    s.keyFile = a.KeyFile;
    s.rootCertificate = a.RootCertificate;
    s.verifyFolders = a.VerifyFolders;
    s.cipherList = a.CipherList;
    s.verifyDepth = a.VerifyDepth;
    s.verifyPeer = a.VerifyPeer;
    s.failIfNoPeer = a.FailIfNoPeer;
    s.verifyClientOnce = a.VerifyClientOnce;
    return s;
}

// The protocol engine behind FtpClient. Closed() resets what belongs to one session (socket,
// unread bytes, TLS and logon flags), while the settings, the callbacks and the prepared TLS
// configuration last as long as the client and serve later connections too.
struct FtpClient::Private
{
    FtpSettings s;
    EventSink events;
    CancelQuery cancel;
    ProgressSink progress;

    std::unique_ptr<QSslSocket> control;
    // Bytes received on the control connection and not yet taken as a reply. They must outlive a
    // single Read(), because two replies can arrive together, such as 150 and 226 for a very short
    // transfer.
    QByteArray inbox;
    QString error;
    bool tls = false;            // control channel protected
    bool dataPrivate = false;    // PROT P in force
    // Set anew by OpenData() for each transfer and read by Pace. It keeps its value after the
    // transfer, so ThrottleAttached() tells about the latest one until the next Connect().
    bool throttle = false;
    // Decides whether Disconnect() says QUIT; a session given up during the logon is dropped
    // without it.
    bool loggedIn = false;
    QSslConfiguration tlsConfig;
    bool tlsConfigReady = false;

    void Event(FtpEvent e, const QString &text)
    {
        if (events)
            events(e, text);
    }

    // Returns false so that callers can record the reason and leave in one statement.
    bool Fail(const QString &text)
    {
        error = text;
        return false;
    }

    // Besides asking the query, this overwrites the error text, so a caller that stops on true
    // needs no message of its own.
    bool Cancelled()
    {
        if (cancel && cancel()) {
            error = QStringLiteral("Cancelled by the user");
            return true;
        }
        return false;
    }

    // In both time-outs zero or a negative setting means 10000 ms, not an unlimited wait.
    int TransferTimeout() const { return s.transferTimeoutMs > 0 ? s.transferTimeoutMs : 10000; }
    int ConnectTimeout() const { return s.connectTimeoutMs > 0 ? s.connectTimeoutMs : 10000; }

    // Runs the thread's events until step says done or failed, the time-out passes or the
    // cancel query says stop. Sockets wake the loop early.
    bool Wait(const std::function<Step()> &step, int timeoutMs, const QString &timeoutText,
              std::initializer_list<QObject *> sources)
    {
        // The clock covers the whole wait and is not restarted by activity. Transfers call Wait()
        // once for each chunk, so there the time-out limits one chunk of at most 16 KB and not the
        // whole file.
        QElapsedTimer clock;
        clock.start();
        while (true) {
            // The step is looked at before the cancel query and the clock, so a result that is
            // already there counts even when the time has just run out, and a condition that
            // already holds costs no event loop.
            const Step now = step();
            if (now == Step::Done)
                return true;
            if (now == Step::Failed)
                return false;
            if (Cancelled())
                return false;
            const qint64 left = timeoutMs - clock.elapsed();
            if (left <= 0)
                return Fail(timeoutText);
            QEventLoop loop;
            // Without this timer a silent peer would keep the loop asleep and the cancel query
            // unasked. With 3000 ms left the loop sleeps at most 50 ms; with 20 ms left, at most
            // 20.
            QTimer::singleShot(int(qMin<qint64>(left, WaitSlice)), &loop, &QEventLoop::quit);
            // The local loop is the receiver of every connection, so they all vanish with it at
            // the end of the pass and do not pile up on long-lived sockets.
            for (QObject *source : sources) {
                if (auto *socket = qobject_cast<QAbstractSocket *>(source)) {
                    QObject::connect(socket, &QIODevice::readyRead, &loop, &QEventLoop::quit);
                    QObject::connect(socket, &QIODevice::bytesWritten, &loop, &QEventLoop::quit);
                    QObject::connect(socket, &QAbstractSocket::connected, &loop, &QEventLoop::quit);
                    QObject::connect(socket, &QAbstractSocket::disconnected, &loop, &QEventLoop::quit);
                    QObject::connect(socket, &QAbstractSocket::errorOccurred, &loop, &QEventLoop::quit);
                    if (auto *ssl = qobject_cast<QSslSocket *>(source))
                        QObject::connect(ssl, &QSslSocket::encrypted, &loop, &QEventLoop::quit);
                } else if (auto *server = qobject_cast<QTcpServer *>(source)) {
                    QObject::connect(server, &QTcpServer::newConnection, &loop, &QEventLoop::quit);
                }
            }
            loop.exec();
        }
    }

    static QString SocketText(QAbstractSocket *socket)
    {
        return socket->errorString();
    }

    bool ConnectSocket(QSslSocket *socket, const QString &host, int port)
    {
        // Proxies are handled by this class itself, through HttpConnect() and LogonSteps(); a
        // proxy set for the whole application must not be put in between as well.
        socket->setProxy(QNetworkProxy::NoProxy);
        socket->connectToHost(host, quint16(port));
        const bool ok = Wait(
            [&] {
                if (socket->state() == QAbstractSocket::ConnectedState)
                    return Step::Done;
                // connectToHost() leaves the unconnected state at once, so finding the socket
                // there again means that the lookup or the connection attempt failed.
                if (socket->state() == QAbstractSocket::UnconnectedState) {
                    error = SocketText(socket);
                    return Step::Failed;
                }
                return Step::Pending;
            },
            ConnectTimeout(), QStringLiteral("Connection to %1, port %2 timed out").arg(host).arg(port), {socket});
        if (!ok) {
            socket->abort();
            return false;
        }
        if (!s.nagle)
            socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        return true;
    }

    bool PrepareTls()
    {
        // Built once for each client and then reused, also after a reconnect. A failure leaves the
        // flag unset, so the next attempt reads the certificate files again.
        if (tlsConfigReady)
            return true;
        QSslConfiguration c = QSslConfiguration::defaultConfiguration();
        // Whatever SSL method the address names, TLS 1.2 is spoken. Not 1.3: its sessions cannot
        // be resumed the way data connections need, and its tickets, sent after the handshake and
        // never read on a data connection we only write to, made the closing side reset the
        // connection (uploads lost their last records).
        c.setProtocol(QSsl::TlsV1_2);
        c.setPeerVerifyMode(QSslSocket::VerifyPeer);
        if (s.verifyDepth > 0)
            c.setPeerVerifyDepth(s.verifyDepth);
        // The default configuration holds the system's authorities; ours come on top.
        if (!s.rootCertificate.isEmpty()) {
            const QList<QSslCertificate> root = ReadCertificates(s.rootCertificate);
            if (root.isEmpty())
                return Fail(QStringLiteral("The root certificate %1 could not be read").arg(s.rootCertificate));
            c.addCaCertificates(root);
        }
        for (const QString &folder : s.verifyFolders.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            const QString path = QDir(folder.trimmed()).filePath(QStringLiteral("*"));
            c.addCaCertificates(path, QSsl::Pem, QSslCertificate::PatternSyntax::Wildcard);
        }
        if (!s.certificateFile.isEmpty()) {
            const QList<QSslCertificate> own = ReadCertificates(s.certificateFile);
            if (own.isEmpty())
                return Fail(QStringLiteral("The certificate %1 could not be read").arg(s.certificateFile));
            c.setLocalCertificateChain(own);
            // With no key file set, the key is expected in the same file as the certificate.
            const QSslKey key = ReadKey(s.keyFile.isEmpty() ? s.certificateFile : s.keyFile);
            if (key.isNull())
                return Fail(QStringLiteral("The key file %1 could not be read")
                                .arg(s.keyFile.isEmpty() ? s.certificateFile : s.keyFile));
            c.setPrivateKey(key);
        }
        if (!s.cipherList.trimmed().isEmpty()) {
            c.setCiphers(s.cipherList.trimmed());
            // Names that the TLS library does not know are dropped from the list, so an empty
            // result means that nothing of it can be used. Failing here gives a clearer message
            // than a failed handshake would.
            if (c.ciphers().isEmpty())
                return Fail(QStringLiteral("No cipher of the list %1 is available").arg(s.cipherList));
        }
        // Data connections resume the control connection's session.
        c.setSslOption(QSsl::SslOptionDisableSessionPersistence, false);
        tlsConfig = c;
        tlsConfigReady = true;
        return true;
    }

    // The host whose certificate the control connection's TLS session must show: a proxy that
    // relays the control connection (methods 2 to 9) is the TLS peer itself, trusted through the
    // root certificate; otherwise (directly or through an HTTP tunnel) the server.
    QString ControlTlsName() const
    {
        return s.proxyType >= 2 && s.proxyType <= 9 ? s.proxyHost : s.host;
    }

    // Turns a connected socket into a protected one and waits for the handshake. The certificate
    // is checked against peerName and not against the address connected to, which matters when a
    // proxy or a passive reply supplied the address. On failure the socket is left as it is, and
    // the callers drop it.
    bool StartTls(QSslSocket *socket, const QSslConfiguration &config, int timeoutMs, const QString &peerName)
    {
        socket->setSslConfiguration(config);
        socket->setPeerVerifyName(peerName);
        socket->startClientEncryption();
        return Wait(
            [&] {
                if (socket->isEncrypted())
                    return Step::Done;
                // Handshake errors are looked at as well as the state, because their texts name
                // the certificate problem, while the socket's own text may be more general.
                if (socket->state() == QAbstractSocket::UnconnectedState
                    || !socket->sslHandshakeErrors().isEmpty()) {
                    QStringList texts;
                    for (const QSslError &e : socket->sslHandshakeErrors())
                        texts.append(e.errorString());
                    error = texts.isEmpty() ? SocketText(socket) : texts.join(QStringLiteral("; "));
                    return Step::Failed;
                }
                return Step::Pending;
            },
            timeoutMs, QStringLiteral("The TLS handshake with %1 timed out").arg(peerName), {socket});
    }

    // Writes one command and waits until it has left the socket's buffers. A failure closes the
    // session, since part of the command may already be out. The reply is left to Read().
    bool Send(const QString &command)
    {
        if (!control || control->state() != QAbstractSocket::ConnectedState)
            return Fail(QStringLiteral("Not connected"));
        // Only the event gets the masked form: "PASS secret" is shown as "PASS ***", while the
        // full command goes to the server. Proxy passwords sent by PASS or ACCT are covered by the
        // same test.
        QString shown = command;
        if (command.startsWith(QLatin1String("PASS "), Qt::CaseInsensitive)
            || command.startsWith(QLatin1String("ACCT "), Qt::CaseInsensitive))
            shown = command.left(5) + QStringLiteral("***");
        Event(FtpEvent::Command, shown);
        control->write(command.toUtf8() + "\r\n");
        const bool ok = Wait(
            [&] {
                // Both counters are needed: with TLS the data leaves the plain buffer when it is
                // encrypted and can still wait in the encrypted one.
                if (control->bytesToWrite() == 0 && control->encryptedBytesToWrite() == 0)
                    return Step::Done;
                if (control->state() != QAbstractSocket::ConnectedState) {
                    error = SocketText(control.get());
                    return Step::Failed;
                }
                return Step::Pending;
            },
            TransferTimeout(), QStringLiteral("Sending to %1 timed out").arg(s.host), {control.get()});
        if (!ok) {
            // Closed() calls the event sink, so the reason is held here and put back for
            // LastError() whatever happens in between.
            const QString reason = error;
            Closed();
            error = reason;
        }
        return ok;
    }

    // Delivers the next reply, preliminary ones included, first from the bytes kept in inbox and
    // then from the socket. After false the session is closed, so callers must not touch the
    // control socket without checking it.
    bool Read(FtpReply *reply, int timeoutMs)
    {
        if (!control)
            return Fail(QStringLiteral("Not connected"));
        bool tried = false;
        const bool ok = Wait(
            [&] {
                // Never more than the cap: a server that sends without end is cut off there.
                const QByteArray fresh = control->read(qMax<qint64>(0, MaxReplyBytes + 1 - inbox.size()));
                inbox += fresh;
                // The first pass tries the kept bytes even when nothing new has arrived, since a
                // whole reply may be waiting there. Later passes try only after a line end has
                // come in, because a reply cannot become complete without one.
                if (!tried || fresh.contains('\n')) {
                    tried = true;
                    if (TakeReply(inbox, reply))
                        return Step::Done;
                }
                if (!fresh.isEmpty() || inbox.size() > MaxReplyBytes) {
                    const QString over = ReplyOverCap(inbox);
                    if (!over.isEmpty()) {
                        error = over;
                        return Step::Failed;
                    }
                }
                // Checked after the bytes were read and tried, so a last reply sent just before
                // the server hung up is still delivered.
                if (control->state() != QAbstractSocket::ConnectedState) {
                    error = QStringLiteral("The server closed the connection");
                    return Step::Failed;
                }
                return Step::Pending;
            },
            timeoutMs, QStringLiteral("No reply from %1 in time").arg(s.host), {control.get()});
        if (!ok) {
            // A reply still on its way would be taken for the next command's: the session is over.
            const QString reason = error;
            Closed();
            error = reason;
            return false;
        }
        Event(FtpEvent::Reply, QString::number(reply->code) + QLatin1Char(' ') + reply->text);
        return true;
    }

    // Sends a command and reads its final reply (preliminary 1xx replies skipped).
    bool Command(const QString &command, FtpReply *reply)
    {
        if (!Send(command) || !Read(reply, TransferTimeout()))
            return false;
        while (reply->code < 200)
            if (!Read(reply, TransferTimeout()))
                return false;
        return true;
    }

    // A command whose final reply must be of class 2 (or 3 when allowed).
    bool Expect(const QString &command, bool allowIntermediate = false, FtpReply *out = nullptr)
    {
        FtpReply reply;
        if (!Command(command, &reply))
            return false;
        if (out)
            *out = reply;
        if (reply.code / 100 == 2 || (allowIntermediate && reply.code / 100 == 3))
            return true;
        // A refusal such as "550 No such file" becomes the error text, but the session stays open
        // and in step, unlike after a failed Send() or Read().
        return ReplyError(reply);
    }

    bool ReplyError(const FtpReply &reply)
    {
        return Fail(QString::number(reply.code) + QLatin1Char(' ') + reply.text);
    }

    // The single place where a session's state is dropped. Old bytes must not survive into the
    // next session, where they would be read as its banner. The event is sent only when there was
    // a control socket, so repeated calls are harmless to the sink's count of sessions.
    void Closed()
    {
        const bool was = control != nullptr;
        if (control)
            control->abort();
        control.reset();
        inbox.clear();
        tls = false;
        dataPrivate = false;
        loggedIn = false;
        if (was)
            Event(FtpEvent::Disconnected, QString());
    }

    // Asks an HTTP proxy for a tunnel to the given host, for the control connection and for
    // passive data connections alike. After true the socket behaves as if connected to that host
    // directly.
    bool HttpConnect(QSslSocket *socket, const QString &host, int port)
    {
        QByteArray request = "CONNECT " + host.toUtf8() + ':' + QByteArray::number(port) + " HTTP/1.1\r\nHost: "
                             + host.toUtf8() + ':' + QByteArray::number(port) + "\r\n";
        if (!s.proxyUser.isEmpty())
            request += "Proxy-Authorization: Basic "
                       + (s.proxyUser + QLatin1Char(':') + s.proxyPassword).toUtf8().toBase64() + "\r\n";
        request += "\r\n";
        socket->write(request);
        QByteArray head;
        const bool ok = Wait(
            [&] {
                head += socket->read(1);   // byte by byte: what follows the header belongs to FTP
                // The loop stops right behind the blank line that ends the header. The server's
                // banner may follow in the same packet and must stay in the socket for Read().
                while (socket->bytesAvailable() > 0 && !head.endsWith("\r\n\r\n") && head.size() <= MaxReplyLineBytes)
                    head += socket->read(1);
                if (head.endsWith("\r\n\r\n"))
                    return Step::Done;
                if (head.size() > MaxReplyLineBytes) {
                    error = QStringLiteral("The proxy's answer is longer than %1 bytes").arg(MaxReplyLineBytes);
                    return Step::Failed;
                }
                if (socket->state() != QAbstractSocket::ConnectedState) {
                    error = QStringLiteral("The proxy closed the connection");
                    return Step::Failed;
                }
                return Step::Pending;
            },
            ConnectTimeout(), QStringLiteral("The proxy %1 did not answer in time").arg(s.proxyHost), {socket});
        if (!ok)
            return false;
        // For "HTTP/1.1 200 Connection established" the parts begin with "HTTP/1.1" and "200".
        // Only the number is compared, as the words after it are free text.
        const QByteArray status = head.left(head.indexOf("\r\n"));
        const QList<QByteArray> parts = status.split(' ');
        if (parts.size() < 2 || !parts[0].startsWith("HTTP/") || parts[1] != "200")
            return Fail(QStringLiteral("The proxy refused the connection: %1").arg(QString::fromUtf8(status)));
        return true;
    }

    struct LogonStep
    {
        QString command;
        bool serverUser = false;   // a 230 reply here makes the following PASS needless
    };

    // Builds the logon as a plain list of commands, so that Logon() can treat all proxy methods
    // alike. Methods 2, 3 and 7 deal with the proxy first and go on to the common USER and PASS at
    // the end; 4, 5, 6, 8 and 9 name the server account together with the site and return early.
    QList<LogonStep> LogonSteps() const
    {
        const QString site = HostWithPort(s.host, s.port);
        const QString &u = s.user, &p = s.password, &pu = s.proxyUser, &pp = s.proxyPassword;
        QList<LogonStep> steps;
        auto add = [&](const QString &command, bool serverUser = false) { steps.append({command, serverUser}); };
        // Without a proxy user the proxy is taken to need no logon. These steps are not marked as
        // serverUser, so a 230 from the proxy does not suppress the following PASS.
        auto proxyLogon = [&] {
            if (!pu.isEmpty()) {
                add(QStringLiteral("USER ") + pu);
                add(QStringLiteral("PASS ") + pp);
            }
        };
        switch (s.proxyType) {
        case 2:   // OPEN command
            proxyLogon();
            add(QStringLiteral("OPEN ") + site);
            break;
        case 3:   // SITE command
            proxyLogon();
            add(QStringLiteral("SITE ") + site);
            break;
        case 4:   // transparent: log on to the proxy, then name the site with the user
            proxyLogon();
            add(QStringLiteral("USER ") + u + QLatin1Char('@') + site, true);
            add(QStringLiteral("PASS ") + p);
            return steps;
        case 5:   // user and password pairs
            // For user u, proxy user pu and a server on port 2121 this gives "USER
            // u@pu@host:2121", answered by "PASS p@pp" with the two passwords in the same order.
            add(QStringLiteral("USER ") + u + QLatin1Char('@') + pu + QLatin1Char('@') + site, true);
            add(QStringLiteral("PASS ") + p + QLatin1Char('@') + pp);
            return steps;
        case 6:   // USER user@site
            add(QStringLiteral("USER ") + u + QLatin1Char('@') + site, true);
            add(QStringLiteral("PASS ") + p);
            return steps;
        case 7:   // custom: proxy user at the site, then the server's account
            add(QStringLiteral("USER ") + pu + QLatin1Char('@') + site);
            add(QStringLiteral("PASS ") + pp);
            break;
        case 8:   // Novell BorderManager
            add(QStringLiteral("USER ") + pu + QLatin1Char('$') + u + QLatin1Char('@') + site, true);
            add(QStringLiteral("PASS ") + pp + QLatin1Char('$') + p);
            return steps;
        case 9:   // USER with host and firewall ID
            add(QStringLiteral("USER ") + u + QLatin1Char('@') + site + QLatin1Char(' ') + pu, true);
            add(QStringLiteral("PASS ") + p);
            add(QStringLiteral("ACCT ") + pp);
            return steps;
        default:
            break;
        }
        add(QStringLiteral("USER ") + u, true);
        add(QStringLiteral("PASS ") + p);
        return steps;
    }

    // Runs the logon steps in order. The reply is kept across the steps, because the next step may
    // depend on the code of the last command that was really sent.
    bool Logon(QString *welcome)
    {
        const QList<LogonStep> steps = LogonSteps();
        FtpReply reply;
        bool skipPassword = false;
        for (qsizetype i = 0; i < steps.size(); ++i) {
            const LogonStep &step = steps[i];
            // A server that needs no password answers USER with 230, and a PASS after that could
            // be refused as out of order. The flag serves for one PASS only.
            if (skipPassword && step.command.startsWith(QLatin1String("PASS "))) {
                skipPassword = false;
                continue;
            }
            // An account is asked for only when the server wants one.
            if (step.command.startsWith(QLatin1String("ACCT ")) && reply.code != 332)
                continue;
            if (!Command(step.command, &reply))
                return false;
            // 331 and 332 ask for more and are as good as 230 at this point; whether the whole
            // logon succeeded is decided after the loop.
            if (reply.code / 100 != 2 && reply.code / 100 != 3)
                return ReplyError(reply);
            skipPassword = step.serverUser && reply.code == 230;
        }
        // The last reply must be a real success. A server that still answers 332 when no ACCT step
        // is left has not logged the user on.
        if (reply.code / 100 != 2)
            return ReplyError(reply);
        *welcome = reply.text;
        return true;
    }

    // Asks for TLS on a connection that began in clear. True does not mean that TLS is on; the tls
    // flag tells that.
    bool Authenticate()
    {
        QStringList words;
        switch (s.authCommand) {
        case 0: words = {QStringLiteral("SSL")}; break;
        case 1: words = {QStringLiteral("TLS")}; break;
        case 2: words = {QStringLiteral("TLS-C")}; break;
        case 3: words = {QStringLiteral("TLS-P")}; break;
        // Any other setting tries both words, TLS first; a refusal of the first simply leads to
        // the second.
        default: words = {QStringLiteral("TLS"), QStringLiteral("SSL")}; break;
        }
        FtpReply reply;
        for (const QString &word : words) {
            if (!Command(QStringLiteral("AUTH ") + word, &reply))
                return false;
            // The handshake starts only after the server's consent, and failing it ends the
            // attempt: the server then expects TLS, so neither the next word nor a clear logon
            // could follow.
            if (reply.code == 234 || reply.code == 334) {
                if (!PrepareTls() || !StartTls(control.get(), tlsConfig, ConnectTimeout(), ControlTlsName()))
                    return false;
                tls = true;
                return true;
            }
        }
        // Mode 3 demands TLS and stops before any password is sent. With mode 1 the logon goes on
        // unprotected, and the event lets the caller know.
        if (s.tlsMode == 3)
            return Fail(QStringLiteral("The server refuses TLS: ") + QString::number(reply.code) + QLatin1Char(' ')
                        + reply.text);
        Event(FtpEvent::TlsNotOffered, QString::number(reply.code) + QLatin1Char(' ') + reply.text);
        return true;
    }

    // Brings up a session in the order the protocol asks for: connection, proxy tunnel, banner,
    // logon, data protection, binary type. Mode 2 starts TLS before the banner, modes 1 and 3 by
    // AUTH after it, and mode 0 not at all. Once the socket is connected, every failure goes
    // through Abandon(), so no half-open session remains.
    bool Connect()
    {
        error.clear();
        const bool viaProxy = s.proxyType >= 1 && s.proxyType <= 9;
        const QString host = viaProxy ? s.proxyHost : s.host;
        const int port = viaProxy ? s.proxyPort : s.port;
        if (host.isEmpty())
            return Fail(QStringLiteral("No host is set"));
        if (s.tlsMode != 0 && !QSslSocket::supportsSsl())
            return Fail(QStringLiteral("TLS is not available on this system"));
        control = std::make_unique<QSslSocket>();
        // The socket is dropped without Closed() here, as no connection came about and a
        // Disconnected event would have nothing to refer to.
        if (!ConnectSocket(control.get(), host, port)) {
            control.reset();
            return false;
        }
        if (s.proxyType == 1 && !HttpConnect(control.get(), s.host, s.port))
            return Abandon();
        if (s.tlsMode == 2) {
            if (!PrepareTls() || !StartTls(control.get(), tlsConfig, ConnectTimeout(), ControlTlsName()))
                return Abandon();
            tls = true;
        }
        FtpReply reply;
        // A busy server may first send 120 to announce a delay; the loop goes on to the real
        // greeting.
        do {
            if (!Read(&reply, ConnectTimeout()))
                return Abandon();
        } while (reply.code < 200);
        if (reply.code != 220) {
            ReplyError(reply);
            return Abandon();
        }
        Event(FtpEvent::Banner, reply.text);
        if ((s.tlsMode == 1 || s.tlsMode == 3) && !Authenticate())
            return Abandon();
        QString welcome;
        if (!Logon(&welcome))
            return Abandon();
        loggedIn = true;
        if (tls) {
            // The protocol requires PBSZ before PROT, and zero is the buffer size for TLS.
            // OpenData() protects data connections only after the server has accepted PROT P,
            // hence the flag is set last.
            if (!Expect(QStringLiteral("PBSZ 0")))
                return Abandon();
            if (!Expect(s.privateDataChannel ? QStringLiteral("PROT P") : QStringLiteral("PROT C")))
                return Abandon();
            dataPrivate = s.privateDataChannel;
            // The command channel stays protected even when CCC is asked for: the socket layer
            // cannot drop TLS and keep the connection, and the clear form adds nothing we need.
        }
        // Binary type keeps files unchanged byte for byte and makes the answer to SIZE match what
        // a transfer delivers.
        if (!Expect(QStringLiteral("TYPE I")))
            return Abandon();
        Event(FtpEvent::LoggedIn, welcome);
        return true;
    }

    // Ends a failed Connect() while keeping its reason, as the event sink runs inside Closed().
    bool Abandon()
    {
        const QString reason = error;
        Closed();
        error = reason;
        return false;
    }

    // --- data connections

    struct Data
    {
        // Used in active mode only; in passive mode it stays null and the socket is opened by
        // ourselves.
        std::unique_ptr<DataServer> server;
        std::unique_ptr<QSslSocket> socket;
    };

    // Where a passive data connection goes. The address in the reply is taken only where the
    // control connection is relayed by a proxy (methods 2 to 9): the control peer is the proxy
    // then, and the data goes straight to the server. Otherwise the server may name any host
    // (and so send our data elsewhere): the data goes to the peer of the control connection, or
    // through the HTTP tunnel to the server the user named.
    QString PassiveHost(const QString &replyHost) const
    {
        if (s.proxyType == 1)
            return s.host;
        const bool relayed = s.proxyType >= 2 && s.proxyType <= 9;
        // Behind NAT the server may announce an address nobody can reach: use the control peer.
        if (relayed && !s.natFastTrack && replyHost != QLatin1String("0.0.0.0"))
            return replyHost;
        return control->peerAddress().toString();
    }

    // Opens a local port and announces it to the server. Listening comes first, because the server
    // may connect as soon as it has the address.
    bool ListenActive(Data *data)
    {
        data->server = std::make_unique<DataServer>();
        // Listens on the address the control connection uses, which is the one known to have a
        // route to the server.
        const QHostAddress local = control->localAddress();
        bool listening = false;
        if (s.dataPort > 0) {
            listening = data->server->listen(local, quint16(s.dataPort));
        } else if (s.minPort > 0 && s.maxPort >= s.minPort) {
            // Takes the first free port of the range: with 50000 to 50010 and 50000 busy, the loop
            // ends at 50001. A fixed dataPort takes precedence, and without either the system
            // picks a port.
            for (int p = s.minPort; p <= s.maxPort && p <= 65535 && !listening; ++p)
                listening = data->server->listen(local, quint16(p));
        } else {
            listening = data->server->listen(local, 0);
        }
        if (!listening)
            return Fail(QStringLiteral("No local data port could be opened: ") + data->server->errorString());
        // Behind a router the external address is announced instead of the local one. The port
        // number is not translated, so the router has to forward the same number.
        QHostAddress announced = local;
        if (!s.externalIP.trimmed().isEmpty() && !announced.setAddress(s.externalIP.trimmed()))
            return Fail(QStringLiteral("The external address %1 is not an IP address").arg(s.externalIP));
        const quint16 port = data->server->serverPort();
        bool v4 = false;
        const quint32 ip4 = announced.toIPv4Address(&v4);
        if (s.extendedDataPort) {
            // An IPv4 address carried in IPv6 form is announced as plain IPv4 in family 1; family
            // 2 is left for real IPv6 addresses.
            const QString text = v4 ? QStringLiteral("|1|%1|%2|").arg(QHostAddress(ip4).toString()).arg(port)
                                    : QStringLiteral("|2|%1|%2|").arg(announced.toString()).arg(port);
            return Expect(QStringLiteral("EPRT ") + text);
        }
        if (!v4)
            return Fail(QStringLiteral("PORT needs an IPv4 address; set the extended data-port commands"));
        return Expect(QStringLiteral("PORT %1,%2,%3,%4,%5,%6")
                          .arg(ip4 >> 24)
                          .arg((ip4 >> 16) & 255)
                          .arg((ip4 >> 8) & 255)
                          .arg(ip4 & 255)
                          .arg(port >> 8)
                          .arg(port & 255));
    }

    bool ConnectPassive(Data *data)
    {
        FtpReply reply;
        QString host;
        quint16 port = 0;
        if (s.extendedDataPort) {
            if (!Expect(QStringLiteral("EPSV"), false, &reply))
                return false;
            if (!ParseExtendedPassiveReply(reply.text, &port))
                return Fail(QStringLiteral("Unreadable reply to EPSV: ") + reply.text);
            // The reply to EPSV names a port only, so the host comes from the control connection,
            // or from the settings when that connection is a tunnel and its peer is just the
            // proxy.
            host = s.proxyType == 1 ? s.host : control->peerAddress().toString();
        } else {
            if (!Expect(QStringLiteral("PASV"), false, &reply))
                return false;
            QString replyHost;
            if (!ParsePassiveReply(reply.text, &replyHost, &port))
                return Fail(QStringLiteral("Unreadable reply to PASV: ") + reply.text);
            host = PassiveHost(replyHost);
        }
        data->socket = std::make_unique<QSslSocket>();
        // A tunnel leads to one host and port, so each data connection needs its own CONNECT
        // through the same proxy.
        if (s.proxyType == 1) {
            if (!ConnectSocket(data->socket.get(), s.proxyHost, s.proxyPort))
                return false;
            return HttpConnect(data->socket.get(), host, port);
        }
        return ConnectSocket(data->socket.get(), host, port);
    }

    // Opens a data connection for the command and returns it after the server's preliminary reply.
    bool OpenData(const QString &command, Data *data, FtpReply *preliminary)
    {
        throttle = s.limitSpeed && s.maxBitsPerSecond > 0;
        // The data path is prepared before the command goes out: in passive mode we connect, in
        // active mode we only listen, and the server connects after it has the command. On false
        // the caller must run AbortTransfer(), which clears up whatever was already opened.
        if (s.passive ? !ConnectPassive(data) : !ListenActive(data))
            return false;
        if (!Send(command) || !Read(preliminary, TransferTimeout()))
            return false;
        // A final reply at this point, such as 550 for a missing file, means that no transfer will
        // start, so it becomes the error.
        if (preliminary->code >= 200)
            return ReplyError(*preliminary);
        if (!s.passive) {
            DataServer *server = data->server.get();
            if (!Wait([&] { return server->hasPendingConnections() ? Step::Done : Step::Pending; }, TransferTimeout(),
                      QStringLiteral("The server did not open the data connection in time"), {server}))
                return false;
            // The cast holds because DataServer creates QSslSockets only. Taking the socket from
            // its parent is essential: otherwise both the server and the unique_ptr would delete
            // it.
            data->socket.reset(static_cast<QSslSocket *>(server->nextPendingConnection()));
            data->socket->setParent(nullptr);
            server->close();
            if (!s.nagle)
                data->socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        }
        // TLS on the data connection starts only after the preliminary reply, once the server has
        // taken the command and turned to that connection.
        if (dataPrivate) {
            // Resume the control connection's session: many servers insist on it.
            if (!StartTls(data->socket.get(), control->sslConfiguration(), TransferTimeout(), DataTlsName(*data)))
                return false;
        }
        return true;
    }

    // A data connection's TLS peer: the host it is connected to. With a relaying proxy that is
    // the control connection's TLS peer when the data goes through the proxy too, else the server.
    QString DataTlsName(const Data &data) const
    {
        const bool relayed = s.proxyType >= 2 && s.proxyType <= 9;
        if (relayed && data.socket && control && data.socket->peerAddress() == control->peerAddress())
            return ControlTlsName();
        return s.host;
    }

    // After a transfer: the final reply of the command.
    bool Finish()
    {
        FtpReply reply;
        if (!Read(&reply, TransferTimeout()))
            return false;
        while (reply.code < 200)
            if (!Read(&reply, TransferTimeout()))
                return false;
        return reply.code / 100 == 2 || ReplyError(reply);
    }

    // A cancelled or broken transfer: drop the data connection and tell the server.
    void AbortTransfer(Data *data)
    {
        // The clean-up below sends commands that can fail and set their own error; the caller
        // should see why the transfer ended.
        const QString reason = error;
        if (data->socket)
            data->socket->abort();
        data->socket.reset();
        data->server.reset();
        if (control && control->state() == QAbstractSocket::ConnectedState) {
            // After a cancel the query keeps saying stop, which would end the waits for ABOR and
            // NOOP at once and cost the session.
            const CancelQuery saved = cancel;
            cancel = nullptr;
            // The transfer's reply and ABOR's come in an order and number that vary by server;
            // the NOOP after them marks where the session is in step again.
            FtpReply reply;
            bool ok = Send(QStringLiteral("ABOR")) && Send(QStringLiteral("NOOP"));
            // At most four replies are read, each within 3 seconds. For 426, 226, 200 the third
            // read ends the loop and the session can be used again; without a 200 among them the
            // session is closed, because later replies could no longer be matched to commands.
            for (int i = 0; ok; ++i) {
                ok = i < 4 && Read(&reply, ShortWait);
                if (ok && reply.code == 200)
                    break;
            }
            cancel = saved;
            if (!ok)
                Closed();
        }
        error = reason;
    }

    // Sleeps in slices, watching the cancel query.
    bool Pause(qint64 ms)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < ms) {
            if (Cancelled())
                return false;
            // The thread really sleeps here and handles no events, unlike in Wait(). The slices
            // bound the delay of a cancel to about 50 ms.
            QThread::msleep(ulong(qMin<qint64>(WaitSlice, ms - clock.elapsed())));
        }
        return true;
    }

    // Progress, speed limit and slow mode of one transfer. It lives on the stack of Upload() or
    // Download(), and its clock starts with it. A total of -1 means an unknown size; progress is
    // still reported, but slow mode does nothing.
    struct Pace
    {
        Private *d;
        qint64 total;
        qint64 done = 0;
        QElapsedTimer clock;
        int pausedAt = -1;

        Pace(Private *owner, qint64 size) : d(owner), total(size) { clock.start(); }

        bool Advance(qint64 n)
        {
            done += n;
            if (d->progress)
                d->progress(done, total);
            if (d->throttle) {
                // The time the bytes so far should have taken at the allowed rate. At 128000 bits
                // per second the first 16384 bytes are due after 1024 ms; if 200 ms have passed,
                // the transfer pauses for 824. Counting from the start evens out slow and fast
                // chunks.
                const qint64 due = done * 8 * 1000 / d->s.maxBitsPerSecond;
                if (due > clock.elapsed() && !d->Pause(due - clock.elapsed()))
                    return false;
            }
            return Slow();
        }

        bool Slow()
        {
            if (!d->s.slowMode || total <= 0)
                return true;
            const int percent = int(done * 100 / total);
            // Slow mode makes two pauses of 300 ms: one at the call before the first byte, with
            // mark 0, and one when half is done, with mark 50. pausedAt keeps later chunks from
            // pausing at the same mark, and a transfer that reaches 100 percent in one step skips
            // the second pause.
            const int mark = percent >= 50 ? 50 : 0;
            if (percent >= 100 || mark == pausedAt)
                return true;
            pausedAt = mark;
            return d->Pause(300);
        }
    };

    // Sends the source from its current position to its end; it must be open for reading. Each
    // chunk has to leave the socket before the next is read, which bounds the memory used and lets
    // progress follow the data sent.
    bool Upload(QIODevice *source, const QString &command)
    {
        Data data;
        FtpReply reply;
        if (!OpenData(command, &data, &reply)) {
            AbortTransfer(&data);
            return false;
        }
        QSslSocket *socket = data.socket.get();
        // The source may already be partly read, so only the rest counts as the total. Sequential
        // devices cannot tell their size.
        Pace pace(this, source->isSequential() ? -1 : source->size() - source->pos());
        if (!pace.Slow()) {
            AbortTransfer(&data);
            return false;
        }
        while (true) {
            const QByteArray chunk = source->read(Chunk);
            if (chunk.isEmpty()) {
                // An empty read is the normal end for a sequential source; for a file it is the
                // end only at the end position, and anywhere else a read error that must not pass
                // for a complete upload.
                if (source->atEnd() || source->isSequential())
                    break;
                Fail(QStringLiteral("Reading the local file failed: ") + source->errorString());
                AbortTransfer(&data);
                return false;
            }
            socket->write(chunk);
            const bool ok = Wait(
                [&] {
                    if (socket->bytesToWrite() == 0 && socket->encryptedBytesToWrite() == 0)
                        return Step::Done;
                    if (socket->state() != QAbstractSocket::ConnectedState) {
                        error = SocketText(socket);
                        return Step::Failed;
                    }
                    return Step::Pending;
                },
                TransferTimeout(), QStringLiteral("The transfer timed out"), {socket});
            if (!ok || !pace.Advance(chunk.size())) {
                AbortTransfer(&data);
                return false;
            }
        }
        // In stream mode the closing of the data connection marks the end of the file, so it must
        // be closed properly and before the final reply is awaited. The result of the wait is not
        // used; the server's reply read by Finish() decides.
        socket->disconnectFromHost();
        if (socket->state() != QAbstractSocket::UnconnectedState)
            Wait([&] { return socket->state() == QAbstractSocket::UnconnectedState ? Step::Done : Step::Pending; },
                 TransferTimeout(), QStringLiteral("Closing the data connection timed out"), {socket});
        data.socket.reset();
        return Finish();
    }

    // limit: the most bytes taken (-1: any number); past it the transfer fails with limitText.
    bool Download(const QString &command, QIODevice *target, qint64 total, qint64 limit = -1,
                  const QString &limitText = QString())
    {
        // Bytes go to the target as they arrive, so after a failure it keeps what was already
        // written.
        Data data;
        FtpReply reply;
        if (!OpenData(command, &data, &reply)) {
            AbortTransfer(&data);
            return false;
        }
        QSslSocket *socket = data.socket.get();
        Pace pace(this, total);
        if (!pace.Slow()) {
            AbortTransfer(&data);
            return false;
        }
        bool ok = true;
        qint64 taken = 0;
        while (ok) {
            bool ended = false;
            qint64 got = 0;
            ok = Wait(
                [&] {
                    // Reading comes before the test for the end, so data still buffered after the
                    // peer has closed is taken first. One chunk for each Wait() lets Pace act
                    // between the chunks.
                    const QByteArray bytes = socket->read(Chunk);
                    if (!bytes.isEmpty()) {
                        // Tested before writing, so the target never gets more than the limit; a
                        // transfer of exactly the limit passes.
                        if (limit >= 0 && taken + bytes.size() > limit) {
                            error = limitText;
                            return Step::Failed;
                        }
                        taken += bytes.size();
                        if (target->write(bytes) != bytes.size()) {
                            error = QStringLiteral("Writing the local file failed: ") + target->errorString();
                            return Step::Failed;
                        }
                        got = bytes.size();
                        return Step::Done;
                    }
                    // The end: the connection dropped, or the peer closed its TLS session (servers
                    // then wait for ours before they drop the connection and send the reply).
                    if ((socket->state() != QAbstractSocket::ConnectedState
                         || socket->error() == QAbstractSocket::RemoteHostClosedError)
                        && socket->bytesAvailable() == 0) {
                        ended = true;
                        return Step::Done;
                    }
                    return Step::Pending;
                },
                TransferTimeout(), QStringLiteral("The transfer timed out"), {socket});
            if (!ok || ended)
                break;
            ok = pace.Advance(got);
        }
        if (!ok) {
            AbortTransfer(&data);
            return false;
        }
        data.socket.reset();
        // A closed data connection alone does not prove that the file is complete; only the
        // server's final reply tells a full transfer from a broken one.
        return Finish();
    }

    bool ListWith(bool machine, QList<FtpEntry> *entries, const QString &path);
};

FtpClient::FtpClient(FtpSettings settings) : d(std::make_unique<Private>())
{
    d->s = std::move(settings);
}

// May send QUIT and wait for the answer, so the callbacks can still be called from here, and what
// they use must outlive the client.
FtpClient::~FtpClient()
{
    Disconnect();
}

void FtpClient::SetEventSink(EventSink sink) { d->events = std::move(sink); }
void FtpClient::SetCancelQuery(CancelQuery query) { d->cancel = std::move(query); }
void FtpClient::SetProgressSink(ProgressSink sink) { d->progress = std::move(sink); }
const FtpSettings &FtpClient::Settings() const { return d->s; }
QString FtpClient::LastError() const { return d->error; }

bool FtpClient::IsConnected() const
{
    return d->control && d->control->state() == QAbstractSocket::ConnectedState;
}

bool FtpClient::IsTlsActive() const { return IsConnected() && d->tls; }
bool FtpClient::ThrottleAttached() const { return d->throttle; }

bool FtpClient::Connect()
{
    // A client can be connected again; the old session is ended politely first.
    if (d->control)
        Disconnect();
    d->throttle = false;
    return d->Connect();
}

// Does nothing without a session. Otherwise it says QUIT when logged on and drops the connection
// whether or not the server answers.
void FtpClient::Disconnect()
{
    if (!d->control)
        return;
    d->error.clear();   // left set when QUIT fails
    if (IsConnected() && d->loggedIn) {
        const CancelQuery saved = d->cancel;
        d->cancel = nullptr;   // QUIT is sent even after a cancel
        FtpReply reply;
        if (d->Send(QStringLiteral("QUIT")))
            d->Read(&reply, ShortWait);
        d->cancel = saved;
    }
    // The socket is tested again because a failed Send() or Read() has already dropped it.
    if (d->control && d->control->isEncrypted())
        d->control->disconnectFromHost();
    d->Closed();
}

// Returns an empty string on failure, with the reason in LastError().
QString FtpClient::CurrentDirectory()
{
    FtpReply reply;
    if (!d->Expect(QStringLiteral("PWD"), false, &reply))
        return {};
    // 257 "path" with doubled quotes inside.
    const qsizetype open = reply.text.indexOf(QLatin1Char('"'));
    if (open < 0) {
        d->error = QStringLiteral("Unreadable reply to PWD: ") + reply.text;
        return {};
    }
    QString path;
    for (qsizetype i = open + 1; i < reply.text.size(); ++i) {
        const QChar c = reply.text.at(i);
        if (c == QLatin1Char('"')) {
            // A doubled quote stands for one quote in the name, a single one ends it: from "/a""b"
            // in the reply comes /a"b.
            if (i + 1 < reply.text.size() && reply.text.at(i + 1) == QLatin1Char('"')) {
                path += c;
                ++i;
                continue;
            }
            break;
        }
        path += c;
    }
    return path;
}

bool FtpClient::ChangeDirectory(const QString &path) { return d->Expect(QStringLiteral("CWD ") + path); }
bool FtpClient::ChangeToParent() { return d->Expect(QStringLiteral("CDUP")); }
bool FtpClient::MakeDirectory(const QString &path) { return d->Expect(QStringLiteral("MKD ") + path); }
bool FtpClient::RemoveDirectory(const QString &path) { return d->Expect(QStringLiteral("RMD ") + path); }
bool FtpClient::DeleteFile(const QString &path) { return d->Expect(QStringLiteral("DELE ") + path); }

bool FtpClient::Rename(const QString &from, const QString &to)
{
    // RNFR is answered by 350, which asks for the second half, hence the allowed intermediate
    // reply. RNTO is sent only after that consent.
    return d->Expect(QStringLiteral("RNFR ") + from, true) && d->Expect(QStringLiteral("RNTO ") + to);
}

// Collects the whole listing in memory, up to MaxListingBytes, and parses it afterwards. On
// failure the caller's entries stay as they were, since they are cleared only after a complete
// download.
bool FtpClient::Private::ListWith(bool machine, QList<FtpEntry> *entries, const QString &path)
{
    QString command = machine ? QStringLiteral("MLSD") : QStringLiteral("LIST");
    if (!path.isEmpty())
        command += QLatin1Char(' ') + path;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    const QString over = QStringLiteral("The listing of %1 is longer than %2 bytes")
                             .arg(path.isEmpty() ? QStringLiteral("the current folder") : path)
                             .arg(MaxListingBytes);
    if (!Download(command, &buffer, -1, MaxListingBytes, over))
        return false;
    entries->clear();
    for (const QByteArray &raw : bytes.split('\n')) {
        QByteArray line = raw;
        if (line.endsWith('\r'))
            line.chop(1);
        FtpEntry entry;
        const QString text = QString::fromUtf8(line);
        // Lines that the parser does not accept, such as the empty piece behind the last line end,
        // are left out without an error.
        if (machine ? ParseMlsdLine(text, &entry) : ParseListLine(text, &entry))
            entries->append(entry);
    }
    return true;
}

bool FtpClient::List(QList<FtpEntry> *entries, const QString &path)
{
    return d->ListWith(d->s.machineListings, entries, path);
}

// Uses LIST even when the settings ask for machine listings.
bool FtpClient::ListUnix(QList<FtpEntry> *entries, const QString &path)
{
    return d->ListWith(false, entries, path);
}

bool FtpClient::Upload(QIODevice *source, const QString &remotePath, bool append)
{
    return d->Upload(source, (append ? QStringLiteral("APPE ") : QStringLiteral("STOR ")) + remotePath);
}

bool FtpClient::UploadFile(const QString &localPath, const QString &remotePath)
{
    QFile file(localPath);
    if (!file.open(QIODevice::ReadOnly)) {
        d->error = QStringLiteral("%1: %2").arg(localPath, file.errorString());
        return false;
    }
    return Upload(&file, remotePath);
}

bool FtpClient::Download(const QString &remotePath, QIODevice *target)
{
    // The size, when the server tells it, drives the progress and the slow mode.
    const qint64 total = Size(remotePath);
    // Many servers refuse SIZE, and that refusal must not remain as the error of a download that
    // succeeds.
    d->error.clear();
    return d->Download(QStringLiteral("RETR ") + remotePath, target, total);
}

// Gives -1 when the command fails or the reply is not a plain number, so "1048576" gives 1048576
// and "1048576 bytes" gives -1. Download() passes the -1 on as an unknown total.
qint64 FtpClient::Size(const QString &remotePath)
{
    FtpReply reply;
    if (!d->Expect(QStringLiteral("SIZE ") + remotePath, false, &reply))
        return -1;
    bool ok = false;
    const qint64 size = reply.text.trimmed().toLongLong(&ok);
    return ok ? size : -1;
}

} // namespace vw::net
