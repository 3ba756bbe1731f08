// Restoring a backup of a task's history: the engine's backup code makes a full and an
// incremental backup of a changing tree in every form it writes (copies, separated copies, Zip,
// protected and encrypted forms, an FTP server); the decompressor's command line gives back the
// tree as it was at the incremental, byte for byte and links as links. Then one file goes back
// to its original place with each answer for an existing file.
#include "RestoreLog.h"
#include "RestorePlan.h"
#include "RestoreWindow.h"
#include "model/TextFormat.h"
#include "model/bmTranslator.h"
#include "engine/BackupJob.h"
#include "engine/EngineLog.h"
#include "engine/EventRunner.h"
#include "model/CommaText.h"
#include "model/FTPAddress.h"
#include "model/History.h"
#include "model/KesCommonW.h"
#include "model/StoredPassword.h"
#include "support/PythonPeer.h"
#include "support/ScriptedPrompts.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace vw::engine;

namespace {

const QString BinDir = QString::fromUtf8(VW_BIN_DIR);
// In milliseconds, for one run of the decompressor and for each signal awaited from the restore
// window.
constexpr int Deadline = 60000;

// The checks return from this helper, not from the test that called it: a failed write is
// recorded, and the caller goes on.
void writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(data), data.size());
}

// Missing and empty files read alike. originalPlace() uses this to compare "no such file" with an
// empty array, which works because none of its files is written empty.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every file and link below a folder: bytes, or "-> target" for a link.
QMap<QString, QByteArray> tree(const QString &root)
{
    QMap<QString, QByteArray> out;
    QDirIterator it(root, QDir::Files | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo fi(path);
        QByteArray value;
        // Asked first, because reading a link would follow it and return the bytes of its target;
        // a link restored as a copy would then look right.
        if (fi.isSymLink()) {
            char target[4096];
            // readlink gives the text stored in the link, such as "sub/b.bin".
            // QFileInfo::symLinkTarget() would make it absolute, and then source and restored tree
            // would differ. The result has no closing null, so n sets the length, and a failure
            // (-1) counts as 0.
            const ssize_t n = ::readlink(QFile::encodeName(path).constData(), target, sizeof target);
            value = "-> " + QByteArray(target, n > 0 ? int(n) : 0);
        } else
            value = readFile(path);
        out.insert(QDir(root).relativeFilePath(path), value);
    }
    return out;
}

// The time of every file below a folder set an hour back, so that an incremental backup takes
// only what changes later.
void age(const QString &root)
{
    const time_t old = time(nullptr) - 3600;
    QDirIterator it(root, QDir::Files | QDir::System | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QByteArray p = QFile::encodeName(it.next());
        // Access time first, then modification time. With the no-follow flag below, a link gets
        // its own time changed and not that of the file it points to.
        const struct timespec times[2] = {{old, 0}, {old, 0}};
        ::utimensat(AT_FDCWD, p.constData(), times, AT_SYMLINK_NOFOLLOW);
    }
}

// Stands in for the user interface during a backup. Progress is dropped and requests are answered
// at once with fixed values, so the job cannot wait for anybody. SendRequest leaves its string
// argument untouched.
class Sink : public IProgressSink, public IEventHost
{
public:
    void Progress(const QString &, const QString &, int, int, int) override {}
    bool SendRequest(int, const QString &, const QString &, QString *) override { return true; }
    std::optional<int> WaitForUiResponse() override { return 0; }
    void Progress(int, const QString &) override {}
    int CloseProgram(const QString &, bool) override { return 1; }
};

struct TRun
{
    int exitCode = -1;
    QString out, err;
};

// The child inherits this process's environment and umask. logFile() has to set both and therefore
// starts the program itself.
TRun decompressor(const QStringList &args)
{
    QProcess p;
    p.start(BinDir + u"/VWDecompressor"_qs, args);
    TRun r;
    // Also false when the program did not start; exitCode then stays -1, which no row expects.
    if (!p.waitForFinished(Deadline)) {
        p.kill();
        p.waitForFinished();
        r.err = u"the decompressor did not finish"_qs;
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
}

} // namespace

// Each test makes its own source, history and backups below m_tmp. The FTP server is the one thing
// shared between rows, and there each row backs up into a folder named after its tag.
class TestRestoreRecord : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_tmp;
    QTemporaryDir m_ftpHome;
    // Declared after m_ftpHome, so it is destroyed before the folder it serves is removed.
    PythonPeer m_ftp;

    struct Backups
    {
        QString history;
        QString full, incremental; // backup IDs
    };

    // Backs `source` up with the engine's job into `dest` (a folder, or an FTP address when
    // `ftp`); the task's history lives in `db`. Returns the new record's ID, empty on failure.
    QString backUp(TTask &t, const QString &db, QString *log)
    {
        // The options, the log, the sink and the abort flag are handed on to the runner and the
        // job, so they are declared ahead of them and outlive them.
        TEngineOptions options;
        options.dbFolder = db;
        options.parkFirstBackup = false;
        options.temporaryFolder = db + u"/temp"_qs;
        // mkpath also makes `db` itself when it is not there yet, as the temporary folder lies
        // below it.
        QDir().mkpath(options.temporaryFolder);
        TEngineLog engineLog(db);
        engineLog.SetOptions({true, false, true, true});
        Sink sink;
        std::atomic_bool abort{false};
        TEventRunner events(options, engineLog, sink, abort);
        TBackupJob job(t, options, engineLog, sink, events, abort);
        TPowerRequest power;
        const TJobResult r = job.Run(power);
        *log = engineLog.TakeFeedLines().join(u'\n');
        // A single error counts as failure. A backup with a file left out would otherwise become
        // the base of a comparison, and the restore would get the blame.
        if (r.failed || r.aborted || r.errors != 0)
            return QString();
        // The ID comes from the history on disk, as the decompressor will read it, and not from
        // the job. The new record is the last one, so a second run with the same task ID adds to
        // the same list.
        TBackupList list;
        list.FromLines(ReadHistory(db, t.ID));
        return list.Count() ? list.Get(list.Count() - 1)->BackupID : QString();
    }

    // The port is the one the running server reports, so this works after initTestCase() has
    // started it. The password goes in as StorePassword() returns it, not as plain text.
    QString ftpAddress(const QString &folder) const
    {
        TFTPAddress a;
        a.Host = u"127.0.0.1"_qs;
        a.Port = m_ftp.Port();
        a.UserName = u"anna"_qs;
        a.Password = StorePassword(u"secret"_qs);
        a.WorkingDirectory = folder;
        a.Passive = true;
        return a.EncodeAddress();
    }

