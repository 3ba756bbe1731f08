#pragma once
#include <QByteArray>
#include <QString>

#include <functional>
#include <map>
#include <utility>

// Backup files encrypted with a passphrase: AES-256-GCM with a key derived by
// PBKDF2-HMAC-SHA256. One file is a 64-byte header (docs/engine.md), the ciphertext and the
// 16-byte tag; the header is authenticated with the data, so a changed byte anywhere is found.

namespace vw::crypto {

inline constexpr int HeaderSize = 64;
inline constexpr int TagSize = 16;
inline constexpr quint32 DefaultIterations = 200000;
// What a backup file's name gets when it is encrypted.
inline constexpr char16_t EncryptedSuffix[] = u".vwenc";

// A key derived from a passphrase and a salt.
struct TBackupKey
{
    QByteArray salt;        // 16 bytes
    quint32 iterations = 0;
    QByteArray key;         // 32 bytes, the cipher's
    QByteArray check;       // 16 bytes, stored in the header to tell a wrong passphrase

    bool IsValid() const { return key.size() == 32; }
    // A new random salt.
    static TBackupKey Create(const QString &passphrase, quint32 iterations = DefaultIterations);
    static TBackupKey Derive(const QString &passphrase, const QByteArray &salt, quint32 iterations);
};

enum class TCipherResult { Ok, Aborted, Failed, NotEncrypted, WrongPassphrase, Damaged };

// Encrypts `source` into `target`, replacing it when complete (a private file, synced, renamed
// over the old one). progress(bytes done) returns false to abort; nothing is left then.
TCipherResult EncryptBackupFile(const QString &source, const QString &target, const TBackupKey &key,
                                const std::function<bool(qint64)> &progress, QString *error);

// Derives keys for the salts met while decrypting, once per salt.
class TKeyCache
{
public:
    explicit TKeyCache(QString passphrase) : m_passphrase(std::move(passphrase)) {}
    const TBackupKey &Key(const QByteArray &salt, quint32 iterations);

private:
    QString m_passphrase;
    std::map<std::pair<QByteArray, quint32>, TBackupKey> m_keys;
};

// True when the file begins with the header of an encrypted backup file.
bool IsEncryptedBackupFile(const QString &path);

// Where the bytes of a decrypted file go. Begin is called only when the whole file has been
// authenticated; when Commit is not reached, the owner of the sink throws its bytes away.
class TPlainSink
{
public:
    virtual ~TPlainSink() = default;
    virtual bool Begin(QString *error) = 0;
    virtual bool Write(const char *data, qint64 size, QString *error) = 0;
    virtual bool Commit(QString *error) = 0;
};

// Decrypts `source` into `target`. The target is written only when the whole file has been
// authenticated: a wrong passphrase (WrongPassphrase) or any changed byte (Damaged) leaves no
// target and an existing one as it was.
TCipherResult DecryptBackupFile(const QString &source, const QString &target, TKeyCache &keys,
                                const std::function<bool(qint64)> &progress, QString *error);
// The same into a sink: the file is read twice, once to authenticate it, once to write it.
TCipherResult DecryptBackupFile(const QString &source, TPlainSink &sink, TKeyCache &keys,
                                const std::function<bool(qint64)> &progress, QString *error);

// Reads the header only: Ok when the passphrase is the one the file was encrypted with.
TCipherResult CheckPassphrase(const QString &source, TKeyCache &keys, QString *error);

} // namespace vw::crypto
