#include "net/SmtpClient.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QFile>
#include <QHostInfo>
#include <QMessageAuthenticationCode>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QUuid>

namespace vw::net {

namespace {

constexpr int PollMs = 50;
// A whole (multi-line) reply; one line is capped at 64 KiB by the reader.
constexpr qsizetype MaxReplyBytes = 1024 * 1024;
constexpr qsizetype MaxReplyLines = 1000;

struct Reply
{
    int code = 0;
    // One entry for each line of a multi-line reply, so a successful read leaves at least one,
    // possibly empty.
    QStringList lines;   // texts without the code
    QString Text() const { return QString::number(code) + u' ' + lines.join(u' '); }
};

// Stricter than plain ASCII: control characters other than tab, and DEL (127), fail. A text with a
// line break therefore counts as not ASCII, and the callers encode it instead of writing it as it
// stands.
bool IsAscii(const QString &text)
{
    for (QChar c : text)
        if (c.unicode() > 126 || (c.unicode() < 32 && c != u'\t'))
            return false;
    return true;
}

// A header word: as it stands when plain ASCII, else encoded.
QByteArray HeaderText(const QString &text)
{
    // A line break never passes this test, so a subject holding one is encoded below and cannot
    // begin a new header line.
    if (IsAscii(text))
        return text.toLatin1();
    // Base64 is taken over the UTF-8 bytes: "é" is C3 A9, which gives "=?UTF-8?B?w6k=?=".
    return "=?UTF-8?B?" + text.toUtf8().toBase64() + "?=";
}

QByteArray Mailbox(const MailAddress &box)
{
    const QByteArray addr = '<' + box.address.toUtf8() + '>';
    if (box.name.isEmpty())
        return addr;
    // An encoded name must stand outside quotes, since mail readers do not decode encoded words
    // within a quoted string.
    if (!IsAscii(box.name))
        return HeaderText(box.name) + ' ' + addr;
    QString quoted = box.name;
    // Backslashes are doubled first. In the other order, the ones added in front of quotes would
    // be doubled too and the quotes would end the string early.
    quoted.replace(u"\\"_qs, u"\\\\"_qs).replace(u"\""_qs, u"\\\""_qs);
    return '"' + quoted.toLatin1() + "\" " + addr;
}

// The certificates of a PEM or DER file of a sane size; none when it cannot be read.
QList<QSslCertificate> ReadRootCertificates(const QString &path)
{
    constexpr qint64 MaxBytes = 4 * 1024 * 1024;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > MaxBytes)
        return {};
    const QByteArray bytes = file.read(MaxBytes + 1);
    if (bytes.size() > MaxBytes)
        return {};
    QList<QSslCertificate> list = QSslCertificate::fromData(bytes, QSsl::Pem);
    if (list.isEmpty())
        list = QSslCertificate::fromData(bytes, QSsl::Der);
    return list;
}

// A coarse check, not full address grammar: "a@b" passes. It keeps out what would break the places
// where the address is later put, namely the angle brackets of a command or header, the separators
// of a list, and the command line itself, as a line break counts as space.
bool PlausibleAddress(const QString &addr)
{
    const qsizetype at = addr.lastIndexOf(u'@');
    // Covers a missing @ (-1), an empty local part (0) and an empty domain (last position).
    if (at <= 0 || at == addr.size() - 1)
        return false;
    for (QChar c : addr)
        if (c.isSpace() || c == u'<' || c == u'>' || c == u',' || c == u';' || c.unicode() < 32)
            return false;
    return true;
}

} // namespace

