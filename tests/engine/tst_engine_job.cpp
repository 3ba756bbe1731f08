// One backup of one task, run in this process: what it writes, what it records, and how it
// fails and aborts.
#include "engine/BackupJob.h"
#include "engine/EngineLog.h"
#include "engine/EventRunner.h"
#include "engine/ZipBackup.h"
#include "model/CommaText.h"
#include "model/Conversions.h"
#include "model/History.h"
#include "model/KesCommonW.h"
#include "model/TextFile.h"
#include "platform/FileSystem.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <thread>

using namespace vw::engine;

namespace {

// QVERIFY in a helper returns from the helper only: a file that cannot be opened marks the test as
// failed, but the calling test goes on. The data is flushed when f goes out of scope, so the file
// is complete once the call returns.
void writeFile(const QString &path, const QByteArray &data)
{
    // Missing parent folders are made here, so a test can name a path such as "sub/b.txt" without
    // preparing "sub" first.
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

// A missing file and an empty one both give an empty array. Comparing with non-empty content
// therefore also proves that the file exists.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every file below a folder, relative to it, sorted.
QStringList tree(const QString &root)
{
    QStringList out;
    QDir dir(root);
    // A std::function rather than auto, because the lambda calls itself through the captured
    // reference.
    std::function<void(const QString &)> walk = [&](const QString &rel) {
        QDir d(dir.filePath(rel));
        // Hidden entries are listed too, so leftovers with a dot name would show up in the
        // comparisons. Folders are entered but not reported, which means that an empty folder
        // leaves no trace in the result. isDir() follows links, so a link to a folder would be
        // walked like a folder.
        for (const QFileInfo &fi : d.entryInfoList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name)) {
            const QString r = rel.isEmpty() ? fi.fileName() : rel + u'/' + fi.fileName();
            if (fi.isDir())
                walk(r);
            else
                out << r;
        }
    };
    walk(QString());
    return out;
}

// Plays both the progress receiver and the event host of a job. It keeps what it is told in lists,
// and its answers are set by the test through the public fields.
class Sink : public IProgressSink, public IEventHost
{
public:
    struct Record
    {
        QString task, text;
        int kind, partial, total;
    };
    QList<Record> progress;
    QList<QStringList> requests;
    // The interface's answer to a request that is waited for; nullopt stands for no answer at all.
    std::optional<int> response = 0;
    bool requestsTaken = true;
    // Called from inside Progress, while the backup is still under way, so a test can look at the
    // destination or raise the abort flag in the middle of a copy.
    std::function<void(const QString &, qint64)> onProgress;

    void Progress(const QString &taskID, const QString &text, int kind, int partial, int total) override
    {
        progress.append({taskID, text, kind, partial, total});
        if (onProgress)
            onProgress(text, partial);
    }
    bool SendRequest(int code, const QString &f0, const QString &f1, QString *why) override
    {
        requests.append({QString::number(code), f0, f1});
        if (!requestsTaken && why)
            *why = QStringLiteral("no interface");
        return requestsTaken;
    }
    std::optional<int> WaitForUiResponse() override { return response; }
    void Progress(int kind, const QString &text) override { progress.append({QString(), text, kind, 0, 0}); }
    int CloseProgram(const QString &, bool) override { return 1; }
};

} // namespace

// Qt Test uses a single object for all test functions, so the fields carry over from one to the
// next unless init() resets them. The runner and the job receive the options, log, sink and abort
// flag from these fields, and a test steers a run by changing them before or during it.
class TestEngineJob : public QObject
{
    Q_OBJECT

private:
    // Lives as long as the test object. Files that a test puts directly in it, outside the folder
    // init() clears, stay there for later tests, which is why such files have names of their own.
    QTemporaryDir m_tmp;
    QString m_db, m_src, m_dst;
    TEngineOptions m_options;
    std::unique_ptr<TEngineLog> m_log;
    Sink m_sink;
    std::atomic_bool m_abort{false};

    // A new ID on each call gives the task a history file of its own. Tests that need several
    // backups in one line change and rerun the same TTask instead of making another. Location kind
    // 1 is a folder on this machine.
    TTask makeTask(const QString &name = u"Docs"_qs)
    {
        TTask t;
        t.Name = name;
        t.ID = NewID();
        t.IncludeSubdirectories = true;
        t.Source = ToCommaText({MakeLocationItem(1, m_src)});
        t.Destination = ToCommaText({MakeLocationItem(1, m_dst)});
        t.ScheduleType = 6;
        return t;
    }

    // The runner and the job are built anew for each run, so a later backup learns of earlier ones
    // from the database folder, as it would in a new process. The power request is dropped; a test
    // that must inspect it builds the job itself.
    TJobResult run(const TTask &t)
    {
        TEventRunner events(m_options, *m_log, m_sink, m_abort);
        TBackupJob job(t, m_options, *m_log, m_sink, events, m_abort);
        TPowerRequest power;
        return job.Run(power);
    }

    // Records come back in the order of the file's lines, oldest first, which the tests rely on
    // when they index h[0], h[1] and so on. The result of ReadTextFile is not checked: a task with
    // no history file gives an empty list.
    QList<TBackup> history(const QString &taskID)
    {
        QStringList lines;
        ReadTextFile(HistoryFilePath(m_db, taskID), lines);
        QList<TBackup> out;
        for (const QString &l : lines) {
            TBackup b;
            b.Parse(l);
            out << b;
        }
        return out;
    }

    // Tests also call this and ignore the result, to drop the lines of earlier runs before
    // checking those of the next one.
    QStringList logLines() { return m_log->TakeFeedLines(); }

