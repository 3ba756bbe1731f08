/*
 * Calls GrantAccessToEveryone on files and folders in temporary folders and compares their group
 * and mode bits afterwards. The first argument is the folder of the access library; when it is
 * empty, the program folder is used, which VW_PROGRAM_DIR can replace. VW_ENGINE_GROUP names the
 * group that gets access, and without such a group only the owner's rights are completed. Both
 * variables belong to the whole process, so cleanup removes them after each test.
 */
#include "model/AccessGrant.h"
#include "model/ProgramFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <dlfcn.h>
#include <grp.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The mask keeps the set-group-ID bit, which the 02770 of a folder needs. A failed stat gives
// mode_t(-1), which no masked mode can equal.
mode_t ModeOf(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : mode_t(-1);
}

// A failed stat leaves the zeroed structure, so the result is then group 0.
gid_t GroupOf(const QString &path)
{
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_gid;
}

// A group the test may give files to, other than the current one where possible.
QByteArray UsableGroup(gid_t &gid)
{
    // Root may give a file to any group and takes group 1. Other users may choose only among their
    // own, so the first one that differs from the current group is taken, or the current one if
    // there is none.
    gid = ::getegid();
    if (::geteuid() == 0) {
        if (const group *g = ::getgrgid(1))
            gid = g->gr_gid;
    } else {
        gid_t groups[64];
        // With more than 64 groups the call returns -1; the loop then does not run and the current
        // group stays.
        const int n = ::getgroups(64, groups);
        for (int i = 0; i < n; ++i) {
            if (groups[i] != gid) {
                gid = groups[i];
                break;
            }
        }
    }
    // Without an entry for the number the name is empty, and the test stops at its check for that.
    const group *g = ::getgrgid(gid);
    return g ? QByteArray(g->gr_name) : QByteArray();
}

const QString kBinDir = QStringLiteral(VW_BIN_DIR);

} // namespace

class TestAccessGrant : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();
    void programFolder();
    void engineGroupGetsAccess();
    void withoutEngineGroupOnlyOwner();
    void missingLibraryOrExportDoesNothing();
    void nonAsciiPath();
    void othersLoseEverything();
};

void TestAccessGrant::cleanup()
{
    qunsetenv("VW_ENGINE_GROUP");
    qunsetenv("VW_PROGRAM_DIR");
}

void TestAccessGrant::programFolder()
{
    QCOMPARE(ProgramFolderPath(), QCoreApplication::applicationDirPath() + u'/');
    // The path is tidied: the dot part goes and one slash stays at the end.
    qputenv("VW_PROGRAM_DIR", "/opt/vw/./bin/");
    QCOMPARE(ProgramFolderPath(), u"/opt/vw/bin/"_qs);
}

void TestAccessGrant::engineGroupGetsAccess()
{
    gid_t gid = 0;
    const QByteArray groupName = UsableGroup(gid);
    QVERIFY(!groupName.isEmpty());
    qputenv("VW_ENGINE_GROUP", groupName);

    QTemporaryDir dir;
    const QString file = dir.filePath(u"Main List.lst"_qs);
    const QString folder = dir.filePath(u"DB"_qs);
    QVERIFY(QDir().mkdir(folder));
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    ::chmod(QFile::encodeName(file).constData(), 0400);
    ::chmod(QFile::encodeName(folder).constData(), 0700);

    GrantAccessToEveryone(kBinDir, file);
    GrantAccessToEveryone(kBinDir, folder);
    QCOMPARE(GroupOf(file), gid);
    QCOMPARE(GroupOf(folder), gid);
    // The file starts at 0400, so the owner gains writing and the group reading and writing.
    QCOMPARE(ModeOf(file), mode_t(0660));
    // The leading 2 is the set-group-ID bit: files made in the folder later take over its group.
    QCOMPARE(ModeOf(folder), mode_t(02770));

    // The program folder is used when no folder is given.
    qputenv("VW_PROGRAM_DIR", QFile::encodeName(kBinDir));
    ::chmod(QFile::encodeName(file).constData(), 0600);
    GrantAccessToEveryone(QString(), file);
    QCOMPARE(ModeOf(file), mode_t(0660));
}

