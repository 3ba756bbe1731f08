/*
 * Checks how TLastUsedFile stores settings as "Key=value" lines, both on disk and in memory. The
 * disk tests set values, call Write with a temporary folder, then inspect the raw bytes or load
 * the result into a second object, so nothing can pass merely because the first object still
 * remembers it. The in-memory tests feed lines through SetLines and read them with the typed
 * getters. Functions ending in _data supply the rows for the test of the same name.
 */
#include "model/Conversions.h"
#include "model/StoredPassword.h"
#include "model/TextFile.h"
#include "task/LastUsedFile.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {

// Builds the expected bytes by hand instead of through the model code, so a mistake there cannot
// cancel itself out. Every line ends in CR LF, the last one included.
QByteArray utf16Lines(const QStringList &lines)
{
    QByteArray out("\xFF\xFE", 2);
    for (const QString &line : lines)
        for (const QChar c : QString(line + u"\r\n"_qs)) {
            // Low byte first, to agree with the FF FE mark: ü is U+00FC and becomes FC 00.
            out.append(char(c.unicode() & 0xFF));
            out.append(char(c.unicode() >> 8));
        }
    return out;
}

} // namespace

class TestLastUsedFile : public QObject
{
    Q_OBJECT
private slots:
    void pathFromUser_data();
    void pathFromUser();
    void writtenByteForByte();
    void privateWhateverTheUmask();
    void readBack();
    void typedReads_data();
    void typedReads();
    void advancedListsGated();
    void missingFile();
};

// The two special rows pin the fallbacks: an empty user becomes DefaultUser, and a folder without
// a trailing slash gets one before the name is joined on.
void TestLastUsedFile::pathFromUser_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("path");
    QTest::newRow("user") << u"/p/Settings/"_qs << u"ann"_qs << u"/p/Settings/ann Last Used.ini"_qs;
    QTest::newRow("no user") << u"/p/Settings/"_qs << QString() << u"/p/Settings/DefaultUser Last Used.ini"_qs;
    QTest::newRow("folder without slash") << u"/p/Settings"_qs << u"b"_qs << u"/p/Settings/b Last Used.ini"_qs;
}

void TestLastUsedFile::pathFromUser()
{
    QFETCH(QString, folder);
    QFETCH(QString, user);
    QFETCH(QString, path);
    QCOMPARE(TLastUsedFile::PathFor(folder, user), path);
}

// Sets a few values, writes them, and compares the whole file with a text assembled here, so
// encoding, line order, key spelling and value formats are all fixed at once.
void TestLastUsedFile::writtenByteForByte()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"u Last Used.ini"_qs);
    TLastUsedFile file(path);
    // Set in another order than written; three are secrets, one holds a line break.
    file.SetText(u"Last used directory"_qs, u"/home/ü"_qs);
    file.SetBool(u"Include subdirectories"_qs, true);
    file.SetInt(u"Backup type"_qs, 2);
    file.SetSecret(u"Passphrase"_qs, u"phrase"_qs);
    file.SetText(u"Archive comment"_qs, u"two\r\nlines"_qs);
    file.SetDate(u"Date/Time"_qs, 45000.5);
    // The key is given in lower case but is expected in the file as "Include=*.txt": keys match
    // regardless of case, and the spelling from Keys() is the one written.
    file.SetText(u"include"_qs, u"*.txt"_qs);
    QVERIFY(file.Write(dir.path()));

    // Spelled out rather than taken from Keys(), so a renamed, moved or dropped key fails here.
    // The order is also the order of the lines in the file.
    const QStringList keys{u"Include subdirectories"_qs, u"Separate backups"_qs, u"Use attributes"_qs,
                           u"Reset attributes"_qs, u"Backup type"_qs, u"Full copies to keep"_qs, u"Make X full"_qs,
                           u"Destination"_qs, u"Schedule type"_qs, u"Days of the week"_qs, u"Date/Time"_qs,
                           u"Days of the month"_qs, u"Month"_qs, u"Timer"_qs, u"Compression"_qs, u"Split"_qs,
                           u"Compression password"_qs, u"Custom split size"_qs, u"Protect archive"_qs,
                           u"Archive comment"_qs, u"Encryption type"_qs, u"Passphrase"_qs, u"Public key"_qs,
                           u"Include"_qs, u"Exclude"_qs, u"Before backup"_qs, u"After backup"_qs, u"Impersonate"_qs,
                           u"Abort if impersonation fails"_qs, u"Impersonation ID"_qs, u"Impersonation domain"_qs,
                           u"Impersonation password"_qs, u"Last used FTP"_qs, u"Last used directory"_qs};
    QCOMPARE(TLastUsedFile::Keys(), keys);
    QStringList expected;
    for (const QString &key : keys) {
        QString value;
        if (key == u"Include subdirectories"_qs)
            value = u"TRUE"_qs;
        else if (key == u"Backup type"_qs)
            value = u"2"_qs;
        else if (key == u"Passphrase"_qs)
            value = StorePassword(u"phrase"_qs);
        else if (key == u"Archive comment"_qs)
            value = u"two lines"_qs;
        else if (key == u"Date/Time"_qs)
            value = DateToBits(45000.5);
        else if (key == u"Include"_qs)
            value = u"*.txt"_qs;
        else if (key == u"Last used directory"_qs)
            value = u"/home/ü"_qs;
        // Keys that were never set still get a line with nothing after the sign, such as "Split=".
        expected << key + u'=' + value;
    }
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // The cipher may differ between two encryptions: compare it through decryption.
    const QStringList lines = DecodeTextLines(bytes);
    // Works as a line number too, because line i of the file belongs to key i.
    const int secret = int(keys.indexOf(u"Passphrase"_qs));
    // Takes everything after the first "=", so a further "=" within the stored value is not cut
    // off.
    QCOMPARE(RestorePassword(lines[secret].section(u'=', 1)), u"phrase"_qs);
    // The real line is adopted once its decrypted value has been checked, which lets the byte
    // comparison below cover the rest of the file.
    expected[secret] = lines[secret];
    QCOMPARE(bytes, utf16Lines(expected));
}