    // Turns each recorded item into "kind:path": "0:/x/a.txt" for a file, "1:/x/folder" for a
    // whole folder. Callers strip the two leading characters with mid(2), which holds as long as
    // the kind has one digit.
    static QStringList producedPaths(const TBackup &b)
    {
        QStringList out;
        for (const QString &item : FromCommaText(b.Files)) {
            int kind = -1;
            QString text;
            ParseLocationItem(item, kind, text);
            out << QString::number(kind) + u':' + text;
        }
        return out;
    }

private slots:
    // Qt Test runs init() before each test function and before each data row. A slot whose name
    // ends in _data fills the table for the slot of the same name without that ending.
    void init();
    void fullCopyAndRecord();
    void incrementalAndDifferential();
    void typeChoice_data();
    void typeChoice();
    void fullCopiesToKeep();
    void historyPerDestination();
    void fullCopiesToKeepPerDestination();
    void oneFolderRecordsOwnFiles_data();
    void oneFolderRecordsOwnFiles();
    void separatedFolderNamedWhenComplete();
    void linksStoredAsLinks_data();
    void linksStoredAsLinks();
    void zipArchive();
    void destinationCannotBeWritten();
    void destinationInsideSource();
    void abortLeavesNothingHalfDone();
    void unsupportedOptions();
    void incompleteBackupIsNoBase();
    void archiveAttributes_data();
    void archiveAttributes();
    void dummyRunsEventsOnly();
    void eventsOfAService();
    void serviceEvents();
};

void TestEngineJob::init()
{
    QVERIFY(m_tmp.isValid());
    // The rows of a data-driven test share this folder, since its name comes from the function
    // alone. Removing it first keeps one row's backups out of the next.
    const QString base = m_tmp.path() + u'/' + QString::fromLatin1(QTest::currentTestFunction());
    QDir(base).removeRecursively();
    m_db = base + u"/DB"_qs;
    m_src = base + u"/data"_qs;
    m_dst = base + u"/backups"_qs;
    QDir().mkpath(m_db);
    writeFile(m_src + u"/a.txt"_qs, "alpha");
    writeFile(m_src + u"/sub/b.txt"_qs, "beta");
    writeFile(m_src + u"/sub/c.tmp"_qs, "temp");
    // Back to the defaults, so that an option set by one test does not leak into another. Parking
    // is switched off because a parked first backup is kept in addition to the number of full
    // copies; tests about parking switch it on.
    m_options = TEngineOptions();
    m_options.dbFolder = m_db;
    m_options.parkFirstBackup = false;
    m_log = std::make_unique<TEngineLog>(m_db);
    m_log->SetOptions({true, false, true, true});
    // A new sink also drops the hook of the previous test, whose lambda may refer to local
    // variables that no longer exist.
    m_sink = Sink();
    m_abort = false;
}

void TestEngineJob::fullCopyAndRecord()
{
    m_options.parkFirstBackup = true;
    TTask t = makeTask();
    t.ScheduleType = 1;
    // The start date lies far in the past, so the next due time has to be worked out from now: a
    // backup at 10:00 is next due tomorrow at 03:30, one at 02:00 today at 03:30. Hence the check
    // below for later than the backup, but by one day at most.
    t.DateTime = DateTimeToDouble(QDateTime(QDate(2001, 1, 1), QTime(3, 30)));
    t.ExcludeMasks = u"*.tmp"_qs;
    // One millisecond of slack, because the record holds its time as a double and the conversion
    // there and back may come out slightly early.
    const QDateTime before = QDateTime::currentDateTime().addMSecs(-1);
    const TJobResult r = run(t);
    QVERIFY(!r.failed && !r.aborted);
    QCOMPARE(r.errors, 0);
    // The source folder's own name, "data", is kept as the top level in the destination, and c.tmp
    // is left out by the mask.
    QCOMPARE(tree(m_dst), (QStringList{u"data/a.txt"_qs, u"data/sub/b.txt"_qs}));
    QCOMPARE(readFile(m_dst + u"/data/sub/b.txt"_qs), QByteArray("beta"));

    const auto h = history(t.ID);
    QCOMPARE(h.size(), 1);
    const TBackup &b = h.front();
    QCOMPARE(b.BackupID.size(), 38);
    QCOMPARE(b.TaskID, t.ID);
    QCOMPARE(b.EngineText, u"Docs"_qs); // the task's name; the result is in the log
    QCOMPARE(b.Sources, ToCommaText({MakeLocationItem(1, m_src)}));
    QCOMPARE(b.Destination, MakeLocationItem(1, m_dst));
    QCOMPARE(b.BackupType, 0);
    QCOMPARE(b.ScheduleType, 1);
    QCOMPARE(b.Compression, 0);
    QVERIFY(b.Parked); // the task's first backup
    // Without separated backups the record lists each written file as an item of its own, not the
    // folder that holds them.
    QCOMPARE(producedPaths(b), (QStringList{u"0:"_qs + m_dst + u"/data/a.txt"_qs, u"0:"_qs + m_dst + u"/data/sub/b.txt"_qs}));
    const QDateTime at = DoubleToDateTime(b.BackupTime);
    QVERIFY(at >= before && at <= QDateTime::currentDateTime());
    const QDateTime due = DoubleToDateTime(b.NextDueTime);
    QCOMPARE(due.time(), QTime(3, 30));
    QVERIFY(due > at && due <= at.addDays(1));

    // A second backup is not the first: not parked.
    QVERIFY(!run(t).failed);
    QVERIFY(!history(t.ID).at(1).Parked);
    QVERIFY(!logLines().filter(u"finished"_qs).isEmpty());
}