private slots:
    void initTestCase();
    void incrementalState_data();
    void incrementalState();
    void originalPlace_data();
    void originalPlace();
    void applyToAllAsksOnce();
    void manyCopies();
    void logFile_data();
    void logFile();
    void window();
    void windowUnreadableHistory();
    void windowEncryptedAndCancel();
    void wrongCommandLines_data();
    void wrongCommandLines();
};

void TestRestoreRecord::initTestCase()
{
    QVERIFY(m_tmp.isValid());
    QString error;
    // When initTestCase fails, Qt Test runs none of the tests. A machine that cannot start the
    // Python server therefore does not get the local tests either.
    QVERIFY2(m_ftp.Start(u"ftp_server.py"_qs, {u"--home"_qs, m_ftpHome.path()}, &error), qPrintable(error));
}

// No row sets both `protect` and `encrypt`. incrementalState() writes one secret file and hands it
// over as password or passphrase, going by `protect`, so a row with both would need more code
// there.
void TestRestoreRecord::incrementalState_data()
{
    QTest::addColumn<int>("compress");
    QTest::addColumn<bool>("separated");
    QTest::addColumn<int>("split");
    QTest::addColumn<bool>("protect");
    QTest::addColumn<int>("encrypt");
    QTest::addColumn<bool>("ftp");
    QTest::newRow("copies") << 0 << false << 0 << false << 0 << false;
    QTest::newRow("separated copies") << 0 << true << 0 << false << 0 << false;
    QTest::newRow("zip") << 1 << false << 0 << false << 0 << false;
    QTest::newRow("separated zip") << 1 << true << 0 << false << 0 << false;
    QTest::newRow("split zip") << 1 << true << 3 << false << 0 << false;
    QTest::newRow("protected zip") << 1 << true << 0 << true << 0 << false;
    QTest::newRow("aes zip") << 1 << true << 0 << false << 2 << false;
    QTest::newRow("aes copies") << 0 << false << 0 << false << 2 << false;
    QTest::newRow("ftp copies") << 0 << false << 0 << false << 0 << true;
    QTest::newRow("ftp separated copies") << 0 << true << 0 << false << 0 << true;
    QTest::newRow("ftp zip") << 1 << false << 0 << false << 0 << true;
}

