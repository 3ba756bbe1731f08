// The engine as a real process: what its backups leave on disk, its schedule and its commands.
#include "EngineTestSupport.h"

#include "engine/ZipBackup.h"
#include "platform/FileSystem.h"

#include <QStandardPaths>
#include <QTest>

#include <algorithm>

// Starts the backup engine as a child process and drives it over the pipe channels as the
// interface would. A TEngineFixture holds the data folder, settings and task list, and tasks added
// before StartEngine are there when the engine starts. Tests that post commands first wait for the
// "present" event, then for the running count of "finished" events. Only then do they read the
// history, the log and the destination folders. Fixture, owner and interface side are local to
// each test, so nothing carries over from one test to the next.
class TestEngineBackups : public QObject
{
    Q_OBJECT

private slots:
    void backupsOnDisk();
    void failingDestinationKeepsEngineRunning();
    void scheduledTasks();
    void reloadAndLogCommands();
    void newcomersTask();
};

// Runs three tasks with different storage settings over the same two files, changes one file, runs
// again, and compares disk, history and log. The first task makes one archive, the second keeps a
// limited number of full copies, the third is incremental.
void TestEngineBackups::backupsOnDisk()
{
    TEngineFixture fx(true);
    fx.WriteData(u"docs/a.txt"_qs, "alpha");
    fx.WriteData(u"docs/sub/b.txt"_qs, "beta");
    const QString dst = fx.Root() + u"/dst"_qs;

    auto zip = fx.NewTask(u"Zipped"_qs, {fx.Data(u"docs"_qs)}, dst + u"/zip"_qs);
    zip->Compress = 1;
    const QString zipID = fx.AddTask(std::move(zip));
    auto keep = fx.NewTask(u"Kept"_qs, {fx.Data(u"docs"_qs)}, dst + u"/keep"_qs);
    keep->SeparatedBackups = true;
    // The task runs three times below, so the limit of 2 has to remove exactly one copy.
    keep->FullCopiesToKeep = 2;
    const QString keepID = fx.AddTask(std::move(keep));
    auto inc = fx.NewTask(u"Incremental"_qs, {fx.Data(u"docs"_qs)}, dst + u"/inc"_qs);
    inc->SeparatedBackups = true;
    // Type 1 asks for incremental, yet the first run is recorded as type 0, a full backup; only
    // the second record carries 1.
    inc->BackupType = 1;
    const QString incID = fx.AddTask(std::move(inc));

    TRecordingOwner owner;
    TInterfaceSide ui(true, &owner);
    QVERIFY(fx.StartEngine());
    QTRY_VERIFY_WITH_TIMEOUT(owner.events.contains(u"present"_qs), Slow);
    int runs = 0;
    // Posts one command for all ids and waits for it to end. A command gives one "finished"
    // however many tasks it names, so three ids raise the count by 1. The count runs from the
    // start of the test, hence the cumulative runs.
    auto runSelected = [&](const QStringList &ids) {
        ui.Post(CMD_BACKUPSELECTED, ToCommaText(ids));
        ++runs;
        QTRY_COMPARE_WITH_TIMEOUT(owner.count(u"finished"_qs), runs, Slow);
    };

    // Files changed within two seconds before a backup began are taken again by the next one.
    QTest::qWait(2100);
    runSelected({zipID, keepID, incID});
    // An outside program judges the archive where it is installed; otherwise the engine's own
    // check does.
    if (!QStandardPaths::findExecutable(u"unzip"_qs).isEmpty()) {
        QProcess unzip;
        unzip.start(u"unzip"_qs, {u"-t"_qs, dst + u"/zip/Backup.zip"_qs});
        QVERIFY(unzip.waitForFinished());
        QCOMPARE(unzip.exitCode(), 0);
    } else {
        QString error;
        QVERIFY2(vw::engine::TZipBackup::Verify(dst + u"/zip/Backup.zip"_qs, QString(), &error), qPrintable(error));
    }

    // Only b.txt changes after the first run. a.txt was written more than two seconds before that
    // run, so the incremental task must leave it out.
    fx.WriteData(u"docs/sub/b.txt"_qs, "beta 2");
    QTest::qWait(2100);
    runSelected({keepID, incID});
    // The third copy for this task alone; the incremental history stays at two records.
    runSelected({keepID});

    // Full copies to keep: the oldest of three went with its record.
    const auto kept = historyOf(fx.DBFolder(), keepID);
    // Record and folder must go together, so both the history and the directory are counted.
    QCOMPARE(kept.size(), 2);
    QCOMPARE(QDir(dst + u"/keep"_qs).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 2);
    for (const TBackup &r : kept)
        QCOMPARE(filesBelow(producedFolder(r)), (QStringList{u"docs/a.txt"_qs, u"docs/sub/b.txt"_qs}));

    // Incremental: only what changed.
    const auto incs = historyOf(fx.DBFolder(), incID);
    QCOMPARE(incs.size(), 2);
    QCOMPARE(incs[0].BackupType, 0);
    QCOMPARE(incs[1].BackupType, 1);
    // A full copy would also list docs/a.txt here.
    QCOMPARE(filesBelow(producedFolder(incs[1])), QStringList{u"docs/sub/b.txt"_qs});
    QCOMPARE(readAll(producedFolder(incs[1]) + u"/docs/sub/b.txt"_qs), QByteArray("beta 2"));
    QStringList log;
    QVERIFY(ReadTextFile(fx.DBFolder() + u"log.txt"_qs, log));
    // Error lines begin with ERR. The whole log is printed on failure, since a single line seldom
    // shows what led to it.
    QVERIFY2(log.filter(QRegularExpression(u"^ERR"_qs)).isEmpty(), qPrintable(log.join(u'\n')));
}