void TestLastUsedFile::privateWhateverTheUmask()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"DefaultUser Last Used.ini"_qs);
    // A umask of 0 strips no permission bits, so any access granted to group or others at creation
    // would show up. The umask belongs to the whole process, hence it is restored before the first
    // check: a failing QVERIFY returns at once and would leave it at 0.
    const mode_t old = ::umask(0);
    TLastUsedFile file(path);
    const bool written = file.Write(dir.path());
    ::umask(old);
    QVERIFY(written);
    // Removes the owner's read and write bits, which Qt can report under both Owner and User;
    // whatever remains must be nothing.
    QCOMPARE(QFileInfo(path).permissions() & ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
             QFile::Permissions());
    // A rewrite replaces the file whole.
    file.SetText(u"Public key"_qs, u"k"_qs);
    QVERIFY(file.Write(dir.path()));
    TLastUsedFile back(path);
    QVERIFY(back.Read());
    QCOMPARE(back.Text(u"Public key"_qs), u"k"_qs);
    // With 34 keys, a second write that appended would give 68 lines.
    QCOMPARE(back.Lines().size(), TLastUsedFile::Keys().size());
}

// Uses values that a careless parser would damage: an "=" inside a secret, a leading minus, and
// commas with quotes.
void TestLastUsedFile::readBack()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"x Last Used.ini"_qs);
    TLastUsedFile file(path);
    file.SetSecret(u"Impersonation password"_qs, u"pa=ss"_qs);
    file.SetText(u"Timer"_qs, u"-5"_qs);
    file.SetText(u"Last used FTP"_qs, u"a,b,\"c\""_qs);
    QVERIFY(file.Write(dir.path()));
    TLastUsedFile back(path);
    QVERIFY(back.Read());
    QCOMPARE(back.Secret(u"Impersonation password"_qs), u"pa=ss"_qs);
    QCOMPARE(back.Text(u"Timer"_qs), u"-5"_qs);
    // 180 is the default for an unusable value; -5 is a valid number and must win over it.
    QCOMPARE(back.Int(u"Timer"_qs, 180), -5);
    QCOMPARE(back.Text(u"Last used FTP"_qs), u"a,b,\"c\""_qs);
}