void TestRestoreRecord::incrementalState()
{
    QFETCH(int, compress);
    QFETCH(bool, separated);
    QFETCH(int, split);
    QFETCH(bool, protect);
    QFETCH(int, encrypt);
    QFETCH(bool, ftp);
    // The tag names the work folder and the folder on the server: "ftp separated copies" becomes
    // "ftp-separated-copies".
    const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-');
    const QString work = m_tmp.path() + u'/' + tag;
    const QString data = work + u"/data"_qs;
    const QString db = work + u"/DB"_qs;
    QDir().mkpath(db);
    // 614403 bytes. The odd size leaves a partial last block whatever even block size a stage
    // works with, and random bytes hardly compress, so the Zip forms carry real volume.
    QByteArray random(600 * 1024 + 3, Qt::Uninitialized);
    // A fixed seed gives the same bytes in each run, so a failure can be repeated.
    QRandomGenerator gen(7);
    for (char &c : random)
        c = char(gen.bounded(256));
    writeFile(data + u"/a.txt"_qs, "alpha");
    writeFile(data + u"/sub/b.bin"_qs, random);
    // A space and letters outside ASCII in the name, which have to survive the history, the
    // archive's directory and the FTP server.
    writeFile(data + u"/sub/Ünï code.txt"_qs, "u");
    writeFile(data + u"/gone.txt"_qs, "deleted after the full backup");
    // An FTP server keeps no links: the engine leaves them out there.
    if (!ftp)
        QVERIFY(QFile::link(u"sub/b.bin"_qs, data + u"/link"_qs));
    age(data);

    TTask t;
    t.Name = u"Docs"_qs;
    t.ID = NewID();
    t.IncludeSubdirectories = true;
    // With this type the first run, which finds no earlier backup, still makes a full one, and the
    // second run makes the incremental. The checks on the two records below confirm it.
    t.BackupType = 1;
    t.ScheduleType = 6;
    t.Source = ToCommaText({MakeLocationItem(1, data)});
    // The first argument tells the kind of location: 1 goes with a folder here, 2 with an encoded
    // FTP address.
    t.Destination = ToCommaText({ftp ? MakeLocationItem(2, ftpAddress(u"/"_qs + tag)) : MakeLocationItem(1, work + u"/backups"_qs)});
    t.Compress = compress;
    t.SeparatedBackups = separated;
    t.Split = split;
    t.ProtectArchive = protect;
    t.Password = protect ? u"zip pass"_qs : QString();
    t.Encrypt = encrypt;
    // The euro sign makes the encoding matter: the secret file below is written as UTF-8, and the
    // decompressor has to arrive at the same passphrase.
    t.Passphrase = encrypt ? u"corr€ct horse"_qs : QString();
    QString log;
    const QString full = backUp(t, db, &log);
    QVERIFY2(!full.isEmpty(), qPrintable(log));

    // Changed, added and deleted; the file systems keep times to the second.
    QTest::qWait(1100);
    // The new text differs in length as well as in time, so the change does not hang on the time
    // stamp alone.
    writeFile(data + u"/a.txt"_qs, "alpha, changed at length");
    writeFile(data + u"/sub/new.txt"_qs, "new");
    QVERIFY(QFile::remove(data + u"/gone.txt"_qs));
    const QString incremental = backUp(t, db, &log);
    QVERIFY2(!incremental.isEmpty(), qPrintable(log));
    // The restore below is asked for the incremental by its ID, so its place after the full backup
    // and the type of both are checked first.
    TBackupList list;
    list.FromLines(ReadHistory(db, t.ID));
    QCOMPARE(list.Count(), 2);
    QCOMPARE(list.Get(0)->BackupType, 0);
    QCOMPARE(list.Get(1)->BackupType, 1);

    // The state at the incremental backup: its records do not tell deletions, so the deleted
    // file comes back from the full backup.
    QMap<QString, QByteArray> expected = tree(data);
    expected.insert(u"gone.txt"_qs, "deleted after the full backup");
    const QString history = HistoryFilePath(db, t.ID);
    // Just the incremental is named. That sub/b.bin, unchanged since the full backup, comes back
    // shows that the decompressor finds the earlier record in the history by itself.
    QStringList args{u"--record"_qs, history, incremental, u"--to"_qs, work + u"/restored"_qs};
    if (protect || encrypt) {
        // Without the secret nothing is written.
        const TRun none = decompressor(args);
        QCOMPARE(none.exitCode, 1);
        // The refusal has to come before anything is made: not even the target folder may exist.
        QVERIFY(!QFileInfo::exists(work + u"/restored"_qs));
        // The line break at the end is not part of the secret. It is there because a text editor
        // would leave one, and the decompressor must drop it.
        writeFile(work + u"/secret"_qs, (protect ? t.Password : t.Passphrase).toUtf8() + "\n");
        args << (protect ? u"--password-file"_qs : u"--passphrase-file"_qs) << work + u"/secret"_qs;
    }
    const TRun r = decompressor(args);
    QVERIFY2(r.exitCode == 0, qPrintable(r.err + r.out));
    // The source folder's own name is kept below the target, hence "restored/data".
    QMap<QString, QByteArray> got = tree(work + u"/restored/data"_qs);
    QCOMPARE(got, expected);
    if (!ftp)
        QVERIFY(QFileInfo(work + u"/restored/data/link"_qs).isSymLink());
    // Private whatever the umask.
    QFileInfo restored(work + u"/restored/data/a.txt"_qs);
    QCOMPARE(int(restored.permissions() & (QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup)), 0);

    // The full backup alone, of a backup that is not updated later: the tree as it was then.
    if (!separated)
        return;
    // An option that takes a file needs one in rows without a secret too. /dev/null reads as empty
    // there, so one command line serves protected, encrypted and plain backups.
    const TRun first = decompressor({u"--record"_qs, history, full, u"--to"_qs, work + u"/first"_qs,
                                     protect ? u"--password-file"_qs : u"--passphrase-file"_qs,
                                     (protect || encrypt) ? work + u"/secret"_qs : u"/dev/null"_qs});
    QVERIFY2(first.exitCode == 0, qPrintable(first.err + first.out));
    got = tree(work + u"/first/data"_qs);
    // The old text of a.txt and the absence of new.txt prove that the later incremental was not
    // applied on top.
    QCOMPARE(got.value(u"a.txt"_qs), QByteArray("alpha"));
    QVERIFY(!got.contains(u"sub/new.txt"_qs));
    QCOMPARE(got.value(u"sub/b.bin"_qs), random);
}

// The last two rows have the same values as "the same". originalPlace() tells them apart by the
// beginning of the tag, "deleted" or "folder", so these tags are part of the logic.
void TestRestoreRecord::originalPlace_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("changed");  // the file was changed since the backup
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("after");   // the file at its place afterwards
    QTest::addColumn<QByteArray>("beside");  // "a (restored).txt" afterwards, empty: none
    QTest::newRow("replace") << u"--yes-replace"_qs << true << 0 << QByteArray("backed up") << QByteArray();
    QTest::newRow("keep both") << u"--keep-both"_qs << true << 0 << QByteArray("changed later") << QByteArray("backed up");
    // A file that was left alone gives exit code 1, even when skipping was what the command line
    // asked for. Giving no answer has the same result.
    QTest::newRow("skip") << u"--skip-existing"_qs << true << 1 << QByteArray("changed later") << QByteArray();
    QTest::newRow("no answer: kept") << QString() << true << 1 << QByteArray("changed later") << QByteArray();
    QTest::newRow("the same: nothing asked") << QString() << false << 0 << QByteArray("backed up") << QByteArray();
    QTest::newRow("deleted: back") << QString() << false << 0 << QByteArray("backed up") << QByteArray();
    QTest::newRow("folder deleted: made again") << QString() << false << 0 << QByteArray("backed up") << QByteArray();
}

