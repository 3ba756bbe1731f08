/*
 * Encrypts a backup file into a header, the ciphertext and a tag, and turns such a file back into
 * plain bytes. Encryption goes through the source once: the finished header enters the cipher as
 * authenticated data first, then the chunks, and the tag closes the file before it replaces the
 * target. Decryption and the passphrase check share one opening step, which judges the header,
 * gets the key from the caller's cache and compares the passphrase check. Decryption then runs the
 * cipher over the data twice and hands plain bytes to a sink in the second run only. Failures come
 * back as a result code, with a text when the caller passes a place for it.
 */
#include "model/BackupCipher.h"
#include "platform/FileSystem.h"

#include <QFile>

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

namespace vw::crypto {

namespace {

constexpr char Magic[8] = {'V', 'W', 'C', 'R', 'Y', 'P', 'T', '\x01'};
constexpr unsigned char CipherAes256Gcm = 2; // the task's "Encrypt" value
constexpr unsigned char KdfPbkdf2Sha256 = 1;
constexpr quint32 MinIterations = 1000;
// The count is read from a header that is not yet authenticated, so this limit bounds the time a
// damaged file can spend in key derivation.
constexpr quint32 MaxIterations = 10000000;
// 1 MiB, which also keeps each length within the int that the EVP calls take.
constexpr qsizetype Chunk = 1 << 20;

// Ties a cipher context to its scope, so the many early returns need no clean-up of their own.
struct CtxFree
{
    void operator()(EVP_CIPHER_CTX *c) const { EVP_CIPHER_CTX_free(c); }
};
using Ctx = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

// HMAC-SHA256 of the label without its closing NUL, which gives 32 bytes. Different labels turn
// one master key into values that do not reveal each other.
QByteArray hmac(const QByteArray &key, const char *label)
{
    unsigned char out[32];
    unsigned int len = 0;
    HMAC(EVP_sha256(), key.constData(), int(key.size()), reinterpret_cast<const unsigned char *>(label),
         std::strlen(label), out, &len);
    return QByteArray(reinterpret_cast<const char *>(out), int(len));
}

// Must be called before anything else can overwrite errno.
QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

using Reader = vw::platform::TFileReader;

// Most significant byte first, whatever the machine: 200000 is 0x00030D40 and is stored as 00 03
// 0D 40.
void put32(char *p, quint32 v)
{
    p[0] = char(v >> 24);
    p[1] = char(v >> 16);
    p[2] = char(v >> 8);
    p[3] = char(v);
}

quint32 get32(const char *p)
{
    // The cast to unsigned char matters where char is signed: in 1000 (00 00 03 E8) the last byte
    // would otherwise widen to 0xFFFFFFE8 and swamp the others.
    auto b = [p](int i) { return quint32(static_cast<unsigned char>(p[i])); };
    return b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3);
}

// The size test comes first because the later ones index into the array. The iteration count is
// left to openEncrypted.
bool validHeader(const QByteArray &h)
{
    return h.size() == HeaderSize && std::memcmp(h.constData(), Magic, 8) == 0
           && static_cast<unsigned char>(h[8]) == CipherAes256Gcm && static_cast<unsigned char>(h[9]) == KdfPbkdf2Sha256;
}

} // namespace

TBackupKey TBackupKey::Derive(const QString &passphrase, const QByteArray &salt, quint32 iterations)
{
    TBackupKey k;
    k.salt = salt;
    k.iterations = iterations;
    const QByteArray pw = passphrase.toUtf8();
    QByteArray master(32, Qt::Uninitialized);
    if (PKCS5_PBKDF2_HMAC(pw.constData(), int(pw.size()), reinterpret_cast<const unsigned char *>(salt.constData()),
                          int(salt.size()), int(iterations), EVP_sha256(), int(master.size()),
                          reinterpret_cast<unsigned char *>(master.data()))
        != 1)
        return {};
    // The check value is stored readable in the header, so it gets a label of its own instead of
    // being cut from the key. Both labels belong to the file format: with another text, existing
    // files could no longer be opened.
    k.key = hmac(master, "Vaultwyn backup file key");
    k.check = hmac(master, "Vaultwyn passphrase check").left(16);
    return k;
}

