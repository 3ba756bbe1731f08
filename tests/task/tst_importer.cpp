// The importer against hand-written task lists of the three versions (tests/data/import, see its
// README) and against malformed ones.
#include "model/CommaText.h"
#include "model/Conversions.h"
#include "model/FTPAddress.h"
#include "model/KesCommonW.h"
#include "model/KesEncrypt.h"
#include "model/ProductConfig.h"
#include "model/Settings.h"
#include "model/Task.h"
#include "model/History.h"
#include "task/interface_Importer.h"
#include "ui/Clock.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <climits>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The one moment every run sees: initTestCase hands it to the clock, and fields_data counts back
// from it, so a task without a usable date is expected at 31 May 2025, 10:00, whatever the day of
// the run.
const QDateTime FixedNow(QDate(2025, 6, 1), QTime(10, 0));

// Gives the path in the source tree, not of a copy. Tests that import go through Import, which
// copies first, because an import can write to the file it reads, as emptyFileRewritten shows.
QString Fixture(const QString &name)
{
    return QStringLiteral(VW_TEST_DATA_DIR "/import/") + name;
}

// A field of a task as text, passwords plain.
QString FieldText(const TTask &t, const QString &key)
{
// One conversion for each kind of field in VW_TASK_FIELDS. VW_FIELD pastes the kind onto VW_TEXT_,
// so a new kind in that table does not compile here until it gets its own line.
#define VW_TEXT_Text(v) (v)
#define VW_TEXT_Secret(v) (v)
#define VW_TEXT_Bool(v) BoolToText(v)
#define VW_TEXT_Int(v) QString::number(v)
#define VW_TEXT_Int64(v) QString::number(v)
#define VW_TEXT_Date(v) DateToBits(v)
// Turns each entry of the table into an if that returns, so the whole function is a chain of
// comparisons. The key compared is the entry's third argument, the text used in a list such as
// "Include masks", not the name of the member.
#define VW_FIELD(kind, name, k)                                                                                        \
    if (key == QStringLiteral(k))                                                                                      \
        return VW_TEXT_##kind(t.name);
    // Expanded from the program's own table, so a field added there can be asked for in a row
    // without any change here.
    VW_TASK_FIELDS(VW_FIELD)
#undef VW_FIELD
    qFatal("no field %s", qPrintable(key));
    // Not reached, since qFatal ends the program. A mistyped key in a data row therefore stops the
    // whole run instead of failing one row.
    return {};
}

// A field of an FTP address as text, passwords decrypted.
QString AddressField(const TFTPAddress &a, const QString &key)
{
// The same scheme as in FieldText with one difference: an address holds its passwords encrypted,
// so Secret is decrypted before it is compared, while a task's secrets are already plain.
#define VW_ATEXT_Text(v) (v)
#define VW_ATEXT_Secret(v) DecryptPassword(v)
#define VW_ATEXT_Int(v) QString::number(v)
#define VW_ATEXT_Bool(v) BoolToText(v)
// Here the key is the member's name itself, made into text with #name, for example
// "WorkingDirectory". The third argument of an entry is accepted because the table passes it, but
// it is not used.
#define VW_AFIELD(kind, name, initial)                                                                                 \
    if (key == QStringLiteral(#name))                                                                                  \
        return VW_ATEXT_##kind(a.name);
    // Each entry expands to a comparison and a return. A key that matches none falls through to
    // qFatal.
    VW_FTP_FIELDS(VW_AFIELD)
#undef VW_AFIELD
    qFatal("no address field %s", qPrintable(key));
    return {};
}

// Builds the expected element with MakeLocationItem, so the rows state kind and text and do not
// depend on how the two are joined. A malformed element such as "ab" is written bare in the rows,
// because it has no kind to join.
QString Loc(int kind, const QString &text)
{
    return MakeLocationItem(kind, text);
}

// What AddressField yields for an FTP password that could not be decoded: the error text stands in
// the password's place. The first is expected when the check value does not match, the second when
// the text itself is damaged.
const QString IncorrectPassword = QStringLiteral("KesEncryptError*-*Incorrect password");
const QString StringCorrupted = QStringLiteral("KesCryptError*-*String corrupted");

} // namespace

// Qt Test calls init and cleanup around every data row, not just around every function, so each
// row starts with an empty folder and no list. Only m_imported lives on from row to row. Tests
// that need a list call Import or EnsureList, and oldPassword, which needs none, does without.
class TestImporter : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase() { vw::ui::SetClock({}); }
    void init();
    void cleanup();

    void oldPassword_data();
    void oldPassword();
    void fields_data();
    void fields();
    void locations_data();
    void locations();
    void ftpAddresses_data();
    void ftpAddresses();
    void namesAndIDs();
    void reimportDuplicates();
    void unsafeNames_data();
    void unsafeNames();
    void malformed_data();
    void malformed();
    void emptyFileRewritten();
    void largestValues_data();
    void largestValues();
    void notRegularFile_data();
    void notRegularFile();
    void namelessBlocksSkipped();

private:
    // The list in force of this test, made at first use.
    void EnsureList();
    // Imports a copy of the fixture into the test's list; returns the format number.
    int Import(const QString &fixture, TImporter *importer = nullptr);
    // Declared before m_list so that it is destroyed after it, the order that cleanup also keeps.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Null at the start of each row. EnsureList fills it, so it must not be used before EnsureList
    // or Import has run in the same row.
    std::unique_ptr<TSettings> m_list;
    // Copies of the imported tasks by fixture name, used by fields alone. They are values and not
    // pointers, because the list they came from is gone after the row that imported it.
    QHash<QString, QList<TTask>> m_imported;
    // The folder of the list and of the history files, ending in a slash, since file names are
    // appended to it directly.
    QString m_db;
};

void TestImporter::initTestCase()
{
    // Set before the first TSettings or TImporter is made, and left in force for all tests.
    qputenv("VW_PROGRAM_DIR", QByteArray("/nonexistent/"));
    // Fixes the time for default dates. Without it the "Date/Time" rows that expect yesterday
    // would fail on any other day. cleanupTestCase takes this clock out again.
    vw::ui::SetClock([] { return FixedNow; });
}

