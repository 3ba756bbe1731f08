/*
 * Drives TSettings against real files in a throwaway folder and compares what it writes and reads
 * back with known bytes or values. The usual path is to construct a TSettings, which writes a new
 * settings file, change that file or the object, then load or save and check the getters. Every
 * test gets its own program, settings, database and system temp folders, set up through paths and
 * environment variables before the first TSettings exists. Later tests extend this to the temp
 * folder check, error reporting and the task list file that the current list setting points to.
 */
#include "model/StorageFixtures.h"
#include "model/Conversions.h"
#include "model/KesEncrypt.h"
#include "model/Settings.h"
#include "model/TextFile.h"
#include "model/bmConstants.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The macro list expands to one if per setting, so a data row can name its key as text and still
// reach the typed getter. The QVariant takes the getter's return type, so an expected value in a
// table should hold that type too. A key not in the list gives an invalid QVariant.
QVariant settingValue(const TSettings &s, const QString &key)
{
#define VW_GET(kind, name, k, initial)                                                             \
    if (key == QLatin1StringView(k))                                                               \
        return QVariant::fromValue(s.Get##name());
    VW_ENGINE_SETTINGS(VW_GET)
#undef VW_GET
    return {};
}

} // namespace

// Qt Test finds the private slots by name: init and cleanup run around each test function and each
// data row, and a slot ending in _data fills the table for the slot it is named after.
class TestSettings : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void newFileIsByteExact();
    void readDefaults_data();
    void readDefaults();
    void anyOrderAnyCaseRewrittenInOrder();
    void passwordsAreStoredEncrypted();
    void lineBreaksCannotAddKeys();
    void checkTemporaryFolder_data();
    void checkTemporaryFolder();
    void errorsReachTheCaller();
    void taskListFollowsCurrentList();
    void missingCurrentListUsesDefault_data();
    void missingCurrentListUsesDefault();

private:
    QStringList expectedNewLines(const TSettings &s) const;
    // Owns the folder on disk; replacing or destroying the object deletes the folder and its
    // contents.
    std::unique_ptr<QTemporaryDir> m_tmp;
    // All three end in a slash, because file names are appended to them directly.
    QString m_program, m_settings, m_db;
};

void TestSettings::init()
{
    // Assigning a new folder drops the one from the previous test, so no settings file carries
    // over between rows.
    m_tmp = std::make_unique<QTemporaryDir>();
    qputenv("VW_IPC_DIR", m_tmp->filePath(u"ipc"_qs).toLocal8Bit());
    m_program = m_tmp->path() + u'/';
    m_settings = m_program + u"Settings/"_qs;
    m_db = m_program + u"DB/"_qs;
    QDir().mkpath(m_settings);
    QDir().mkpath(m_db);
    // On Unix QDir::tempPath() reads this variable, so the system temp folder becomes one the test
    // controls. It must be set before a TSettings is constructed, since a new file records the
    // temp folder.
    qputenv("TMPDIR", m_tmp->filePath(u"systemp"_qs).toLocal8Bit());
    QDir().mkpath(m_tmp->filePath(u"systemp"_qs));
}

void TestSettings::cleanup()
{
    // One data row points the variable at a folder that does not exist, and that must not outlive
    // the row.
    qunsetenv("TMPDIR");
}

// The hand-written new file with the values that depend on the place and the time filled in.
QStringList TestSettings::expectedNewLines(const TSettings &s) const
{
    QStringList lines = fixtureLines(u"engine_settings_new.txt"_qs);
    for (QString &line : lines) {
        line.replace(u"${PROGRAM}"_qs, m_program);
        line.replace(u"${TEMP}"_qs, m_tmp->filePath(u"systemp/"_qs));
        // The time comes from the object itself, so this comparison cannot prove it right;
        // newFileIsByteExact checks its range separately.
        line.replace(u"${NOW}"_qs, DateToBits(s.GetMailTime()));
    }
    return lines;
}

void TestSettings::newFileIsByteExact()
{
    const double before = NowAsDouble();
    // Construction alone creates the file; nothing is saved before its bytes are read below.
    TSettings s(m_settings, m_db, m_program);
    QVERIFY2(s.CreateError().isEmpty(), qPrintable(s.CreateError()));
    QCOMPARE(s.FilePath(), m_settings + u"VWEngine.ini"_qs);
    QVERIFY(s.GetMailTime() >= before && s.GetMailTime() <= NowAsDouble());
    QCOMPARE(readAll(s.FilePath()), linesToBytes(expectedNewLines(s)));
    QCOMPARE(s.DefaultListPath(), m_program + u"DB/Main List.lst"_qs);
}

