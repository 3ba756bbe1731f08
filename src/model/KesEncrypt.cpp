/*
 * Turns a password into Base64 text and back under a key string. Encryption puts the marker before
 * the password, writes both as UTF-16 little-endian, enciphers 8-byte blocks and encodes the
 * result; decryption undoes these steps in reverse and accepts the outcome if it begins with the
 * marker. KeyDigest, with the help of MixingCipher, reduces the key string to the 16 bytes that
 * set up BlockCipher, which both directions share through the per-thread cache in CipherForKey.
 */
#include "model/KesEncrypt.h"
#include "model/ProductConfig.h"

#include <QByteArray>
#include <QtEndian>

#include <array>
#include <cstring>
#include <optional>

namespace {

#include "model/BlowfishPi.inc"

using Word = quint32;

// The mixing step shared by the key digest and the mixing cipher.
inline void Mix(Word &a, Word &b, Word &c, Word &d)
{
    // Statements read words that earlier ones changed, so their order and shifts are part of the
    // scheme: altering them alters the digest.
    a += d; d += a; a ^= a >> 7;
    b += a; a += b; b ^= b << 13;
    c += b; b += c; c ^= c >> 17;
    d += c; c += d; d ^= d << 9;
    a += d; d += a; a ^= a >> 3;
    b += a; a += b; b ^= b << 7;
    c += b; b += c; c ^= d >> 15;
    d += c; c += d; d ^= d << 11;
}

inline Word LoadLE(const quint8 *p)
{
    return qFromLittleEndian<Word>(p);
}

inline void StoreLE(quint8 *p, Word w)
{
    qToLittleEndian<Word>(w, p);
}

// 128-bit block cipher of 8 iterations, keyed by 16 bytes.
class MixingCipher
{
public:
    explicit MixingCipher(const quint8 key[16])
    {
        static constexpr Word tweak[4] = {0x55555555u, 0xAAAAAAAAu, 0x33333333u, 0xCCCCCCCCu};
        const Word k0 = LoadLE(key), k1 = LoadLE(key + 4), k2 = LoadLE(key + 8), k3 = LoadLE(key + 12);
        // Each pass makes eight subkeys from the key words in a, c, e, g and one tweak in b, d, f,
        // h. Pass 1, for example, fills m_subkey[8] to [15].
        for (int i = 0; i < 4; ++i) {
            const Word t = tweak[i];
            Word a = k0, b = t, c = k1, d = t, e = k2, f = t, g = k3, h = t;
            for (int n = 0; n < 8; ++n) {
                a ^= b << 11; d += a; b += c;
                b ^= c >> 2; e += b; c += d;
                c ^= d << 8; f += c; d += e;
                d ^= e >> 16; g += d; e += f;
                e ^= f << 10; h += e; f += g;
                f ^= g >> 4; a += f; g += h;
                g ^= h << 8; b += g; h += a;
                h ^= a >> 9; c += h; a += b;
            }
            Word *s = m_subkey.data() + 8 * i;
            s[0] = a; s[1] = b; s[2] = c; s[3] = d; s[4] = e; s[5] = f; s[6] = g; s[7] = h;
        }
    }