void TestRestoreRecord::originalPlace()
{
    QFETCH(QString, answer);
    QFETCH(bool, changed);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, after);
    QFETCH(QByteArray, beside);
    // Colons and spaces are taken out of the folder name: "no answer: kept" becomes
    // "orig-no-answer-kept".
    const QString work = m_tmp.path() + u"/orig-"_qs + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-').remove(u':');
    const QString data = work + u"/data"_qs;
    const QString db = work + u"/DB"_qs;
    QDir().mkpath(db);
    writeFile(data + u"/docs/a.txt"_qs, "backed up");
    writeFile(data + u"/docs/other.txt"_qs, "other");
    TTask t;
    t.Name = u"Docs"_qs;
    t.ID = NewID();
    t.IncludeSubdirectories = true;
    t.ScheduleType = 6;
    t.Source = ToCommaText({MakeLocationItem(1, data)});
    t.Destination = ToCommaText({MakeLocationItem(1, work + u"/backups"_qs)});
    QString log;
    const QString id = backUp(t, db, &log);
    QVERIFY2(!id.isEmpty(), qPrintable(log));
    const QString file = data + u"/docs/a.txt"_qs;
    if (changed)
        writeFile(file, "changed later");
    if (QByteArray(QTest::currentDataTag()).startsWith("deleted"))
        QVERIFY(QFile::remove(file));
    const bool folderGone = QByteArray(QTest::currentDataTag()).startsWith("folder");
    // Without its folder the file needs data and docs made again. Otherwise other.txt is changed,
    // so that a restore which goes beyond the chosen file would be seen.
    if (folderGone)
        QVERIFY(QDir(data).removeRecursively());
    else
        writeFile(data + u"/docs/other.txt"_qs, "not chosen, not touched");

    // --only takes the full original path of the file, not its name inside the backup.
    QStringList args{u"--record"_qs, HistoryFilePath(db, t.ID), id, u"--original"_qs, u"--only"_qs, file};
    if (!answer.isEmpty())
        args << answer;
    const TRun r = decompressor(args);
    QVERIFY2(r.exitCode == exitCode, qPrintable(r.err + r.out));
    QCOMPARE(readFile(file), after);
    // The addition goes before the extension. With an empty `beside` the comparison means that no
    // such file exists.
    QCOMPARE(readFile(data + u"/docs/a (restored).txt"_qs), beside);
    // When the folder was deleted, the empty array says that other.txt was not brought back along
    // with the chosen file.
    QCOMPARE(readFile(data + u"/docs/other.txt"_qs), folderGone ? QByteArray() : QByteArray("not chosen, not touched"));
    // No work folder is left behind.
    QCOMPARE(QDir(data + u"/docs"_qs).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).filter(u".vwrestore"_qs), QStringList());
}

void TestRestoreRecord::applyToAllAsksOnce()
{
    // Three files exist with other contents: the first answer, for all, covers them all.
    const QString work = m_tmp.path() + u"/all"_qs;
    const QString db = work + u"/DB"_qs;
    QDir().mkpath(db);
    // These names have no extension, so "(restored)" is expected at their very end further down.
    for (const char *name : {"one", "two", "three"})
        writeFile(work + u"/data/"_qs + QLatin1String(name), name);
    TTask t;
    t.Name = u"All"_qs;
    t.ID = NewID();
    t.ScheduleType = 6;
    t.Source = ToCommaText({MakeLocationItem(1, work + u"/data"_qs)});
    t.Destination = ToCommaText({MakeLocationItem(1, work + u"/backups"_qs)});
    QString log;
    const QString id = backUp(t, db, &log);
    QVERIFY2(!id.isEmpty(), qPrintable(log));
    for (const char *name : {"one", "two", "three"})
        writeFile(work + u"/data/"_qs + QLatin1String(name), "changed");

    TRestorePlan plan;
    QString error;
    QVERIFY2(plan.Load(HistoryFilePath(db, t.ID), id, &error), qPrintable(error));
    // The empty argument is enough because this backup is neither protected nor encrypted.
    QCOMPARE(plan.Open({}, &error), TRestorePlan::Status::Ok);
    QCOMPARE(plan.Items().size(), 3);
    // No folder is set in this request, which sends the files to their original places.
    TRestoreRequest request;
    QStringList asked;
    // The recorded paths count the questions. After toAll is set for "one" of the three files, no
    // second question may come.
    request.ask = [&](const QString &path, bool *toAll) {
        asked << path;
        *toAll = true;
        return TExistingAnswer::KeepBoth;
    };
    const TRestoreSummary s = RestoreItems(plan, request);
    QVERIFY2(s.Ok(), qPrintable(s.failed.join(u'\n')));
    QCOMPARE(asked.size(), 1);
    // A file written beside the existing one counts as restored, so the sum is 3 although none was
    // replaced.
    QCOMPARE(s.restored, 3);
    for (const char *name : {"one", "two", "three"}) {
        QCOMPARE(readFile(work + u"/data/"_qs + QLatin1String(name)), QByteArray("changed"));
        QCOMPARE(readFile(work + u"/data/"_qs + QLatin1String(name) + u" (restored)"_qs), QByteArray(name));
    }

    // Cancelled before the second file: one written, the rest untouched, no work folder left.
    TRestoreRequest cancel;
    cancel.folder = work + u"/cancelled"_qs;
    // Returning false cancels. `files` counts the finished ones, so the restore goes on at 0 and
    // stops once it is told of 1.
    cancel.progress = [](int files, int, qint64, qint64, const QString &) { return files < 1; };
    const TRestoreSummary c = RestoreItems(plan, cancel);
    QVERIFY(c.aborted);
    QCOMPARE(c.restored, 1);
    // tree() lists hidden files as well, so a work file left behind would raise the count above
    // the one restored file.
    QCOMPARE(tree(cancel.folder).size(), 1);
}