void TestSettings::readDefaults_data()
{
    QTest::addColumn<QString>("key");       // the line of this key is replaced
    QTest::addColumn<QString>("line");      // by this one (empty: removed)
    QTest::addColumn<QVariant>("expected");
    QTest::newRow("Log missing") << u"Log"_qs << QString() << QVariant(false);
    QTest::newRow("Language missing") << u"Language"_qs << QString() << QVariant(QString());
    QTest::newRow("SMTP Port abc") << u"SMTP Port"_qs << u"SMTP Port=abc"_qs << QVariant(25);
    QTest::newRow("Copy buffer empty") << u"Copy buffer"_qs << u"Copy buffer="_qs << QVariant(49152);
    QTest::newRow("Zip64 missing") << u"Use Zip64"_qs << QString() << QVariant(1);
    QTest::newRow("Use pipes empty") << u"Use pipes"_qs << u"Use pipes="_qs << QVariant(true);
    QTest::newRow("Use pipes missing") << u"Use pipes"_qs << QString() << QVariant(true);
    QTest::newRow("Use pipes lower case") << u"Use pipes"_qs << u"Use pipes=true"_qs << QVariant(true);
    // An empty or missing value falls back to true and "true" matches in lower case, but other
    // text such as 1 reads as false, not as the default.
    QTest::newRow("Use pipes other text") << u"Use pipes"_qs << u"Use pipes=1"_qs << QVariant(false);
    // A stored password that cannot be decrypted reads as empty; the raw text is not passed on.
    QTest::newRow("bad password") << u"Password"_qs << u"Password=plain text"_qs << QVariant(QString());
    QTest::newRow("bad SMTP password") << u"SMTP Password"_qs << u"SMTP Password=QUJD"_qs << QVariant(QString());
    // Numbers that parse are kept without a range check: -5 stays -5, while abc above falls back
    // to 25.
    QTest::newRow("negative timeout") << u"Read timeout"_qs << u"Read timeout=-5"_qs << QVariant(-5);
}

void TestSettings::readDefaults()
{
    QFETCH(QString, key);
    QFETCH(QString, line);
    QFETCH(QVariant, expected);
    TSettings s(m_settings, m_db, m_program);
    QStringList lines = s.SettingsLines();
    // The position in SettingKeys() serves as the line number in SettingsLines(), which relies on
    // both having the same order and one line per key.
    const qsizetype at = TSettings::SettingKeys().indexOf(key);
    QVERIFY(at >= 0);
    if (line.isEmpty())
        lines.removeAt(at);
    else
        lines[at] = line;
    QVERIFY(WriteTextFile(s.FilePath(), lines));
    QVERIFY(s.LoadSettings());
    QCOMPARE(settingValue(s, key), expected);
}

void TestSettings::anyOrderAnyCaseRewrittenInOrder()
{
    TSettings s(m_settings, m_db, m_program);
    const QByteArray original = readAll(s.FilePath());
    QStringList lines = s.SettingsLines();
    std::reverse(lines.begin(), lines.end());
    // Only the part before the first equals sign is changed, so Log=x would become LOG=x and
    // values keep their case.
    for (QString &l : lines)
        l.replace(0, l.indexOf(u'='), l.left(l.indexOf(u'=')).toUpper());
    lines.prepend(u"mail time=junk"_qs); // a key's first line wins
    lines.append(u"Unknown=1"_qs);
    QVERIFY(WriteTextFile(s.FilePath(), lines));
    // Taken before loading, because the load replaces it with the current time.
    const double mailTime = s.GetMailTime();
    QVERIFY(s.LoadSettings());
    QVERIFY(s.GetMailTime() > mailTime); // junk read as the current time
    // Putting the old time back leaves order, key case and the unknown line as the only
    // differences, and saving must undo all three to match the original bytes.
    s.SetMailTime(mailTime);
    QVERIFY(s.SaveSettings(false));
    QCOMPARE(readAll(s.FilePath()), original);
}