void TestImporter::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    // Points into the folder just made, so it has to be set again for each row; the value of the
    // row before names a folder that has been deleted.
    qputenv("VW_IPC_DIR", (m_dir->path() + u"/ipc"_qs).toUtf8());
}

void TestImporter::EnsureList()
{
    // Keeps the list when a test imports twice. namesAndIDs relies on this: its second import adds
    // to the three tasks of the first.
    if (m_list)
        return;
    m_db = m_dir->path() + u"/DB/"_qs;
    // Both folders are made before TSettings is given their paths.
    QDir().mkpath(m_db);
    QDir().mkpath(m_dir->path() + u"/Settings"_qs);
    m_list = std::make_unique<TSettings>(m_dir->path() + u"/Settings/"_qs, m_db, m_dir->path() + u"/"_qs);
    m_list->LoadSettings();
    // Chosen after LoadSettings and before LoadList, so that LoadList reads this list. The test
    // writes no such file beforehand, and a first load still has to succeed with an empty list.
    m_list->SetCurrentList(m_db + u"Main List.lst"_qs);
    // Stops with qFatal and not QVERIFY, because QVERIFY would only leave this helper and the test
    // would go on with a list that was not loaded.
    if (!m_list->LoadList())
        qFatal("the list cannot be read");
}

void TestImporter::cleanup()
{
    // The list goes before the folder, so that its files are still there while it is being
    // destroyed.
    m_list.reset();
    m_dir.reset();
}

int TestImporter::Import(const QString &fixture, TImporter *importer)
{
    // Comes first because the copy is put into the test's folder, and callers use m_list as soon
    // as this returns.
    EnsureList();
    const QString copy = m_dir->path() + u"/"_qs + fixture;
    // QFile::copy does not overwrite, so a copy left by an earlier import in the same row would
    // make it fail.
    QFile::remove(copy);
    if (!QFile::copy(Fixture(fixture), copy))
        qFatal("fixture %s missing", qPrintable(fixture));
    // QFile::copy takes over the permissions of the source. In a read-only source tree the copy
    // would be read-only too, and an import that rewrites the file would behave differently.
    QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner);
    // Used when the caller passes no importer. A test that wants to look at Error or DroppedBlocks
    // afterwards passes its own, since this one ends with the call.
    TImporter own(TProductConfig::DefaultOldCheck6, TProductConfig::DefaultOldCheck7);
    return (importer ? importer : &own)->Import(copy, *m_list);
}

// The decoding step by step: digit, pad with the check value, body shifted by the pad.
void TestImporter::oldPassword_data()
{
    // An encoded text is a digit, a pad and a body. The digit counts the filler characters before
    // the check value, and the check value stands in the pad with 10 added to each character: "AB"
    // (65, 66) becomes "KL" (75, 76). In the first row 'h' (104) is stored as 104 + 75 = 179 and
    // comes back as 179 - 75.
    QTest::addColumn<QByteArray>("encoded");
    QTest::addColumn<QByteArray>("check");
    QTest::addColumn<int>("result");
    QTest::addColumn<QByteArray>("plain");

    // Check "AB": pad is a prefix of a characters, then "K" "L" (A+10, B+10).
    QTest::newRow("no prefix") << QByteArray("0KL") + char('h' + 'K') + char('i' + 'L') << QByteArray("AB")
                               << int(TOldPasswordResult::Ok) << QByteArray("hi");
    // The body runs past the pad and starts it again (cyclically).
    QTest::newRow("pad repeats") << QByteArray("1\x05KL") + char('a' + 5) + char('b' + 'K') + char('c' + 'L')
                                        + char('d' + 5)
                                 << QByteArray("AB") << int(TOldPasswordResult::Ok) << QByteArray("abcd");
    // Arithmetic wraps at 256.
    QTest::newRow("wraps") << QByteArray("0KL") + char(('z' + 'K') & 0xFF) << QByteArray("AB")
                           << int(TOldPasswordResult::Ok) << QByteArray("z");
    // With no text there is nothing to check, so the result is Ok. The next row shows that an
    // empty check value is refused as soon as there is a text.
    QTest::newRow("empty text") << QByteArray() << QByteArray() << int(TOldPasswordResult::Ok) << QByteArray();
    QTest::newRow("empty check") << QByteArray("0KLx") << QByteArray() << int(TOldPasswordResult::CheckMismatch)
                                 << QByteArray();
    // 'M' is 77, less 10 gives 67, which is 'C' and not the expected 'B'. The body is not decoded
    // after a mismatch, so the plain text stays empty.
    QTest::newRow("wrong check") << QByteArray("0KMx") << QByteArray("AB") << int(TOldPasswordResult::CheckMismatch)
                                 << QByteArray();
    // A text shorter than its pad: the check is made on what there is.
    QTest::newRow("pad cut short") << QByteArray("9KL") << QByteArray("AB") << int(TOldPasswordResult::Ok)
                                   << QByteArray();
    // The digit 9 announces a pad of 9 + 2 characters, but only one follows. One character cannot
    // hold a check value of two, whereas "KL" in the row before can, and passes.
    QTest::newRow("pad shorter than the check") << QByteArray("9L") << QByteArray("AB")
                                                << int(TOldPasswordResult::CheckMismatch) << QByteArray();
    // A first character that is not a digit leaves the length of the pad unknown, so the text
    // counts as corrupted and the check value is not considered.
    QTest::newRow("no digit") << QByteArray("xKL") << QByteArray("AB") << int(TOldPasswordResult::Corrupted)
                              << QByteArray();
    // An empty password is valid: the pad matches and no body follows.
    QTest::newRow("only the pad") << QByteArray("0KL") << QByteArray("AB") << int(TOldPasswordResult::Ok)
                                  << QByteArray();
}

void TestImporter::oldPassword()
{
    QFETCH(QByteArray, encoded);
    QFETCH(QByteArray, check);
    QFETCH(int, result);
    QFETCH(QByteArray, plain);
    // Starts with other content to prove that the decoder sets the output in every case. The
    // failing rows expect it empty, so "junk" left behind would fail them.
    QByteArray out = "junk";
    QCOMPARE(int(DecodeOldPassword(encoded, check, out)), result);
    QCOMPARE(out, plain);
}

