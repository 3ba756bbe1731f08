// Every kind of file that the programs write holds or leads to stored passwords: after a save it
// is private to its owner whatever the umask, and a file that others could read before loses
// their permission when it is rewritten.
#include "engine/EngineLog.h"
#include "engine/FileCopy.h"
#include "engine/ZipBackup.h"
#include "model/History.h"
#include "model/Settings.h"
#include "model/Task.h"
#include "model/UISettings.h"
#include "platform/FileSystem.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace vw::engine;

namespace {

const QString kBinDir = QStringLiteral(VW_BIN_DIR);

mode_t ModeOf(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : mode_t(-1);
}

class TFileTaskList : public TTaskList
{
public:
    TFileTaskList(const QString &db, const QString &path) : TTaskList(db, kBinDir), m_path(path) {}
    QString TaskListPath() const override { return m_path; }

private:
    QString m_path;
};

// The umask of one test row, restored when the row ends.
class TUmask
{
public:
    explicit TUmask(mode_t mask) : m_old(::umask(mask)) {}
    ~TUmask() { ::umask(m_old); }

private:
    mode_t m_old;
};

} // namespace

class TestPrivateFiles : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_tmp;
    QString m_db, m_settings, m_data;

    // Writes one file of the kind (twice for "rewritten" rows, which open it up in between) and
    // returns its path; empty on failure, with the reason in *error.
    QString save(const QString &kind, mode_t openedTo, QString *error);

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void modeAfterSave_data();
    void modeAfterSave();
    void foldersHaveNoBitsForOthers();
};

void TestPrivateFiles::initTestCase()
{
    QVERIFY(m_tmp.isValid());
    qputenv("VW_IPC_DIR", QFile::encodeName(m_tmp.filePath(u"ipc"_qs)));
    // Without the engine's group the access grant gives the owner alone.
    qputenv("VW_ENGINE_GROUP", "no-such-group-vw");
}

void TestPrivateFiles::cleanupTestCase()
{
    qunsetenv("VW_ENGINE_GROUP");
}

void TestPrivateFiles::init()
{
    const QString base = m_tmp.filePath(QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'_'));
    QDir(base).removeRecursively();
    m_db = base + u"/DB"_qs;
    m_settings = base + u"/Settings"_qs;
    m_data = base + u"/data"_qs;
    QVERIFY(QDir().mkpath(m_db) && QDir().mkpath(m_settings) && QDir().mkpath(m_data));
    QFile f(m_data + u"/a.txt"_qs);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("alpha");
    f.close();
    // A source that everybody may read and write: a copy must not pass that on.
    QVERIFY(::chmod(QFile::encodeName(f.fileName()).constData(), 0666) == 0);
}

QString TestPrivateFiles::save(const QString &kind, mode_t openedTo, QString *error)
{
    QString path;
    auto once = [&]() -> bool {
        if (kind == u"task list") {
            path = m_db + u"/Main List.lst"_qs;
            TFileTaskList list(m_db, path);
            list.AddTask(std::make_unique<TTask>());
            return list.SaveList(error);
        }
        if (kind == u"engine settings") {
            TSettings s(m_settings, m_db, kBinDir);
            path = s.FilePath();
            return s.SaveSettings(false, error);
        }
        if (kind == u"interface settings" || kind == u"window positions") {
            TUISettings s(m_settings, kBinDir, 1024, 768, u"anna"_qs);
            const bool positions = kind == u"window positions";
            path = positions ? s.WindowPositionsPath() : s.InterfaceSettingsPath();
            return positions ? s.SaveWindowPositions(false, error) : s.SaveInterfaceSettings(false, error);
        }
        if (kind == u"history") {
            path = HistoryFilePath(m_db, u"{TASK}"_qs);
            return WriteHistory(m_db, u"{TASK}"_qs, {u"record"_qs}, kBinDir, error);
        }
        if (kind == u"engine log" || kind == u"engine log copy") {
            TEngineLog log(m_db, kBinDir);
            log.SetOptions({true, false, false, false});
            log.Write(TLogLevel::Info, u"a line"_qs);
            path = log.LogFilePath();
            if (kind == u"engine log")
                return true;
            path = m_db + u"/log_copy.txt"_qs;
            return log.CopyLog(path, error);
        }
        if (kind.startsWith(u"copy")) {
            path = m_db + u"/a.txt"_qs;
            TCopyOptions o;
            o.copyPermissions = kind == u"copy with attributes";
            return CopyOneFile(m_data + u"/a.txt"_qs, path, o, {}, error) == TCopyResult::Ok;
        }
        if (kind == u"archive") {
            path = m_db + u"/Backup.zip"_qs;
            TZipBackup zip;
            TSelectedFile f;
            f.sourcePath = m_data + u"/a.txt"_qs;
            f.relativePath = u"a.txt"_qs;
            f.size = 5;
            return zip.Open(path, TZipOptions(), error) && zip.Add(f, error) && zip.Commit({}, error) == TCopyResult::Ok;
        }
        *error = u"unknown kind"_qs;
        return false;
    };
    if (!once())
        return QString();
    if (openedTo != 0) {
        if (::chmod(QFile::encodeName(path).constData(), openedTo) != 0 || !once())
            return QString();
    }
    return path;
}