TBackupKey TBackupKey::Create(const QString &passphrase, quint32 iterations)
{
    QByteArray salt(16, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char *>(salt.data()), int(salt.size())) != 1)
        return {};
    return Derive(passphrase, salt, iterations);
}

// The reference stays good while the cache lives, since inserting into a std::map does not move
// its other entries. There is no lock, so threads must not share a cache without one.
const TBackupKey &TKeyCache::Key(const QByteArray &salt, quint32 iterations)
{
    // The count is part of the identity: the same salt with another count gives another key.
    const auto id = std::make_pair(salt, iterations);
    auto it = m_keys.find(id);
    if (it == m_keys.end())
        it = m_keys.emplace(id, TBackupKey::Derive(m_passphrase, salt, iterations)).first;
    return it->second;
}

TCipherResult EncryptBackupFile(const QString &source, const QString &target, const TBackupKey &key,
                                const std::function<bool(qint64)> &progress, QString *error)
{
    auto fail = [error](const QString &text) {
        if (error)
            *error = text;
        return TCipherResult::Failed;
    };
    // The header copies below take exactly 16 bytes from the salt and from the check, so both
    // sizes are settled here.
    if (!key.IsValid() || key.salt.size() != 16 || key.check.size() != 16)
        return fail(QStringLiteral("No key to encrypt %1").arg(source));
    Reader in(source);
    if (!in.IsOpen())
        return fail(QStringLiteral("Cannot open %1: %2").arg(source, systemError()));

    // Bytes 10, 11 and 60 to 63 are not filled in below and stay zero, but they are authenticated
    // with the rest.
    QByteArray header(HeaderSize, '\0');
    std::memcpy(header.data(), Magic, 8);
    header[8] = char(CipherAes256Gcm);
    header[9] = char(KdfPbkdf2Sha256);
    put32(header.data() + 12, key.iterations);
    std::memcpy(header.data() + 16, key.salt.constData(), 16);
    // A new nonce for each file, because GCM must not see the same nonce twice under one key.
    // Twelve bytes is the default length for GCM, so the context needs no length setting.
    if (RAND_bytes(reinterpret_cast<unsigned char *>(header.data() + 32), 12) != 1)
        return fail(QStringLiteral("No random numbers for %1").arg(source));
    std::memcpy(header.data() + 44, key.check.constData(), 16);

    Ctx ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    // The cipher is chosen first, then key and nonce are set. The update without an output buffer
    // feeds the header in as authenticated data, so the header must be complete by now and must
    // not change afterwards.
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1
        || EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, reinterpret_cast<const unsigned char *>(key.key.constData()),
                              reinterpret_cast<const unsigned char *>(header.constData() + 32))
               != 1
        || EVP_EncryptUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char *>(header.constData()),
                             HeaderSize)
               != 1)
        return fail(QStringLiteral("The cipher cannot be set up"));

    // Begun only after the cipher is ready, so the failures above do not touch the target.
    vw::platform::TFileReplacement out;
    QString why;
    if (!out.Begin(target, &why))
        return fail(QStringLiteral("Cannot write %1: %2").arg(target, why));
    if (!out.Write(header.constData(), header.size(), &why))
        return fail(QStringLiteral("Cannot write %1: %2").arg(target, why));
    QByteArray plain(Chunk, Qt::Uninitialized), cipher(Chunk + 16, Qt::Uninitialized);
    qint64 done = 0;
    for (;;) {
        const qint64 r = in.Read(plain.data(), Chunk);
        if (r < 0)
            return fail(QStringLiteral("Cannot read %1: %2").arg(source, systemError()));
        if (r == 0)
            break;
        if (EVP_EncryptUpdate(ctx.get(), reinterpret_cast<unsigned char *>(cipher.data()), &len,
                              reinterpret_cast<const unsigned char *>(plain.constData()), int(r))
                != 1
            || !out.Write(cipher.constData(), len, &why))
            return fail(QStringLiteral("Cannot write %1: %2").arg(target, why));
        // Counts source bytes: a file of 2.5 MiB read in full chunks reports 1048576, 2097152 and
        // 2621440. An empty source reports nothing. Returning here leaves the replacement
        // uncommitted, even after the last chunk.
        done += r;
        if (progress && !progress(done))
            return TCipherResult::Aborted;
    }
    unsigned char tag[TagSize];
    // GCM has no padding, so the final call adds no bytes, but the tag can be fetched only after
    // it.
    if (EVP_EncryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char *>(cipher.data()), &len) != 1
        || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, TagSize, tag) != 1)
        return fail(QStringLiteral("The cipher failed on %1").arg(source));
    // The tag goes last and the commit follows it. An empty source still gives a file of 80 bytes,
    // header and tag.
    if (!out.Write(reinterpret_cast<const char *>(tag), TagSize, &why) || !out.Commit(&why))
        return fail(QStringLiteral("Cannot write %1: %2").arg(target, why));
    return TCipherResult::Ok;
}