// Works in two passes: the first cuts the text at separators, the second takes each piece apart.
// On failure, *addresses may already hold the items before the bad one, so callers must look at
// the result first.
bool ParseAddressList(const QString &text, QList<MailAddress> *addresses, QString *error)
{
    addresses->clear();
    QStringList items;
    QString current;
    bool quoted = false;
    int angle = 0;
    // With "Doe, J" <j@x>; k@y the comma falls inside quotes and stays, while the semicolon
    // splits, giving two items. Quote marks inside angle brackets do not toggle the state.
    for (QChar c : text) {
        if (c == u'"' && angle == 0)
            quoted = !quoted;
        else if (!quoted && c == u'<')
            ++angle;
        else if (!quoted && c == u'>' && angle > 0)
            --angle;
        // Tested after the bracket count is updated, so a separator right behind a closing bracket
        // already splits.
        if (!quoted && angle == 0 && (c == u',' || c == u';')) {
            items << current;
            current.clear();
            continue;
        }
        current += c;
    }
    // The last item has no separator after it and would otherwise be lost.
    items << current;

    for (const QString &raw : std::as_const(items)) {
        const QString item = raw.trimmed();
        // Doubled or trailing separators are harmless. A text made only of them ends up as an
        // empty list, which is refused at the end.
        if (item.isEmpty())
            continue;
        MailAddress box;
        // The last opening bracket is taken, so a quoted display name may contain one itself.
        const qsizetype open = item.lastIndexOf(u'<');
        if (open >= 0) {
            const qsizetype close = item.indexOf(u'>', open);
            // Nothing may follow the closing bracket: "<a@b> x" is refused.
            if (close < 0 || !item.mid(close + 1).trimmed().isEmpty()) {
                *error = u"Not a mail address: "_qs + item;
                return false;
            }
            box.address = item.mid(open + 1, close - open - 1).trimmed();
            QString name = item.left(open).trimmed();
            // The length test keeps a lone quote mark from counting as both the opening and the
            // closing one.
            if (name.size() >= 2 && name.startsWith(u'"') && name.endsWith(u'"'))
                name = name.mid(1, name.size() - 2).replace(u"\\\""_qs, u"\""_qs);
            box.name = name;
        } else {
            // Without brackets the whole item must be the address; "Name a@b" then fails the check
            // below because of its space.
            box.address = item;
        }
        if (!PlausibleAddress(box.address)) {
            *error = u"Not a mail address: "_qs + item;
            return false;
        }
        addresses->append(box);
    }
    if (addresses->isEmpty()) {
        *error = u"No recipient is given."_qs;
        return false;
    }
    return true;
}

struct SmtpClient::Private
{
    SmtpSettings settings;
    EventSink events;
    CancelQuery cancel;
    QString lastError;
    std::unique_ptr<QSslSocket> socket;
    QByteArray buffer;
    QStringList extensions;
    QString authUsed;
    bool tls = false;
    bool verified = false;   // the TLS peer's certificate was verified

    void Event(SmtpEvent e, const QString &text)
    {
        if (events)
            events(e, text);
    }
    bool Cancelled() const { return cancel && cancel(); }

    // Returns false so that a caller can store the reason and leave in one statement.
    bool Fail(const QString &text)
    {
        lastError = text;
        return false;
    }
    bool SocketFail()
    {
        return Fail(socket ? socket->errorString() : u"Not connected."_qs);
    }

    // The trace is what the event sink gets in place of the bytes, which lets callers keep
    // credentials and message text out of it.
    bool Write(const QByteArray &line, const QString &trace)
    {
        if (!socket || socket->state() != QAbstractSocket::ConnectedState)
            return Fail(u"Not connected."_qs);
        Event(SmtpEvent::Command, trace);
        if (socket->write(line) != line.size())
            return SocketFail();
        // One deadline covers the whole block of data, however many slices it takes; progress does
        // not extend it.
        const QDeadlineTimer deadline(settings.readTimeoutMs);
        while (socket->bytesToWrite() > 0) {
            if (Cancelled())
                return Fail(u"Cancelled."_qs);
            if (deadline.hasExpired())
                return Fail(u"Timed out sending to the server."_qs);
            // A false result alone may only mean that the slice ran out, so the loop gives up only
            // if the connection is gone as well.
            if (!socket->waitForBytesWritten(PollMs) && socket->state() != QAbstractSocket::ConnectedState)
                return SocketFail();
        }
        return true;
    }
    bool Command(const QByteArray &text, const QString &trace = QString())
    {
        // A null trace means that the command may be shown as it is. Commands carrying credentials
        // must pass their own label.
        return Write(text + "\r\n", trace.isNull() ? QString::fromUtf8(text) : trace);
    }