void TestSettings::passwordsAreStoredEncrypted()
{
    TSettings s(m_settings, m_db, m_program);
    s.SetPassword(u"ui secret"_qs);
    s.SetSMTPPassword(u"mail secret"_qs);
    QVERIFY(s.SaveSettings(false));
    QStringList lines;
    QVERIFY(ReadTextFile(s.FilePath(), lines));
    // Both passwords contain this word, so one search covers the two of them.
    QVERIFY(!lines.join(u'\n').contains(u"secret"_qs));
    // Password is the seventh line, and mid(9) skips the nine characters of "Password=".
    QCOMPARE(DecryptPassword(lines[6].mid(9)), u"ui secret"_qs);
    TSettings other(m_settings, m_db, m_program);
    QVERIFY(other.LoadSettings());
    QCOMPARE(other.GetPassword(), u"ui secret"_qs);
    QCOMPARE(other.GetSMTPPassword(), u"mail secret"_qs);

    QVERIFY(other.SaveSettings(true)); // reset gives every initial value back
    QCOMPARE(other.GetPassword(), QString());
    QCOMPARE(readAll(other.FilePath()), linesToBytes(expectedNewLines(other)));
}

void TestSettings::lineBreaksCannotAddKeys()
{
    TSettings s(m_settings, m_db, m_program);
    const QString temp = s.GetTemporaryDirectory();
    // Written out unchanged, this would put a second Temporary directory line into the file. The
    // line break has to become a single space, which keeps one line per key, and the later equals
    // sign stays part of the subject.
    s.SetSMTPSubject(u"Report\r\nTemporary directory=/elsewhere/"_qs);
    QVERIFY(s.SaveSettings(false));
    QStringList lines;
    QVERIFY(ReadTextFile(s.FilePath(), lines));
    QCOMPARE(lines.size(), TSettings::SettingKeys().size());
    QVERIFY(s.LoadSettings());
    QCOMPARE(s.GetTemporaryDirectory(), temp);
    QCOMPARE(s.GetSMTPSubject(), u"Report Temporary directory=/elsewhere/"_qs);
}

void TestSettings::checkTemporaryFolder_data()
{
    QTest::addColumn<QString>("configured");
    QTest::addColumn<bool>("systemUsable");
    QTest::addColumn<bool>("result");
    // The result is true only when the configured folder is kept; "fallback" means the folder
    // passed to CheckTemporaryFolder.
    QTest::addColumn<QString>("after"); // "config", "system" or "fallback"
    QTest::newRow("usable") << u"work/"_qs << true << true << u"config"_qs;
    QTest::newRow("missing folder") << u"gone/"_qs << true << false << u"system"_qs;
    QTest::newRow("a file, not a folder") << u"file.txt"_qs << true << false << u"system"_qs;
    QTest::newRow("empty") << QString() << true << false << u"system"_qs;
    QTest::newRow("system missing too") << u"gone/"_qs << false << false << u"fallback"_qs;
}

void TestSettings::checkTemporaryFolder()
{
    QFETCH(QString, configured);
    QFETCH(bool, systemUsable);
    QFETCH(bool, result);
    QFETCH(QString, after);
    QDir().mkpath(m_tmp->filePath(u"work"_qs));
    QVERIFY(writeBytes(m_tmp->filePath(u"file.txt"_qs), "x"));
    // A user's file in the configured folder must survive the check with its content intact.
    QVERIFY(writeBytes(m_tmp->filePath(u"work/temp.txt"_qs), "user data"));
    // This folder is never created, which leaves only the fallback usable.
    if (!systemUsable)
        qputenv("TMPDIR", m_tmp->filePath(u"no system temp"_qs).toLocal8Bit());
    TSettings s(m_settings, m_db, m_program);
    // Joining an empty name would give the test's own folder, which exists, and the row would no
    // longer test an empty setting.
    const QString configuredPath = configured.isEmpty() ? QString() : m_tmp->filePath(configured);
    s.SetTemporaryDirectory(configuredPath);
    const QByteArray before = readAll(s.FilePath());
    QCOMPARE(s.CheckTemporaryFolder(m_db), result);
    // QDir::tempPath() returns no trailing slash, while the setting is expected to have one.
    const QString expected = after == u"config" ? configuredPath
        : after == u"system"                    ? QDir::tempPath() + u'/'
                                                : m_db;
    QCOMPARE(s.GetTemporaryDirectory(), expected);
    QCOMPARE(readAll(s.FilePath()), before); // not saved
    QCOMPARE(readAll(m_tmp->filePath(u"work/temp.txt"_qs)), QByteArray("user data"));
    QCOMPARE(QDir(m_tmp->filePath(u"work"_qs)).entryList(QDir::Files).size(), 1); // no probe left
}