void TestRestoreRecord::manyCopies()
{
    // Sixty copies in three folders, two of them in the way (an older file, a folder) and one
    // replaced by a pipe since the backup was read: the others are copied side by side and come
    // back whole, in order; the three are reported, and the pipe blocks nothing.
    const QString work = m_tmp.path() + u"/many"_qs;
    const QString db = work + u"/DB"_qs;
    QDir().mkpath(db);
    QMap<QString, QByteArray> expected;
    for (int i = 0; i < 60; ++i) {
        // The number picks the folder by its remainder: 31 lies in d1, 32 in d2 and 45 in d0. Two
        // digits with a leading zero make the order of names the order of numbers within a folder.
        const QString name = QStringLiteral("data/d%1/f%2.bin").arg(i % 3).arg(i, 2, 10, QLatin1Char('0'));
        // From 1000 bytes for file 0 to 356000 for file 59 ("59" repeated 178000 times). Copies
        // that run side by side thus take different times, which puts the order of the reports to
        // the test.
        const QByteArray bytes = QByteArray::number(i).repeated(1000 + 3000 * i);
        writeFile(work + u'/' + name, bytes);
        expected.insert(name, bytes);
    }
    TTask t;
    t.Name = u"Many"_qs;
    t.ID = NewID();
    t.IncludeSubdirectories = true;
    t.ScheduleType = 6;
    t.Source = ToCommaText({MakeLocationItem(1, work + u"/data"_qs)});
    t.Destination = ToCommaText({MakeLocationItem(1, work + u"/backups"_qs)});
    QString log;
    const QString id = backUp(t, db, &log);
    QVERIFY2(!id.isEmpty(), qPrintable(log));
    const QString target = work + u"/restored"_qs;
    // An existing file leads to a question, a folder under the file's name to a failure without
    // one. The checks on `asked` and `s.failed` tell the two cases apart.
    writeFile(target + u"/data/d1/f31.bin"_qs, "older");
    QVERIFY(QDir().mkpath(target + u"/data/d2/f32.bin"_qs));
    expected[u"data/d1/f31.bin"_qs] = "older";
    // tree() lists files and links but no folders, so the folder in the way does not appear in the
    // comparison.
    expected.remove(u"data/d2/f32.bin"_qs);

    TRestorePlan plan;
    QString error;
    QVERIFY2(plan.Load(HistoryFilePath(db, t.ID), id, &error), qPrintable(error));
    QCOMPARE(plan.Open({}, &error), TRestorePlan::Status::Ok);
    QCOMPARE(plan.Items().size(), 60);
    const auto found = std::find_if(plan.Items().cbegin(), plan.Items().cend(),
                                    [](const TRestorePlan::Item &i) { return i.name == u"data/d0/f45.bin"_qs; });
    QVERIFY(found != plan.Items().cend());
    const TRestorePlan::Item &piped = *found;
    // An item names its part and its entry there; the entry holds the path of the copy in the
    // backup folder.
    const QString pipe = plan.Part(piped.part).Entries().at(piped.entry).file;
    // The swap has to come after Open(): the plan then still believes in a regular file. Nobody
    // writes to the pipe, so a plain blocking open for reading would wait forever.
    QVERIFY(QFile::remove(pipe));
    QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    expected.remove(piped.name);
    TRestoreRequest request;
    request.folder = target;
    QStringList asked, seen;
    qint64 lastBytes = 0;
    bool backwards = false;
    // toAll is left alone, so a second existing file would be asked about and show up in the list.
    request.ask = [&](const QString &path, bool *) {
        asked << path;
        return TExistingAnswer::Skip;
    };
    request.progress = [&](int, int, qint64 bytes, qint64, const QString &name) {
        // The byte count may stand still between two reports but must not fall, although several
        // copies feed it.
        backwards = backwards || bytes < lastBytes;
        lastBytes = bytes;
        // Repeated reports for one file are taken as one. A name that returns after another is
        // added again, and the comparison with the sorted list then fails: a, b, a is not a, a, b.
        if (!name.isEmpty() && (seen.isEmpty() || seen.last() != name))
            seen << name;
        return true;
    };
    const TRestoreSummary s = RestoreItems(plan, request);
    // 60 files less the skipped one, the one with a folder in its way and the pipe.
    QCOMPARE(s.restored, 57);
    QCOMPARE(asked, QStringList{target + u"/data/d1/f31.bin"_qs});
    // The failures come in the order of the names, d0 before d2, and not in the order in which
    // they were noticed.
    QCOMPARE(s.failed, QStringList({u"data/d0/f45.bin: not a file"_qs, u"data/d2/f32.bin: a folder of that name is in the way"_qs}));
    QVERIFY(!backwards);
    QStringList sorted = seen;
    std::sort(sorted.begin(), sorted.end());
    QCOMPARE(seen, sorted);
    QCOMPARE(tree(target), expected);
    // The work folders are gone with what was copied into them.
    QDirIterator left(target, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (left.hasNext()) {
        const QString path = left.next();
        QVERIFY2(!path.contains(u".vwrestore"_qs), qPrintable(path));
    }

    // Cancelled while copying: stops within the deadline, nothing half-written under a name.
    const QString cancelled = work + u"/cancelled"_qs;
    TRestoreRequest cancel;
    cancel.folder = cancelled;
    int calls = 0;
    // The 20th report returns false, which cancels.
    cancel.progress = [&](int, int, qint64, qint64, const QString &) { return ++calls < 20; };
    const TRestoreSummary c = RestoreItems(plan, cancel);
    QVERIFY(c.aborted);
    const QMap<QString, QByteArray> written = tree(cancelled);
    // A partial file under its final name or a leftover work file would make the tree larger than
    // the summary says; the loop then checks that what is there is whole.
    QCOMPARE(written.size(), c.restored);
    for (auto it = written.cbegin(); it != written.cend(); ++it)
        QCOMPARE(it.value(), expected.value(it.key()));
}

void TestRestoreRecord::logFile_data()
{
    // What lies at the log's path before the run. In the last case the program must refuse to
    // write, in the others the log is written.
    QTest::addColumn<QString>("before"); // "", "open", "full", "link"
    QTest::newRow("new, umask 0") << QString();
    QTest::newRow("there, open to all") << u"open"_qs;
    QTest::newRow("past its cap: started over") << u"full"_qs;
    QTest::newRow("a link: not followed") << u"link"_qs;
}

void TestRestoreRecord::logFile()
{
    // A restore that fails for two files writes why to the decompressor's log, which stays
    // private whatever the umask and whatever was there.
    QFETCH(QString, before);
    // Named by the code of the tag's first character, so the tags must begin with different
    // letters.
    const QString work = m_tmp.path() + u"/log-"_qs + QString::number(QTest::currentDataTag()[0]);
    const QString db = work + u"/DB"_qs;
    QDir().mkpath(db);
    writeFile(work + u"/data/one.txt"_qs, "one");
    writeFile(work + u"/data/two.txt"_qs, "two");
    writeFile(work + u"/data/three.txt"_qs, "three");
    TTask t;
    t.Name = u"Logged"_qs;
    t.ID = NewID();
    t.ScheduleType = 6;
    t.Source = ToCommaText({MakeLocationItem(1, work + u"/data"_qs)});
    t.Destination = ToCommaText({MakeLocationItem(1, work + u"/backups"_qs)});
    QString log;
    const QString id = backUp(t, db, &log);
    QVERIFY2(!id.isEmpty(), qPrintable(log));
    const QString target = work + u"/restored"_qs;
    // With no answer on the command line, one.txt exists with other contents and is skipped,
    // two.txt has a folder in its way and fails, and three.txt is restored. The summary checked at
    // the end counts one of each.
    writeFile(target + u"/data/one.txt"_qs, "changed");
    QVERIFY(QDir().mkpath(target + u"/data/two.txt"_qs));

    // A program folder without its DB folder yet: the log makes it.
    const QString program = work + u"/program"_qs;
    QVERIFY(QDir().mkpath(program));
    // DefaultPath() looks at the environment of this process. The variable is set just for the
    // call and removed again, so that later tests do not inherit it.
    qputenv("VW_PROGRAM_DIR", QFile::encodeName(program));
    const QString path = TRestoreLog::DefaultPath();
    qunsetenv("VW_PROGRAM_DIR");
    QVERIFY2(path.startsWith(program + u"/DB/VWDecompressor "_qs) && path.endsWith(u".log"_qs), qPrintable(path));
    const QString elsewhere = work + u"/elsewhere.txt"_qs;
    if (before == u"open"_qs) {
        writeFile(path, "ERR an older line\n");
        // chmod is needed because the umask would take bits away from a newly created file. The
        // run must narrow the mode to 0600 and still keep the older line.
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0666), 0);
    } else if (before == u"full"_qs) {
        // SizeCap - 10 bytes and a line break make SizeCap - 9, still just under the cap, so it is
        // the new lines that go past it. The same size is expected of the ".old" file, which shows
        // that it was set aside whole.
        writeFile(path, QByteArray(TRestoreLog::SizeCap - 10, 'x') + '\n');
    } else if (before == u"link"_qs) {
        writeFile(elsewhere, "not the log");
        // The program folder has no DB folder yet, and a link cannot be made in a folder that does
        // not exist.
        QVERIFY(QDir().mkpath(program + u"/DB"_qs));
        QVERIFY(QFile::link(elsewhere, path));
    }

    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"VW_PROGRAM_DIR"_qs, program);
    p.setProcessEnvironment(env);
    // A child takes over the umask of its parent. With 0, a file made with ordinary default rights
    // would be open to everybody, so 0600 has to come from the program itself. The old mask is put
    // back at once, as start() has forked by then.
    const mode_t mask = ::umask(0);
    p.start(BinDir + u"/VWDecompressor"_qs, {u"--record"_qs, HistoryFilePath(db, t.ID), id, u"--to"_qs, target});
    ::umask(mask);
    QVERIFY(p.waitForFinished(Deadline));
    QCOMPARE(p.exitCode(), 1);
    const QString err = QString::fromUtf8(p.readAllStandardError());

    if (before == u"link"_qs) {
        // The file behind the link is unchanged and the user is told. There is no log to look into
        // after that, so the test ends here.
        QCOMPARE(readFile(elsewhere), QByteArray("not the log"));
        QVERIFY2(err.contains(u"the log cannot be written"_qs), qPrintable(err));
        return;
    }
    struct stat st {};
    // lstat looks at the path itself; stat would follow a link and report the mode of some other
    // file.
    QCOMPARE(::lstat(QFile::encodeName(path).constData(), &st), 0);
    QCOMPARE(st.st_mode & 07777, mode_t(0600));
    const QStringList lines = QString::fromUtf8(readFile(path)).split(u'\n', Qt::SkipEmptyParts);
    // A handful of lines shows that the log was begun anew and does not carry the old contents.
    if (before == u"full"_qs) {
        QCOMPARE(QFileInfo(path + u".old"_qs).size(), TRestoreLog::SizeCap - 9);
        QVERIFY(lines.size() < 10);
    }
    // The older line is still the first, so the run appended to the log and did not replace it.
    if (before == u"open"_qs)
        QCOMPARE(lines.value(0), u"ERR an older line"_qs);
    const QString all = lines.join(u'\n');
    QVERIFY2(all.contains(u"Restoring backup "_qs + id), qPrintable(all));
    QVERIFY2(all.contains(u"skipped (exists): "_qs + target + u"/data/one.txt"_qs), qPrintable(all));
    QVERIFY2(all.contains(u"failed: data/two.txt: a folder of that name is in the way"_qs), qPrintable(all));
    QVERIFY2(lines.last().startsWith(u"ERR "_qs) && lines.last().endsWith(u"1 files restored (0 already there), 1 skipped, 1 failed"_qs),
             qPrintable(all));
    QVERIFY2(!err.contains(u"the log cannot be written"_qs), qPrintable(err));
}