    // One line from the socket, without its line end.
    bool ReadLine(QByteArray *line, const QDeadlineTimer &deadline)
    {
        for (;;) {
            // The buffer is searched before anything else, so a line that has already arrived is
            // delivered even when the deadline has just passed.
            const qsizetype end = buffer.indexOf('\n');
            if (end >= 0) {
                *line = buffer.left(end);
                if (line->endsWith('\r'))
                    line->chop(1);
                buffer.remove(0, end + 1);
                return true;
            }
            // Reached only when the buffer holds no complete line, so many short lines together do
            // not trip this limit.
            if (buffer.size() > 64 * 1024)
                return Fail(u"The server sent an over-long line."_qs);
            if (Cancelled())
                return Fail(u"Cancelled."_qs);
            if (deadline.hasExpired())
                return Fail(u"Timed out waiting for the server's reply."_qs);
            // Bytes already waiting are checked first, because waitForReadyRead waits for new data
            // and would not report them.
            if (socket->bytesAvailable() > 0 || socket->waitForReadyRead(PollMs)) {
                buffer += socket->readAll();
                continue;
            }
            // The server may send a last reply and close at once. What remains is collected, and
            // if it completes a line the loop goes round once more to return it.
            if (socket->state() != QAbstractSocket::ConnectedState) {
                buffer += socket->readAll();
                if (buffer.indexOf('\n') < 0)
                    return Fail(socket->error() == QAbstractSocket::RemoteHostClosedError
                                        || socket->error() == QAbstractSocket::UnknownSocketError
                                    ? u"The server closed the connection."_qs
                                    : socket->errorString());
            }
        }
    }

    bool ReadReply(Reply *reply)
    {
        const QDeadlineTimer deadline(settings.readTimeoutMs);
        reply->lines.clear();
        reply->code = 0;
        qsizetype total = 0;
        for (;;) {
            QByteArray line;
            if (!ReadLine(&line, deadline))
                return false;
            total += line.size();
            if (total > MaxReplyBytes || reply->lines.size() >= MaxReplyLines)
                return Fail(u"The server's reply is too long."_qs);
            bool ok = false;
            const int code = line.left(3).toInt(&ok);
            if (!ok || line.size() < 3 || code < 100 || code > 599)
                return Fail(u"The server's reply is not understood: "_qs + QString::fromUtf8(line));
            reply->code = code;
            reply->lines << QString::fromUtf8(line.mid(4));
            if (line.size() == 3 || line.at(3) != '-')
                break;
        }
        Event(SmtpEvent::Reply, reply->Text());
        return true;
    }
    // Reads a reply and checks its class (2 for 2xx, 3 for 3xx).
    bool Expect(int klass, Reply *reply = nullptr)
    {
        Reply local;
        Reply *r = reply ? reply : &local;
        if (!ReadReply(r))
            return false;
        if (r->code / 100 != klass)
            return Fail(r->Text());
        return true;
    }

    QString HeloName() const
    {
        if (!settings.heloName.trimmed().isEmpty())
            return settings.heloName.trimmed();
        const QString name = QHostInfo::localHostName();
        return name.isEmpty() ? u"localhost"_qs : name;
    }