void TestEngineJob::incrementalAndDifferential()
{
    TTask t = makeTask();
    t.SeparatedBackups = true;
    // Files changed up to two seconds before a backup began are taken again by the next one.
    const int settle = 2100;
    // init() has only just written the source files. Without this wait they would fall within the
    // two seconds and the first incremental backup would take them all again.
    QTest::qWait(settle);
    QVERIFY(!run(t).failed); // no full yet: the first is full
    writeFile(m_src + u"/a.txt"_qs, "alpha 2");
    // Lets the change age before the second backup starts; otherwise the third backup would take
    // a.txt again besides new.txt.
    QTest::qWait(settle);
    t.BackupType = 1;
    QVERIFY(!run(t).failed);
    writeFile(m_src + u"/sub/new.txt"_qs, "new");
    QTest::qWait(settle);
    QVERIFY(!run(t).failed);
    t.BackupType = 2;
    QVERIFY(!run(t).failed);

    const auto h = history(t.ID);
    QCOMPARE(h.size(), 4);
    // The first run was asked for a full backup, the next two for incremental ones and the last
    // for a differential one. The differential is made straight after an incremental and must
    // still reach back to h[0].
    QCOMPARE((QList<int>{h[0].BackupType, h[1].BackupType, h[2].BackupType, h[3].BackupType}), (QList<int>{0, 1, 1, 2}));
    // A separated backup records exactly one item, its folder: "1:/x/F" gives "/x/F". Any other
    // shape gives an empty string, so the comparisons below do not run on a wrong folder by
    // chance.
    auto folderOf = [&](const TBackup &b) {
        const QStringList p = producedPaths(b);
        return p.size() == 1 && p.front().startsWith(u"1:"_qs) ? p.front().mid(2) : QString();
    };
    QCOMPARE(tree(folderOf(h[0])), (QStringList{u"data/a.txt"_qs, u"data/sub/b.txt"_qs, u"data/sub/c.tmp"_qs}));
    QCOMPARE(tree(folderOf(h[1])), QStringList{u"data/a.txt"_qs});
    QCOMPARE(readFile(folderOf(h[1]) + u"/data/a.txt"_qs), QByteArray("alpha 2"));
    QCOMPARE(tree(folderOf(h[2])), QStringList{u"data/sub/new.txt"_qs});
    // Differential: everything since the full one.
    QCOMPARE(tree(folderOf(h[3])), (QStringList{u"data/a.txt"_qs, u"data/sub/new.txt"_qs}));
}

void TestEngineJob::typeChoice_data()
{
    QTest::addColumn<int>("taskType");
    QTest::addColumn<int>("makeFull");
    QTest::addColumn<bool>("forceFirstFull");
    QTest::addColumn<QList<int>>("previous"); // types of earlier records; 9 marks an incomplete full
    QTest::addColumn<int>("expected");
    QTest::newRow("full stays full") << 0 << 0 << true << QList<int>{0, 1} << 0;
    QTest::newRow("first incremental forced full") << 1 << 0 << true << QList<int>{} << 0;
    QTest::newRow("first incremental not forced") << 1 << 0 << false << QList<int>{} << 1;
    QTest::newRow("incremental after full") << 1 << 0 << true << QList<int>{0} << 1;
    // With a value of 3, a full backup and two partial ones make a complete round, so the next is
    // full again. The row below has one partial backup fewer and stays incremental.
    QTest::newRow("every 3rd full: third") << 1 << 3 << true << QList<int>{0, 1, 1} << 0;
    QTest::newRow("every 3rd full: second") << 1 << 3 << true << QList<int>{0, 1} << 1;
    // Of these four records two are dummies. Only the full and the differential one count, so the
    // round is not yet complete and the type stays 2.
    QTest::newRow("dummy records are not counted") << 2 << 3 << true << QList<int>{0, 3, 2, 3} << 2;
    QTest::newRow("incomplete full is no base") << 1 << 0 << true << QList<int>{9} << 0;
    QTest::newRow("incomplete full of an earlier version") << 1 << 0 << true << QList<int>{8} << 0;
    QTest::newRow("dummy") << 3 << 0 << true << QList<int>{} << 3;
}

// Calls the choice of type directly with records built in memory, so no backup runs and the rows
// need no waiting.
void TestEngineJob::typeChoice()
{
    QFETCH(int, taskType);
    QFETCH(int, makeFull);
    QFETCH(bool, forceFirstFull);
    QFETCH(QList<int>, previous);
    QFETCH(int, expected);
    TTask t;
    t.BackupType = taskType;
    t.MakeFullBackup = makeFull;
    // 9: a full backup noted as incomplete; 8: one whose text says so (earlier versions).
    std::vector<TBackup> records(size_t(previous.size()));
    // These point into records, which already has its final size. Letting that vector grow later
    // would leave them dangling.
    std::vector<const TBackup *> pointers;
    QSet<QString> incomplete;
    for (qsizetype i = 0; i < previous.size(); ++i) {
        TBackup &r = records[size_t(i)];
        r.BackupID = NewID();
        // Both markers, 8 and 9, stand for full backups; they differ in how the incompleteness is
        // made known, by the text or by the set of IDs.
        r.BackupType = previous[i] >= 8 ? 0 : previous[i];
        r.EngineText = previous[i] == 8 ? u"Incomplete (1 errors): 3 files"_qs : u"Docs"_qs;
        if (previous[i] == 9)
            incomplete.insert(r.BackupID);
        pointers.push_back(&r);
    }
    QCOMPARE(TBackupJob::EffectiveType(t, pointers, forceFirstFull, incomplete), expected);
}

void TestEngineJob::fullCopiesToKeep()
{
    m_options.parkFirstBackup = true;
    TTask t = makeTask();
    t.SeparatedBackups = true;
    // The parked backup is not counted. After the fourth run the unparked full ones are the
    // second, third and fourth, so the second is deleted, and the first, third and fourth remain.
    t.FullCopiesToKeep = 2;
    for (int i = 0; i < 4; ++i)
        QVERIFY(!run(t).failed);
    // Four full backups, two kept besides the parked first one.
    const auto h = history(t.ID);
    QCOMPARE(h.size(), 3);
    QVERIFY(h[0].Parked);
    const QStringList folders = QDir(m_dst).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // The folders are counted as well as the records: deleting an old backup has to remove both,
    // and the loop below checks that each remaining record still has its folder.
    QCOMPARE(folders.size(), 3);
    for (const TBackup &b : h)
        QVERIFY(QFileInfo::exists(producedPaths(b).front().mid(2)));
    QVERIFY(!logLines().filter(u"Old full backup"_qs).isEmpty());
}

