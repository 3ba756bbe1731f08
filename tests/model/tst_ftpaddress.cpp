#include "model/CommaText.h"
#include "model/FTPAddress.h"
#include "model/KesEncrypt.h"

#include <QtTest>

class TestFTPAddress : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls this once before the first test, so the variable is set before any TFTPAddress
    // in the tests is built.
    void initTestCase() { qputenv("VW_PROGRAM_DIR", QByteArray("/nonexistent/")); }
    void newRecordEncoding();
    void roundTrip();
    void everyFieldInPlace();
    void parseRefusesWrongCount_data();
    void parseRefusesWrongCount();
    void readDefaults();
    void displayText_data();
    void displayText();
};

// Encoding also repairs the record: the cleared WorkingDirectory comes out as "/" in field 4 and
// is written back into the object. EncodeAddress can therefore change the address it is called on.
void TestFTPAddress::newRecordEncoding()
{
    TFTPAddress a;
    a.WorkingDirectory.clear();
    const QStringList f = FromCommaText(a.EncodeAddress());
    QCOMPARE(f.size(), 37);
    QCOMPARE(f[4], u"/"_qs);
    QCOMPARE(a.WorkingDirectory, u"/"_qs);
    QCOMPARE(f[3], u"21"_qs);
    QCOMPARE(f[10], u"8080"_qs);
    QCOMPARE(f[6], u"4"_qs);
    QCOMPARE(f[25], u"3"_qs);
    QCOMPARE(f[26], u"TRUE"_qs);
    // Fields 1 and 12 are the password and the proxy password. Even when unset they are written as
    // 108 characters of encrypted text. Decryption must give an empty string and also set ok,
    // since an empty result alone could not be told from a failure.
    for (int i : {1, 12}) {
        bool ok = false;
        QCOMPARE(f[i].size(), 108);
        QCOMPARE(DecryptPassword(f[i], &ok), QString());
        QVERIFY(ok);
    }
}

void TestFTPAddress::roundTrip()
{
    TFTPAddress a;
    // The comma and the quotes in the name, and the comma in Reserved below, only survive if
    // encoding quotes such fields and parsing undoes it. Otherwise the field count would shift and
    // ParseAddress would refuse the string.
    a.UserName = u"anna, \"the admin\""_qs;
    a.Password = EncryptPassword(u"pw"_qs);
    a.Host = u"ftp.example"_qs;
    a.Port = 2121;
    a.TLSMode = 2;
    a.Passive = true;
    a.Nagle = false;
    a.CipherList = u"HIGH:!aNULL"_qs;
    a.Reserved = u"engine data, kept"_qs;
    TFTPAddress b;
    QVERIFY(b.ParseAddress(a.EncodeAddress()));
    QVERIFY(b == a);
    // Compared on its own, so that the check does not depend on whether operator== covers
    // Reserved.
    QCOMPARE(b.Reserved, u"engine data, kept"_qs);
    QCOMPARE(DecryptPassword(b.Password), u"pw"_qs);
}

// Each field at its place in the string the engine reads: one fixed string in which every integer
// and text is a value of its own, and each boolean alone set in turn.
void TestFTPAddress::everyFieldInPlace()
{
    // Adjacent literals join into one string, here with indexes 0 ("user") to 36 ("kept"). The
    // passwords are plain text on purpose: they must pass through parsing and encoding untouched.
    const QString fixed =
        u"user,secret1,host.example,2121,/dir,2,1,5,3,proxy.example,3128,puser,secret2,20,30000,30100,"
        "192.0.2.7,TRUE,15000,16000,FALSE,TRUE,FALSE,TRUE,2,1,FALSE,4,TRUE,FALSE,TRUE,/c.pem,HIGH,/k.pem,"
        "/r.pem,/v,kept"_qs;
    TFTPAddress a;
    QVERIFY(a.ParseAddress(fixed));
    QCOMPARE(a.UserName, u"user"_qs);
    QCOMPARE(a.Password, u"secret1"_qs);
    QCOMPARE(a.Host, u"host.example"_qs);
    QCOMPARE(a.Port, 2121);
    QCOMPARE(a.WorkingDirectory, u"/dir"_qs);
    QCOMPARE(a.TLSMode, 2);
    QCOMPARE(a.AuthenticationType, 1);
    QCOMPARE(a.DataProtection, 5);
    QCOMPARE(a.ProxyType, 3);
    QCOMPARE(a.ProxyHost, u"proxy.example"_qs);
    QCOMPARE(a.ProxyPort, 3128);
    QCOMPARE(a.ProxyUserName, u"puser"_qs);
    QCOMPARE(a.ProxyPassword, u"secret2"_qs);
    QCOMPARE(a.DataPort, 20);
    QCOMPARE(a.MinPort, 30000);
    QCOMPARE(a.MaxPort, 30100);
    QCOMPARE(a.ExternalIP, u"192.0.2.7"_qs);
    QCOMPARE(a.Passive, true);
    QCOMPARE(a.TransferTimeout, 15000);
    QCOMPARE(a.ConnectionTimeout, 16000);
    QCOMPARE(a.UseMLIS, false);
    QCOMPARE(a.UseExtendedDataPort, true);
    QCOMPARE(a.UseCCC, false);
    QCOMPARE(a.NatFastTrack, true);
    QCOMPARE(a.SSLMethod, 2);
    QCOMPARE(a.SSLMode, 1);
    QCOMPARE(a.Nagle, false);
    QCOMPARE(a.VerifyDepth, 4);
    QCOMPARE(a.VerifyPeer, true);
    QCOMPARE(a.FailIfNoPeer, false);
    QCOMPARE(a.VerifyClientOnce, true);
    QCOMPARE(a.CertificateFile, u"/c.pem"_qs);
    QCOMPARE(a.CipherList, u"HIGH"_qs);
    QCOMPARE(a.KeyFile, u"/k.pem"_qs);
    QCOMPARE(a.RootCertificate, u"/r.pem"_qs);
    QCOMPARE(a.VerifyFolders, u"/v"_qs);
    QCOMPARE(a.Reserved, u"kept"_qs);
    // Encoding the parsed record must give back the same text, including upper-case TRUE and FALSE
    // and unquoted simple fields.
    QCOMPARE(a.EncodeAddress(), fixed);

    // Pairs a pointer to a boolean member with its field index. The fixed string holds several
    // TRUE values, so it alone would not reveal two booleans that had changed places.
    const QList<QPair<bool TFTPAddress::*, int>> booleans{
        {&TFTPAddress::Passive, 17},      {&TFTPAddress::UseMLIS, 20},      {&TFTPAddress::UseExtendedDataPort, 21},
        {&TFTPAddress::UseCCC, 22},       {&TFTPAddress::NatFastTrack, 23}, {&TFTPAddress::Nagle, 26},
        {&TFTPAddress::VerifyPeer, 28},   {&TFTPAddress::FailIfNoPeer, 29}, {&TFTPAddress::VerifyClientOnce, 30}};
    for (const auto &[member, at] : booleans) {
        TFTPAddress one;
        // Clears the nine booleans first, because a new record may start with some set; Nagle, for
        // one, encodes as TRUE by default. With UseCCC set alone, the single TRUE must then stand
        // in field 22.
        for (const auto &[other, unused] : booleans)
            one.*other = false;
        one.*member = true;
        const QStringList fields = FromCommaText(one.EncodeAddress());
        QCOMPARE(fields.count(u"TRUE"_qs), 1);
        // value() yields an empty string for an index past the end, so a short list fails the
        // check instead of asserting.
        QVERIFY2(fields.value(at) == u"TRUE"_qs, qPrintable(u"field %1"_qs.arg(at)));
    }
}