// Every task field of every version, as the tables of the older formats convert it.
void TestImporter::fields_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<int>("task");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");

    // Dates as the text that DateToBits gives, written out in full, so that these rows check the
    // stored form itself and not merely that two conversions agree.
    const QString d1 = u"0100000011100110001001101101000010101010101010101010101010101011"_qs;
    const QString d2 = u"0100000011100110000101100001111100000000000000000000000000000000"_qs;
    // The default for a date that is missing or does not convert: one day before the fixed clock.
    const QString yesterday = DateToBits(DateTimeToDouble(FixedNow.addDays(-1)));
    // The default split size, the largest 32-bit signed number. The field itself is wider: other
    // rows expect 123456789012 and 9876543210.
    const QString maxSplit = u"2147483647"_qs;

    // Names are plain char pointers because addRow takes a printf format. Values are QString,
    // since some hold characters outside Latin-1.
    struct Row
    {
        const char *fixture;
        int task;
        const char *key;
        QString value;
    };
    // The task number is the position in the list after the import, which equals the position in
    // the fixture because the list starts empty. The third v6 task has no row for its name: it is
    // a new ID text on every run, and namesAndIDs checks it.
    const QList<Row> rows = {
        // Version 6, a full task (ANSI file).
        {"v6.lst", 0, "Name", u"Documents \u00e9"_qs},
        {"v6.lst", 0, "Disabled", u"FALSE"_qs},
        {"v6.lst", 0, "Include subdirectories", u"TRUE"_qs},
        {"v6.lst", 0, "Separated backups", u"TRUE"_qs},
        {"v6.lst", 0, "Use attributes", u"TRUE"_qs},
        {"v6.lst", 0, "Reset attributes", u"TRUE"_qs},
        {"v6.lst", 0, "Backup type", u"1"_qs},
        {"v6.lst", 0, "Full copies to keep", u"3"_qs},
        {"v6.lst", 0, "Schedule type", u"5"_qs},
        {"v6.lst", 0, "Date/Time", d1},
        {"v6.lst", 0, "Day of the week", u"TRUE,FALSE,TRUE,FALSE,FALSE,FALSE,FALSE"_qs},
        {"v6.lst", 0, "Day of the month", u"15"_qs},
        {"v6.lst", 0, "Month", u"0"_qs},
        {"v6.lst", 0, "Timer", u"90"_qs},
        {"v6.lst", 0, "Make full backup", u"0"_qs},
        {"v6.lst", 0, "Compress", u"1"_qs},
        {"v6.lst", 0, "Protect archive", u"FALSE"_qs},
        {"v6.lst", 0, "Password", QString()},
        {"v6.lst", 0, "Split", u"4"_qs},
        {"v6.lst", 0, "Split custom size", u"650000000"_qs},
        {"v6.lst", 0, "Archive comment", u"Weekly copy"_qs},
        {"v6.lst", 0, "Encrypt", u"0"_qs},
        {"v6.lst", 0, "Passphrase", QString()},
        {"v6.lst", 0, "Public key", QString()},
        {"v6.lst", 0, "Include masks", u"*.doc,*.txt"_qs},
        {"v6.lst", 0, "Exclude masks", u"~*"_qs},
        {"v6.lst", 0, "Before backup events", QString()},
        {"v6.lst", 0, "After backup events", QString()},
        {"v6.lst", 0, "Impersonate", u"FALSE"_qs},
        {"v6.lst", 0, "Cancel if impersonate fails", u"FALSE"_qs},
        {"v6.lst", 0, "Impersonate ID", QString()},
        {"v6.lst", 0, "Impersonate domain", QString()},
        {"v6.lst", 0, "Impersonate password", QString()},
        // Version 6: keys in other letter cases, values that do not convert.
        {"v6.lst", 1, "Name", u"Photos"_qs},
        {"v6.lst", 1, "Disabled", u"TRUE"_qs},
        {"v6.lst", 1, "Separated backups", u"FALSE"_qs},
        {"v6.lst", 1, "Backup type", u"0"_qs},
        {"v6.lst", 1, "Full copies to keep", u"0"_qs},
        {"v6.lst", 1, "Schedule type", u"1"_qs},
        {"v6.lst", 1, "Date/Time", yesterday},
        {"v6.lst", 1, "Timer", u"180"_qs},
        {"v6.lst", 1, "Compress", u"0"_qs},
        {"v6.lst", 1, "Split", u"0"_qs},
        {"v6.lst", 1, "Split custom size", maxSplit},
        {"v6.lst", 2, "Schedule type", u"6"_qs},
        // Version 7, a full task (UTF-16 file: "Ω" has no place in the ANSI page).
        {"v7.lst", 0, "Name", u"Server data ?"_qs},
        {"v7.lst", 0, "Disabled", u"TRUE"_qs},
        {"v7.lst", 0, "Include subdirectories", u"TRUE"_qs},
        {"v7.lst", 0, "Separated backups", u"FALSE"_qs},
        {"v7.lst", 0, "Use attributes", u"TRUE"_qs},
        {"v7.lst", 0, "Reset attributes", u"FALSE"_qs},
        {"v7.lst", 0, "Backup type", u"2"_qs},
        {"v7.lst", 0, "Full copies to keep", u"5"_qs},
        {"v7.lst", 0, "Schedule type", u"3"_qs},
        {"v7.lst", 0, "Date/Time", d2},
        {"v7.lst", 0, "Day of the week", u"FALSE,TRUE,FALSE,FALSE,FALSE,FALSE,FALSE"_qs},
        {"v7.lst", 0, "Day of the month", u"1"_qs},
        {"v7.lst", 0, "Month", u"0"_qs},
        {"v7.lst", 0, "Timer", u"30"_qs},
        {"v7.lst", 0, "Make full backup", u"4"_qs},
        {"v7.lst", 0, "Compress", u"2"_qs},
        {"v7.lst", 0, "Protect archive", u"TRUE"_qs},
        {"v7.lst", 0, "Password", u"zip-Secret"_qs},
        {"v7.lst", 0, "Split", u"3"_qs},
        {"v7.lst", 0, "Split custom size", u"123456789012"_qs},
        {"v7.lst", 0, "Archive comment", u"Nightly"_qs},
        {"v7.lst", 0, "Encrypt", u"2"_qs},
        {"v7.lst", 0, "Passphrase", u"long passphrase"_qs},
        {"v7.lst", 0, "Public key", QString()},
        {"v7.lst", 0, "Include masks", u"*.db"_qs},
        {"v7.lst", 0, "Exclude masks", u"*.tmp"_qs},
        {"v7.lst", 0, "Before backup events", u"\"1,/usr/bin/true\""_qs},
        {"v7.lst", 0, "After backup events", u"\"2,cups\""_qs},
        {"v7.lst", 0, "Impersonate", u"FALSE"_qs},
        {"v7.lst", 0, "Impersonate password", QString()},
        // Version 7: defaults, the schedule shift, passwords that do not decode.
        {"v7.lst", 1, "Name", u"Minimal"_qs},
        {"v7.lst", 1, "Schedule type", u"5"_qs},
        {"v7.lst", 1, "Encrypt", u"0"_qs},
        {"v7.lst", 1, "Password", QString()},
        {"v7.lst", 1, "Passphrase", QString()},
        {"v7.lst", 1, "Backup type", u"0"_qs},
        {"v7.lst", 1, "Timer", u"180"_qs},
        {"v7.lst", 1, "Split custom size", maxSplit},
        {"v7.lst", 1, "Date/Time", yesterday},
        {"v7.lst", 1, "Reset attributes", u"TRUE"_qs},
        {"v7.lst", 1, "Separated backups", u"TRUE"_qs},
        // Version 8: a task block as the list itself writes it (UTF-16 kept, "Ω" too).
        {"v8.lst", 0, "Name", u"Mail archive \u03a9"_qs},
        {"v8.lst", 0, "Disabled", u"TRUE"_qs},
        {"v8.lst", 0, "Use attributes", u"FALSE"_qs},
        {"v8.lst", 0, "Backup type", u"3"_qs},
        {"v8.lst", 0, "Full copies to keep", u"7"_qs},
        {"v8.lst", 0, "Source", u"\"1,/var/mail\",\"0,/etc/aliases\""_qs},
        {"v8.lst", 0, "Schedule type", u"4"_qs},
        {"v8.lst", 0, "Date/Time", d1},
        {"v8.lst", 0, "Month", u"11"_qs},
        {"v8.lst", 0, "Make full backup", u"6"_qs},
        {"v8.lst", 0, "Password", u"arch-pw"_qs},
        {"v8.lst", 0, "Split custom size", u"9876543210"_qs},
        {"v8.lst", 0, "Archive comment", u"Mail, archived"_qs},
        {"v8.lst", 0, "Encrypt", u"2"_qs},
        {"v8.lst", 0, "Passphrase", u"phrase 8"_qs},
        {"v8.lst", 0, "Public key", u"key.pub"_qs},
        {"v8.lst", 0, "After backup events", u"\"0,start mail\""_qs},
        {"v8.lst", 0, "Impersonate", u"TRUE"_qs},
        {"v8.lst", 0, "Impersonate domain", u"WORKGROUP"_qs},
        {"v8.lst", 0, "Impersonate password", u"imp-pw"_qs},
    };
    // Gives each row a tag such as "v6.lst #0 Name", which tells in a failure, or on the command
    // line, which field of which task is meant.
    for (const Row &r : rows)
        QTest::addRow("%s #%d %s", r.fixture, r.task, r.key)
            << QString::fromLatin1(r.fixture) << r.task << QString::fromLatin1(r.key) << r.value;
}