// Each destination has its own line of backups: a destination added later starts with a parked
// full backup, and one that failed last time gets everything changed since its own last backup.
void TestEngineJob::historyPerDestination()
{
    m_options.parkFirstBackup = true;
    const QString a = m_dst + u"/A"_qs, b = m_dst + u"/B"_qs;
    TTask t = makeTask();
    t.BackupType = 1;
    t.Destination = ToCommaText({MakeLocationItem(1, a)});
    // Change times are compared with a margin of two seconds: let the files be older than that.
    QTest::qWait(2500);
    QVERIFY(!run(t).failed);

    // B joins when A already has a full backup. In this run A gets an incremental backup with
    // x.txt alone while B gets everything, and since both write into one folder, the two trees end
    // up equal.
    t.Destination = ToCommaText({MakeLocationItem(1, a), MakeLocationItem(1, b)});
    writeFile(m_src + u"/x.txt"_qs, "x");
    QVERIFY(!run(t).failed);
    QCOMPARE(tree(a), (QStringList{u"data/a.txt"_qs, u"data/sub/b.txt"_qs, u"data/sub/c.tmp"_qs, u"data/x.txt"_qs}));
    QCOMPARE(tree(b), tree(a));

    // B cannot be written this time.
    QVERIFY(QDir().rename(b, b + u".away"_qs));
    // An ordinary file where the folder should be makes B impossible to write to, while its
    // earlier backup is kept aside under another name.
    writeFile(b, "in the way");
    writeFile(m_src + u"/y.txt"_qs, "y");
    // Makes y.txt older than the two-second margin of this run. If B's next backup were measured
    // from A's last one, y.txt would then be missed; it arrives only when B is measured from its
    // own last backup.
    QTest::qWait(2500);
    // The run as a whole does not count as failed, because A could still be written.
    QVERIFY(!run(t).failed);
    QVERIFY(QFile::remove(b));
    QVERIFY(QDir().rename(b + u".away"_qs, b));
    writeFile(m_src + u"/z.txt"_qs, "z");
    QVERIFY(!run(t).failed);
    QVERIFY(tree(b).contains(u"data/y.txt"_qs));
    QVERIFY(tree(b).contains(u"data/z.txt"_qs));

    QStringList types;
    // Writes each record as destination, type and "p" for parked. Run 1 gives A0p, run 2 A1 and
    // B0p, run 3 A1 alone because B left no record, and run 4 A1 and B1.
    for (const TBackup &r : history(t.ID))
        types << QStringLiteral("%1%2%3").arg(r.Destination == MakeLocationItem(1, a) ? u"A"_qs : u"B"_qs).arg(r.BackupType).arg(r.Parked ? u"p"_qs : QString());
    QCOMPARE(types, (QStringList{u"A0p"_qs, u"A1"_qs, u"B0p"_qs, u"A1"_qs, u"A1"_qs, u"B1"_qs}));
}

void TestEngineJob::fullCopiesToKeepPerDestination()
{
    const QString a = m_dst + u"/A"_qs, b = m_dst + u"/B"_qs;
    TTask t = makeTask();
    t.Destination = ToCommaText({MakeLocationItem(1, a), MakeLocationItem(1, b)});
    t.SeparatedBackups = true;
    // The limit applies to each destination by itself. Three runs make six full backups, and one
    // is left in A and one in B; a limit over the whole task would leave just one of the two.
    t.FullCopiesToKeep = 1;
    for (int i = 0; i < 3; ++i)
        QVERIFY(!run(t).failed);
    // One full backup kept in each destination.
    const auto h = history(t.ID);
    QCOMPARE(h.size(), 2);
    QCOMPARE(QDir(a).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 1);
    QCOMPARE(QDir(b).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 1);
    for (const TBackup &r : h)
        QVERIFY(QFileInfo::exists(producedPaths(r).front().mid(2)));
}

void TestEngineJob::oneFolderRecordsOwnFiles_data()
{
    QTest::addColumn<int>("compress");
    QTest::newRow("copies") << 0;
    QTest::newRow("archive") << 1;
}

// Backups into one folder: a file belongs to the last backup that wrote it, so deleting an older
// record's files never deletes the current copies.
void TestEngineJob::oneFolderRecordsOwnFiles()
{
    QFETCH(int, compress);
    TTask t = makeTask();
    t.Compress = compress;
    QVERIFY(!run(t).failed);
    writeFile(m_src + u"/new.txt"_qs, "new");
    QVERIFY(!run(t).failed);
    const auto h = history(t.ID);
    QCOMPARE(h.size(), 2);
    // The second full backup wrote the three original files, or the archive, again under the same
    // names, so the first record no longer owns any.
    QVERIFY2(producedPaths(h[0]).isEmpty(), qPrintable(producedPaths(h[0]).join(u' ')));
    QVERIFY(!producedPaths(h[1]).isEmpty());
    for (const QString &p : producedPaths(h[1]))
        QVERIFY2(p.startsWith(u"0:"_qs) && QFileInfo::exists(p.mid(2)), qPrintable(p));
    // The archive is a single file. The copies are a.txt, sub/b.txt, sub/c.tmp and new.txt.
    QCOMPARE(producedPaths(h[1]).size(), compress == 1 ? 1 : 4);
}

