#pragma once
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace vw::net {

// Settings of one mail session.
struct SmtpSettings
{
    QString host;
    int port = 25;
    bool authenticate = false;    // log in with user and password
    QString user;
    QString password;
    int connectTimeoutMs = 10000;
    int readTimeoutMs = 10000;    // every wait for a reply or a TLS handshake
    bool useEhlo = true;          // EHLO, else HELO (no extensions, so no STARTTLS)
    bool pipelining = false;      // batch MAIL, RCPT and DATA when the server offers PIPELINING
    QString heloName;             // name given in EHLO/HELO; the machine's name when empty
    QString mailer;               // X-Mailer header
    // Trusted besides the system's certificate store when verifying a STARTTLS server: the
    // certificates of a PEM or DER file (empty: none), and any given here.
    QString rootCertificate;
    QList<QSslCertificate> extraCaCertificates;
};

struct SmtpMessage
{
    QString senderName;
    QString senderAddress;
    QString recipients;           // address list: "a@b, Name <c@d>; e@f"
    QString subject;
    QString body;
};

// The protection rule: a password goes only over a STARTTLS session whose certificate was
// verified (system store plus the root certificates). Without a login, a server whose
// certificate cannot be verified is still used, over the unverified TLS session, and a server
// without STARTTLS in the clear; each is reported by its event.
enum class SmtpEvent {
    Greeting,          // the server's greeting line
    TlsStarted,        // STARTTLS done and the server's certificate verified (text: its subject)
    TlsUnverified,     // STARTTLS done, certificate not verified, no login set (text: why)
    NoEncryption,      // no STARTTLS offered, no login set: the mail goes in the clear (text: host)
    PasswordWithheld,  // a login is set but the session is not verified: the session ends (text: host)
    Command,           // a command sent (credentials masked) - for tracing only
    Reply,             // a reply received - for tracing only
};

// One mailbox of an address list.
struct MailAddress
{
    QString name;      // display name, may be empty
    QString address;   // local@domain
};

// Splits an address list at commas and semicolons outside quotes and angle brackets; every item
// is "addr", "<addr>" or "Name <addr>". False with *error naming the first bad item; an empty
// list is an error too.
bool ParseAddressList(const QString &text, QList<MailAddress> *addresses, QString *error);

// A blocking SMTP client for worker threads (never the window thread). Every wait has its
// deadline and polls the cancel query. Calls return false on failure with the reason in
// LastError(): the server's reply or the socket's error text.
class SmtpClient
{
public:
    explicit SmtpClient(SmtpSettings settings);
    ~SmtpClient();   // disconnects
    SmtpClient(const SmtpClient &) = delete;
    SmtpClient &operator=(const SmtpClient &) = delete;

    using EventSink = std::function<void(SmtpEvent event, const QString &text)>;
    using CancelQuery = std::function<bool()>;
    void SetEventSink(EventSink sink);
    void SetCancelQuery(CancelQuery query);   // true aborts the current wait

    QString LastError() const;
    bool IsConnected() const;
    bool IsTlsActive() const;
    bool IsTlsVerified() const;   // TLS is active and the server's certificate was verified
    // The extensions of the last EHLO reply (upper-cased keywords with their parameters).
    QStringList Extensions() const;
    QString AuthMethodUsed() const;   // empty when no login was done

    // Connects, greets, starts TLS when offered, and logs in when set, by the rule above.
    bool Connect();
    // Sends one message on the open session.
    bool Send(const SmtpMessage &message);
    // QUIT when possible, then close.
    void Disconnect();

    // The message as sent in DATA (before dot-stuffing), for tests.
    QByteArray BuildMessage(const SmtpMessage &message, const QList<MailAddress> &to) const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace vw::net