// Rows just below and just above the required 37, plus an empty list. Qt Test runs the test
// function of the same name without "_data" once per row.
void TestFTPAddress::parseRefusesWrongCount_data()
{
    QTest::addColumn<int>("count");
    QTest::newRow("36") << 36;
    QTest::newRow("38") << 38;
    QTest::newRow("0") << 0;
}

void TestFTPAddress::parseRefusesWrongCount()
{
    QFETCH(int, count);
    TFTPAddress a;
    a.Host = u"kept"_qs;
    // A refused string must leave the address as it was. Host holds "kept" while the input is
    // filled with "9", so a half-done parse that had reached Host would show up in the comparison.
    const TFTPAddress before = a;
    QVERIFY(!a.ParseAddress(ToCommaText(QStringList(count, u"9"_qs))));
    QVERIFY(a == before);
}

void TestFTPAddress::readDefaults()
{
    // "x" is no number, so the integer fields fall back to their defaults, for example 21 for Port
    // and 10000 for TransferTimeout. As a boolean it reads false, whereas lower-case "true" in
    // field 26 is accepted.
    QStringList f(37, u"x"_qs);
    f[26] = u"true"_qs;
    TFTPAddress a;
    QVERIFY(a.ParseAddress(ToCommaText(f)));
    QCOMPARE(a.Port, 21);
    QCOMPARE(a.AuthenticationType, 4);
    QCOMPARE(a.ProxyPort, 8080);
    QCOMPARE(a.SSLMode, 3);
    QCOMPARE(a.TransferTimeout, 10000);
    QCOMPARE(a.Nagle, true);
    QCOMPARE(a.Passive, false);
    QCOMPARE(a.Password, u"x"_qs); // held as it stands, encrypted or not
    // The same object is parsed again while its Nagle is true, so the false result must come from
    // the empty field and not from a value left over.
    f[26] = QString();
    QVERIFY(a.ParseAddress(ToCommaText(f)));
    QCOMPARE(a.Nagle, false); // a missing "Nagle" reads false
}

void TestFTPAddress::displayText_data()
{
    QTest::addColumn<QString>("dir");
    QTest::addColumn<QString>("text");
    // The text puts its own slash after the port and drops at most one from the folder. "/backups"
    // and "backups" thus look the same, while "//deep" keeps its second slash. The password
    // appears as a single "*".
    QTest::newRow("leading slash") << u"/backups"_qs << u"ftp://anna:*@example:2121/backups"_qs;
    QTest::newRow("no leading slash") << u"backups"_qs << u"ftp://anna:*@example:2121/backups"_qs;
    QTest::newRow("only one slash removed") << u"//deep"_qs << u"ftp://anna:*@example:2121//deep"_qs;
    QTest::newRow("root") << u"/"_qs << u"ftp://anna:*@example:2121/"_qs;
}

void TestFTPAddress::displayText()
{
    QFETCH(QString, dir);
    QFETCH(QString, text);
    TFTPAddress a;
    a.UserName = u"anna"_qs;
    a.Password = EncryptPassword(u"secret"_qs);
    a.Host = u"example"_qs;
    a.Port = 2121;
    a.WorkingDirectory = dir;
    QCOMPARE(a.DisplayText(), text);
}

// Supplies a main() with a QCoreApplication, so the tests need no display. The .moc include after
// it is required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestFTPAddress)
#include "tst_ftpaddress.moc"