    void encryptBlock(quint8 block[16]) const
    {
        // The first eight bytes are the right half. A round mixes it with two subkeys, words 6 and
        // 7 in round 3 for example, XORs the result into the left half and exchanges the halves.
        Word right0 = LoadLE(block), right1 = LoadLE(block + 4);
        Word left0 = LoadLE(block + 8), left1 = LoadLE(block + 12);
        for (int r = 0; r < 8; ++r) {
            Word a = right0, b = m_subkey[2 * r], c = right1, d = m_subkey[2 * r + 1];
            Mix(a, b, c, d);
            std::swap(a, c);
            std::swap(b, d);
            Mix(a, b, c, d);
            const Word w0 = left0 ^ a ^ b;
            const Word w1 = left1 ^ c ^ d;
            left0 = right0;
            left1 = right1;
            right0 = w0;
            right1 = w1;
        }
        StoreLE(block, left0);
        StoreLE(block + 4, left1);
        StoreLE(block + 8, right0);
        StoreLE(block + 12, right1);
    }

private:
    std::array<Word, 32> m_subkey{};
};

// Reduces a byte sequence to the 16 bytes that key the block cipher.
std::array<quint8, 16> KeyDigest(const QByteArray &input)
{
    std::array<quint8, 256> d{};
    for (int w = 0; w < 64; ++w) {
        const Word v = w < 18 ? kPiP[w] : kPiS0[w - 18];
        qToBigEndian<Word>(v, d.data() + 4 * w);
    }
    std::array<quint8, 16> k{};
    for (int w = 0; w < 4; ++w)
        StoreLE(k.data() + 4 * w, 0x55555555u);
    int i = 0;
    int kpos = 0;

    // A byte goes into both the buffer, which wraps after 256 bytes, and the key k. After eight
    // bytes k is mixed and its words are stored in reverse order, so the next eight bytes meet the
    // half that the last eight did not touch.
    auto feed = [&](quint8 x) {
        d[i] ^= x;
        i = (i + 1) % 256;
        k[kpos] ^= x;
        if (++kpos == 8) {
            Word a = LoadLE(k.data() + 12), b = LoadLE(k.data() + 8), c = LoadLE(k.data() + 4), dd = LoadLE(k.data());
            for (int n = 0; n < 4; ++n)
                Mix(a, b, c, dd);
            StoreLE(k.data(), a);
            StoreLE(k.data() + 4, b);
            StoreLE(k.data() + 8, c);
            StoreLE(k.data() + 12, dd);
            kpos = 0;
        }
    };

    for (const char ch : input)
        feed(static_cast<quint8>(ch));
    static constexpr quint8 finish[8] = {1, 0, 0, 0, 0, 0, 0, 0};
    // count is fixed before the loop because feed resets kpos. A two-character key is 4 bytes, so
    // 1, 0, 0, 0 follow; input of whole 8-byte groups, or none, gets all eight bytes.
    for (int n = 0, count = 8 - kpos; n < count; ++n)
        feed(finish[n]);

    // The padding has just completed a group, so k is mixed before it serves as the key.
    const MixingCipher cipher(k.data());
    for (int b = 0; b < 16; ++b)
        cipher.encryptBlock(d.data() + 16 * b);

    std::array<quint8, 16> digest{};
    std::memcpy(digest.data(), d.data(), digest.size());
    return digest;
}

// The block cipher: Blowfish tables and key schedule, with F taken from the words the block had
// on entry and no final exchange of the halves.
class BlockCipher
{
public:
    explicit BlockCipher(const std::array<quint8, 16> &key)
    {
        std::memcpy(m_p.data(), kPiP, sizeof kPiP);
        std::memcpy(m_s[0].data(), kPiS0, sizeof kPiS0);
        std::memcpy(m_s[1].data(), kPiS1, sizeof kPiS1);
        std::memcpy(m_s[2].data(), kPiS2, sizeof kPiS2);
        std::memcpy(m_s[3].data(), kPiS3, sizeof kPiS3);
        size_t pos = 0;
        // The 16 key bytes are read big-endian and repeat over the 18 words: m_p[4] starts again
        // at byte 0, and m_p[17] takes bytes 4 to 7.
        for (Word &p : m_p) {
            Word w = 0;
            for (int n = 0; n < 4; ++n) {
                w = (w << 8) | key[pos];
                pos = (pos + 1) % key.size();
            }
            p ^= w;
        }
        // One pair runs on from zero through 9 calls for m_p and 512 for m_s, while transform
        // reads the tables being replaced. The fill order therefore belongs to the scheme.
        Word l = 0, r = 0;
        for (size_t j = 0; j < m_p.size(); j += 2) {
            transform(l, r);
            m_p[j] = l;
            m_p[j + 1] = r;
        }
        for (auto &s : m_s) {
            for (size_t j = 0; j < s.size(); j += 2) {
                transform(l, r);
                s[j] = l;
                s[j + 1] = r;
            }
        }
    }