// A backup that cannot create its destination still ends with "finished", leaves no history
// record, and does not stop the engine from serving the next command.
void TestEngineBackups::failingDestinationKeepsEngineRunning()
{
    TEngineFixture fx(true);
    fx.WriteData(u"docs/a.txt"_qs, "alpha");
    fx.WriteData(u"plain"_qs, "not a folder");
    // "plain" is a regular file, so no folder can be made below it, whatever rights the test runs
    // with.
    const QString bad = fx.AddTask(fx.NewTask(u"Bad"_qs, {fx.Data(u"docs"_qs)}, fx.Data(u"plain/sub"_qs)));
    const QString good = fx.AddTask(fx.NewTask(u"Good"_qs, {fx.Data(u"docs"_qs)}, fx.Root() + u"/dst"_qs));
    TRecordingOwner owner;
    TInterfaceSide ui(true, &owner);
    QVERIFY(fx.StartEngine());
    QTRY_VERIFY_WITH_TIMEOUT(owner.events.contains(u"present"_qs), Slow);
    ui.Post(CMD_BACKUPSELECTED, bad);
    QTRY_COMPARE_WITH_TIMEOUT(owner.count(u"finished"_qs), 1, Slow);
    // The error line is awaited separately, because the test does not rely on its order relative
    // to "finished".
    QTRY_VERIFY_WITH_TIMEOUT(!owner.errorLines().filter(u"Cannot create the destination folder"_qs).isEmpty(), Slow);
    QVERIFY(historyOf(fx.DBFolder(), bad).isEmpty());
    ui.Post(CMD_BACKUPSELECTED, good);
    QTRY_COMPARE_WITH_TIMEOUT(owner.count(u"finished"_qs), 2, Slow);
    // The good task shares the engine process with the failed one, so one record here shows that
    // the failure left no lasting effect.
    QCOMPARE(historyOf(fx.DBFolder(), good).size(), 1);
    QCOMPARE(fx.engine.state(), QProcess::Running);
}