void TestRestoreRecord::window()
{
    // Two of three files chosen in the tree, restored to a folder where one of them exists:
    // the question is answered "Keep both", for all.
    const QString work = m_tmp.path() + u"/window"_qs;
    const QString db = work + u"/DB"_qs;
    QDir().mkpath(db);
    writeFile(work + u"/data/one.txt"_qs, "one");
    writeFile(work + u"/data/two.txt"_qs, "two");
    writeFile(work + u"/data/sub/three.txt"_qs, "three");
    TTask t;
    t.Name = u"Window"_qs;
    t.ID = NewID();
    t.IncludeSubdirectories = true;
    t.ScheduleType = 6;
    t.Compress = 1;
    t.Source = ToCommaText({MakeLocationItem(1, work + u"/data"_qs)});
    t.Destination = ToCommaText({MakeLocationItem(1, work + u"/backups"_qs)});
    QString log;
    const QString id = backUp(t, db, &log);
    QVERIFY2(!id.isEmpty(), qPrintable(log));
    const QString target = work + u"/restored"_qs;
    writeFile(target + u"/data/one.txt"_qs, "there before");

    const QString program = BinDir + u'/';
    TTranslator tr(program + u"Languages/"_qs, program);
    // The window's log, in a program folder of the test's own.
    QVERIFY(QDir().mkpath(work + u"/program"_qs));
    // The variable covers DefaultPath() and the window's constructor and is gone before Start().
    // The window must therefore settle its log path while it is constructed, or its lines would
    // not be found in logPath.
    qputenv("VW_PROGRAM_DIR", QFile::encodeName(work + u"/program"_qs));
    const QString logPath = TRestoreLog::DefaultPath();
    Tform_Restore w(tr, HistoryFilePath(db, t.ID), id);
    qunsetenv("VW_PROGRAM_DIR");
    // Both spies are connected before Start(), so a signal that comes early is not missed.
    QSignalSpy loaded(&w, &Tform_Restore::Loaded);
    QSignalSpy done(&w, &Tform_Restore::RestoreDone);
    w.show();
    w.Start();
    QTRY_COMPARE_WITH_TIMEOUT(loaded.size(), 1, Deadline);
    QCOMPARE(loaded.at(0).at(0).toBool(), true);
    auto *files = w.findChild<QTreeWidget *>(u"tv_Files"_qs);
    QTreeWidgetItem *data = files->topLevelItem(0);
    QCOMPARE(data->text(0), u"data"_qs);
    // Unchecking the top folder clears everything below it; the two wanted files are then checked
    // one by one.
    data->setCheckState(0, Qt::Unchecked);
    for (const QString &name : {u"one.txt"_qs, u"sub/three.txt"_qs}) {
        // The tree shows the last part of a path, so "sub/three.txt" is searched as "three.txt".
        // The search covers all levels, hence the check that it finds exactly one item.
        const QList<QTreeWidgetItem *> found = files->findItems(name.section(u'/', -1), Qt::MatchExactly | Qt::MatchRecursive);
        QCOMPARE(found.size(), 1);
        found.first()->setCheckState(0, Qt::Checked);
    }
    QCOMPARE(data->checkState(0), Qt::PartiallyChecked);
    w.findChild<QRadioButton *>(u"rb_Folder"_qs)->setChecked(true);
    w.findChild<QLineEdit *>(u"e_Folder"_qs)->setText(target);

    int asked = 0;
    // The question is modal and holds up the restore until it is answered. A timer keeps running
    // in the dialog's own event loop, so it can find the dialog and click.
    QTimer answer;
    answer.setInterval(50);
    connect(&answer, &QTimer::timeout, this, [&] {
        auto *q = qobject_cast<Tform_Existing *>(QApplication::activeModalWidget());
        // Null while no dialog is open and also for a dialog of another type; the timer then just
        // tries again 50 ms later.
        if (!q)
            return;
        ++asked;
        QVERIFY(q->grab().save(QDir::cleanPath(BinDir + u"/../screenshots"_qs) + u"/restore-existing.png"_qs));
        q->findChild<QCheckBox *>(u"cb_ApplyToAll"_qs)->setChecked(true);
        q->findChild<QPushButton *>(u"b_KeepBoth"_qs)->click();
    });
    answer.start();
    // Runs before the click that starts the restore, so the folder exists by the time the timer
    // saves its picture.
    QDir().mkpath(QDir::cleanPath(BinDir + u"/../screenshots"_qs));
    w.findChild<QPushButton *>(u"b_Restore"_qs)->click();
    QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, Deadline);
    answer.stop();
    // Fetched before the checks, so that a failed restore is reported with the window's own words.
    const QString summary = w.findChild<QPlainTextEdit *>(u"m_Summary"_qs)->toPlainText();
    QVERIFY2(done.at(0).at(0).toBool(), qPrintable(summary));
    QCOMPARE(asked, 1);
    QVERIFY(w.grab().save(QDir::cleanPath(BinDir + u"/../screenshots"_qs) + u"/restore.png"_qs));
    // "there before" is untouched, the backup's version stands beside it, and two.txt, which was
    // not checked, is absent.
    const QMap<QString, QByteArray> expected{{u"data/one.txt"_qs, "there before"},
                                             {u"data/one (restored).txt"_qs, "one"},
                                             {u"data/sub/three.txt"_qs, "three"}};
    QCOMPARE(tree(target), expected);
    QVERIFY2(summary.contains(u"Restored 2 files"_qs), qPrintable(summary));
    // This also proves that the window wrote to the log chosen above, in the program folder of the
    // test.
    const QString logged = QString::fromUtf8(readFile(logPath));
    QVERIFY2(logged.contains(u"Restoring backup "_qs + id + u" of "_qs) && logged.contains(u"to "_qs + target + u'\n')
                 && logged.contains(u"2 files restored (0 already there), 0 skipped, 0 failed"_qs),
             qPrintable(logged));
}