// "Use attributes" is just a carrier here: the read column picks the getter, whatever the key
// normally holds. The defaults passed are true for bool and -1 for int and date, so those results
// mean the fallback was taken, except in rows whose text gives the same.
void TestLastUsedFile::typedReads_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("read"); // bool, int, date, secret, text
    QTest::addColumn<QString>("result");
    QTest::newRow("bool missing takes default") << QString() << u"bool"_qs << u"TRUE"_qs;
    QTest::newRow("bool empty takes default") << u"Use attributes="_qs << u"bool"_qs << u"TRUE"_qs;
    QTest::newRow("bool false") << u"Use attributes=FALSE"_qs << u"bool"_qs << u"FALSE"_qs;
    // Only a missing or empty value takes the default; other text than TRUE, here "1", counts as
    // false.
    QTest::newRow("bool other text") << u"Use attributes=1"_qs << u"bool"_qs << u"FALSE"_qs;
    QTest::newRow("bool key case") << u"USE ATTRIBUTES=false"_qs << u"bool"_qs << u"FALSE"_qs;
    QTest::newRow("int letters") << u"Use attributes=3a"_qs << u"int"_qs << u"-1"_qs;
    // 99999999999 exceeds the largest 32-bit int, 2147483647, so the default is returned rather
    // than a wrapped number.
    QTest::newRow("int too large") << u"Use attributes=99999999999"_qs << u"int"_qs << u"-1"_qs;
    QTest::newRow("int") << u"Use attributes=12"_qs << u"int"_qs << u"12"_qs;
    QTest::newRow("date short") << u"Use attributes=0101"_qs << u"date"_qs << u"-1"_qs;
    QTest::newRow("secret bad") << u"Use attributes=nonsense"_qs << u"secret"_qs << QString();
    QTest::newRow("first line wins") << u"Use attributes=a\nUse attributes=b"_qs << u"text"_qs << u"a"_qs;
    QTest::newRow("value keeps =") << u"Use attributes=a=b"_qs << u"text"_qs << u"a=b"_qs;
    QTest::newRow("unknown key ignored") << u"Other=x"_qs << u"text"_qs << QString();
}

void TestLastUsedFile::typedReads()
{
    QFETCH(QString, line);
    QFETCH(QString, read);
    QFETCH(QString, result);
    TLastUsedFile file;
    // The "first line wins" row becomes two lines here, while an empty row becomes one empty line,
    // which stands for a missing key.
    file.SetLines(line.split(u'\n'));
    const QString key = u"Use attributes"_qs;
    QString got;
    if (read == u"bool"_qs)
        got = BoolToText(file.Bool(key, true));
    else if (read == u"int"_qs)
        got = QString::number(file.Int(key, -1));
    else if (read == u"date"_qs)
        got = QString::number(file.Date(key, -1));
    else if (read == u"secret"_qs)
        got = file.Secret(key);
    else
        got = file.Text(read == u"text"_qs && line.startsWith(u"Other"_qs) ? u"Other"_qs : key);
    QCOMPARE(got, result);
}

// The four list and command keys read as empty until SetReadAdvanced(true), while Destination is
// readable throughout. Only reading is gated, so writing the file with the setting off does not
// lose them.
void TestLastUsedFile::advancedListsGated()
{
    const QStringList lines{u"Include=*.doc"_qs, u"Exclude=*.tmp"_qs, u"Before backup=PAUSE,1,"_qs,
                            u"After backup=x"_qs, u"Destination=d"_qs};
    TLastUsedFile file;
    file.SetLines(lines);
    for (const QString &key : {u"Include"_qs, u"Exclude"_qs, u"Before backup"_qs, u"After backup"_qs})
        QVERIFY2(file.Text(key).isEmpty(), qPrintable(key));
    QCOMPARE(file.Text(u"Destination"_qs), u"d"_qs);
    // Always written, whatever the setting.
    QVERIFY(file.Lines().contains(u"Include=*.doc"_qs));
    // The lines are not set again: the switch takes effect on what the object already holds.
    file.SetReadAdvanced(true);
    QCOMPARE(file.Text(u"Include"_qs), u"*.doc"_qs);
    QCOMPARE(file.Text(u"After backup"_qs), u"x"_qs);
}

// A failed Read leaves the object usable, with each getter returning the default its caller
// passes.
void TestLastUsedFile::missingFile()
{
    QTemporaryDir dir;
    TLastUsedFile file(dir.filePath(u"none.ini"_qs));
    QVERIFY(!file.Exists());
    QVERIFY(!file.Read());
    QCOMPARE(file.TextOr(u"Timer"_qs, u"180"_qs), u"180"_qs);
    QCOMPARE(file.Int(u"Schedule type"_qs, 1), 1);
    QCOMPARE(file.Date(u"Date/Time"_qs, 7.5), 7.5);
}

QTEST_MAIN(TestLastUsedFile)
#include "tst_lastusedfile.moc"