// A separated backup's folder has a name that looks finished only once it is complete.
void TestEngineJob::separatedFolderNamedWhenComplete()
{
    TTask t = makeTask();
    t.SeparatedBackups = true;
    QStringList seen;
    // Notes the folder names in the destination at each progress call, which shows what someone
    // would see there during the backup.
    m_sink.onProgress = [&](const QString &, qint64) { seen << QDir(m_dst).entryList(QDir::Dirs | QDir::NoDotAndDotDot); };
    QVERIFY(!run(t).failed);
    // The lambda refers to the local list, so it is taken out before the list is read and goes out
    // of scope.
    m_sink.onProgress = nullptr;
    // Without this check the loop below would pass even if no folder had been seen at all.
    QVERIFY(!seen.isEmpty());
    for (const QString &name : seen)
        QVERIFY2(name.endsWith(u".vwpart"_qs), qPrintable(name));
    const QStringList done = QDir(m_dst).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    QCOMPARE(done.size(), 1);
    QVERIFY(!done.front().endsWith(u".vwpart"_qs));
    // The record must hold the final name, not the one used while the backup was being written.
    QCOMPARE(producedPaths(history(t.ID).front()), QStringList{u"1:"_qs + m_dst + u'/' + done.front()});
    QCOMPARE(tree(m_dst + u'/' + done.front()), (QStringList{u"data/a.txt"_qs, u"data/sub/b.txt"_qs, u"data/sub/c.tmp"_qs}));
}

void TestEngineJob::linksStoredAsLinks_data()
{
    // The same two rows, copies and archive, are wanted here; they are defined in one place.
    oneFolderRecordsOwnFiles_data();
}

// A link in a source is stored as a link: what it points at (here a file outside the sources) is
// never read into the backup.
void TestEngineJob::linksStoredAsLinks()
{
    QFETCH(int, compress);
    // Lies beside the folder that init() clears, not in it, so it survives between rows; the row's
    // number in the name keeps the two apart.
    const QString outside = m_tmp.path() + u"/outside-"_qs + QString::number(compress);
    writeFile(outside, "secret");
    QVERIFY(QFile::link(outside, m_src + u"/link.txt"_qs));
    // A relative target, to show that it is stored as written and not turned into an absolute
    // path.
    QVERIFY(QFile::link(u"sub"_qs, m_src + u"/folder-link"_qs));
    TTask t = makeTask();
    t.Compress = compress;
    QVERIFY(!run(t).failed);
    if (compress == 0) {
        for (const auto &[name, target] : {std::pair{u"link.txt"_qs, outside}, std::pair{u"folder-link"_qs, u"sub"_qs}}) {
            const QString copy = m_dst + u"/data/"_qs + name;
            QVERIFY2(QFileInfo(copy).isSymLink(), qPrintable(copy));
            char held[4096];
            // Reads the raw target. QFileInfo would give an absolute path and hide a change to the
            // relative one. readlink adds no terminating zero and returns -1 on failure, hence the
            // explicit length, clamped to 0, in the comparison.
            const ssize_t n = ::readlink(QFile::encodeName(copy).constData(), held, sizeof held);
            QCOMPARE(QByteArray(held, int(std::max<ssize_t>(0, n))), QFile::encodeName(target));
        }
        return;
    }
    int code = 0;
    zip_t *z = zip_open(QFile::encodeName(m_dst + u"/Backup.zip"_qs).constData(), ZIP_RDONLY, &code);
    QVERIFY(z);
    const zip_int64_t index = zip_name_locate(z, "data/link.txt", 0);
    QVERIFY(index >= 0);
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    QCOMPARE(zip_file_get_external_attributes(z, zip_uint64_t(index), 0, &opsys, &attributes), 0);
    QCOMPARE(int(opsys), ZIP_OPSYS_UNIX);
    // For entries made on Unix the upper 16 bits hold the file mode. A link with mode 0120777 has
    // 0xA1FF there, and masking with S_IFMT leaves 0120000, which is S_IFLNK.
    QCOMPARE((attributes >> 16) & S_IFMT, zip_uint32_t(S_IFLNK));
    zip_file_t *f = zip_fopen_index(z, zip_uint64_t(index), 0);
    QVERIFY(f);
    char buffer[4096];
    const zip_int64_t n = zip_fread(f, buffer, sizeof buffer);
    zip_fclose(f);
    zip_close(z);
    // The content of a link's entry is the path it points to. If the link had been followed, the
    // text of the outside file would be here instead.
    QCOMPARE(QByteArray(buffer, int(std::max<zip_int64_t>(0, n))), QFile::encodeName(outside));
}

void TestEngineJob::zipArchive()
{
    TTask t = makeTask(u"Mail: inbox"_qs);
    t.Compress = 1;
    t.ArchiveComment = u"nightly"_qs;
    m_options.useTaskNamesInArchiveNames = true;
    QVERIFY(!run(t).failed);
    // The colon of the task's name is replaced by a semicolon in the file name.
    const QString archive = m_dst + u"/Mail; inbox.zip"_qs;
    QVERIFY(QFileInfo::exists(archive));
    QCOMPARE(producedPaths(history(t.ID).front()), QStringList{u"0:"_qs + archive});
    QCOMPARE(history(t.ID).front().Compression, 1);
    // A second opinion from another program, taken only where unzip is installed; the test does
    // not depend on it.
    if (!QStandardPaths::findExecutable(u"unzip"_qs).isEmpty()) {
        QProcess unzip;
        unzip.start(u"unzip"_qs, {u"-t"_qs, archive});
        QVERIFY(unzip.waitForFinished());
        QCOMPARE(unzip.exitCode(), 0);
    }

    // Protected, separated, without task names.
    TTask p = makeTask();
    p.Compress = 1;
    p.ProtectArchive = true;
    p.Password = u"s3cret"_qs;
    p.SeparatedBackups = true;
    m_options.useTaskNamesInArchiveNames = false;
    QVERIFY(!run(p).failed);
    // A separated backup records its folder even when it holds an archive, so the archive's name
    // is added by hand below.
    const QString folder = producedPaths(history(p.ID).front()).front().mid(2);
    QString error;
    QVERIFY2(TZipBackup::Verify(folder + u"/Backup.zip"_qs, u"s3cret"_qs, &error), qPrintable(error));
    // The wrong password has to be refused; otherwise the check above would also pass for an
    // archive that is not encrypted.
    QVERIFY(!TZipBackup::Verify(folder + u"/Backup.zip"_qs, u"guess"_qs, &error));

    // Protection without a password writes nothing.
    p.Password.clear();
    // Drops the lines of the earlier runs, so that the error found below comes from the run
    // without a password.
    logLines();
    QVERIFY(run(p).failed);
    QVERIFY(!logLines().filter(u"ERR"_qs).filter(u"Protect archive"_qs).isEmpty());
}

