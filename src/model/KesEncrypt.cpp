#include "model/KesEncrypt.h"
#include "model/ProductConfig.h"

#include <QByteArray>
#include <QtEndian>

#include <array>
#include <cstring>
#include <iterator>
#include <memory>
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

// The key schedule costs far more than a password: each thread keeps the cipher of the last
// key it used (lists hold many passwords under one key).
const BlockCipher &CipherForKey(QStringView key)
{
    thread_local QString lastKey;
    thread_local std::optional<BlockCipher> cipher;
    if (!cipher || lastKey != key) {
        QByteArray bytes(key.size() * 2, Qt::Uninitialized);
        for (qsizetype n = 0; n < key.size(); ++n)
            qToLittleEndian<quint16>(key[n].unicode(), bytes.data() + 2 * n);
        cipher.emplace(KeyDigest(bytes));
        lastKey = key.toString();
    }
    return *cipher;
}

// Room for n items: on the stack for the texts of usual passwords, else on the heap.
template <typename T>
class Scratch
{
public:
    explicit Scratch(qsizetype n)
    {
        if (n > qsizetype(std::size(m_stack))) {
            m_heap = std::make_unique<T[]>(size_t(n));
            m_data = m_heap.get();
        }
    }
    Scratch(const Scratch &) = delete;
    Scratch &operator=(const Scratch &) = delete;
    T *data() { return m_data; }

private:
    T m_stack[1024 / sizeof(T)];
    std::unique_ptr<T[]> m_heap;
    T *m_data = m_stack;
};

constexpr char16_t kBase64Alphabet[] = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The value of each character below 128 in the standard alphabet, or -1.
constexpr std::array<qint8, 128> kBase64Values = [] {
    std::array<qint8, 128> v{};
    v.fill(-1);
    for (int i = 0; i < 64; ++i)
        v[size_t(kBase64Alphabet[i])] = qint8(i);
    return v;
}();

int Base64Value(char16_t c)
{
    return c < 128 ? kBase64Values[c] : -1;
}

// Strict Base64: the standard alphabet, whole groups of four, "=" only to complete the last one.
// Writes into out (room for text.size() / 4 * 3 bytes) and gives the byte count, or -1.
qsizetype DecodeBase64Strict(QStringView text, quint8 *out)
{
    if (text.size() % 4 != 0)
        return -1;
    const char16_t *d = text.utf16();
    const qsizetype groups = text.size() / 4;
    qsizetype size = 0;
    for (qsizetype g = 0; g < groups; ++g, d += 4) {
        int v[4];
        int pad = 0;
        const bool last = g + 1 == groups;
        for (int n = 0; n < 4; ++n) {
            v[n] = Base64Value(d[n]);
            if (v[n] >= 0 && pad == 0)
                continue;
            if (d[n] == u'=' && last && n >= 2) {
                v[n] = 0;
                ++pad;
                continue;
            }
            return -1;
        }
        const Word bits = (Word(v[0]) << 18) | (Word(v[1]) << 12) | (Word(v[2]) << 6) | Word(v[3]);
        out[size++] = quint8(bits >> 16);
        if (pad < 2)
            out[size++] = quint8(bits >> 8);
        if (pad < 1)
            out[size++] = quint8(bits);
    }
    return size;
}

// Base64 of n bytes, with "=" padding, into out (room for (n + 2) / 3 * 4 units).
void EncodeBase64(const quint8 *in, qsizetype n, char16_t *out)
{
    qsizetype i = 0;
    for (; i + 3 <= n; i += 3) {
        const Word bits = (Word(in[i]) << 16) | (Word(in[i + 1]) << 8) | Word(in[i + 2]);
        *out++ = kBase64Alphabet[bits >> 18];
        *out++ = kBase64Alphabet[(bits >> 12) & 63];
        *out++ = kBase64Alphabet[(bits >> 6) & 63];
        *out++ = kBase64Alphabet[bits & 63];
    }
    if (i < n) {
        const bool two = i + 1 < n;
        const Word bits = (Word(in[i]) << 16) | (two ? Word(in[i + 1]) << 8 : 0);
        *out++ = kBase64Alphabet[bits >> 18];
        *out++ = kBase64Alphabet[(bits >> 12) & 63];
        *out++ = two ? kBase64Alphabet[(bits >> 6) & 63] : u'=';
        *out++ = u'=';
    }
}