void TestAccessGrant::withoutEngineGroupOnlyOwner()
{
    qputenv("VW_ENGINE_GROUP", "no-such-group-vw");
    QTemporaryDir dir;
    const QString folder = dir.filePath(u"Settings"_qs);
    QVERIFY(QDir().mkdir(folder));
    ::chmod(QFile::encodeName(folder).constData(), 0500);
    // The group is noted first, as an unknown group name must leave it unchanged.
    const gid_t before = GroupOf(folder);
    GrantAccessToEveryone(kBinDir, folder);
    QCOMPARE(ModeOf(folder), mode_t(0700));
    QCOMPARE(GroupOf(folder), before);
}

void TestAccessGrant::missingLibraryOrExportDoesNothing()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(u"x"_qs);
    QVERIFY(QDir().mkdir(folder));
    ::chmod(QFile::encodeName(folder).constData(), 0500);

    // No library can be loaded from a folder that does not exist, so the mode stays as it was.
    GrantAccessToEveryone(dir.filePath(u"nowhere"_qs), folder);
    QCOMPARE(ModeOf(folder), mode_t(0500));

    // A real library under the access library's name, without the export.
    void *libm = ::dlopen("libm.so.6", RTLD_NOW | RTLD_NOLOAD);
    // RTLD_NOLOAD above only finds a library that is already loaded; otherwise it is loaded here.
    if (!libm)
        libm = ::dlopen("libm.so.6", RTLD_NOW);
    QVERIFY(libm);
    link_map *map = nullptr;
    // The link map tells where the library lies on this system. Its name is used before dlclose,
    // while the map is still valid.
    QCOMPARE(::dlinfo(libm, RTLD_DI_LINKMAP, &map), 0);
    QVERIFY(QFile::copy(QFile::decodeName(map->l_name), dir.filePath(u"libVWNTSecW.so"_qs)));
    ::dlclose(libm);
    GrantAccessToEveryone(dir.path(), folder);
    QCOMPARE(ModeOf(folder), mode_t(0500));
}

void TestAccessGrant::nonAsciiPath()
{
    qputenv("VW_ENGINE_GROUP", "no-such-group-vw");
    QTemporaryDir dir;
    // Mixes a Latin letter, Japanese ones and a character outside the basic plane, so a path
    // passed on in a wrong encoding would miss the file.
    const QString file = dir.filePath(QStringLiteral("K\u00f6ln \u65e5\u672c \U0001F511.kbu"));
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    ::chmod(QFile::encodeName(file).constData(), 0400);
    GrantAccessToEveryone(kBinDir, file);
    QCOMPARE(ModeOf(file), mode_t(0600));
}

// Other users keep no permission; a link that a save would not follow is left alone.
void TestAccessGrant::othersLoseEverything()
{
    qputenv("VW_ENGINE_GROUP", "no-such-group-vw");
    QTemporaryDir dir;
    const QString file = dir.filePath(u"Main List.lst"_qs);
    const QString folder = dir.filePath(u"DB"_qs);
    QVERIFY(QDir().mkdir(folder));
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    ::chmod(QFile::encodeName(file).constData(), 0646);
    ::chmod(QFile::encodeName(folder).constData(), 0757);
    GrantAccessToEveryone(kBinDir, file);
    GrantAccessToEveryone(kBinDir, folder);
    // 0646 becomes 0640: owner and group keep what they had, others lose reading and writing.
    QCOMPARE(ModeOf(file), mode_t(0640));
    QCOMPARE(ModeOf(folder), mode_t(0750));

    if (::geteuid() != 0)
        return; // only root can give a link to another user
    const QString link = dir.filePath(u"planted.kbu"_qs);
    ::chmod(QFile::encodeName(file).constData(), 0400);
    QVERIFY(::symlink(QFile::encodeName(file).constData(), QFile::encodeName(link).constData()) == 0);
    // Changes the owner of the link itself, not of the file; -1 leaves the group alone.
    QVERIFY(::lchown(QFile::encodeName(link).constData(), 4242, gid_t(-1)) == 0);
    GrantAccessToEveryone(kBinDir, link);
    // The file was set to 0400 first, so a grant that followed the link would show as added owner
    // rights.
    QCOMPARE(ModeOf(file), mode_t(0400));
}

QTEST_GUILESS_MAIN(TestAccessGrant)
#include "tst_accessgrant.moc"
