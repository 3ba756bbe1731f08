#pragma once
#include <QList>
#include <QString>
#include <QDateTime>
#include <functional>
#include <memory>

class QIODevice;
class TFTPAddress;

namespace vw::net {

// One entry of a remote directory listing (MLSD or a parsed LIST line).
struct FtpEntry
{
    QString name;
    bool directory = false;
    bool link = false;
    qint64 size = -1;       // -1 when the listing gives none
    QDateTime modified;     // invalid when the listing gives none
};

// What the client reports while it works, besides the results of its calls.
enum class FtpEvent {
    Banner,          // greeting before login (text: the banner, may be empty)
    LoggedIn,        // login done (text: the welcome after login, may be empty)
    Disconnected,    // the control connection closed (by us or by the server)
    TlsNotOffered,   // explicit TLS asked, server refused AUTH: the session goes on in the clear
    Command,         // a command sent (passwords masked) - for tracing only
    Reply,           // a reply received - for tracing only
};

// Settings of one connection, taken from an FTP address (passwords already restored to plain text).
struct FtpSettings
{
    QString host;
    int port = 21;
    QString user;
    QString password;

    int tlsMode = 0;              // 0 none, 1 explicit, 2 implicit, 3 required (explicit, fail without TLS)
    int authCommand = 4;          // 0 AUTH SSL, 1 AUTH TLS, 2 AUTH TLS-C, 3 AUTH TLS-P, 4 automatic
    bool clearCommandChannel = false;   // CCC after login
    bool privateDataChannel = false;    // PROT P (else PROT C); PBSZ 0 always with TLS

    int proxyType = 0;            // 0..9, see docs/ftp.md
    QString proxyHost;
    int proxyPort = 8080;
    QString proxyUser;
    QString proxyPassword;

    bool passive = false;
    bool extendedDataPort = false;  // EPSV / EPRT
    int dataPort = 0;               // active mode: fixed local data port (0: any)
    int minPort = 0, maxPort = 0;   // active mode: local port range (both 0: any)
    QString externalIP;             // active mode: address announced in PORT/EPRT
    bool natFastTrack = false;

    int transferTimeoutMs = 10000;
    int connectTimeoutMs = 10000;
    bool machineListings = false;   // MLSD instead of LIST
    bool nagle = true;

    // TLS handler
    QString certificateFile, keyFile, rootCertificate, verifyFolders, cipherList;
    int verifyDepth = 0;
    bool verifyPeer = false, failIfNoPeer = false, verifyClientOnce = false;

    // Data connections
    bool limitSpeed = false;
    qint64 maxBitsPerSecond = 0;    // throttle of every data connection when limitSpeed
    bool slowMode = false;          // 300 ms pause at 0 % and 50 % of a transfer

    // Fills every field from an FTP address; passwords are restored from their stored form.
    static FtpSettings FromAddress(const TFTPAddress &address);
};

// What the client takes from a server at most; past a cap the call fails with a message saying so.
constexpr qsizetype MaxReplyLineBytes = 64 * 1024;     // one line of a reply
constexpr qsizetype MaxReplyBytes = 1024 * 1024;       // a whole reply, all its lines
constexpr qsizetype MaxListingBytes = 8 * 1024 * 1024; // one LIST or MLSD listing

// A blocking FTP client for worker threads (never the window thread). Every call returns
// false on failure and leaves the reason in LastError(): the server's reply text or the
// socket's error text. The connection lives between Connect() and Disconnect().
class FtpClient
{
public:
    explicit FtpClient(FtpSettings settings);
    ~FtpClient();   // disconnects
    FtpClient(const FtpClient &) = delete;
    FtpClient &operator=(const FtpClient &) = delete;

    using EventSink = std::function<void(FtpEvent event, const QString &text)>;
    using CancelQuery = std::function<bool()>;
    using ProgressSink = std::function<void(qint64 done, qint64 total)>;
    void SetEventSink(EventSink sink);
    void SetCancelQuery(CancelQuery query);   // polled during transfers and waits; true aborts
    void SetProgressSink(ProgressSink sink);

    const FtpSettings &Settings() const;
    QString LastError() const;
    bool IsConnected() const;
    bool IsTlsActive() const;         // control channel currently protected
    bool ThrottleAttached() const;    // a throttle was attached to the last data connection

    bool Connect();                   // connect, TLS as set, proxy logon, login, TYPE I
    void Disconnect();                // QUIT when possible, then close; LastError() tells a failed QUIT

    QString CurrentDirectory();       // PWD; empty on failure
    bool ChangeDirectory(const QString &path);
    bool ChangeToParent();
    bool MakeDirectory(const QString &path);
    bool RemoveDirectory(const QString &path);
    bool DeleteFile(const QString &path);
    bool Rename(const QString &from, const QString &to);
    bool List(QList<FtpEntry> *entries, const QString &path = QString());
    // LIST whatever the settings say (MLSD lists links to folders as folders on some servers).
    bool ListUnix(QList<FtpEntry> *entries, const QString &path = QString());
    bool Upload(QIODevice *source, const QString &remotePath, bool append = false);
    bool UploadFile(const QString &localPath, const QString &remotePath);
    bool Download(const QString &remotePath, QIODevice *target);
    qint64 Size(const QString &remotePath);   // -1 when unknown

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// Parsers, public for tests and fuzzing.
struct FtpReply
{
    int code = 0;         // 0: not a complete reply
    QString text;         // all lines, joined with "\n", codes stripped from the first and last
};
// Consumes one complete reply (single or multi-line) from the front of buffer; false when
// the buffer does not yet hold a complete one. Malformed lines never crash.
bool TakeReply(QByteArray &buffer, FtpReply *reply);
// Empty while the unfinished reply at the front of buffer is within the caps above, else why not.
QString ReplyOverCap(const QByteArray &buffer);
// One LIST line in the common Unix or Windows (DOS) form; false for lines that are neither
// (totals, blanks).
bool ParseListLine(const QString &line, FtpEntry *entry);
// One MLSD line ("facts; name").
bool ParseMlsdLine(const QString &line, FtpEntry *entry);
// Address and port from a 227 (PASV) or 229 (EPSV) reply text.
bool ParsePassiveReply(const QString &text, QString *host, quint16 *port);
bool ParseExtendedPassiveReply(const QString &text, quint16 *port);

} // namespace vw::net
