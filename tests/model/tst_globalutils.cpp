/*
 * Checks the folder and settings file paths that TGlobalUtils derives from a program folder, the
 * creation of missing folders with group access, and the acceptance or refusal of the folder named
 * by VW_IPC_DIR. The tests steer the class through environment variables, which are set before the
 * object is built and removed after each test. Real temporary directories are used wherever
 * permissions matter.
 */
#include "model/GlobalUtils.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Gives the permission bits together with setuid, setgid and sticky, without the file type. A
// failed stat() gives mode_t(-1), which no masked mode can equal, so a missing folder fails the
// comparison.
mode_t ModeOf(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : mode_t(-1);
}

} // namespace

class TestGlobalUtils : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void folders();
    void settingsFileNames_data();
    void settingsFileNames();
    void ensureFolders();
    void ensureFoldersOneLevelOnly();
    void objectFolders();

private:
    // Owns the directory that VW_IPC_DIR points into; it is deleted when init() replaces it or the
    // test object goes away.
    std::unique_ptr<QTemporaryDir> m_ipc;
};

// Runs before each test. The "ipc" folder is only named here, not created.
void TestGlobalUtils::init()
{
    m_ipc = std::make_unique<QTemporaryDir>();
    qputenv("VW_IPC_DIR", QFile::encodeName(m_ipc->filePath(u"ipc"_qs)));
}

// Runs after each test, even a failed one, so an engine group set by ensureFolders() does not leak
// into the next.
void TestGlobalUtils::cleanup()
{
    qunsetenv("VW_IPC_DIR");
    qunsetenv("VW_ENGINE_GROUP");
}

// The program folder gets a trailing slash if it lacks one, and the last check shows that an
// existing slash is not doubled.
void TestGlobalUtils::folders()
{
    const TGlobalUtils g(u"/opt/vaultwyn"_qs, true);
    QCOMPARE(g.programFolder(), u"/opt/vaultwyn/"_qs);
    QCOMPARE(g.dbFolder(), u"/opt/vaultwyn/DB/"_qs);
    QCOMPARE(g.helpFolder(), u"/opt/vaultwyn/Help/"_qs);
    QCOMPARE(g.tutorialFolder(), u"/opt/vaultwyn/Help/Tutorial/"_qs);
    QCOMPARE(g.settingsFolder(), u"/opt/vaultwyn/Settings/"_qs);
    QCOMPARE(g.languagesFolder(), u"/opt/vaultwyn/Languages/"_qs);
    QVERIFY(g.serviceMode());
    QCOMPARE(TGlobalUtils(u"/opt/vaultwyn/"_qs, false).dbFolder(), u"/opt/vaultwyn/DB/"_qs);
}

void TestGlobalUtils::settingsFileNames_data()
{
    QTest::addColumn<QString>("systemName");
    QTest::addColumn<QString>("user");
    QTest::newRow("no name") << QString() << u"DefaultUser"_qs;
    QTest::newRow("plain") << u"ann"_qs << u"ann"_qs;
    // A name containing "%1" would be mangled if it were put into a path that then went through
    // another QString::arg() call.
    QTest::newRow("percent sign") << u"a%1b"_qs << u"a%1b"_qs;
}

void TestGlobalUtils::settingsFileNames()
{
    QFETCH(QString, systemName);
    QFETCH(QString, user);
    TGlobalUtils g(u"/p"_qs, false);
    g.setUserName(systemName);
    QCOMPARE(g.userName(), user);
    QCOMPARE(g.uiSettingsFile(), u"/p/Settings/"_qs + user + u" Settings.ini"_qs);
    QCOMPARE(g.positionsFile(), u"/p/Settings/"_qs + user + u" Positions.ini"_qs);
    QCOMPARE(g.lastUsedFile(), u"/p/Settings/"_qs + user + u" Last Used.ini"_qs);
    // The engine's file name stays the same whatever user name is set.
    QCOMPARE(g.engineSettingsFile(), u"/p/Settings/VWEngine.ini"_qs);
}

void TestGlobalUtils::ensureFolders()
{
    // A program folder with the access library, and an engine group the test may use.
    QTemporaryDir dir;
    QVERIFY(QFile::copy(QStringLiteral(VW_BIN_DIR "/libVWNTSecW.so"), dir.filePath(u"libVWNTSecW.so"_qs)));
    const group *own = ::getgrgid(::getegid());
    QVERIFY(own);
    // Uses the group the process already runs under, because an ordinary user may only hand files
    // to groups they belong to. The name is copied at once, since getgrgid() may reuse its
    // storage.
    qputenv("VW_ENGINE_GROUP", own->gr_name);
    QVERIFY(QDir(dir.path()).mkdir(u"Help"_qs));
    ::chmod(QFile::encodeName(dir.filePath(u"Help"_qs)).constData(), 0755);

    TGlobalUtils g(dir.path(), false);
    // Under this mask a plain mkdir gives at most 0700, so 02770 below can only come from
    // permissions set explicitly afterwards. The old mask is restored before QVERIFY, which
    // returns from the function on failure and would otherwise leave the strict mask in force for
    // later tests.
    const mode_t oldMask = ::umask(0077);
    const bool ok = g.EnsureFolders();
    ::umask(oldMask);
    QVERIFY(ok);
    for (const QString &f : {g.dbFolder(), g.settingsFolder(), g.languagesFolder()}) {
        QVERIFY2(QFileInfo(f).isDir(), qPrintable(f));
        // Created under a strict umask; the access library opened it to the group, not to others.
        QCOMPARE(ModeOf(f), mode_t(02770));
    }
    QCOMPARE(ModeOf(g.helpFolder()), mode_t(0755)); // existing: left alone
    // Help existed without its Tutorial subfolder, and EnsureFolders() reports success without
    // adding it.
    QVERIFY(!QFileInfo::exists(g.tutorialFolder()));
    QVERIFY(g.EnsureFolders()); // again: nothing to do
}

// The parent "missing" does not exist either, so the call must fail and must not build the whole
// path.
void TestGlobalUtils::ensureFoldersOneLevelOnly()
{
    QTemporaryDir dir;
    TGlobalUtils g(dir.filePath(u"missing/program"_qs), false);
    QVERIFY(!g.EnsureFolders());
    QVERIFY(!QFileInfo::exists(g.programFolder()));
}

void TestGlobalUtils::objectFolders()
{
    {
        const TGlobalUtils g(u"/p"_qs, false);
        QVERIFY2(g.securityAttributes().valid, qPrintable(g.securityAttributes().error));
        QCOMPARE(g.securityAttributes().globalObjectFolder, m_ipc->filePath(u"ipc"_qs));
        // Only the owner may enter the session folder. It must already exist at this point, or
        // ModeOf would give mode_t(-1).
        QCOMPARE(ModeOf(g.securityAttributes().sessionObjectFolder), mode_t(0700));
    }
    // A folder that others may write is refused.
    const QString open = m_ipc->filePath(u"open"_qs);
    QVERIFY(QDir().mkdir(open));
    ::chmod(QFile::encodeName(open).constData(), 0777);
    // Must be set before the second object is built; the first one, in its own scope, is gone by
    // now.
    qputenv("VW_IPC_DIR", QFile::encodeName(open));
    const TGlobalUtils g(u"/p"_qs, false);
    QVERIFY(!g.securityAttributes().valid);
    QVERIFY(!g.securityAttributes().error.isEmpty());
}

QTEST_GUILESS_MAIN(TestGlobalUtils)
#include "tst_globalutils.moc"