// Posts no command: the engine must start the due tasks by itself. Eight tasks share one due time,
// five of them must run, and three must stay idle for different reasons.
void TestEngineBackups::scheduledTasks()
{
    TEngineFixture fx(true);
    fx.WriteData(u"docs/a.txt"_qs, "alpha");
    // Due a few seconds from now (not across midnight, which would move the calendar days).
    while (QTime::currentTime() > QTime(23, 59, 45))
        QTest::qWait(1000);
    // The four seconds leave the engine time to start before the tasks fall due. The latest start
    // the loop lets through is 23:59:45, which gives 23:59:49, still the same day.
    const QDateTime soon = QDateTime::currentDateTime().addSecs(4);
    // Milliseconds are dropped: 10:00:03.700 becomes 10:00:03, so the due time is a whole second
    // in the later comparisons.
    const QDateTime at(soon.date(), QTime(soon.time().hour(), soon.time().minute(), soon.time().second()));
    const QDate today = at.date();
    // One row per task: its name, which also names the destination folder, its ScheduleType and
    // whether it is disabled.
    struct Kind
    {
        QString name;
        int type;
        bool disabled;
    };
    // "disabled" has the same type as "once" and "other day" the same as "weekly", so each differs
    // from a task that runs in just one point.
    const QList<Kind> kinds{{u"once"_qs, 0, false},      {u"daily"_qs, 1, false},   {u"weekly"_qs, 2, false},
                            {u"monthly"_qs, 3, false},   {u"yearly"_qs, 4, false},  {u"disabled"_qs, 0, true},
                            {u"by hand"_qs, 6, false},   {u"other day"_qs, 2, false}};
    QHash<QString, QString> ids;
    for (const Kind &k : kinds) {
        auto t = fx.NewTask(k.name, {fx.Data(u"docs"_qs)}, fx.Root() + u"/dst/"_qs + k.name);
        t->ScheduleType = k.type;
        t->Disabled = k.disabled;
        t->DateTime = DateTimeToDouble(at);
        // Qt counts weekdays from 1 for Monday to 7 for Sunday. The day is added to the date, not
        // to the number, so Sunday is followed by 1 and not by 8.
        t->DayOfTheWeek = QString::number(k.name == u"other day"_qs ? today.addDays(1).dayOfWeek() : today.dayOfWeek());
        t->DayOfTheMonth = QString::number(today.day());
        // The task's month counts from 0, so March is stored as 2.
        t->Month = today.month() - 1;
        ids.insert(k.name, fx.AddTask(std::move(t)));
    }
    TRecordingOwner owner;
    TInterfaceSide ui(true, &owner);
    QVERIFY(fx.StartEngine());
    const QStringList due{u"once"_qs, u"daily"_qs, u"weekly"_qs, u"monthly"_qs, u"yearly"_qs};
    // The history is read again on each try, until all five due tasks have exactly one record.
    QTRY_VERIFY_WITH_TIMEOUT(std::all_of(due.begin(), due.end(),
                                         [&](const QString &n) { return historyOf(fx.DBFolder(), ids[n]).size() == 1; }),
                             Slow);
    // Tasks due at the same moment form one batch, so five backups report a single "finished".
    QTRY_COMPARE_WITH_TIMEOUT(owner.count(u"finished"_qs), 1, Slow);
    // Checked after the batch has ended, when a task wrongly taken as due would have left its
    // record.
    for (const QString &n : {u"disabled"_qs, u"by hand"_qs, u"other day"_qs})
        QVERIFY2(historyOf(fx.DBFolder(), ids[n]).isEmpty(), qPrintable(n));
    // One at a time, in list order: each backup ends before the next begins.
    QStringList log;
    QVERIFY(ReadTextFile(fx.DBFolder() + u"log.txt"_qs, log));
    QStringList order;
    for (const QString &line : log) {
        // Reduces the log to start and end marks: a "started" line of "once" becomes "once +", its
        // "(full) finished" line "once -". Other lines are skipped.
        static const QRegularExpression re(u"Backup of task \"([^\"]+)\" (started|\\(full\\) finished)"_qs);
        const auto m = re.match(line);
        if (m.hasMatch())
            order << m.captured(1) + u' ' + (m.captured(2) == u"started"_qs ? u"+"_qs : u"-"_qs);
    }
    // Ten marks: "once +", "once -", "daily +" and so on. Overlapping backups would put "daily +"
    // before "once -" and fail.
    QStringList expected;
    for (const QString &n : due)
        expected << n + u" +"_qs << n + u" -"_qs;
    QCOMPARE(order, expected);
    // The next due time of a daily task is the same time tomorrow.
    const TBackup daily = historyOf(fx.DBFolder(), ids[u"daily"_qs]).front();
    // Compared as text to the second, so a fraction of a second lost in the double does not
    // matter.
    QCOMPARE(DoubleToDateTime(daily.NextDueTime).toString(u"yyyy-MM-dd hh:mm:ss"_qs),
             at.addDays(1).toString(u"yyyy-MM-dd hh:mm:ss"_qs));
}