void TestImporter::fields()
{
    QFETCH(QString, fixture);
    QFETCH(int, task);
    QFETCH(QString, key);
    QFETCH(QString, value);
    // Each list is imported once for all its rows.
    if (!m_imported.contains(fixture)) {
        // Done by the first row of a fixture only. Later rows have no list at all, so everything
        // below has to work from the stored copies and not from m_list.
        Import(fixture);
        QList<TTask> tasks;
        // Copies each task, because cleanup destroys the list with its tasks at the end of this
        // row.
        for (int i = 0; i < m_list->TaskCount(); ++i)
            tasks << *m_list->TaskAt(i);
        m_imported.insert(fixture, tasks);
    }
    const QList<TTask> tasks = m_imported.value(fixture);
    // Ends the row with a failure when the import gave fewer tasks than expected; at() below must
    // not be called out of range.
    QVERIFY(task < tasks.size());
    QCOMPARE(FieldText(tasks.at(task), key), value);
}

// Location lists: kinds read from the old forms, short or unpaired elements.
void TestImporter::locations_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<int>("task");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QStringList>("items"); // an FTP element as "2,*": its address is checked below

    // Four elements come out of four: one whose kind is not a digit becomes kind 0, and one too
    // short to hold a kind and a text is kept as it is.
    QTest::newRow("v6 sources: kinds, a non-digit kind, a short element")
        << u"v6.lst"_qs << 0 << u"Source"_qs
        << QStringList{Loc(1, u"/home/ann/Documents"_qs), Loc(0, u"/tmp/odd"_qs), u"ab"_qs, u"2,*"_qs};
    QTest::newRow("v6 destination") << u"v6.lst"_qs << 0 << u"Destination"_qs
                                    << QStringList{Loc(1, u"/mnt/backup"_qs)};
    // The commas inside an entry that was not quoted separate elements of the list, so one entry
    // turns into five. The first three are read as FTP addresses, the same ones that ftpAddresses
    // checks as elements 0 to 2, and the remaining pieces become kind 0.
    QTest::newRow("v6 unquoted FTP entry splits apart")
        << u"v6.lst"_qs << 1 << u"Destination"_qs
        << QStringList{u"2,*"_qs, u"2,*"_qs, u"2,*"_qs, Loc(0, u"ree"_qs), Loc(0, u"elds"_qs)};
    // An unknown kind is carried over unchanged as 3. It is not turned into 0 as a non-digit kind
    // is.
    QTest::newRow("v7 sources: single text dropped, bad kind 3")
        << u"v7.lst"_qs << 0 << u"Source"_qs
        << QStringList{Loc(1, u"/srv/data"_qs), Loc(3, u"/srv/other"_qs), Loc(0, u"/srv/file.db"_qs)};
    QTest::newRow("v7 destination") << u"v7.lst"_qs << 0 << u"Destination"_qs
                                    << QStringList{u"2,*"_qs, Loc(1, u"/mnt/nas"_qs)};
}