void TestEngineJob::destinationCannotBeWritten()
{
    // A folder can never be made below an ordinary file. Taking away write permission would not
    // do, since it does not stop a test run as root.
    writeFile(m_tmp.path() + u"/plainfile"_qs, "x");
    TTask t = makeTask();
    t.Destination = ToCommaText({MakeLocationItem(1, m_tmp.path() + u"/plainfile/sub"_qs)});
    const TJobResult r = run(t);
    QVERIFY(r.failed);
    QVERIFY(r.errors > 0);
    QVERIFY(history(t.ID).isEmpty());
    const QStringList lines = logLines();
    QVERIFY(!lines.filter(u"Cannot create the destination folder"_qs).isEmpty());
    QVERIFY(lines.filter(u"Cannot create the destination folder"_qs).front().startsWith(u"ERR"_qs));
}

void TestEngineJob::destinationInsideSource()
{
    TTask t = makeTask();
    t.SeparatedBackups = true;
    // The destination is itself part of what is backed up. Without an exclusion each backup would
    // hold the ones before it and grow with each run.
    t.Destination = ToCommaText({MakeLocationItem(1, m_src + u"/backups"_qs)});
    QVERIFY(!run(t).failed);
    QVERIFY(!run(t).failed);
    const auto h = history(t.ID);
    QCOMPARE(h.size(), 2);
    // The second backup does not take in the first.
    QCOMPARE(tree(producedPaths(h[1]).front().mid(2)), (QStringList{u"data/a.txt"_qs, u"data/sub/b.txt"_qs, u"data/sub/c.tmp"_qs}));
}

void TestEngineJob::abortLeavesNothingHalfDone()
{
    // 8 MiB in pieces of 4096 bytes makes 2048 steps, so the abort raised at the first report for
    // this file comes long before its end.
    writeFile(m_src + u"/big.bin"_qs, QByteArray(8 << 20, 'x'));
    m_options.copyBuffer = 4096;
    for (bool separated : {false, true}) {
        for (int compress : {0, 1}) {
            QDir(m_dst).removeRecursively();
            TTask t = makeTask();
            t.SeparatedBackups = separated;
            t.Compress = compress;
            // The hook of the previous round has raised the flag; left standing, it would end this
            // run before any file is copied.
            m_abort = false;
            m_sink.onProgress = [&](const QString &file, qint64 partial) {
                Q_UNUSED(partial);
                if (file.endsWith(u"big.bin"_qs))
                    m_abort = true;
            };
            const TJobResult r = run(t);
            QVERIFY(r.aborted);
            QVERIFY(history(t.ID).isEmpty());
            const QStringList left = tree(m_dst);
            // Files finished before the abort, such as a.txt, may stay when copies go into one
            // folder. The file being written, the working folder and the archive must be gone, and
            // a separated backup must leave nothing at all.
            QVERIFY2(left.filter(u"big.bin"_qs).isEmpty(), qPrintable(left.join(u',')));
            QVERIFY(left.filter(u".vwpart"_qs).isEmpty());
            QVERIFY(left.filter(u".zip"_qs).isEmpty());
            if (separated)
                QCOMPARE(left, QStringList());
        }
    }
    m_sink.onProgress = {};
}

void TestEngineJob::unsupportedOptions()
{
    // Encryption: nothing is written unencrypted.
    TTask t = makeTask();
    t.Encrypt = 2;
    QVERIFY(run(t).failed);
    // The refusal comes before anything is made: not even the destination folder exists.
    QVERIFY(!QFileInfo::exists(m_dst));
    QStringList lines = logLines();
    QVERIFY(!lines.filter(u"ERR"_qs).filter(u"Encrypt"_qs).isEmpty());

    // SQX becomes Zip, splitting is left out, FTP items are skipped; the backup goes on.
    t.Encrypt = 0;
    t.Compress = 2;
    t.Split = 3;
    // Location kind 2 is an FTP address. One stands among the sources and one is the first
    // destination, so the job has to get past both to reach the folder that works.
    t.Source = ToCommaText({MakeLocationItem(1, m_src), MakeLocationItem(2, u"ftp.example.org,21"_qs)});
    t.Destination = ToCommaText({MakeLocationItem(2, u"ftp.example.org,21"_qs), MakeLocationItem(1, m_dst)});
    const TJobResult r = run(t);
    QVERIFY(!r.failed);
    lines = logLines().filter(u"ERR"_qs);
    for (const char *option : {"SQX", "Split", "FTP sources", "not a valid FTP address"})
        QVERIFY2(!lines.filter(QLatin1String(option)).isEmpty(), option);
    const auto h = history(t.ID);
    QCOMPARE(h.size(), 1);
    // The record tells what was done and not what the task asked for: compression 1 although the
    // task says 2, and no splitting although it says 3.
    QCOMPARE(h.front().Compression, 1);
    QCOMPARE(h.front().Split, 0);
    QSet<QString> incomplete;
    QVERIFY(ReadIncompleteBackups(m_db, incomplete));
    QCOMPARE(incomplete, QSet<QString>{h.front().BackupID}); // the FTP source is missing from it
    QVERIFY(QFileInfo::exists(m_dst + u"/Backup.zip"_qs));
}