// Takes one running engine through its commands one after another; later steps use the task and
// the log that earlier steps made.
void TestEngineBackups::reloadAndLogCommands()
{
    TEngineFixture fx(true);
    fx.WriteData(u"docs/a.txt"_qs, "alpha");
    TRecordingOwner owner;
    TInterfaceSide ui(true, &owner);
    QVERIFY(fx.StartEngine());
    QTRY_VERIFY_WITH_TIMEOUT(owner.events.contains(u"present"_qs), Slow);
    // Looks for a part of a line in the log lines received so far; clearing logLines starts a new
    // search window.
    auto logged = [&](const QString &part) { return !owner.logLines.filter(part).isEmpty(); };

    // A task added after the start is known after the list is reloaded.
    const QString id = fx.AddTask(fx.NewTask(u"Late"_qs, {fx.Data(u"docs"_qs)}, fx.Root() + u"/dst"_qs));
    // The order matters: the backup names an id that the engine learns only from the reload.
    ui.Post(CMD_RELOADLIST);
    ui.Post(CMD_BACKUPSELECTED, id);
    QTRY_COMPARE_WITH_TIMEOUT(owner.count(u"finished"_qs), 1, Slow);
    QCOMPARE(historyOf(fx.DBFolder(), id).size(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(logged(u"Copied "_qs), Slow); // verbose

    // New settings: no per-file lines any more.
    fx.settings->SetLogVerbose(false);
    // Settings must be stored before the command is posted, because the engine is another process
    // and cannot see the fixture's objects.
    fx.settings->SaveSettings(false);
    ui.Post(CMD_RELOADINI);
    QTRY_VERIFY_WITH_TIMEOUT(logged(u"Engine settings reloaded"_qs), Slow);
    // Cleared only after the engine confirms the reload, so "Copied " lines of the first run
    // cannot count against the second.
    owner.logLines.clear();
    ui.Post(CMD_BACKUPSELECTED, id);
    QTRY_COMPARE_WITH_TIMEOUT(owner.count(u"finished"_qs), 2, Slow);
    // The finish line comes after the copying, so once it has arrived, a per-file line would have
    // arrived too and the negative check means something.
    QTRY_VERIFY_WITH_TIMEOUT(logged(u"Backup of task \"Late\" (full) finished"_qs), Slow);
    QVERIFY(!logged(u"Copied "_qs));

    // The log is copied only where the interface reads it.
    const QString copy = fx.DBFolder() + u"log_copy.txt"_qs;
    const QString elsewhere = fx.Root() + u"/elsewhere.txt"_qs;
    // The refused path is posted first. When the permitted copy exists, the refusal is not still
    // waiting behind it.
    ui.Post(CMD_COPYLOG, elsewhere);
    ui.Post(CMD_COPYLOG, copy);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(copy), Slow);
    QStringList copied;
    QVERIFY(ReadTextFile(copy, copied));
    QVERIFY(!startedTasks(copied).isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(!owner.errorLines().filter(u"The log is copied only to"_qs).isEmpty(), Slow);
    QVERIFY(!QFileInfo::exists(elsewhere));

    // Update results and unknown words are logged.
    ui.Post(CMD_LUNEWVERSIONWARNING, u"5.4 is out"_qs);
    ui.Post(CMD_LUERROR, u"no answer"_qs);
    // An unknown command word is named in an error line, and the engine runs on, as the last check
    // shows.
    ui.Post(u"CMD_NONSENSE"_qs);
    QTRY_VERIFY_WITH_TIMEOUT(logged(u"5.4 is out"_qs), Slow);
    QTRY_VERIFY_WITH_TIMEOUT(!owner.errorLines().filter(u"no answer"_qs).isEmpty(), Slow);
    QTRY_VERIFY_WITH_TIMEOUT(!owner.errorLines().filter(u"CMD_NONSENSE"_qs).isEmpty(), Slow);

    // Deleting the log.
    QVERIFY(QFileInfo::exists(fx.DBFolder() + u"log.txt"_qs));
    ui.Post(CMD_DELETELOG);
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(fx.DBFolder() + u"log.txt"_qs), Slow);
    QCOMPARE(fx.engine.state(), QProcess::Running);
}

// No window system is needed. The moc output needs only the class declaration, so a test body can
// still follow it.
QTEST_GUILESS_MAIN(TestEngineBackups)
#include "tst_engine_backups.moc"

// A task as a new user makes it ("Use attributes" and "Reset attributes" on, incremental): its
// backups write no error line, a file system without extended attributes is one information
// line, a marked file loses its mark once it is in a backup, and each record names the task.
void TestEngineBackups::newcomersTask()
{
    TEngineFixture fx(true);
    fx.WriteData(u"docs/a.txt"_qs, "alpha");
    fx.WriteData(u"docs/b.txt"_qs, "beta");
    const QString marked = fx.Data(u"docs/b.txt"_qs);
    // False where the file system cannot hold the mark; the check after the first run is then
    // skipped.
    const bool attributes = vw::platform::SetArchiveFlag(marked, true);
    // The source given here is replaced below by a list of three items: kind 1 for the folder,
    // kind 0 for single files.
    auto task = fx.NewTask(u"Newcomer"_qs, {fx.Data(u"docs"_qs)}, fx.Root() + u"/dst"_qs);
    task->UseAttributes = true;
    task->ResetAttributes = true;
    task->BackupType = 1;
    task->SeparatedBackups = true;
    // The files of /proc lie on a file system that keeps no extended attributes.
    task->Source = ToCommaText({MakeLocationItem(1, fx.Data(u"docs"_qs)), MakeLocationItem(0, u"/proc/version"_qs),
                                MakeLocationItem(0, u"/proc/cpuinfo"_qs)});
    const QString id = fx.AddTask(std::move(task));

    TRecordingOwner owner;
    TInterfaceSide ui(true, &owner);
    QVERIFY(fx.StartEngine());
    QTRY_VERIFY_WITH_TIMEOUT(owner.events.contains(u"present"_qs), Slow);
    for (int run = 1; run <= 2; ++run) {
        ui.Post(CMD_BACKUPSELECTED, id);
        QTRY_COMPARE_WITH_TIMEOUT(owner.count(u"finished"_qs), run, Slow);
        // The first run is the one that must clear the mark; the second starts with it already
        // gone.
        if (run == 1 && attributes)
            QVERIFY(!vw::platform::ArchiveFlag(marked));
    }
    const auto records = historyOf(fx.DBFolder(), id);
    QCOMPARE(records.size(), 2);
    QCOMPARE(records[1].BackupType, 1);
    for (const TBackup &r : records)
        QCOMPARE(r.EngineText, u"Newcomer"_qs);
    QStringList log;
    QVERIFY(ReadTextFile(fx.DBFolder() + u"log.txt"_qs, log));
    QVERIFY2(log.filter(QRegularExpression(u"^ERR"_qs)).isEmpty(), qPrintable(log.join(u'\n')));
    // One line per backup, for the two files of /proc.
    QCOMPARE(log.filter(u"keeps no extended attributes"_qs).size(), 2);
    QCOMPARE(log.filter(QRegularExpression(u"Task \"Newcomer\": [0-9]+ files, .* to "_qs)).size(), 2); // the results
}