// A history file that cannot be read: the window says why (read on the worker) and stays usable.
void TestRestoreRecord::windowUnreadableHistory()
{
    const QString work = m_tmp.path() + u"/unreadable"_qs;
    QVERIFY(QDir().mkpath(work + u"/program"_qs));
    const QString program = BinDir + u'/';
    TTranslator tr(program + u"Languages/"_qs, program);
    qputenv("VW_PROGRAM_DIR", QFile::encodeName(work + u"/program"_qs));
    Tform_Restore w(tr, work + u"/missing.hst"_qs, u"{00000000-0000-0000-0000-000000000000}"_qs);
    qunsetenv("VW_PROGRAM_DIR");
    QSignalSpy loaded(&w, &Tform_Restore::Loaded);
    w.show();
    w.Start();
    QTRY_COMPARE_WITH_TIMEOUT(loaded.size(), 1, Deadline);
    // Loaded comes on failure too, with false, so whoever waits for it is not left hanging.
    QCOMPARE(loaded.at(0).at(0).toBool(), false);
    const QString summary = w.findChild<QPlainTextEdit *>(u"m_Summary"_qs)->toPlainText();
    QVERIFY2(summary.contains(u"missing.hst"_qs), qPrintable(summary));
    QVERIFY(w.findChild<QPushButton *>(u"b_Close"_qs)->isEnabled());
}