void TestPrivateFiles::modeAfterSave_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("mask");
    QTest::addColumn<int>("openedTo"); // mode given to the file before a second save; 0: one save
    QTest::addColumn<int>("expected");
    const QStringList kinds{u"task list"_qs,       u"engine settings"_qs, u"interface settings"_qs,
                            u"window positions"_qs, u"history"_qs,        u"engine log"_qs,
                            u"engine log copy"_qs,  u"copy"_qs,           u"copy with attributes"_qs,
                            u"archive"_qs};
    for (const QString &kind : kinds) {
        for (const int mask : {022, 0})
            QTest::addRow("%s, umask %03o", qPrintable(kind), mask) << kind << mask << 0 << 0600;
    }
    // A rewritten file keeps its owner's and group's bits, never others'.
    for (const QString &kind : {u"task list"_qs, u"engine settings"_qs, u"history"_qs, u"engine log"_qs, u"archive"_qs})
        QTest::addRow("%s, rewritten", qPrintable(kind)) << kind << 0 << 0666 << 0660;
    // A copy is new every time: the source's bits are not the copy's.
    QTest::addRow("copy with attributes, rewritten") << u"copy with attributes"_qs << 0 << 0666 << 0600;
}

void TestPrivateFiles::modeAfterSave()
{
    QFETCH(QString, kind);
    QFETCH(int, mask);
    QFETCH(int, openedTo);
    QFETCH(int, expected);
    TUmask umask(mode_t(mask & 0777));
    QString error;
    const QString path = save(kind, mode_t(openedTo), &error);
    QVERIFY2(!path.isEmpty(), qPrintable(error));
    QCOMPARE(QString::number(ModeOf(path), 8), QString::number(expected, 8));
}

void TestPrivateFiles::foldersHaveNoBitsForOthers()
{
    // Backup folders hold the copies: under umask 000 every new level is 0770, never 0777.
    TUmask umask(0);
    const QString top = m_tmp.filePath(u"folders"_qs);
    QVERIFY(vw::platform::MakePrivatePath(top + u"/a/b/c"_qs));
    for (const QString &level : {u"/a"_qs, u"/a/b"_qs, u"/a/b/c"_qs})
        QCOMPARE(QString::number(ModeOf(top + level), 8), u"770"_qs);
    QVERIFY(vw::platform::MakePrivatePath(top + u"/a/b"_qs)); // already there
    QFile file(top + u"/file"_qs);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QVERIFY(!vw::platform::MakePrivatePath(top + u"/file"_qs));
    QVERIFY(!vw::platform::MakePrivatePath(top + u"/file/below"_qs));
}

QTEST_GUILESS_MAIN(TestPrivateFiles)
#include "tst_privatefiles.moc"