    bool Greet()
    {
        // Cleared first because this runs again after STARTTLS, and what was announced in clear
        // must not carry over. After a HELO the list stays empty, which turns off everything that
        // depends on an extension.
        extensions.clear();
        const QByteArray name = HeloName().toUtf8();
        if (settings.useEhlo) {
            if (!Command("EHLO " + name))
                return false;
            Reply reply;
            if (!ReadReply(&reply))
                return false;
            if (reply.code / 100 == 2) {
                // Starts at 1, since the first line of an EHLO reply is the server's greeting and
                // not an extension.
                for (qsizetype i = 1; i < reply.lines.size(); ++i)
                    extensions << reply.lines.at(i).trimmed();
                return true;
            }
            // A server that knows no EHLO still takes HELO.
            if (reply.code != 500 && reply.code != 502)
                return Fail(reply.Text());
        }
        if (!Command("HELO " + name))
            return false;
        return Expect(2);
    }

    // The parameters of an extension, or a null text when it is not offered.
    QString Extension(const QString &keyword) const
    {
        // The keyword must be given in upper case. "AUTH PLAIN LOGIN" yields "PLAIN LOGIN", and
        // the form "AUTH=LOGIN" is taken too. An extension without parameters gives an empty but
        // non-null text, so callers must test isNull, not isEmpty.
        for (const QString &ext : extensions) {
            const QString upper = ext.toUpper();
            if (upper == keyword)
                return u""_qs;
            if (upper.startsWith(keyword + u' ') || upper.startsWith(keyword + u'='))
                return upper.mid(keyword.size() + 1);
        }
        return QString();
    }

    // Starts TLS. A certificate that cannot be verified ends the session when a login is set;
    // otherwise the session goes on unverified (*verified false, *why the reasons).
    bool StartTls(bool *verified, QString *why)
    {
        *verified = false;
        QList<QSslCertificate> cas = QSslConfiguration::systemCaCertificates();
        if (!settings.rootCertificate.isEmpty()) {
            const QList<QSslCertificate> root = ReadRootCertificates(settings.rootCertificate);
            if (root.isEmpty())
                return Fail(u"The root certificate %1 could not be read."_qs.arg(settings.rootCertificate));
            cas += root;
        }
        cas += settings.extraCaCertificates;
        if (!Command("STARTTLS") || !Expect(2))
            return false;
        QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
        conf.setCaCertificates(cas);
        conf.setPeerVerifyMode(QSslSocket::VerifyPeer);
        socket->setSslConfiguration(conf);
        socket->setPeerVerifyName(settings.host);
        QStringList problems;
        // Emitted inside the waits below, on this thread.
        const QMetaObject::Connection onErrors =
            QObject::connect(socket.get(), &QSslSocket::sslErrors, [&](const QList<QSslError> &errors) {
                for (const QSslError &e : errors)
                    problems << e.errorString();
                if (!settings.authenticate)
                    socket->ignoreSslErrors();
            });
        buffer.clear();
        socket->startClientEncryption();
        const QDeadlineTimer deadline(settings.readTimeoutMs);
        bool ok = true;
        while (ok && !socket->isEncrypted()) {
            if (Cancelled()) {
                ok = Fail(u"Cancelled."_qs);
            } else if (deadline.hasExpired()) {
                ok = Fail(u"Timed out during the TLS handshake."_qs);
            } else {
                socket->waitForEncrypted(PollMs);
                if (!socket->isEncrypted()
                    && (socket->state() != QAbstractSocket::ConnectedState
                        || (settings.authenticate && !problems.isEmpty()))) {
                    const bool certificate = !problems.isEmpty();
                    if (problems.isEmpty())
                        problems << socket->errorString();
                    if (settings.authenticate && certificate) {
                        Event(SmtpEvent::PasswordWithheld, settings.host);
                        ok = Fail(u"The server's certificate could not be verified (%1), so the password is not sent."_qs.arg(
                            problems.join(u"; "_qs)));
                    } else {
                        ok = Fail(u"TLS failed: "_qs + problems.join(u"; "_qs));
                    }
                }
            }
        }
        QObject::disconnect(onErrors);
        if (!ok)
            return false;
        tls = true;
        *verified = socket->sslHandshakeErrors().isEmpty();
        *why = problems.join(u"; "_qs);
        if (*verified)
            Event(SmtpEvent::TlsStarted, socket->peerCertificate().subjectDisplayName());
        else
            Event(SmtpEvent::TlsUnverified, *why);
        return Greet();
    }