void TestImporter::locations()
{
    QFETCH(QString, fixture);
    QFETCH(int, task);
    QFETCH(QString, key);
    QFETCH(QStringList, items);
    Import(fixture);
    // The field is one comma text with quoted elements, so it has to be split by FromCommaText.
    // Splitting at commas would also cut through the elements, which contain a comma after the
    // kind.
    const QStringList got = FromCommaText(FieldText(*m_list->TaskAt(task), key));
    // Checked before the loop, which reads both lists by the same index.
    QCOMPARE(got.size(), items.size());
    for (int i = 0; i < items.size(); ++i) {
        // The placeholder of an FTP element: here it is enough that the kind is 2 and the text can
        // be parsed as an address. The fields are compared in ftpAddresses.
        if (items.at(i) == u"2,*"_qs) {
            int kind = 0;
            QString text;
            ParseLocationItem(got.at(i), kind, text);
            QCOMPARE(kind, 2);
            QVERIFY2(TFTPAddress().ParseAddress(text), qPrintable(text));
        } else {
            QCOMPARE(got.at(i), items.at(i));
        }
    }
}

// FTP locations of both older forms, field by field.
void TestImporter::ftpAddresses_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<int>("task");
    QTest::addColumn<QString>("key");
    // The position in the location list, counted after the list was split up. The fourth v6 source
    // is therefore element 3.
    QTest::addColumn<int>("element");
    // Holds just the fields that a row cares about, as the text AddressField returns. A field not
    // named here is not checked.
    QTest::addColumn<QVariantMap>("fields");

    QTest::newRow("v6 entry") << u"v6.lst"_qs << 0 << u"Source"_qs << 3
                              << QVariantMap{{u"UserName"_qs, u"ann"_qs},
                                             {u"Password"_qs, u"s3cret"_qs},
                                             {u"Host"_qs, u"ftp.example.org"_qs},
                                             {u"Port"_qs, u"2121"_qs},
                                             {u"WorkingDirectory"_qs, u"/backups"_qs},
                                             {u"AuthenticationType"_qs, u"4"_qs},
                                             {u"ProxyPassword"_qs, QString()}};
    // A port that does not convert falls back to 21, and a password made with another check value
    // becomes the error text. Neither keeps the rest of the entry from being read.
    QTest::newRow("v6 entry: other check value, bad port")
        << u"v6.lst"_qs << 1 << u"Destination"_qs << 0
        << QVariantMap{{u"UserName"_qs, u"bob"_qs},
                       {u"Password"_qs, IncorrectPassword},
                       {u"Port"_qs, u"21"_qs},
                       {u"WorkingDirectory"_qs, u"dir"_qs}};
    QTest::newRow("v6 entry: corrupted password") << u"v6.lst"_qs << 1 << u"Destination"_qs << 1
                                                  << QVariantMap{{u"UserName"_qs, u"eve"_qs},
                                                                 {u"Password"_qs, StringCorrupted}};
    // Too little for an address, so a default one is put in its place, with proxy port 8080.
    // Compare the v7 row of five fields below, where the proxy port is 0.
    QTest::newRow("v6 entry of one field: default address")
        << u"v6.lst"_qs << 1 << u"Destination"_qs << 2
        << QVariantMap{{u"UserName"_qs, QString()}, {u"Host"_qs, QString()}, {u"Port"_qs, u"21"_qs},
                       {u"WorkingDirectory"_qs, u"/"_qs}, {u"ProxyPort"_qs, u"8080"_qs}};

    // Meant to name each field of an address, with values that differ from the defaults in most
    // places, so that a field read from its neighbour's position shows up. A field added to
    // VW_FTP_FIELDS has to be added here by hand, since the test looks up only what the map names.
    QVariantMap full{{u"UserName"_qs, u"carol"_qs},
                     {u"Password"_qs, u"ftp-pw"_qs},
                     {u"Host"_qs, u"ftp.example.net"_qs},
                     {u"Port"_qs, u"990"_qs},
                     {u"WorkingDirectory"_qs, u"/backups"_qs},
                     {u"TLSMode"_qs, u"1"_qs},
                     {u"AuthenticationType"_qs, u"2"_qs},
                     {u"DataProtection"_qs, u"3"_qs},
                     {u"ProxyType"_qs, u"1"_qs},
                     {u"ProxyHost"_qs, u"proxy.example.net"_qs},
                     {u"ProxyPort"_qs, u"3128"_qs},
                     {u"ProxyUserName"_qs, u"puser"_qs},
                     {u"ProxyPassword"_qs, u"proxy!"_qs},
                     {u"DataPort"_qs, u"2020"_qs},
                     {u"MinPort"_qs, u"50000"_qs},
                     {u"MaxPort"_qs, u"50100"_qs},
                     {u"ExternalIP"_qs, u"203.0.113.7"_qs},
                     {u"Passive"_qs, u"TRUE"_qs},
                     {u"TransferTimeout"_qs, u"20000"_qs},
                     {u"ConnectionTimeout"_qs, u"15000"_qs},
                     {u"UseMLIS"_qs, u"TRUE"_qs},
                     {u"UseExtendedDataPort"_qs, u"FALSE"_qs},
                     {u"UseCCC"_qs, u"TRUE"_qs},
                     {u"NatFastTrack"_qs, u"FALSE"_qs},
                     {u"CertificateFile"_qs, u"/etc/cert.pem"_qs},
                     {u"CipherList"_qs, u"HIGH"_qs},
                     {u"KeyFile"_qs, u"/etc/key.pem"_qs},
                     {u"RootCertificate"_qs, u"/etc/root.pem"_qs},
                     {u"SSLMethod"_qs, u"2"_qs},
                     {u"SSLMode"_qs, u"1"_qs},
                     {u"VerifyFolders"_qs, u"/etc/certs"_qs},
                     {u"VerifyDepth"_qs, u"4"_qs},
                     {u"VerifyPeer"_qs, u"TRUE"_qs},
                     {u"FailIfNoPeer"_qs, u"FALSE"_qs},
                     {u"VerifyClientOnce"_qs, u"TRUE"_qs},
                     {u"Nagle"_qs, u"TRUE"_qs},
                     {u"Reserved"_qs, QString()}};
    QTest::newRow("v7 account, every field") << u"v7.lst"_qs << 0 << u"Destination"_qs << 0 << full;
    // Each field falls back on its own: port 21, both timeouts 10000, proxy port 8080, while the
    // user name beside them is still read.
    QTest::newRow("v7 account: defaults of fields that do not convert")
        << u"v7.lst"_qs << 1 << u"Destination"_qs << 0
        << QVariantMap{{u"UserName"_qs, u"dave"_qs},
                       {u"Password"_qs, QString()},
                       {u"Port"_qs, u"21"_qs},
                       {u"WorkingDirectory"_qs, u"/"_qs},
                       {u"TLSMode"_qs, u"0"_qs},
                       {u"AuthenticationType"_qs, u"4"_qs},
                       {u"ProxyType"_qs, u"2"_qs},
                       {u"ProxyPort"_qs, u"8080"_qs},
                       {u"ProxyPassword"_qs, IncorrectPassword},
                       {u"Passive"_qs, u"FALSE"_qs},
                       {u"TransferTimeout"_qs, u"10000"_qs},
                       {u"ConnectionTimeout"_qs, u"10000"_qs},
                       {u"SSLMethod"_qs, u"0"_qs},
                       {u"SSLMode"_qs, u"3"_qs},
                       {u"VerifyDepth"_qs, u"0"_qs},
                       {u"Nagle"_qs, u"FALSE"_qs}};
    // An account with too few fields is not read even in part: the user name stays empty. The
    // numbers are 0 here and not the usual defaults, for example a transfer timeout of 0 where the
    // row above has 10000. Port 21 and folder "/" are still there.
    QTest::newRow("v7 account of five fields: not read")
        << u"v7.lst"_qs << 1 << u"Source"_qs << 0
        << QVariantMap{{u"UserName"_qs, QString()},
                       {u"Password"_qs, QString()},
                       {u"Host"_qs, QString()},
                       {u"Port"_qs, u"21"_qs},
                       {u"WorkingDirectory"_qs, u"/"_qs},
                       {u"AuthenticationType"_qs, u"0"_qs},
                       {u"ProxyPort"_qs, u"0"_qs},
                       {u"TransferTimeout"_qs, u"0"_qs},
                       {u"SSLMode"_qs, u"0"_qs},
                       {u"Nagle"_qs, u"FALSE"_qs},
                       {u"ProxyPassword"_qs, QString()}};
}