// Looks at the header alone and needs no passphrase. A file that cannot be opened or is shorter
// than the header gives false.
bool IsEncryptedBackupFile(const QString &path)
{
    Reader in(path);
    QByteArray h(HeaderSize, '\0');
    return in.IsOpen() && in.Read(h.data(), HeaderSize) == HeaderSize && validHeader(h);
}

namespace {

// Opens `source` and checks its header and the passphrase. Ok with the file's key.
TCipherResult openEncrypted(Reader &in, const QString &source, TKeyCache &keys, QByteArray &header,
                            const TBackupKey **key, QString *error)
{
    auto fail = [error](TCipherResult r, const QString &text) {
        if (error)
            *error = text;
        return r;
    };
    if (!in.IsOpen())
        return fail(TCipherResult::Failed, QStringLiteral("Cannot open %1: %2").arg(source, systemError()));
    const qint64 size = in.Size();
    header = QByteArray(HeaderSize, '\0');
    // The smallest possible file has 64 + 16 = 80 bytes. Only seven bytes of the mark are compared
    // here, so a file that differs just in the eighth is reported as Damaged by the next test, not
    // as NotEncrypted.
    if (size < HeaderSize + TagSize || !in.Seek(0) || in.Read(header.data(), HeaderSize) != HeaderSize
        || std::memcmp(header.constData(), Magic, 7) != 0)
        return fail(TCipherResult::NotEncrypted, QStringLiteral("%1 is not an encrypted backup file").arg(source));
    const quint32 iterations = get32(header.constData() + 12);
    if (!validHeader(header) || iterations < MinIterations || iterations > MaxIterations)
        return fail(TCipherResult::Damaged, QStringLiteral("%1 has a header this program does not know").arg(source));
    *key = &keys.Key(header.mid(16, 16), iterations);
    if (!(*key)->IsValid())
        return fail(TCipherResult::Failed, QStringLiteral("The key cannot be derived"));
    // Tells a wrong passphrase before any data is read. A changed salt or count ends here too, as
    // it derives another check.
    if ((*key)->check != header.mid(44, 16))
        return fail(TCipherResult::WrongPassphrase, QStringLiteral("Wrong passphrase for %1").arg(source));
    return TCipherResult::Ok;
}

// Writes into a file that replaces the target when complete.
class TReplacementSink : public TPlainSink
{
public:
    // Only keeps the path; the target is not touched before Begin.
    explicit TReplacementSink(const QString &target) : m_target(target) {}
    bool Begin(QString *error) override
    {
        QString why;
        if (m_out.Begin(m_target, &why))
            return true;
        if (error)
            *error = QStringLiteral("Cannot write %1: %2").arg(m_target, why);
        return false;
    }
    bool Write(const char *data, qint64 size, QString *error) override
    {
        QString why;
        if (m_out.Write(data, size, &why))
            return true;
        if (error)
            *error = QStringLiteral("Cannot write %1: %2").arg(m_target, why);
        return false;
    }
    bool Commit(QString *error) override
    {
        QString why;
        if (m_out.Commit(&why))
            return true;
        if (error)
            *error = QStringLiteral("Cannot write %1: %2").arg(m_target, why);
        return false;
    }

private:
    QString m_target;
    // DecryptBackupFile does not tell the sink about a failure or an abort: it just returns, and
    // this member is then destroyed without a commit.
    vw::platform::TFileReplacement m_out;
};

} // namespace

TCipherResult CheckPassphrase(const QString &source, TKeyCache &keys, QString *error)
{
    // The derived key stays in the cache, so decrypting the same file with that cache afterwards
    // skips the slow derivation.
    Reader in(source);
    QByteArray header;
    const TBackupKey *key = nullptr;
    return openEncrypted(in, source, keys, header, &key, error);
}