    bool Login()
    {
        const QString offered = Extension(u"AUTH"_qs);
        const QStringList methods = offered.split(u' ', Qt::SkipEmptyParts);
        QString method;
        for (const QString &m : {u"CRAM-MD5"_qs, u"LOGIN"_qs, u"PLAIN"_qs})
            if (methods.contains(m)) {
                method = m;
                break;
            }
        if (method.isEmpty()) {
            if (!offered.isNull())
                return Fail(u"The server offers no known login method: "_qs + offered);
            method = u"LOGIN"_qs;   // no list (HELO, or not announced): the common default
        }
        if (!tls || !verified)   // never: Connect withholds the login
            return Fail(u"The session is not protected, so the password is not sent."_qs);

        const QByteArray user = settings.user.toUtf8();
        const QByteArray password = settings.password.toUtf8();
        if (method == u"CRAM-MD5") {
            Reply challenge;
            if (!Command("AUTH CRAM-MD5") || !Expect(3, &challenge))
                return false;
            const QByteArray nonce = QByteArray::fromBase64(challenge.lines.value(0).toLatin1());
            const QByteArray digest =
                QMessageAuthenticationCode::hash(nonce, password, QCryptographicHash::Md5).toHex();
            if (!Command(QByteArray(user + ' ' + digest).toBase64(), u"(credentials)"_qs))
                return false;
        } else if (method == u"LOGIN") {
            if (!Command("AUTH LOGIN") || !Expect(3))
                return false;
            if (!Command(user.toBase64(), u"(user name)"_qs) || !Expect(3))
                return false;
            if (!Command(password.toBase64(), u"(password)"_qs))
                return false;
        } else {
            const QByteArray token = QByteArray(1, '\0') + user + '\0' + password;
            if (!Command("AUTH PLAIN " + token.toBase64(), u"AUTH PLAIN (credentials)"_qs))
                return false;
        }
        if (!Expect(2))
            return false;
        authUsed = method;
        return true;
    }
};

SmtpClient::SmtpClient(SmtpSettings settings)
    : d(std::make_unique<Private>())
{
    d->settings = std::move(settings);
}

SmtpClient::~SmtpClient()
{
    // The owner's sinks may already be gone.
    d->events = nullptr;
    d->cancel = nullptr;
    Disconnect();
}

void SmtpClient::SetEventSink(EventSink sink)
{
    d->events = std::move(sink);
}

void SmtpClient::SetCancelQuery(CancelQuery query)
{
    d->cancel = std::move(query);
}

QString SmtpClient::LastError() const
{
    return d->lastError;
}

bool SmtpClient::IsConnected() const
{
    return d->socket && d->socket->state() == QAbstractSocket::ConnectedState;
}

bool SmtpClient::IsTlsActive() const
{
    return d->tls;
}

bool SmtpClient::IsTlsVerified() const
{
    return d->tls && d->verified;
}

QStringList SmtpClient::Extensions() const
{
    // Stays as it was after Disconnect; the next greeting replaces it.
    return d->extensions;
}

QString SmtpClient::AuthMethodUsed() const
{
    return d->authUsed;
}