void TestSettings::errorsReachTheCaller()
{
    TSettings s(m_tmp->filePath(u"no such folder/"_qs), m_db, m_program);
    QVERIFY(!s.CreateError().isEmpty());
    QString error;
    QVERIFY(!s.LoadSettings(&error));
    QVERIFY(!error.isEmpty());
    // Cleared so that the message from the failed load cannot satisfy the check on the save.
    error.clear();
    QVERIFY(!s.SaveSettings(false, &error));
    QVERIFY(!error.isEmpty());
    // Failed calls must release the lock as well, or the next user of the settings file would be
    // kept waiting.
    QVERIFY(mutexIsFree(bm::IniMutexName()));
}

void TestSettings::taskListFollowsCurrentList()
{
    TSettings s(m_settings, m_db, m_program);
    QVERIFY(s.LoadSettings());
    QCOMPARE(s.GetCurrentList(), s.DefaultListPath());
    QVERIFY(s.LoadList());
    QVERIFY(QFileInfo::exists(s.DefaultListPath()));
    auto t = std::make_unique<TTask>();
    t->Name = u"kept"_qs;
    t->ID = NewID();
    s.AddTask(std::move(t));
    // Adding a task writes its own file, named after the ID, before the list is saved. The ID is
    // read through s because t has been moved from.
    QVERIFY(QFileInfo::exists(m_db + s.TaskAt(0)->ID + u".kbu"_qs));
    const QString other = m_db + u"Other.lst"_qs;
    // The tasks in memory stay when the path changes, so the save writes them to the newly chosen
    // list.
    s.SetCurrentList(other);
    QVERIFY(s.SaveList());
    TSettings again(m_settings, m_db, m_program);
    again.SetCurrentList(other);
    QVERIFY(again.LoadList());
    QCOMPARE(again.TaskCount(), 1);
    QCOMPARE(again.TaskAt(0)->Name, u"kept"_qs);
}

void TestSettings::missingCurrentListUsesDefault_data()
{
    QTest::addColumn<QString>("line"); // empty: the line is removed
    QTest::addColumn<bool>("defaulted");
    QTest::newRow("missing") << QString() << true;
    QTest::newRow("empty") << u"Current list="_qs << true;
    QTest::newRow("blanks") << u"Current list=  "_qs << true;
    // The path is kept as written although the test creates no such file; only an absent or blank
    // value is replaced.
    QTest::newRow("set") << u"Current list=/elsewhere/Other.lst"_qs << false;
}

void TestSettings::missingCurrentListUsesDefault()
{
    QFETCH(QString, line);
    QFETCH(bool, defaulted);
    TSettings s(m_settings, m_db, m_program);
    QStringList lines = s.SettingsLines();
    const qsizetype at = TSettings::SettingKeys().indexOf(u"Current list"_qs);
    QVERIFY(at >= 0);
    if (line.isEmpty())
        lines.removeAt(at);
    else
        lines[at] = line;
    QVERIFY(WriteTextFile(s.FilePath(), lines));
    QVERIFY(s.LoadSettings());
    QCOMPARE(s.CurrentListDefaulted(), defaulted);
    QCOMPARE(s.GetCurrentList(), defaulted ? s.DefaultListPath() : u"/elsewhere/Other.lst"_qs);
    if (defaulted) {
        // Tasks are found in the default list.
        auto t = std::make_unique<TTask>();
        t->Name = u"found"_qs;
        t->ID = NewID();
        s.AddTask(std::move(t));
        QVERIFY(s.SaveList());
        // A second object starts from the files alone and must arrive at the same default list to
        // find the task.
        TSettings again(m_settings, m_db, m_program);
        QVERIFY(again.LoadSettings());
        QVERIFY(again.LoadList());
        QCOMPARE(again.TaskCount(), 1);
    }
}

// Runs without a GUI application object. The moc include after it is needed because the Q_OBJECT
// class is defined in this source file.
QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
