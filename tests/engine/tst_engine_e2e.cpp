// The engine as a real process, driven through the link library as the interface drives it.
#include "EngineTestSupport.h"

#include "engine/ZipBackup.h"
#include "link/StatusFeed.h"
#include "model/History.h"
#include "model/TextFile.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QTimer>
#include <QStandardPaths>
#include <QTest>

#include <csignal>

namespace {

constexpr int Slow = 20000; // generous: the machine is shared

QString record(const QString &task, const QString &text, int code)
{
    return EncodeStatusRecord({task, text, code, 0, 0});
}

QList<TBackup> historyOf(const QString &db, const QString &taskID)
{
    QStringList lines;
    ReadTextFile(HistoryFilePath(db, taskID), lines);
    QList<TBackup> out;
    for (const QString &l : lines) {
        TBackup b;
        b.Parse(l);
        out << b;
    }
    return out;
}

QStringList filesBelow(const QString &root)
{
    QStringList out;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(root).relativeFilePath(it.next());
    out.sort();
    return out;
}

QString producedFolder(const TBackup &b)
{
    int kind = -1;
    QString text;
    ParseLocationItem(FromCommaText(b.Files).value(0), kind, text);
    return kind == 1 ? text : QString();
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Lines of the log that mention a task's start, in order.
QStringList startedTasks(const QStringList &lines)
{
    QStringList out;
    static const QRegularExpression re(QStringLiteral("Backup of task \"([^\"]+)\" started"));
    for (const QString &l : lines) {
        const auto m = re.match(l);
        if (m.hasMatch())
            out << m.captured(1);
    }
    return out;
}

} // namespace

class TestEngineE2E : public QObject
{
    Q_OBJECT

private slots:
    void channels_data();
    void channels();
    void backupsOnDisk();
    void failingDestinationKeepsEngineRunning();
    void requestsOfTheService_data();
    void requestsOfTheService();
    void interfaceKilled_data();
    void interfaceKilled();
    void engineKilledMidBackup();
};

void TestEngineE2E::channels_data()
{
    QTest::addColumn<bool>("usePipes");
    QTest::newRow("pipes") << true;
    QTest::newRow("shared memory") << false;
}

void TestEngineE2E::channels()
{
    QFETCH(bool, usePipes);
    TEngineFixture fx(usePipes);
    fx.WriteData(u"a/one.txt"_qs, "one");
    fx.WriteData(u"a/deep/two.txt"_qs, "two");
    fx.WriteData(u"c/three.txt"_qs, "three");
    const QString dst = fx.Root() + u"/dst"_qs;
    const QString a = fx.AddTask(fx.NewTask(u"A"_qs, {fx.Data(u"a"_qs)}, dst + u"/A"_qs));
    auto disabled = fx.NewTask(u"B"_qs, {fx.Data(u"c"_qs)}, dst + u"/B"_qs);
    disabled->Disabled = true;
    const QString b = fx.AddTask(std::move(disabled));
    const QString c = fx.AddTask(fx.NewTask(u"C"_qs, {fx.Data(u"c"_qs)}, dst + u"/C"_qs));
    auto pausing = fx.NewTask(u"D"_qs, {fx.Data(u"c"_qs)}, dst + u"/D"_qs);
    pausing->Disabled = true;
    pausing->BeforeBackupEvents = ToCommaText({ToCommaText({u"PAUSE"_qs, u"120"_qs, QString()})});
    const QString d = fx.AddTask(std::move(pausing));

    TRecordingOwner owner;
    TInterfaceSide ui(usePipes, &owner);
    QVERIFY(fx.StartEngine());
    QTRY_VERIFY_WITH_TIMEOUT(owner.events.contains(u"present"_qs), Slow);

    // Run all: the enabled tasks in list order.
    ui.Post(CMD_BACKUPALL);
    QTRY_COMPARE_WITH_TIMEOUT(owner.count(u"finished"_qs), 1, Slow);
    QCOMPARE(owner.count(u"started"_qs), 1);
    QCOMPARE(startedTasks(owner.logLines), (QStringList{u"A"_qs, u"C"_qs}));
    QCOMPARE(filesBelow(dst + u"/A"_qs), (QStringList{u"a/deep/two.txt"_qs, u"a/one.txt"_qs}));
    QCOMPARE(readAll(dst + u"/A/a/deep/two.txt"_qs), QByteArray("two"));
    QCOMPARE(readAll(dst + u"/C/c/three.txt"_qs), QByteArray("three"));
    QCOMPARE(historyOf(fx.DBFolder(), a).size(), 1);
    QCOMPARE(historyOf(fx.DBFolder(), b).size(), 0);
    QVERIFY(!owner.progress.filter(a + u'|').isEmpty());

    // Run selected: the given tasks in the given order, a disabled one too.
    owner.logLines.clear();
    ui.Post(CMD_BACKUPSELECTED, ToCommaText({c, b}));
    QTRY_COMPARE_WITH_TIMEOUT(owner.count(u"finished"_qs), 2, Slow);
    QCOMPARE(startedTasks(owner.logLines), (QStringList{u"C"_qs, u"B"_qs}));
    QCOMPARE(historyOf(fx.DBFolder(), c).size(), 2);
    const TBackup rec = historyOf(fx.DBFolder(), b).value(0);
    QCOMPARE(rec.TaskID, b);
    QCOMPARE(rec.Destination, MakeLocationItem(1, dst + u"/B"_qs));
    QCOMPARE(FromCommaText(rec.Files), QStringList{MakeLocationItem(0, dst + u"/B/c/three.txt"_qs)});

    // Abort: the pause before the backup ends at once, nothing is recorded.
    ui.Post(CMD_BACKUPSELECTED, d);
    QTRY_COMPARE_WITH_TIMEOUT(owner.count(u"started"_qs), 3, Slow);
    QElapsedTimer clock;
    clock.start();
    ui.Post(CMD_ABORT);
    QTRY_COMPARE_WITH_TIMEOUT(owner.count(u"finished"_qs), 3, Slow);
    QVERIFY(clock.elapsed() < 60000);
    QCOMPARE(historyOf(fx.DBFolder(), d).size(), 0);
    QVERIFY(!QFileInfo::exists(dst + u"/D"_qs));
    QVERIFY(!owner.errorLines().filter(u"aborted"_qs).isEmpty());

    // One batch pushed through the feeds as the engine would push it.
    const QString batch = ToCommaText({record(u"/usr/bin/notes"_qs, u"today.txt"_qs, StatusRunRequest),
                                       record(u"class:Editor"_qs, u"TRUE"_qs, StatusCloseWindowRequest),
                                       record(QString(), QString(), StatusCloseInterface)});
    QCOMPARE(fx.RunEngineOnce({u"--send-status"_qs, batch}), 0);
    QTRY_VERIFY_WITH_TIMEOUT(owner.events.contains(u"close"_qs), Slow);
    const qsizetype run = owner.events.indexOf(u"run /usr/bin/notes today.txt"_qs);
    QVERIFY(run >= 0);
    QCOMPARE(owner.events.mid(run, 3), (QStringList{u"run /usr/bin/notes today.txt"_qs, u"closewindow class:Editor TRUE"_qs, u"close"_qs}));
    QCOMPARE(fx.RunEngineOnce({u"--send-log"_qs, ToCommaText({u"plain line"_qs, u"ERR bad line"_qs, u"err quiet"_qs})}), 0);
    QTRY_VERIFY_WITH_TIMEOUT(owner.logLines.contains(u"ERR? ERR bad line"_qs), Slow);
    QVERIFY(owner.logLines.contains(u"plain line"_qs));
    QVERIFY(owner.logLines.contains(u"err quiet"_qs));

    // The log file holds what the feed carried.
    QStringList logFile;
    QVERIFY(ReadTextFile(fx.DBFolder() + u"log.txt"_qs, logFile));
    QCOMPARE(startedTasks(logFile), (QStringList{u"A"_qs, u"C"_qs, u"C"_qs, u"B"_qs, u"D"_qs}));

    // A close request ends the engine cleanly, and the interface sees it go.
    QVERIFY(fx.StopEngine());
    QCOMPARE(fx.engine.exitCode(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(owner.events.contains(u"absent"_qs), Slow);
}

void TestEngineE2E::backupsOnDisk()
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
    keep->FullCopiesToKeep = 2;
    const QString keepID = fx.AddTask(std::move(keep));
    auto inc = fx.NewTask(u"Incremental"_qs, {fx.Data(u"docs"_qs)}, dst + u"/inc"_qs);
    inc->SeparatedBackups = true;
    inc->BackupType = 1;
    const QString incID = fx.AddTask(std::move(inc));

    TRecordingOwner owner;
    TInterfaceSide ui(true, &owner);
    QVERIFY(fx.StartEngine());
    QTRY_VERIFY_WITH_TIMEOUT(owner.events.contains(u"present"_qs), Slow);
    int runs = 0;
    auto runSelected = [&](const QStringList &ids) {
        ui.Post(CMD_BACKUPSELECTED, ToCommaText(ids));
        ++runs;
        QTRY_COMPARE_WITH_TIMEOUT(owner.count(u"finished"_qs), runs, Slow);
    };

    // Files changed within two seconds before a backup began are taken again by the next one.
    QTest::qWait(2100);
    runSelected({zipID, keepID, incID});
    if (!QStandardPaths::findExecutable(u"unzip"_qs).isEmpty()) {
        QProcess unzip;
        unzip.start(u"unzip"_qs, {u"-t"_qs, dst + u"/zip/Backup.zip"_qs});
        QVERIFY(unzip.waitForFinished());
        QCOMPARE(unzip.exitCode(), 0);
    } else {
        QString error;
        QVERIFY2(vw::engine::TZipBackup::Verify(dst + u"/zip/Backup.zip"_qs, QString(), &error), qPrintable(error));
    }

    fx.WriteData(u"docs/sub/b.txt"_qs, "beta 2");
    QTest::qWait(2100);
    runSelected({keepID, incID});
    runSelected({keepID});

    // Full copies to keep: the oldest of three went with its record.
    const auto kept = historyOf(fx.DBFolder(), keepID);
    QCOMPARE(kept.size(), 2);
    QCOMPARE(QDir(dst + u"/keep"_qs).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 2);
    for (const TBackup &r : kept)
        QCOMPARE(filesBelow(producedFolder(r)), (QStringList{u"docs/a.txt"_qs, u"docs/sub/b.txt"_qs}));

    // Incremental: only what changed.
    const auto incs = historyOf(fx.DBFolder(), incID);
    QCOMPARE(incs.size(), 2);
    QCOMPARE(incs[0].BackupType, 0);
    QCOMPARE(incs[1].BackupType, 1);
    QCOMPARE(filesBelow(producedFolder(incs[1])), QStringList{u"docs/sub/b.txt"_qs});
    QCOMPARE(readAll(producedFolder(incs[1]) + u"/docs/sub/b.txt"_qs), QByteArray("beta 2"));
    QVERIFY(owner.errorLines().isEmpty());
}

void TestEngineE2E::failingDestinationKeepsEngineRunning()
{
    TEngineFixture fx(true);
    fx.WriteData(u"docs/a.txt"_qs, "alpha");
    fx.WriteData(u"plain"_qs, "not a folder");
    const QString bad = fx.AddTask(fx.NewTask(u"Bad"_qs, {fx.Data(u"docs"_qs)}, fx.Data(u"plain/sub"_qs)));
    const QString good = fx.AddTask(fx.NewTask(u"Good"_qs, {fx.Data(u"docs"_qs)}, fx.Root() + u"/dst"_qs));
    TRecordingOwner owner;
    TInterfaceSide ui(true, &owner);
    QVERIFY(fx.StartEngine());
    QTRY_VERIFY_WITH_TIMEOUT(owner.events.contains(u"present"_qs), Slow);
    ui.Post(CMD_BACKUPSELECTED, bad);
    QTRY_COMPARE_WITH_TIMEOUT(owner.count(u"finished"_qs), 1, Slow);
    QVERIFY(!owner.errorLines().filter(u"Cannot create the destination folder"_qs).isEmpty());
    QVERIFY(historyOf(fx.DBFolder(), bad).isEmpty());
    ui.Post(CMD_BACKUPSELECTED, good);
    QTRY_COMPARE_WITH_TIMEOUT(owner.count(u"finished"_qs), 2, Slow);
    QCOMPARE(historyOf(fx.DBFolder(), good).size(), 1);
    QCOMPARE(fx.engine.state(), QProcess::Running);
}

void TestEngineE2E::requestsOfTheService_data()
{
    channels_data();
}

void TestEngineE2E::requestsOfTheService()
{
    QFETCH(bool, usePipes);
    TEngineFixture fx(usePipes);
    fx.settings->SetUseCurrentDesktop(true);
    fx.settings->SaveSettings(false);
    auto t = fx.NewTask(u"Events"_qs, {}, fx.Root() + u"/dst"_qs);
    t->BackupType = 3;
    t->BeforeBackupEvents = ToCommaText({ToCommaText({u"EXECUTE"_qs, u"/usr/bin/notes"_qs, u"today.txt"_qs}),
                                         ToCommaText({u"EXECUTEANDWAIT"_qs, u"/usr/bin/tool"_qs, u"-x"_qs}),
                                         ToCommaText({u"CLOSE"_qs, u"class:Editor"_qs, u"FALSE"_qs})});
    t->AfterBackupEvents = ToCommaText({ToCommaText({u"SHUTDOWN"_qs, u"TRUE"_qs, QString()})});
    const QString id = fx.AddTask(std::move(t));

    TRecordingOwner owner;
    TInterfaceSide ui(usePipes, &owner);
    // The interface answers a run-and-wait request once "its" program has ended.
    owner.onRunAndWait = [&](const QString &, const QString &, IEngineOwner::TRequestDone done) {
        QTimer::singleShot(500, [&ui, done] {
            ui.Post(CMD_UIRESPONSE, u"0"_qs);
            done();
        });
    };
    QVERIFY(fx.StartEngine(true));
    QTRY_VERIFY_WITH_TIMEOUT(owner.events.contains(u"present"_qs), Slow);
    ui.Post(CMD_BACKUPSELECTED, id);
    QTRY_COMPARE_WITH_TIMEOUT(owner.count(u"finished"_qs), 1, Slow);
    const QStringList requests = owner.events.filter(QRegularExpression(u"^(run|runwait|closewindow) "_qs));
    QCOMPARE(requests, (QStringList{u"run /usr/bin/notes today.txt"_qs, u"runwait /usr/bin/tool -x"_qs,
                                    u"closewindow class:Editor FALSE"_qs}));
    QCOMPARE(historyOf(fx.DBFolder(), id).size(), 1);
    QVERIFY2(owner.errorLines().isEmpty(), qPrintable(owner.errorLines().join(u'\n')));
    // The shutdown comes after the end of the run, through the replaceable command.
    QTRY_COMPARE_WITH_TIMEOUT(readAll(fx.ShutdownLog()), QByteArray("poweroff force\n"), Slow);
}

void TestEngineE2E::interfaceKilled_data()
{
    QTest::addColumn<bool>("usePipes");
    QTest::addColumn<QString>("when");
    for (bool pipes : {true, false}) {
        const QString form = pipes ? u"pipes"_qs : u"shm"_qs;
        QTest::newRow(qPrintable(form + u" at once"_qs)) << pipes << u"now"_qs;
        QTest::newRow(qPrintable(form + u" mid-backup"_qs)) << pipes << u"STARTED"_qs;
        QTest::newRow(qPrintable(form + u" during run-and-wait"_qs)) << pipes << u"RUNWAIT"_qs;
    }
}

void TestEngineE2E::interfaceKilled()
{
    QFETCH(bool, usePipes);
    QFETCH(QString, when);
    TEngineFixture fx(usePipes);
    fx.settings->SetUseCurrentDesktop(true);
    fx.settings->SaveSettings(false);
    fx.WriteData(u"docs/a.txt"_qs, "alpha");
    auto t = fx.NewTask(u"Slow"_qs, {fx.Data(u"docs"_qs)}, fx.Root() + u"/dst"_qs);
    t->BeforeBackupEvents = ToCommaText({ToCommaText({when == u"RUNWAIT"_qs ? u"EXECUTEANDWAIT"_qs : u"PAUSE"_qs,
                                                      when == u"RUNWAIT"_qs ? u"/usr/bin/tool"_qs : u"3"_qs, QString()})});
    const QString id = fx.AddTask(std::move(t));
    QVERIFY(fx.StartEngine(true));

    QProcess helper;
    helper.start(QStringLiteral(VW_TEST_HELPER_DIR "/helper_engine_ui"),
                 {usePipes ? u"pipes"_qs : u"shm"_qs, u"--hold-runwait"_qs, CMD_BACKUPSELECTED, id});
    QVERIFY(helper.waitForStarted());
    QByteArray seen;
    if (when != u"now"_qs) {
        QTRY_VERIFY_WITH_TIMEOUT((seen += helper.readAllStandardOutput()).contains(when.toLatin1()), Slow);
    }
    helper.kill();
    helper.waitForFinished();

    // The engine goes on: it ends what it was doing and serves the next interface. (An interface
    // that restarts within a second is not noticed through shared memory: wait for the engine.)
    QCOMPARE(fx.engine.state(), QProcess::Running);
    if (!usePipes && when == u"RUNWAIT"_qs) {
        QTRY_VERIFY_WITH_TIMEOUT(([&] {
                                     QStringList log;
                                     ReadTextFile(fx.DBFolder() + u"log.txt"_qs, log);
                                     return !log.filter(u"Stopped waiting for /usr/bin/tool"_qs).isEmpty();
                                 }()),
                                 Slow);
    }
    TRecordingOwner owner;
    TInterfaceSide ui(usePipes, &owner);
    QTRY_VERIFY_WITH_TIMEOUT(owner.events.contains(u"present"_qs), Slow);
    QTRY_VERIFY_WITH_TIMEOUT(!historyOf(fx.DBFolder(), id).isEmpty() || when == u"now"_qs, 30000);
    const int before = int(historyOf(fx.DBFolder(), id).size());
    // The pause or the abandoned wait is over: a new run goes through.
    ui.Post(CMD_BACKUPSELECTED, id);
    owner.onRunAndWait = [&](const QString &, const QString &, IEngineOwner::TRequestDone done) {
        ui.Post(CMD_UIRESPONSE, u"0"_qs);
        done();
    };
    QTRY_VERIFY_WITH_TIMEOUT(int(historyOf(fx.DBFolder(), id).size()) > before, 30000);
    QCOMPARE(fx.engine.state(), QProcess::Running);
}

void TestEngineE2E::engineKilledMidBackup()
{
    TEngineFixture fx(true);
    // A large file of zeros takes the archive a while and costs no disk space.
    fx.WriteData(u"big/readme.txt"_qs, "small");
    {
        QFile big(fx.Data(u"big/zeros.bin"_qs));
        QVERIFY(big.open(QIODevice::WriteOnly));
        QVERIFY(big.resize(qint64(6) << 30));
    }
    fx.settings->SetZipCompressionLevel(1);
    fx.settings->SetCheckTheCRCForCompressedArchives(false);
    fx.settings->SaveSettings(false);
    const QString dst = fx.Root() + u"/dst"_qs;
    auto t = fx.NewTask(u"Big"_qs, {fx.Data(u"big"_qs)}, dst);
    t->Compress = 1;
    const QString id = fx.AddTask(std::move(t));
    auto small = fx.NewTask(u"Other"_qs, {}, dst + u"/other"_qs);
    small->Source = ToCommaText({MakeLocationItem(0, fx.Data(u"big/readme.txt"_qs))});
    const QString other = fx.AddTask(std::move(small));
    QStringList listBefore;
    QVERIFY(ReadTextFile(fx.settings->GetCurrentList(), listBefore));

    TRecordingOwner owner;
    TInterfaceSide ui(true, &owner);
    for (int round = 0; round < 2; ++round) {
        QVERIFY(fx.StartEngine());
        QTRY_COMPARE_WITH_TIMEOUT(owner.count(u"present"_qs), round + 1, Slow);
        // A command that went to the engine killed before is lost with it: post until one arrives.
        QElapsedTimer posted;
        QTRY_VERIFY_WITH_TIMEOUT(([&] {
                                     if (!posted.isValid() || posted.elapsed() > 3000) {
                                         ui.Post(CMD_BACKUPSELECTED, ToCommaText({other, id}));
                                         posted.start();
                                     }
                                     return !owner.progress.filter(u"zeros.bin"_qs).isEmpty();
                                 }()),
                                 Slow);
        ::kill(pid_t(fx.engine.processId()), SIGKILL);
        fx.engine.waitForFinished();
        // Absent once before the first start, then once per kill.
        QTRY_COMPARE_WITH_TIMEOUT(owner.count(u"absent"_qs), round + 2, Slow);
        owner.progress.clear();

        // Whole files: the task list unchanged, every history line a record, no archive in place.
        QStringList list;
        QVERIFY(ReadTextFile(fx.settings->GetCurrentList(), list));
        QCOMPARE(list, listBefore);
        for (const QString &task : {id, other}) {
            QStringList lines;
            QVERIFY(ReadTextFile(HistoryFilePath(fx.DBFolder(), task), lines));
            for (const QString &l : lines)
                QCOMPARE(FromCommaText(l).size(), TBackup::FieldCount);
        }
        QCOMPARE(historyOf(fx.DBFolder(), other).size(), round + 1);
        QVERIFY(!QFileInfo::exists(dst + u"/Backup.zip"_qs));
    }
    QVERIFY(fx.settings->LoadList());
    QCOMPARE(fx.settings->TaskCount(), 2);
}

QTEST_GUILESS_MAIN(TestEngineE2E)
#include "tst_engine_e2e.moc"