void TestImporter::ftpAddresses()
{
    QFETCH(QString, fixture);
    QFETCH(int, task);
    QFETCH(QString, key);
    QFETCH(int, element);
    QFETCH(QVariantMap, fields);
    Import(fixture);
    const QStringList items = FromCommaText(FieldText(*m_list->TaskAt(task), key));
    // Needed before at(): a list that split differently would otherwise be read past its end.
    QVERIFY(element < items.size());
    int kind = 0;
    QString text;
    ParseLocationItem(items.at(element), kind, text);
    QCOMPARE(kind, 2);
    TFTPAddress a;
    QVERIFY2(a.ParseAddress(text), qPrintable(text));
    // Goes through the expected fields, not through those of the address. The message holds the
    // field and the value found, since one row compares many fields.
    for (auto it = fields.cbegin(); it != fields.cend(); ++it)
        QVERIFY2(AddressField(a, it.key()) == it.value().toString(),
                 qPrintable(it.key() + u": "_qs + AddressField(a, it.key())));
}

// Every task gets a new ID and a history file; a name already in the list becomes an ID text.
void TestImporter::namesAndIDs()
{
    QCOMPARE(Import(u"v6.lst"_qs), 6);
    QCOMPARE(m_list->TaskCount(), 3);
    const TTask *third = m_list->TaskAt(2);
    // The third task has a name that is already in the list, so it gets a fresh ID text as its
    // name. The next check makes sure that it is a second one and not the task's own ID.
    QVERIFY(TProductConfig::IsGuidText(third->Name));
    QVERIFY(third->Name != third->ID);
    QStringList ids;
    for (int i = 0; i < m_list->TaskCount(); ++i) {
        const QString id = m_list->TaskAt(i)->ID;
        QVERIFY(TProductConfig::IsGuidText(id));
        // The history file has to exist right after the import, although the list has not been
        // saved.
        QVERIFY(QFileInfo::exists(HistoryFilePath(m_db, id)));
        ids << id;
    }
    // The size is 3 after this only if all three IDs differ.
    ids.removeDuplicates();
    QCOMPARE(ids.size(), 3);

    // A second import into the same list: the two new tasks follow the three old ones, as numbers
    // 3 and 4.
    QCOMPARE(Import(u"v8.lst"_qs), 8);
    QCOMPARE(m_list->TaskCount(), 5);
    // A list of version 8 can carry IDs of its own. They must not be taken over, since the same
    // task may already be in the list under that ID.
    QVERIFY(m_list->TaskAt(3)->ID != u"{11111111-2222-3333-4444-555555555555}"_qs);
    QCOMPARE(m_list->TaskAt(4)->Name, u"Existing task"_qs);
}

// A list imported into itself: every task again, under new IDs, each named by a new ID text.
void TestImporter::reimportDuplicates()
{
    QCOMPARE(Import(u"v8.lst"_qs), 8);
    // The importer reads the file and not the list in memory, so the imported tasks have to be on
    // disk before the list is imported into itself.
    QVERIFY(m_list->SaveList());
    const QStringList firstIds = FromCommaText(m_list->TaskIDs());
    TImporter importer(TProductConfig::DefaultOldCheck6, TProductConfig::DefaultOldCheck7);
    QCOMPARE(importer.Import(m_list->GetCurrentList(), *m_list), 8);
    QCOMPARE(m_list->TaskCount(), 4);
    // Tasks 0 and 1 are the originals, 2 and 3 their copies in the same order, so the original of
    // task i is task i - 2.
    for (int i = 2; i < 4; ++i) {
        const TTask *t = m_list->TaskAt(i);
        QVERIFY(!firstIds.contains(t->ID));
        QVERIFY(TProductConfig::IsGuidText(t->Name));
        QVERIFY(t->Name != t->ID);
        // Shows that a secret survives being written to the list and read back by the importer.
        QCOMPARE(t->Passphrase, m_list->TaskAt(i - 2)->Passphrase);
    }
}

