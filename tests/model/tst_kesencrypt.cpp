/*
 * Checks password encryption with fixed ciphertexts, round trips and damaged input, and the
 * product configuration that supplies the key and marker. A separate Blowfish first proves the pi
 * tables, so a wrong table shows apart from a fault in the program's own cipher. Most calls pass
 * the default key and marker explicitly; the last test uses the process-wide configuration
 * instead. That is read once, so initTestCase has to write its file and set the program folder
 * before anything asks for it.
 */
#include "model/KesEncrypt.h"
#include "model/ProductConfig.h"
#include "model/TextFile.h"

#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <array>
#include <cstring>

namespace {

#include "model/BlowfishPi.inc"

// Textbook Blowfish (big-endian halves, F on the running words, final exchange), used only to
// prove the pi tables against the published test vectors.
class ReferenceBlowfish
{
public:
    // Builds the key schedule: the key is mixed into the 18 words of p, then p and the four boxes
    // are replaced by the output of repeated encryption. The key must hold at least one byte,
    // since the position is taken modulo its size.
    explicit ReferenceBlowfish(const QByteArray &key)
    {
        std::memcpy(p, kPiP, sizeof p);
        std::memcpy(s[0], kPiS0, sizeof s[0]);
        std::memcpy(s[1], kPiS1, sizeof s[1]);
        std::memcpy(s[2], kPiS2, sizeof s[2]);
        std::memcpy(s[3], kPiS3, sizeof s[3]);
        int pos = 0;
        for (quint32 &w : p) {
            // The position runs on from word to word and wraps at the end of the key: 18 words
            // take 72 bytes, so an 8-byte key is used nine times. Without the cast to quint8 a
            // byte such as FF could be sign-extended and overwrite the bits already gathered in k.
            quint32 k = 0;
            for (int n = 0; n < 4; ++n)
                k = (k << 8) | static_cast<quint8>(key[pos++ % key.size()]);
            w ^= k;
        }
        // Both halves start at zero and are never reset, not even between p and the boxes. Each
        // call encrypts the previous result with tables already partly replaced, so the order of
        // the 9 calls for p and 512 for the boxes matters.
        quint32 l = 0, r = 0;
        for (int j = 0; j < 18; j += 2) {
            encrypt(l, r);
            p[j] = l;
            p[j + 1] = r;
        }
        for (auto &box : s) {
            for (int j = 0; j < 256; j += 2) {
                encrypt(l, r);
                box[j] = l;
                box[j + 1] = r;
            }
        }
    }

    void encrypt(quint32 &l, quint32 &r) const
    {
        for (int i = 0; i < 16; ++i) {
            l ^= p[i];
            r ^= f(l);
            std::swap(l, r);
        }
        // The loop also swaps after its sixteenth round. This undoes that last swap before the two
        // remaining words of p are mixed in.
        std::swap(l, r);
        r ^= p[16];
        l ^= p[17];
    }

private:
    quint32 f(quint32 x) const
    {
        // The additions wrap at 32 bits by unsigned arithmetic, as the cipher requires. The
        // brackets matter, because add, exclusive-or and add must happen in exactly this order.
        return ((s[0][x >> 24] + s[1][(x >> 16) & 255]) ^ s[2][(x >> 8) & 255]) + s[3][x & 255];
    }
    quint32 p[18];
    quint32 s[4][256];
};

const QString kKey = TProductConfig::DefaultPasswordKey;
const QString kMarker = TProductConfig::DefaultPasswordMarker;

// Gives the length of the Base64 text for a password of the given number of UTF-16 units. At least
// one byte is always added to fill the last block: 6 characters make 88 bytes, already a multiple
// of 8, yet they grow to 96 and give 128 characters of text.
int expectedLength(int chars)
{
    const int bytes = 8 * ((76 + 2 * chars) / 8 + 1);
    return 4 * ((bytes + 2) / 3);
}

} // namespace

class TestKesEncrypt : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void piTablesMatchBlowfishVectors_data();
    void piTablesMatchBlowfishVectors();
    void knownCiphertexts_data();
    void knownCiphertexts();
    void roundTrip_data();
    void roundTrip();
    void deterministicAndKeyed();
    void decryptFailures_data();
    void decryptFailures();
    void productConfigFile();
    void builtInKeyComesFromConfig();