TCipherResult DecryptBackupFile(const QString &source, const QString &target, TKeyCache &keys,
                                const std::function<bool(qint64)> &progress, QString *error)
{
    TReplacementSink sink(target);
    return DecryptBackupFile(source, sink, keys, progress, error);
}

TCipherResult DecryptBackupFile(const QString &source, TPlainSink &sink, TKeyCache &keys,
                                const std::function<bool(qint64)> &progress, QString *error)
{
    auto fail = [error](TCipherResult r, const QString &text) {
        if (error)
            *error = text;
        return r;
    };
    Reader in(source);
    QByteArray header;
    const TBackupKey *found = nullptr;
    if (const TCipherResult r = openEncrypted(in, source, keys, header, &found, error); r != TCipherResult::Ok)
        return r;
    const TBackupKey &key = *found;
    unsigned char tag[TagSize];
    // Not negative, as openEncrypted refused anything under 80 bytes. A file of 1000 bytes holds
    // 920 bytes of data.
    const qint64 dataSize = in.Size() - HeaderSize - TagSize;
    // The tag stands at the end but is needed before either pass can finish, so it is read once
    // and kept for both.
    if (!in.Seek(HeaderSize + dataSize) || in.Read(reinterpret_cast<char *>(tag), TagSize) != TagSize)
        return fail(TCipherResult::Failed, QStringLiteral("Cannot read %1: %2").arg(source, systemError()));

    // Two passes: the first only authenticates, so nothing is written from a file that fails;
    // the second writes and authenticates again (the file may change in between).
    QByteArray cipher(Chunk, Qt::Uninitialized), plain(Chunk + 16, Qt::Uninitialized);
    for (int pass = 0; pass < 2; ++pass) {
        // Each pass needs a new context, because the final call ends the GCM computation.
        Ctx ctx(EVP_CIPHER_CTX_new());
        int len = 0;
        if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1
            || EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, reinterpret_cast<const unsigned char *>(key.key.constData()),
                                  reinterpret_cast<const unsigned char *>(header.constData() + 32))
                   != 1
            || EVP_DecryptUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char *>(header.constData()),
                                 HeaderSize)
                   != 1
            || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, TagSize, tag) != 1)
            return fail(TCipherResult::Failed, QStringLiteral("The cipher cannot be set up"));
        const bool writing = pass == 1;
        if (writing && !sink.Begin(error))
            return TCipherResult::Failed;
        if (!in.Seek(HeaderSize))
            return fail(TCipherResult::Failed, QStringLiteral("Cannot read %1: %2").arg(source, systemError()));
        // Counts data bytes only, so the loop stops before the tag and does not decrypt it.
        qint64 left = dataSize;
        while (left > 0) {
            const qint64 want = std::min<qint64>(left, Chunk);
            if (in.Read(cipher.data(), want) != want)
                return fail(TCipherResult::Failed, QStringLiteral("Cannot read %1: %2").arg(source, systemError()));
            if (EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char *>(plain.data()), &len,
                                  reinterpret_cast<const unsigned char *>(cipher.constData()), int(want))
                != 1)
                return fail(TCipherResult::Damaged, QStringLiteral("%1 has been changed or damaged").arg(source));
            if (writing && !sink.Write(plain.constData(), len, error))
                return TCipherResult::Failed;
            // With 4 MiB of data the first pass ends at 2 MiB, the first chunk of the second
            // reports (4 + 4 - 3) / 2 = 2.5 MiB, and the end is 4 MiB.
            left -= want;
            // Progress counts both passes.
            if (progress && !progress((pass * dataSize + dataSize - left) / 2))
                return TCipherResult::Aborted;
        }
        // The tag is compared here. With no data the loop is skipped, yet the header is still
        // authenticated. In the second pass the sink already holds all the bytes, so the commit
        // has to wait for this result.
        if (EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char *>(plain.data()), &len) != 1)
            return fail(TCipherResult::Damaged, QStringLiteral("%1 has been changed or damaged").arg(source));
        if (writing && !sink.Commit(error))
            return TCipherResult::Failed;
    }
    return TCipherResult::Ok;
}

} // namespace vw::crypto