// Names reach file names through templates: a separator in an imported name is made safe,
// and the safe name is the one checked against the names in the list.
void TestImporter::unsafeNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("existing");
    QTest::addColumn<QString>("imported"); // empty: a new ID text

    QTest::newRow("plain name kept") << u"Photos"_qs << QString() << u"Photos"_qs;
    QTest::newRow("slash") << u"home/docs"_qs << QString() << u"home-docs"_qs;
    QTest::newRow("slash of a/p") << u"Daily a/p"_qs << QString() << u"Daily a-p"_qs;
    // The backslash is replaced as well as the slash, while the colon stays: only the two
    // separators count as unsafe.
    QTest::newRow("backslash") << u"C:\\Data"_qs << QString() << u"C:-Data"_qs;
    QTest::newRow("only separators") << u"/\\.."_qs << QString() << u"--.."_qs;
    // "a/b" becomes "a-b", which equals "A-B" when letter case is ignored. Comparing the raw name,
    // or comparing with case, would find no clash and let both into the list.
    QTest::newRow("safe name taken") << u"a/b"_qs << u"A-B"_qs << QString();
}

void TestImporter::unsafeNames()
{
    QFETCH(QString, name);
    QFETCH(QString, existing);
    QFETCH(QString, imported);

    // A list of this version holding the one task, written as the program writes lists.
    const QString source = m_dir->path() + u"/source.lst"_qs;
    {
        // A second set of settings in a scope of its own, so that it is gone before the import
        // starts. It serves only to write the source file.
        TSettings other(m_dir->path() + u"/"_qs, m_dir->path() + u"/"_qs, m_dir->path() + u"/"_qs);
        other.SetCurrentList(source);
        auto t = std::make_unique<TTask>();
        t->ID = NewID();
        t->Name = name;
        other.AddTask(std::move(t));
        QVERIFY(other.SaveList());
    }
    // Called directly because this test imports its own file and does not go through Import.
    EnsureList();
    if (!existing.isEmpty()) {
        auto t = std::make_unique<TTask>();
        t->ID = NewID();
        t->Name = existing;
        m_list->AddTask(std::move(t));
    }
    // 0 or 1, depending on whether the row has an existing name. It is also the position of the
    // imported task, since new tasks are added at the end.
    const int before = m_list->TaskCount();
    TImporter importer(TProductConfig::DefaultOldCheck6, TProductConfig::DefaultOldCheck7);
    QCOMPARE(importer.Import(source, *m_list), 8);
    QCOMPARE(m_list->TaskCount(), before + 1);
    const QString got = m_list->TaskAt(before)->Name;
    if (imported.isEmpty())
        QVERIFY2(TProductConfig::IsGuidText(got), qPrintable(got));
    else
        QCOMPARE(got, imported);
    // Holds for each outcome, including the name that was replaced by an ID text.
    QVERIFY(!got.contains(u'/') && !got.contains(u'\\'));
}

void TestImporter::malformed_data()
{
    // A format of 0 means that the file was not accepted as a task list. A damaged block in a
    // recognised list is different: the format is still returned and the block is counted as
    // dropped.
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("dropped");

    QTest::newRow("unknown version marker") << u"unknown.lst"_qs << 0 << 0;
    QTest::newRow("UTF-16 without its mark") << u"utf16-nomark.lst"_qs << 0 << 0;
    QTest::newRow("missing file") << u"no-such-file.lst"_qs << 0 << 0;
    QTest::newRow("v8 cut inside its last character") << u"truncated8.lst"_qs << 8 << 1;
    // An incomplete block is left out whole. It does not become a task with some fields missing.
    QTest::newRow("v8 block of 37 lines") << u"shortblock8.lst"_qs << 8 << 1;
    QTest::newRow("v7 block without its end") << u"truncated7.lst"_qs << 7 << 1;
    // The start of a second block ends the first one, which is dropped, and reading goes on with
    // the second.
    QTest::newRow("v6 block begun again") << u"interrupted6.lst"_qs << 6 << 1;
}

void TestImporter::malformed()
{
    QFETCH(QString, fixture);
    QFETCH(int, format);
    QFETCH(int, dropped);
    TImporter importer(TProductConfig::DefaultOldCheck6, TProductConfig::DefaultOldCheck7);
    int result = 0;
    // Import stops the run when a fixture does not exist, so the row for the missing file has to
    // call the importer itself, with a path in the test's folder where no file lies.
    if (QFileInfo::exists(Fixture(fixture))) {
        result = Import(fixture, &importer);
    } else {
        EnsureList();
        result = importer.Import(m_dir->path() + u"/"_qs + fixture, *m_list);
        QVERIFY(!importer.Error().isEmpty());
    }
    QCOMPARE(result, format);
    QCOMPARE(importer.DroppedBlocks(), dropped);
    // Only the interrupted list has a complete block after the one begun again.
    QCOMPARE(m_list->TaskCount(), fixture == u"interrupted6.lst"_qs ? 1 : 0);
    if (m_list->TaskCount() == 1)
        QCOMPARE(m_list->TaskAt(0)->Name, u"Second"_qs);
}

void TestImporter::emptyFileRewritten()
{
    // A file without content counts as an empty list of the current version, 8, and not as an
    // unknown format, which would give 0.
    QCOMPARE(Import(u"empty.lst"_qs), 8);
    QCOMPARE(m_list->TaskCount(), 0);
    QFile f(m_dir->path() + u"/empty.lst"_qs);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The two bytes are the UTF-16 little-endian byte order mark: the import leaves behind an
    // empty list in the encoding of version 8.
    QCOMPARE(f.readAll(), QByteArray("\xFF\xFE"));
}