private:
    // Belongs to the test object, so the folder with the configuration file stays until all tests
    // have run.
    QTemporaryDir m_programDir;
    QString m_deployKey = QStringLiteral("{11111111-2222-3333-4444-555555555555}");
    QString m_deployMarker = QStringLiteral("{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}");
};

void TestKesEncrypt::initTestCase()
{
    // The process-wide configuration is read from this program folder at first use.
    QVERIFY(m_programDir.isValid());
    // The odd case of the first key is deliberate: keys are matched without regard to case.
    QVERIFY(WriteTextFile(m_programDir.filePath(TProductConfig::FileName),
                          {u"password KEY="_qs + m_deployKey, u"Password marker="_qs + m_deployMarker}));
    qputenv("VW_PROGRAM_DIR", QFile::encodeName(m_programDir.path()));
}

void TestKesEncrypt::piTablesMatchBlowfishVectors_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("plain");
    QTest::addColumn<QByteArray>("cipher");
    QTest::newRow("zeros") << QByteArray::fromHex("0000000000000000") << QByteArray::fromHex("0000000000000000")
                           << QByteArray::fromHex("4EF997456198DD78");
    QTest::newRow("ones") << QByteArray::fromHex("FFFFFFFFFFFFFFFF") << QByteArray::fromHex("FFFFFFFFFFFFFFFF")
                          << QByteArray::fromHex("51866FD5B85ECB8A");
    QTest::newRow("mixed") << QByteArray::fromHex("0123456789ABCDEF") << QByteArray::fromHex("1111111111111111")
                           << QByteArray::fromHex("61F9C3802281B096");
    QTest::newRow("reversed") << QByteArray::fromHex("FEDCBA9876543210") << QByteArray::fromHex("0123456789ABCDEF")
                              << QByteArray::fromHex("0ACEAB0FC6A0A28D");
}

void TestKesEncrypt::piTablesMatchBlowfishVectors()
{
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, plain);
    QFETCH(QByteArray, cipher);
    const ReferenceBlowfish bf(key);
    // Blowfish reads each half with its high byte first, so the bytes are converted explicitly and
    // the test does not depend on the machine's byte order.
    quint32 l = qFromBigEndian<quint32>(plain.constData());
    quint32 r = qFromBigEndian<quint32>(plain.constData() + 4);
    bf.encrypt(l, r);
    QByteArray out(8, '\0');
    qToBigEndian(l, out.data());
    qToBigEndian(r, out.data() + 4);
    QCOMPARE(out.toHex().toUpper(), cipher.toHex().toUpper());
}

void TestKesEncrypt::knownCiphertexts_data()
{
    // Produced by scripts/kes_password.py, written apart from the program's code.
    QTest::addColumn<QString>("plain");
    QTest::addColumn<QString>("cipher");
    QTest::newRow("empty") << QString()
        << u"2lJeLqXox0/jUigupejJT+NSMi6p6MJP4lIpLrHoxE+RUlwurejdT+NSJy6q6MNPjFImLt7owU+RUl4uqujHT+NSLi6p6MFP5VJiLpzo8Es="_qs;
    QTest::newRow("ascii") << u"secret"_qs
        << u"2lJeLqXox0/jUigupejJT+NSMi6p6MJP4lIpLrHoxE+RUlwurejdT+NSJy6q6MNPjFImLt7owU+RUl4uqujHT+NSLi6p6MFP5VJiLu/olU/CUm0u+eiET6FSHy6c6PBP"_qs;
    QTest::newRow("whole blocks") << u"exactly8"_qs
        << u"2lJeLqXox0/jUigupejJT+NSMi6p6MJP4lIpLrHoxE+RUlwurejdT+NSJy6q6MNPjFImLt7owU+RUl4uqujHT+NSLi6p6MFP5VJiLvnoiE/AUnwu6OicT9hSJy6c6PBL"_qs;
    QTest::newRow("non-ascii") << QStringLiteral("P\u00e4ssw\u00f6rd \u65e5\u672c \U0001F511")
        << u"2lJeLqXox0/jUigupejJT+NSMi6p6MJP4lIpLrHoxE+RUlwurejdT+NSJy6q6MNPjFImLt7owU+RUl4uqujHT+NSLi6p6MFP5VJiLszoFE/SUmwu6+gGT9NSey686BUqjTU/LqEw4ZKhUh8unOjwTw=="_qs;
}