    void transform(Word &l, Word &r) const
    {
        // Both values are taken before l and r change; computing them again inside the loop would
        // give different output.
        const Word fl = f(l), fr = f(r);
        l ^= m_p[0];
        for (int j = 1; j <= 15; j += 2) {
            r ^= m_p[j] ^ fl;
            l ^= m_p[j + 1] ^ fr;
        }
        r ^= m_p[17];
    }

    void inverse(Word &l, Word &r) const
    {
        // These come from the enciphered words, so they can differ from the values transform used.
        // The result is still right because both loops XOR fr into l and fl into r eight times, an
        // even number that cancels out.
        const Word fl = f(l), fr = f(r);
        r ^= m_p[17];
        for (int j = 16; j >= 2; j -= 2) {
            l ^= m_p[j] ^ fr;
            r ^= m_p[j - 1] ^ fl;
        }
        l ^= m_p[0];
    }

    void encryptBlock(quint8 *block) const
    {
        Word l = LoadLE(block), r = LoadLE(block + 4);
        transform(l, r);
        StoreLE(block, l);
        StoreLE(block + 4, r);
    }

    void decryptBlock(quint8 *block) const
    {
        Word l = LoadLE(block), r = LoadLE(block + 4);
        inverse(l, r);
        StoreLE(block, l);
        StoreLE(block + 4, r);
    }

private:
    Word f(Word x) const
    {
        return ((m_s[0][x >> 24] + m_s[1][(x >> 16) & 255]) ^ m_s[2][(x >> 8) & 255]) + m_s[3][x & 255];
    }