bool SmtpClient::Connect()
{
    Disconnect();
    d->lastError.clear();
    d->authUsed.clear();
    d->buffer.clear();
    d->tls = false;
    d->verified = false;
    if (d->settings.host.trimmed().isEmpty())
        return d->Fail(u"No mail server is given."_qs);
    if (d->settings.port <= 0 || d->settings.port > 65535)
        return d->Fail(u"The port %1 is not valid."_qs.arg(d->settings.port));

    d->socket = std::make_unique<QSslSocket>();
    d->socket->connectToHost(d->settings.host, quint16(d->settings.port));
    const QDeadlineTimer deadline(d->settings.connectTimeoutMs);
    while (d->socket->state() != QAbstractSocket::ConnectedState) {
        if (d->Cancelled()) {
            d->socket->abort();
            return d->Fail(u"Cancelled."_qs);
        }
        if (deadline.hasExpired()) {
            d->socket->abort();
            return d->Fail(u"Timed out connecting to %1, port %2."_qs.arg(d->settings.host).arg(d->settings.port));
        }
        if (!d->socket->waitForConnected(PollMs) && d->socket->state() == QAbstractSocket::UnconnectedState)
            return d->SocketFail();
    }

    Reply greeting;
    if (!d->ReadReply(&greeting))
        return false;
    if (greeting.code != 220)
        return d->Fail(greeting.Text());
    d->Event(SmtpEvent::Greeting, greeting.lines.join(u' '));
    if (!d->Greet())
        return false;
    if (!d->Extension(u"STARTTLS"_qs).isNull()) {
        QString why;
        if (!d->StartTls(&d->verified, &why))
            return false;
    } else if (d->settings.authenticate) {
        d->Event(SmtpEvent::PasswordWithheld, d->settings.host);
        return d->Fail(u"The server offers no encryption (STARTTLS), so the password is not sent."_qs);
    } else {
        d->Event(SmtpEvent::NoEncryption, d->settings.host);
    }
    if (d->settings.authenticate && !d->Login())
        return false;
    return true;
}

// Needs no open connection. Date and Message-ID are made afresh, so two calls with the same
// message differ. The result must end with a line break on either body path, because Send appends
// the closing dot directly.
QByteArray SmtpClient::BuildMessage(const SmtpMessage &message, const QList<MailAddress> &to) const
{
    QByteArray m;
    m += "From: " + Mailbox({message.senderName, message.senderAddress}) + "\r\n";
    QByteArrayList boxes;
    for (const MailAddress &box : to)
        boxes << Mailbox(box);
    m += "To: " + boxes.join(", ") + "\r\n";
    m += "Subject: " + HeaderText(message.subject) + "\r\n";
    m += "Date: " + QDateTime::currentDateTime().toString(Qt::RFC2822Date).toLatin1() + "\r\n";
    m += "Message-ID: <" + QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1() + '@'
         + d->HeloName().toUtf8() + ">\r\n";
    if (!d->settings.mailer.isEmpty())
        m += "X-Mailer: " + HeaderText(d->settings.mailer) + "\r\n";
    m += "MIME-Version: 1.0\r\n";
    m += "Content-Type: text/plain; charset=utf-8\r\n";
    // A line break fails this test, so only a single-line ASCII body goes out as 7bit; a body of
    // several lines is sent as base64, which also carries its breaks unchanged.
    if (IsAscii(message.body)) {
        m += "Content-Transfer-Encoding: 7bit\r\n\r\n";
        m += message.body.toLatin1() + "\r\n";
    } else {
        m += "Content-Transfer-Encoding: base64\r\n\r\n";
        const QByteArray encoded = message.body.toUtf8().toBase64();
        // Cut into lines of at most 76 characters, the MIME limit for base64. A body of 100 bytes
        // encodes to 136 characters, hence lines of 76 and 60.
        for (qsizetype i = 0; i < encoded.size(); i += 76)
            m += encoded.mid(i, 76) + "\r\n";
    }
    return m;
}