void TestKesEncrypt::knownCiphertexts()
{
    QFETCH(QString, plain);
    QFETCH(QString, cipher);
    bool ok = false;
    // Exact comparison works because nothing random enters the text: the same password, key and
    // marker give the same result each time.
    QCOMPARE(EncryptPasswordWithKey(plain, kKey, kMarker, &ok), cipher);
    QVERIFY(ok);
    QCOMPARE(DecryptPasswordWithKey(cipher, kKey, kMarker, &ok), plain);
    QVERIFY(ok);
}

void TestKesEncrypt::roundTrip_data()
{
    QTest::addColumn<QString>("plain");
    QTest::newRow("empty") << QString();
    QTest::newRow("one char") << u"x"_qs;
    // The length 3 is given because a string built from the pointer alone would end at the NUL.
    QTest::newRow("embedded NUL") << QString(QStringLiteral("a\0b").data(), 3);
    QTest::newRow("surrogates") << QStringLiteral("\U0001F600\U00010348");
    QString longText;
    // The values stay between 0x20 and 0xD01F, below the surrogates at 0xD800, so each one is a
    // character by itself. For example, i = 1 gives 0x1F0F.
    for (int i = 0; i < 5000; ++i)
        longText += QChar(0x20 + (i * 7919) % 0xD000);
    QTest::newRow("5000 mixed") << longText;
    // With two bytes per character on top of 76, lengths 1 to 4 need 2, 8, 6 and 4 bytes of
    // filling, and 5 to 8 repeat this. Every filling that can occur is thus covered.
    for (int n = 1; n <= 8; ++n)
        QTest::addRow("length %d", n) << QString(n, u'\u00e9');
}

void TestKesEncrypt::roundTrip()
{
    QFETCH(QString, plain);
    bool ok = false;
    const QString text = EncryptPasswordWithKey(plain, kKey, kMarker, &ok);
    QVERIFY(ok);
    QCOMPARE(text.size(), expectedLength(plain.size()));
    for (const QChar c : text)
        QVERIFY(c.isLetterOrNumber() || c == u'+' || c == u'/' || c == u'=');
    // Cleared so that the check below cannot pass on the true left by the encryption.
    ok = false;
    QCOMPARE(DecryptPasswordWithKey(text, kKey, kMarker, &ok), plain);
    QVERIFY(ok);
}

void TestKesEncrypt::deterministicAndKeyed()
{
    const QString a = EncryptPasswordWithKey(u"pw"_qs, kKey, kMarker);
    QCOMPARE(EncryptPasswordWithKey(u"pw"_qs, kKey, kMarker), a);
    QVERIFY(EncryptPasswordWithKey(u"pw"_qs, m_deployKey, kMarker) != a);
    QCOMPARE(expectedLength(0), 108);
}

void TestKesEncrypt::decryptFailures_data()
{
    QTest::addColumn<QString>("text");
    // This text has 128 characters for 96 bytes. The rows below each spoil one thing and, where
    // they can, keep the rest valid, so that a row fails for the reason in its name.
    const QString good = EncryptPasswordWithKey(u"secret"_qs, kKey, kMarker);
    QByteArray raw = QByteArray::fromBase64(good.toLatin1());

    QTest::newRow("empty") << QString();
    QTest::newRow("other key") << EncryptPasswordWithKey(u"secret"_qs, m_deployKey, kMarker);
    QTest::newRow("other marker") << EncryptPasswordWithKey(u"secret"_qs, kKey, m_deployMarker);
    QTest::newRow("no marker") << EncryptPasswordWithKey(u"secret"_qs, kKey, QString());
    QTest::newRow("length not 4n") << good.left(good.size() - 1);
    QTest::newRow("url alphabet") << QString(good).replace(u'+', u'-').replace(u'/', u'_');
    // Two characters are cut from the end to make room for the line break. The length stays 128,
    // so the rule of four cannot be what refuses the text.
    QTest::newRow("line break") << good.left(64) + u"\r\n"_qs + good.mid(64, good.size() - 66);
    QTest::newRow("padding inside") << u"===="_qs + good;
    QTest::newRow("non-ascii") << QString(good).replace(0, 1, u'\u00c4');
    QTest::newRow("fewer than 8 bytes") << QString::fromLatin1(raw.left(6).toBase64());
    // 96 and 3 bytes make 99, which is good Base64 but no multiple of 8. This row needs raw as it
    // was decoded, so it has to come before the change below.
    QTest::newRow("partial block") << QString::fromLatin1(QByteArray(raw + "\1\2\3").toBase64());
    // The count byte is the last byte of the last block; this cipher flips plain bits with
    // cipher bits, so flipping the high bits makes a count above 8.
    raw[raw.size() - 1] = static_cast<char>(raw.at(raw.size() - 1) ^ 0xF0);
    QTest::newRow("count above 8") << QString::fromLatin1(raw.toBase64());
}