void TestRestoreRecord::windowEncryptedAndCancel()
{
    // An encrypted backup in two parts (full and incremental): the passphrase is asked once for
    // both (again after a wrong one); a restore cancelled at once leaves nothing behind.
    const QString work = m_tmp.path() + u"/window-aes"_qs;
    const QString db = work + u"/DB"_qs;
    QDir().mkpath(db);
    writeFile(work + u"/data/one.txt"_qs, "one");
    // 8388608 bytes, enough work that the restore is not over before Cancel takes effect.
    writeFile(work + u"/data/big.bin"_qs, QByteArray(8 << 20, 'b'));
    age(work + u"/data"_qs);
    TTask t;
    t.Name = u"Sealed"_qs;
    t.ID = NewID();
    t.BackupType = 1;
    t.ScheduleType = 6;
    t.Compress = 1;
    // Keeps the full and the incremental backup as parts of their own, both encrypted, so the
    // passphrase is needed for more than one part.
    t.SeparatedBackups = true;
    t.Encrypt = 2;
    t.Passphrase = u"right one"_qs;
    t.Source = ToCommaText({MakeLocationItem(1, work + u"/data"_qs)});
    t.Destination = ToCommaText({MakeLocationItem(1, work + u"/backups"_qs)});
    QString log;
    QVERIFY2(!backUp(t, db, &log).isEmpty(), qPrintable(log));
    QTest::qWait(1100);
    writeFile(work + u"/data/two.txt"_qs, "two");
    const QString id = backUp(t, db, &log);
    QVERIFY2(!id.isEmpty(), qPrintable(log));

    TScriptedPrompts prompts;
    // Queued before Start(), as loading asks for the passphrase: first a wrong answer, then the
    // right one.
    prompts.QueueInput(true, u"wrong"_qs);
    prompts.QueueInput(true, u"right one"_qs);
    const QString program = BinDir + u'/';
    TTranslator tr(program + u"Languages/"_qs, program);
    Tform_Restore w(tr, HistoryFilePath(db, t.ID), id);
    QSignalSpy loaded(&w, &Tform_Restore::Loaded);
    QSignalSpy done(&w, &Tform_Restore::RestoreDone);
    w.show();
    w.Start();
    QTRY_COMPARE_WITH_TIMEOUT(loaded.size(), 1, Deadline);
    QVERIFY(loaded.at(0).at(0).toBool());
    const auto asked = prompts.Records(TScriptedPrompts::InputPrompt);
    // One prompt for the wrong answer and one for the right one. Asking again for the second part
    // would make three.
    QCOMPARE(asked.size(), 2);
    QCOMPARE(asked.at(0).Text, FormatMessage(tr, 871, t.Name));
    auto *files = w.findChild<QTreeWidget *>(u"tv_Files"_qs);
    QCOMPARE(files->findItems(u"*"_qs, Qt::MatchWildcard | Qt::MatchRecursive).size(), 4); // data and three files

    const QString target = work + u"/restored"_qs;
    w.findChild<QLineEdit *>(u"e_Folder"_qs)->setText(target);
    QElapsedTimer clock;
    clock.start();
    w.findChild<QPushButton *>(u"b_Restore"_qs)->click();
    // No events are processed between the two clicks, so the cancel arrives before the window can
    // handle a report from the restore.
    w.findChild<QPushButton *>(u"b_Cancel"_qs)->click();
    QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, Deadline);
    // Far below Deadline on purpose: a restore that finished its work before it looked at the
    // cancel could still pass the wait above.
    QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(done.at(0).at(0).toBool(), false);
    QVERIFY(w.findChild<QPlainTextEdit *>(u"m_Summary"_qs)->toPlainText().contains(tr.Message(876)));
    // If the cancel came before the target was made, the iterator has nothing to give and the
    // check holds as well.
    QDirIterator left(target, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (left.hasNext()) {
        const QString path = left.next();
        QVERIFY2(!path.contains(u".vwrestore"_qs) && !path.endsWith(u".vwpart"_qs), qPrintable(path));
    }

    // Restored whole the second time.
    done.clear();
    // The spy was emptied, so a count of 1 means this second run. It uses the same window, which
    // must be ready again after a cancel.
    w.findChild<QPushButton *>(u"b_Restore"_qs)->click();
    QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, Deadline);
    QVERIFY2(done.at(0).at(0).toBool(), qPrintable(w.findChild<QPlainTextEdit *>(u"m_Summary"_qs)->toPlainText()));
    QCOMPARE(readFile(target + u"/data/two.txt"_qs), QByteArray("two"));
    QCOMPARE(readFile(target + u"/data/big.bin"_qs).size(), 8 << 20);
    // Still the two prompts from loading: neither restore asked for the passphrase again.
    QCOMPARE(prompts.Records(TScriptedPrompts::InputPrompt).size(), 2);
}

void TestRestoreRecord::wrongCommandLines_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    // This file does not exist. The first two rows still expect 2, so contradictory options are
    // refused before the history matters; the third is well formed and fails with 1 because there
    // is nothing to read.
    const QString h = m_tmp.path() + u"/none.kbu"_qs;
    QTest::newRow("both targets") << QStringList{u"--record"_qs, h, u"{X}"_qs, u"--to"_qs, u"x"_qs, u"--original"_qs} << 2;
    QTest::newRow("two answers") << QStringList{u"--record"_qs, h, u"{X}"_qs, u"--original"_qs, u"--keep-both"_qs, u"--skip-existing"_qs} << 2;
    QTest::newRow("no history") << QStringList{u"--record"_qs, h, u"{X}"_qs, u"--original"_qs} << 1;
}

void TestRestoreRecord::wrongCommandLines()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    const TRun r = decompressor(args);
    QVERIFY2(r.exitCode == exitCode, qPrintable(r.err));
}

// The window tests need a QApplication, which this macro makes when the widgets module is in use;
// the tests then run in the order of the slots.
QTEST_MAIN(TestRestoreRecord)
#include "tst_restore_record.moc"