// The largest whole number in the fields that the older formats shift by one: kept, never
// wrapped round into a negative value.
void TestImporter::largestValues_data()
{
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    // Built from the importer's own block marks, so that the text stays in step with them. The old
    // key BackupType ends up in the field "Schedule type", which is what the row compares.
    const QByteArray v6 = TImporter::Marker6.toLatin1() + "\r\nName=Big\r\nBackupType=2147483647\r\n"
                          + TImporter::End6.toLatin1() + "\r\n";
    // Version 7 puts its blocks in braces and calls the field "Encryption" where the task has
    // "Encrypt". Adding one to 2147483647 does not fit a 32-bit int, so both values must come
    // through unchanged.
    const QByteArray v7 = "{\r\nName=Big\r\nSchedule type=2147483647\r\nEncryption=2147483647\r\n}\r\n";
    QTest::newRow("v6 schedule") << v6 << u"Schedule type"_qs << u"2147483647"_qs;
    QTest::newRow("v7 schedule") << v7 << u"Schedule type"_qs << u"2147483647"_qs;
    QTest::newRow("v7 encryption") << v7 << u"Encrypt"_qs << u"2147483647"_qs;
}

void TestImporter::largestValues()
{
    QFETCH(QByteArray, list);
    QFETCH(QString, field);
    QFETCH(QString, value);
    EnsureList();
    const QString path = m_dir->path() + u"/big.lst"_qs;
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly) && f.write(list) == list.size());
    // Closed before the import, so that buffered bytes are in the file when the importer opens it.
    f.close();
    TImporter importer(TProductConfig::DefaultOldCheck6, TProductConfig::DefaultOldCheck7);
    // Any format will do, because the rows mix versions 6 and 7.
    QVERIFY(importer.Import(path, *m_list) != 0);
    QCOMPARE(m_list->TaskCount(), 1);
    QCOMPARE(FieldText(*m_list->TaskAt(0), field), value);
}

// Only a regular file is read: a FIFO would block the read for ever, a device would be read
// (and, read as empty, replaced by an empty list). Each is refused before it is opened.
void TestImporter::notRegularFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("FIFO") << u"fifo"_qs;
    QTest::newRow("device") << u"device"_qs;
    QTest::newRow("folder") << u"folder"_qs;
}

void TestImporter::notRegularFile()
{
    QFETCH(QString, kind);
    EnsureList();
    // Stays as it is for the "device" row; the other two rows replace it with something made in
    // the test's folder.
    QString path = u"/dev/null"_qs;
    if (kind == u"fifo"_qs) {
        path = m_dir->path() + u"/list.fifo"_qs;
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (kind == u"folder"_qs) {
        path = m_dir->path() + u"/folder.lst"_qs;
        QVERIFY(QDir().mkpath(path));
    }
    // The word struct is required, because the function stat of the same name hides the type.
    struct stat before {};
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &before), 0);
    TImporter importer(TProductConfig::DefaultOldCheck6, TProductConfig::DefaultOldCheck7);
    // Runs in another thread so that a read that blocks can be noticed. Only Read is called, since
    // the refusal has to come before any task reaches the list.
    auto result = std::async(std::launch::async, [&] { return importer.Read(path); });
    if (result.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        // Blocked on the FIFO: a writer that comes and goes lets the read end.
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
        // The future of std::async waits in its destructor, and the thread uses importer and path
        // of this function, so the read has to be over before QFAIL leaves.
        result.wait();
        QFAIL("the import blocked on the file");
    }
    // Also makes sure the other thread is finished before Error is read from this one.
    QCOMPARE(result.get(), 0);
    QVERIFY2(importer.Error().contains(u"not a regular file"_qs), qPrintable(importer.Error()));
    struct stat after {};
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &after), 0);
    QCOMPARE(after.st_ino, before.st_ino);   // not replaced by an empty list
    // S_IFMT keeps only the bits for the type of file, so a FIFO has to be a FIFO still; changed
    // permissions would not matter.
    QCOMPARE(after.st_mode & S_IFMT, before.st_mode & S_IFMT);
}

// A million blocks without a name give no task: they are counted, and the named ones are appended,
// with the progress readable while it runs.
void TestImporter::namelessBlocksSkipped()
{
    EnsureList();
    const QString path = m_dir->path() + u"/million.lst"_qs;
    {
        QByteArray bytes = "{\r\nName=First\r\n}\r\n";
        // Six bytes a block, about six million in all. The named blocks stand at both ends, so the
        // last one is found only if the reader gets through all the others.
        bytes += QByteArray("{\r\n}\r\n").repeated(1000000);
        // A name of blanks alone counts as no name, which makes the expected number 1000000 + 1.
        bytes += "{\r\nName=   \r\n}\r\n{\r\nName=Last\r\n}\r\n";
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size());
    }
    TImporter importer(TProductConfig::DefaultOldCheck6, TProductConfig::DefaultOldCheck7);
    QElapsedTimer clock;
    clock.start();
    // Read and Append are the two halves of an import: Read returns the format and keeps the tasks
    // in the importer, Append adds them to the list and returns how many.
    QCOMPARE(importer.Read(path), 7);
    QCOMPARE(importer.NamelessBlocks(), 1000001);
    // Blocks without a name are complete, so they are counted apart from the dropped ones.
    QCOMPARE(importer.DroppedBlocks(), 0);
    QCOMPARE(importer.TaskCount(), 2);
    QCOMPARE(importer.Append(*m_list), 2);
    // Both numbers equal the count of named tasks once Append is done; the nameless blocks do not
    // enter into them.
    QCOMPARE(importer.Progress(), std::make_pair(2, 2));
    QCOMPARE(m_list->TaskCount(), 2);
    QCOMPARE(m_list->TaskAt(0)->Name, u"First"_qs);
    QCOMPARE(m_list->TaskAt(1)->Name, u"Last"_qs);
    // For information only. No limit is set on the time, so a slow machine does not fail the test.
    qInfo("a million empty blocks read in %lld ms", qint64(clock.elapsed()));
}

// Runs with a QCoreApplication, so the test needs no display. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestImporter)
#include "tst_importer.moc"