void TestKesEncrypt::decryptFailures()
{
    QFETCH(QString, text);
    // Starts as true to prove that a failure clears it. Callers need the flag, because a failure
    // returns the same empty string as a password that really is empty.
    bool ok = true;
    QCOMPARE(DecryptPasswordWithKey(text, kKey, kMarker, &ok), QString());
    QVERIFY(!ok);
}

void TestKesEncrypt::productConfigFile()
{
    const TProductConfig shipped;
    QVERIFY(TProductConfig::IsGuidText(shipped.passwordKey()));
    QVERIFY(TProductConfig::IsGuidText(shipped.passwordMarker()));
    QVERIFY(shipped.passwordKey() != shipped.passwordMarker());
    QCOMPARE(shipped.updatePort(), quint16(2002));

    QTemporaryDir dir;
    // No file: the shipped values, no complaint.
    const TProductConfig none = TProductConfig::load(dir.path());
    QCOMPARE(none.passwordKey(), shipped.passwordKey());
    QVERIFY(none.problems().isEmpty());

    QVERIFY(WriteTextFile(dir.filePath(TProductConfig::FileName),
                          {u"UPDATE HOST=updates.example.org"_qs, u"Update port=2100"_qs,
                           u"Update port=9"_qs, u"Mail address=help@example.org"_qs,
                           u"Password marker=not a guid"_qs, u"Password key={12345678-ABCD-ef01-2345-6789ABCDEF01}"_qs}));
    const TProductConfig custom = TProductConfig::load(dir.path());
    QCOMPARE(custom.updateHost(), u"updates.example.org"_qs);
    QCOMPARE(custom.updatePort(), quint16(2100)); // first line of a key wins
    QCOMPARE(custom.mailAddress(), u"help@example.org"_qs);
    QCOMPARE(custom.webAddress(), shipped.webAddress());
    QCOMPARE(custom.passwordKey(), u"{12345678-ABCD-ef01-2345-6789ABCDEF01}"_qs);
    QCOMPARE(custom.passwordMarker(), shipped.passwordMarker());
    // Only the marker counts as a problem. The repeated port is passed over without one, and small
    // hex digits in the key are accepted.
    QCOMPARE(custom.problems().size(), 1);

    // 70000 does not fit in 16 bits and would wrap to 4464 if it were merely cast. Each refused
    // value keeps the shipped one and adds a problem of its own.
    QVERIFY(WriteTextFile(dir.filePath(TProductConfig::FileName), {u"Update port=70000"_qs, u"Update host="_qs}));
    const TProductConfig bad = TProductConfig::load(dir.path());
    QCOMPARE(bad.updatePort(), quint16(2002));
    QCOMPARE(bad.updateHost(), shipped.updateHost());
    QCOMPARE(bad.problems().size(), 2);
}

void TestKesEncrypt::builtInKeyComesFromConfig()
{
    // Fails if anything read the configuration before initTestCase had set the program folder.
    QCOMPARE(TProductConfig::instance().passwordKey(), m_deployKey);
    bool ok = false;
    const QString text = EncryptPassword(u"pw"_qs, &ok);
    QVERIFY(ok);
    // Equal only if the marker, too, was taken from the file.
    QCOMPARE(text, EncryptPasswordWithKey(u"pw"_qs, m_deployKey, m_deployMarker));
    QCOMPARE(DecryptPassword(text, &ok), u"pw"_qs);
    QVERIFY(ok);
}

QTEST_GUILESS_MAIN(TestKesEncrypt)
#include "tst_kesencrypt.moc"