// A backup that missed files is noted by its ID (its record names the task) and is never the
// base of a partial one; the note forgets records that are gone from the history.
void TestEngineJob::incompleteBackupIsNoBase()
{
    TTask t = makeTask();
    t.BackupType = 1;
    t.SeparatedBackups = true;
    // The second source does not exist, so each run with this setting gives one error but still
    // copies the three files of the first.
    t.Source = ToCommaText({MakeLocationItem(1, m_src), MakeLocationItem(1, m_src + u"/missing"_qs)});
    QVERIFY(!run(t).failed);
    QVERIFY(!run(t).failed);
    QStringList lines = logLines().filter(u"Task \"Docs\": 3 files, "_qs);
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines.front().startsWith(u"ERR "_qs) && lines.front().endsWith(u"incomplete (1 errors)"_qs), qPrintable(lines.front()));
    t.Source = ToCommaText({MakeLocationItem(1, m_src)});
    QVERIFY(!run(t).failed);
    QVERIFY(!run(t).failed);
    auto h = history(t.ID);
    QCOMPARE(h.size(), 4);
    // Runs 1 and 2 lack a source and are full for want of a base. Run 3 has its sources complete,
    // but both earlier backups are incomplete, so it is full too. Run 4 can build on run 3 and is
    // the first incremental one.
    QCOMPARE((QList<int>{h[0].BackupType, h[1].BackupType, h[2].BackupType, h[3].BackupType}), (QList<int>{0, 0, 0, 1}));
    for (const TBackup &b : h)
        QCOMPARE(b.EngineText, u"Docs"_qs);
    QSet<QString> incomplete;
    QVERIFY(ReadIncompleteBackups(m_db, incomplete));
    QCOMPARE(incomplete, (QSet<QString>{h[0].BackupID, h[1].BackupID}));

    // The first record deleted (as the History page does): the next backup forgets it.
    QStringList kept;
    QVERIFY(ReadTextFile(HistoryFilePath(m_db, t.ID), kept));
    kept.removeFirst();
    QVERIFY(WriteHistory(m_db, t.ID, kept));
    // The list of incomplete backups is brought up to date by running a backup; rewriting the
    // history alone does not do it. h[0] is then forgotten and h[1], still in the history, stays
    // noted.
    QVERIFY(!run(t).failed);
    incomplete.clear();
    QVERIFY(ReadIncompleteBackups(m_db, incomplete));
    QCOMPARE(incomplete, QSet<QString>{h[1].BackupID});
}

void TestEngineJob::archiveAttributes_data()
{
    QTest::addColumn<bool>("useAttributes");
    QTest::addColumn<bool>("resetAttributes");
    QTest::addColumn<bool>("failingDestination");
    QTest::addColumn<QStringList>("taken");
    QTest::addColumn<bool>("markAfter");
    const QStringList marked{u"data/sub/b.txt"_qs};
    QTest::newRow("use and reset") << true << true << false << marked << false;
    QTest::newRow("use without reset") << true << false << false << marked << true;
    // With attributes not in use the mark plays no part: b.txt is not taken, and it keeps its mark
    // even though resetting is on.
    QTest::newRow("times only") << false << true << false << QStringList() << true;
    // A file keeps its mark until every destination that chose it has it.
    QTest::newRow("a destination fails") << true << true << true << marked << true;
}

// The archive attribute that "Reset attributes" of the main window sets marks a file for the
// next incremental or differential backup; "Reset attributes" of the task clears it once the file
// is in the backup.
void TestEngineJob::archiveAttributes()
{
    QFETCH(bool, useAttributes);
    QFETCH(bool, resetAttributes);
    QFETCH(bool, failingDestination);
    QFETCH(QStringList, taken);
    QFETCH(bool, markAfter);
    const QString b = m_src + u"/sub/b.txt"_qs;
    const QString a = m_src + u"/a.txt"_qs;
    if (!vw::platform::SetArchiveFlag(b, true))
        QSKIP("this file system keeps no user attributes");
    // Marking changes a file's status-change time: the mark is set before the full backup.
    QTest::qWait(2100);
    TTask t = makeTask();
    t.SeparatedBackups = true;
    t.BackupType = 1;
    t.UseAttributes = useAttributes;
    // The full backup must leave the mark alone, or nothing would be left for the second backup to
    // find.
    t.ResetAttributes = false;
    QVERIFY(!run(t).failed); // the first backup is full
    QVERIFY(vw::platform::ArchiveFlag(b));
    const QString plain = m_tmp.path() + u"/plain-file"_qs;
    writeFile(plain, "not a folder");
    if (failingDestination)
        t.Destination = ToCommaText({MakeLocationItem(1, m_dst), MakeLocationItem(1, plain + u"/sub"_qs)});
    t.ResetAttributes = resetAttributes;
    // Removes the lines of the full backup, so that the error check at the end sees the second run
    // alone.
    logLines();
    // The result is not checked here because one row has a destination that fails. What counts is
    // the records, the files and the mark.
    run(t);
    const auto h = history(t.ID);
    // One record from each run, in the failing row too: the destination that could not be written
    // leaves none.
    QCOMPARE(h.size(), 2);
    QCOMPARE(h[1].BackupType, 1);
    QCOMPARE(tree(producedPaths(h[1]).value(0).mid(2)), taken);
    QCOMPARE(vw::platform::ArchiveFlag(b), markAfter);
    // a.txt was never marked, and a backup must not set the mark by itself.
    QVERIFY(!vw::platform::ArchiveFlag(a));
    const QStringList errors = logLines().filter(QRegularExpression(u"^ERR"_qs));
    if (!failingDestination)
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join(u'\n')));
}