    std::array<Word, 18> m_p{};
    std::array<std::array<Word, 256>, 4> m_s{};
};

QByteArray Utf16LE(const QString &text)
{
    QByteArray bytes(text.size() * 2, Qt::Uninitialized);
    for (qsizetype n = 0; n < text.size(); ++n)
        qToLittleEndian<quint16>(text.at(n).unicode(), bytes.data() + 2 * n);
    return bytes;
}

// The key schedule costs far more than a password: each thread keeps the cipher of the last
// key it used (lists hold many passwords under one key).
const BlockCipher &CipherForKey(const QString &key)
{
    thread_local QString lastKey;
    thread_local std::optional<BlockCipher> cipher;
    // The !cipher test covers a thread's first call with an empty key, which equals the initial
    // lastKey. The returned reference holds until this thread asks for another key, since emplace
    // destroys the old cipher.
    if (!cipher || lastKey != key) {
        cipher.emplace(KeyDigest(Utf16LE(key)));
        lastKey = key;
    }
    return *cipher;
}

// Code book with a final block whose last byte counts the bytes it carries.
QByteArray EncryptStream(const BlockCipher &cipher, const QByteArray &in)
{
    // rest is 0 to 7, so the data cannot reach the count byte. Ten bytes give whole 8 and rest 2,
    // hence 16 bytes ending in 2; eight bytes also give 16, with count 0.
    const qsizetype whole = in.size() / 8 * 8;
    const int rest = static_cast<int>(in.size() - whole);
    QByteArray out(whole + 8, '\0');
    std::memcpy(out.data(), in.constData(), static_cast<size_t>(in.size()));
    out[out.size() - 1] = static_cast<char>(rest);
    auto *p = reinterpret_cast<quint8 *>(out.data());
    for (qsizetype b = 0; b < out.size(); b += 8)
        cipher.encryptBlock(p + b);
    return out;
}

// Fails on fewer than 8 bytes, on a length that is not whole blocks, and on a count above 8.
std::optional<QByteArray> DecryptStream(const BlockCipher &cipher, QByteArray in)
{
    if (in.size() < 8 || in.size() % 8 != 0)
        return std::nullopt;
    auto *p = reinterpret_cast<quint8 *>(in.data());
    for (qsizetype b = 0; b < in.size(); b += 8)
        cipher.decryptBlock(p + b);
    // Read as unsigned, so a byte such as 0x90 is 144 and refused, not negative. With 16 bytes and
    // a count of 2, 10 remain.
    const int count = p[in.size() - 1];
    if (count > 8)
        return std::nullopt;
    in.truncate(in.size() - 8 + count);
    return in;
}

int Base64Value(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// Strict Base64: the standard alphabet, whole groups of four, "=" only to complete the last one.
std::optional<QByteArray> DecodeBase64Strict(const QString &text)
{
    // Empty text passes here and gives no bytes, which DecryptStream then refuses.
    if (text.size() % 4 != 0)
        return std::nullopt;
    QByteArray out;
    out.reserve(text.size() / 4 * 3);
    for (qsizetype g = 0; g < text.size(); g += 4) {
        const bool last = g + 4 == text.size();
        int v[4];
        int pad = 0;
        for (int n = 0; n < 4; ++n) {
            const char16_t c = text.at(g + n).unicode();
            if (c == u'=' && last && n >= 2) {
                v[n] = 0;
                ++pad;
                continue;
            }
            // This refuses a character after "=", as in "QQ=A". The range test must precede the
            // cast to char, which would turn U+0141 into "A".
            if (pad > 0 || c > 0x7F)
                return std::nullopt;
            v[n] = Base64Value(static_cast<char>(c));
            if (v[n] < 0)
                return std::nullopt;
        }
        // Four 6-bit values make three bytes, less one for each "=": "QQ==" yields the single byte
        // 0x41.
        const Word bits = (Word(v[0]) << 18) | (Word(v[1]) << 12) | (Word(v[2]) << 6) | Word(v[3]);
        out.append(static_cast<char>(bits >> 16));
        if (pad < 2)
            out.append(static_cast<char>(bits >> 8));
        if (pad < 1)
            out.append(static_cast<char>(bits));
    }
    return out;
}

void SetOk(bool *ok, bool value)
{
    if (ok)
        *ok = value;
}

} // namespace

QString EncryptPasswordWithKey(const QString &plain, const QString &key, const QString &marker, bool *ok)
{
    // A one-character marker and a four-character password make 10 bytes, 16 once enciphered and
    // 24 characters in Base64.
    const BlockCipher &cipher = CipherForKey(key);
    SetOk(ok, true);
    return QString::fromLatin1(EncryptStream(cipher, Utf16LE(marker + plain)).toBase64());
}

QString DecryptPasswordWithKey(const QString &text, const QString &key, const QString &marker, bool *ok)
{
    SetOk(ok, false);
    const auto raw = DecodeBase64Strict(text);
    if (!raw)
        return {};
    const auto bytes = DecryptStream(CipherForKey(key), *raw);
    if (!bytes)
        return {};
    const qsizetype units = bytes->size() / 2;
    QString plain(units, Qt::Uninitialized);
    for (qsizetype n = 0; n < units; ++n)
        plain[n] = QChar(qFromLittleEndian<quint16>(bytes->constData() + 2 * n));
    // A wrong key that got past the count check is normally caught here. An empty password also
    // returns empty text, so ok is what tells it from a failure.
    if (!plain.startsWith(marker))
        return {};
    SetOk(ok, true);
    return plain.mid(marker.size());
}

QString EncryptPassword(const QString &plain, bool *ok)
{
    const TProductConfig &config = TProductConfig::instance();
    return EncryptPasswordWithKey(plain, config.passwordKey(), config.passwordMarker(), ok);
}

QString DecryptPassword(const QString &text, bool *ok)
{
    // Key and marker must match those used by EncryptPassword, or stored texts no longer decrypt.
    const TProductConfig &config = TProductConfig::instance();
    return DecryptPasswordWithKey(text, config.passwordKey(), config.passwordMarker(), ok);
}