// Code book over the UTF-16 LE bytes of marker and plain, with a final block whose last byte
// counts the bytes it carries; then Base64.
void EncryptTo(QStringView plain, QStringView key, QStringView marker, QString &out)
{
    const qsizetype bytes = (marker.size() + plain.size()) * 2;
    const qsizetype whole = bytes / 8 * 8;
    const qsizetype size = whole + 8;
    Scratch<quint8> buf(size);
    quint8 *p = buf.data();
    for (qsizetype n = 0; n < marker.size(); ++n)
        qToLittleEndian<quint16>(marker[n].unicode(), p + 2 * n);
    for (qsizetype n = 0; n < plain.size(); ++n)
        qToLittleEndian<quint16>(plain[n].unicode(), p + 2 * (marker.size() + n));
    std::memset(p + bytes, 0, size_t(size - bytes));
    p[size - 1] = quint8(bytes - whole);
    const BlockCipher &cipher = CipherForKey(key);
    for (qsizetype b = 0; b < size; b += 8)
        cipher.encryptBlock(p + b);
    out.resize((size + 2) / 3 * 4);
    EncodeBase64(p, size, reinterpret_cast<char16_t *>(out.data()));
}

// Fails on text that is no strict Base64, on fewer than 8 bytes, on a length that is not whole
// blocks, on a count above 8 and on a text that does not begin with the marker.
bool DecryptTo(QStringView text, QStringView key, QStringView marker, QString &plain)
{
    if (text.size() % 4 != 0)
        return false;
    Scratch<quint8> buf(text.size() / 4 * 3);
    quint8 *p = buf.data();
    const qsizetype size = DecodeBase64Strict(text, p);
    if (size < 8 || size % 8 != 0)
        return false;
    const BlockCipher &cipher = CipherForKey(key);
    for (qsizetype b = 0; b < size; b += 8)
        cipher.decryptBlock(p + b);
    const int count = p[size - 1];
    if (count > 8)
        return false;
    const qsizetype units = (size - 8 + count) / 2;
    if (units < marker.size())
        return false;
    for (qsizetype n = 0; n < marker.size(); ++n)
        if (qFromLittleEndian<quint16>(p + 2 * n) != marker[n].unicode())
            return false;
    const quint8 *rest = p + 2 * marker.size();
    plain.resize(units - marker.size());
    QChar *out = plain.data();
    for (qsizetype n = 0; n < units - marker.size(); ++n)
        out[n] = QChar(qFromLittleEndian<quint16>(rest + 2 * n));
    return true;
}

void SetOk(bool *ok, bool value)
{
    if (ok)
        *ok = value;
}

} // namespace

QString EncryptPasswordWithKey(QStringView plain, QStringView key, QStringView marker, bool *ok)
{
    QString text;
    EncryptTo(plain, key, marker, text);
    SetOk(ok, true);
    return text;
}

QString DecryptPasswordWithKey(QStringView text, QStringView key, QStringView marker, bool *ok)
{
    QString plain;
    const bool done = DecryptTo(text, key, marker, plain);
    SetOk(ok, done);
    return done ? plain : QString();
}

QString EncryptPassword(QStringView plain, bool *ok)
{
    const TProductConfig &config = TProductConfig::instance();
    return EncryptPasswordWithKey(plain, config.passwordKey(), config.passwordMarker(), ok);
}

QString DecryptPassword(QStringView text, bool *ok)
{
    const TProductConfig &config = TProductConfig::instance();
    return DecryptPasswordWithKey(text, config.passwordKey(), config.passwordMarker(), ok);
}

void EncryptPasswordInto(QStringView plain, QString &text)
{
    const TProductConfig &config = TProductConfig::instance();
    EncryptTo(plain, config.passwordKey(), config.passwordMarker(), text);
}

bool DecryptPasswordInto(QStringView text, QString &plain)
{
    const TProductConfig &config = TProductConfig::instance();
    return DecryptTo(text, config.passwordKey(), config.passwordMarker(), plain);
}