void TestEngineJob::dummyRunsEventsOnly()
{
    const QString marker = m_tmp.path() + u"/marker.txt"_qs;
    const QString script = m_tmp.path() + u"/event.sh"_qs;
    // Appends its first argument as a line to the file named by the second, so the marker file
    // shows which events ran and in what order.
    writeFile(script, "#!/bin/sh\necho \"$1\" >> \"$2\"\n");
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    TTask t = makeTask();
    t.BackupType = 3;
    // The lists are nested: each event is a list of three texts, packed into one item of the outer
    // list. Both levels need ToCommaText, so that the commas of the inner list are not taken for
    // separators of the outer one.
    t.BeforeBackupEvents = ToCommaText({ToCommaText({u"EXECUTEANDWAIT"_qs, script, u"before "_qs + marker}),
                                        ToCommaText({u"PAUSE"_qs, u"1"_qs, QString()})});
    t.AfterBackupEvents = ToCommaText({ToCommaText({u"EXECUTEANDWAIT"_qs, script, u"after "_qs + marker}),
                                       ToCommaText({u"SHUTDOWN"_qs, u"TRUE"_qs, QString()})});
    QElapsedTimer clock;
    clock.start();
    // Built by hand instead of through run(), because the power request has to be examined
    // afterwards.
    TEventRunner events(m_options, *m_log, m_sink, m_abort);
    TBackupJob job(t, m_options, *m_log, m_sink, events, m_abort);
    TPowerRequest power;
    const TJobResult r = job.Run(power);
    QVERIFY(!r.failed);
    // The PAUSE event of 1 second has to be really waited for, which sets the lower bound of 1000
    // ms.
    QVERIFY(clock.elapsed() >= 1000);
    QCOMPARE(readFile(marker), QByteArray("before\nafter\n"));
    // A dummy has a source and a destination but copies nothing, so the destination is not even
    // created. It still leaves a record of type 3.
    QVERIFY(!QFileInfo::exists(m_dst));
    QCOMPARE(history(t.ID).size(), 1);
    QCOMPARE(history(t.ID).front().BackupType, 3);
    // The shutdown waits for the end of the run.
    QVERIFY(power.shutdown && power.force && !power.restart);
}

void TestEngineJob::eventsOfAService()
{
    // In this mode the events are not carried out by the job itself but handed to the interface as
    // requests, which the sink collects. The programs named below therefore need not exist.
    m_options.serviceMode = true;
    m_options.useCurrentDesktop = true;
    TTask t = makeTask();
    t.BackupType = 3;
    t.BeforeBackupEvents = ToCommaText({ToCommaText({u"EXECUTE"_qs, u"/usr/bin/notes"_qs, u"today.txt"_qs}),
                                        ToCommaText({u"EXECUTEANDWAIT"_qs, u"/usr/bin/tool"_qs, u"-x"_qs}),
                                        ToCommaText({u"CLOSE"_qs, u"class:Editor"_qs, u"TRUE"_qs})});
    m_sink.response = 0;
    QVERIFY(!run(t).failed);
    // The requests arrive in the order of the events: -300 for EXECUTE, -400 for EXECUTEANDWAIT
    // and -500 for CLOSE, each with its two parameters unchanged.
    QCOMPARE(m_sink.requests, (QList<QStringList>{{u"-300"_qs, u"/usr/bin/notes"_qs, u"today.txt"_qs},
                                                  {u"-400"_qs, u"/usr/bin/tool"_qs, u"-x"_qs},
                                                  {u"-500"_qs, u"class:Editor"_qs, u"TRUE"_qs}}));

    // No interface to run it, or a failing answer: error lines, the backup goes on.
    m_sink.requests.clear();
    // The requests are still accepted, but no answer comes. Of the three events only
    // EXECUTEANDWAIT waits for one, hence a single error below.
    m_sink.response = std::nullopt;
    logLines();
    const TJobResult r = run(t);
    QVERIFY(!r.failed);
    QCOMPARE(r.errors, 1);
    QVERIFY(!logLines().filter(u"ERR"_qs).filter(u"Stopped waiting for /usr/bin/tool"_qs).isEmpty());
}

void TestEngineJob::serviceEvents()
{
    // A stand-in "systemctl" first on PATH records its arguments; unit "missing" does not exist.
    const QString bin = m_tmp.path() + u"/fakebin"_qs;
    const QString calls = m_tmp.path() + u"/systemctl.log"_qs;
    // Logs its arguments as one line per call and returns 5 when they contain "missing", 0
    // otherwise.
    writeFile(bin + u"/systemctl"_qs, "#!/bin/sh\necho \"$*\" >> \"" + calls.toUtf8() + "\"\ncase \"$*\" in *missing*) exit 5;; esac\nexit 0\n");
    QFile::setPermissions(bin + u"/systemctl"_qs, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray oldPath = qgetenv("PATH");
    // The folder goes in front, so this script is found before a real systemctl and no service of
    // the machine is touched.
    qputenv("PATH", bin.toLocal8Bit() + ':' + oldPath);
    m_options.programFolder = QStringLiteral(VW_BIN_DIR);
    TTask t = makeTask();
    t.BackupType = 3;
    t.BeforeBackupEvents = ToCommaText({ToCommaText({u"STOP_SERVICE"_qs, u"cups"_qs, QString()}),
                                        ToCommaText({u"STOP_SERVICE"_qs, u"missing"_qs, QString()}),
                                        ToCommaText({u"STOP_SERVICE"_qs, u"--now"_qs, QString()})});
    t.AfterBackupEvents = ToCommaText({ToCommaText({u"START_SERVICE"_qs, u"cups"_qs, QString()})});
    const TJobResult r = run(t);
    // Restored before the first check, because a failing QVERIFY leaves the function at once and
    // later tests would then run with the changed PATH.
    qputenv("PATH", oldPath);
    QVERIFY(!r.failed);
    QCOMPARE(r.errors, 2);
    // Two of the three stop events reach the program. "--now" is refused beforehand, since it
    // looks like an option and not like a unit, and the "--" before each name ends the options in
    // any case.
    QCOMPARE(readFile(calls), QByteArray("stop --no-ask-password -- cups.service\n"
                                         "stop --no-ask-password -- missing.service\n"
                                         "start --no-ask-password -- cups.service\n"));
    const QStringList errors = logLines().filter(u"ERR"_qs);
    // The script's exit code 5 is reported as error 1060; the name refused without a call gives
    // 123.
    QVERIFY(!errors.filter(u"missing (error 1060)"_qs).isEmpty());
    QVERIFY(!errors.filter(u"--now (error 123)"_qs).isEmpty());
}

// Starts the tests with a QCoreApplication, so they run without a display. The moc file is
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestEngineJob)
#include "tst_engine_job.moc"