bool SmtpClient::Send(const SmtpMessage &message)
{
    d->lastError.clear();
    if (!IsConnected())
        return d->Fail(u"Not connected."_qs);
    QList<MailAddress> to;
    QString error;
    // Recipients and sender are checked before the first command, so bad input leaves the session
    // untouched.
    if (!ParseAddressList(message.recipients, &to, &error))
        return d->Fail(error);
    if (!PlausibleAddress(message.senderAddress.trimmed()))
        return d->Fail(u"Not a mail address: "_qs + message.senderAddress);

    // A body of just "." would read as the end of the message; after the doubling below it goes
    // out as ".." and the receiver strips one dot.
    QByteArray data = BuildMessage(message, to);
    // Dot-stuffing: a line starting with "." gets another one.
    data.replace("\r\n.", "\r\n..");
    if (data.startsWith('.'))
        data.prepend('.');

    const QByteArray from = "MAIL FROM:<" + message.senderAddress.trimmed().toUtf8() + '>';
    QByteArrayList rcpts;
    for (const MailAddress &box : std::as_const(to))
        rcpts << "RCPT TO:<" + box.address.toUtf8() + '>';

    // Needs both the setting and the server's offer, as a server without the extension need not
    // cope with commands sent ahead of its replies.
    const bool pipeline = d->settings.pipelining && !d->Extension(u"PIPELINING"_qs).isNull();
    if (pipeline) {
        // The replies come back in the order of the commands: one for MAIL, one for each recipient
        // and one for DATA. Two recipients make four replies to read.
        QByteArray batch = from + "\r\n";
        for (const QByteArray &r : rcpts)
            batch += r + "\r\n";
        batch += "DATA\r\n";
        if (!d->Write(batch, QString::fromUtf8(batch.trimmed())))
            return false;
        // Every reply is read so that the session stays in step; the first refusal is reported.
        QString refusal;
        Reply reply;
        if (!d->ReadReply(&reply))
            return false;
        if (reply.code / 100 != 2)
            refusal = reply.Text();
        int accepted = 0;
        for (qsizetype i = 0; i < rcpts.size(); ++i) {
            if (!d->ReadReply(&reply))
                return false;
            if (reply.code / 100 == 2)
                ++accepted;
            else if (refusal.isEmpty())
                refusal = reply.Text();
        }
        if (!d->ReadReply(&reply))
            return false;
        // An earlier refusal is preferred as the error, since it names the cause, while the answer
        // to DATA is often only its consequence.
        if (reply.code != 354) {
            return d->Fail(refusal.isEmpty() ? reply.Text() : refusal);
        }
        if (!refusal.isEmpty() || accepted == 0) {
            // DATA was taken although something was refused: end it empty-handed and reset.
            d->Write(".\r\n", u"."_qs);
            d->ReadReply(&reply);
            d->Command("RSET");
            d->ReadReply(&reply);
            return d->Fail(refusal.isEmpty() ? u"No recipient was accepted."_qs : refusal);
        }
    } else {
        // Without pipelining, each command waits for its reply, and the first refused recipient
        // ends the attempt for all of them.
        if (!d->Command(from) || !d->Expect(2))
            return false;
        for (const QByteArray &r : std::as_const(rcpts))
            if (!d->Command(r) || !d->Expect(2))
                return false;
        Reply reply;
        if (!d->Command("DATA") || !d->ReadReply(&reply))
            return false;
        if (reply.code != 354)
            return d->Fail(reply.Text());
    }
    // The data already ends with a line break, so this dot stands alone on its line and closes the
    // message.
    if (!d->Write(data + ".\r\n", u"(message)"_qs))
        return false;
    // Only this reply tells whether the server took the message; the acceptance of the recipients
    // before it does not.
    return d->Expect(2);
}

void SmtpClient::Disconnect()
{
    if (!d->socket)
        return;
    if (d->socket->state() == QAbstractSocket::ConnectedState) {
        // A polite QUIT, with a short wait for its reply; a failure here changes nothing.
        const QString keep = d->lastError;
        const int readTimeout = d->settings.readTimeoutMs;
        d->settings.readTimeoutMs = std::min(readTimeout, 2000);
        Reply reply;
        if (d->Command("QUIT"))
            d->ReadReply(&reply);
        d->settings.readTimeoutMs = readTimeout;
        d->lastError = keep;
    }
    d->socket->abort();
    d->socket.reset();
    d->tls = false;
    d->verified = false;
}

} // namespace vw::net
