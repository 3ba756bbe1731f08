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


class TestEngineE2E : public QObject
{
    Q_OBJECT

private slots:
    void channels_data();
    void channels();
    void requestsOfTheService_data();
    void requestsOfTheService();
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
    QTRY_COMPARE_WITH_TIMEOUT(startedTasks(owner.logLines), (QStringList{u"A"_qs, u"C"_qs}), Slow);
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
    QTRY_COMPARE_WITH_TIMEOUT(startedTasks(owner.logLines), (QStringList{u"C"_qs, u"B"_qs}), Slow);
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
    QTRY_VERIFY_WITH_TIMEOUT(!owner.errorLines().filter(u"aborted"_qs).isEmpty(), Slow);

    // One batch pushed through the feeds as the engine would push it.
    const QString batch = ToCommaText({record(u"/usr/bin/notes"_qs, u"today.txt"_qs, StatusRunRequest),
                                       record(u"/usr/bin/tool"_qs, u"-x"_qs, StatusRunAndWaitRequest),
                                       record(u"class:Editor"_qs, u"TRUE"_qs, StatusCloseWindowRequest),
                                       record(QString(), QString(), StatusCloseInterface)});
    QCOMPARE(fx.RunEngineOnce({u"--send-status"_qs, batch}), 0);
    QTRY_VERIFY_WITH_TIMEOUT(owner.events.contains(u"close"_qs), Slow);
    const qsizetype run = owner.events.indexOf(u"run /usr/bin/notes today.txt"_qs);
    QVERIFY(run >= 0);
    QCOMPARE(owner.events.mid(run, 4), (QStringList{u"run /usr/bin/notes today.txt"_qs, u"runwait /usr/bin/tool -x"_qs,
                                                    u"closewindow class:Editor TRUE"_qs, u"close"_qs}));
    QCOMPARE(fx.RunEngineOnce({u"--send-log"_qs, ToCommaText({u"plain line"_qs, u"ERR bad line"_qs, u"err quiet"_qs})}), 0);
    QTRY_VERIFY_WITH_TIMEOUT(owner.logLines.contains(u"ERR? ERR bad line"_qs), Slow);
    QVERIFY(owner.logLines.contains(u"plain line"_qs));
    QVERIFY(owner.logLines.contains(u"err quiet"_qs));

    // Batches longer than one pipe message arrive whole and in order.
    QStringList lines, requests, runs;
    for (int i = 0; i < 100; ++i) {
        const QString n = u"%1"_qs.arg(i, 3, 10, QChar(u'0'));
        lines << u"line %1 of a batch longer than one pipe message"_qs.arg(n);
        requests << record(u"/usr/bin/batch"_qs, u"item-%1-of-a-long-batch"_qs.arg(n), StatusRunRequest);
        runs << u"run /usr/bin/batch item-%1-of-a-long-batch"_qs.arg(n);
    }
    QVERIFY(ToCommaText(lines).size() > 4001 && ToCommaText(requests).size() > 4001);
    QCOMPARE(fx.RunEngineOnce({u"--send-log"_qs, ToCommaText(lines)}), 0);
    QTRY_VERIFY_WITH_TIMEOUT(owner.logLines.contains(lines.constLast()), Slow);
    const qsizetype first = owner.logLines.indexOf(lines.constFirst());
    QVERIFY(first >= 0);
    QCOMPARE(owner.logLines.mid(first, 100), lines);
    QCOMPARE(fx.RunEngineOnce({u"--send-status"_qs, ToCommaText(requests)}), 0);
    QTRY_VERIFY_WITH_TIMEOUT(owner.events.contains(runs.constLast()), Slow);
    const qsizetype firstRun = owner.events.indexOf(runs.constFirst());
    QVERIFY(firstRun >= 0);
    QCOMPARE(owner.events.mid(firstRun, 100), runs);

    // The log file holds what the feed carried.
    QStringList logFile;
    QVERIFY(ReadTextFile(fx.DBFolder() + u"log.txt"_qs, logFile));
    QCOMPARE(startedTasks(logFile), (QStringList{u"A"_qs, u"C"_qs, u"C"_qs, u"B"_qs, u"D"_qs}));

    // A close request ends the engine cleanly, and the interface sees it go.
    QVERIFY(fx.StopEngine());
    QCOMPARE(fx.engine.exitCode(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(owner.events.contains(u"absent"_qs), Slow);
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
    QStringList log;
    QVERIFY(ReadTextFile(fx.DBFolder() + u"log.txt"_qs, log));
    QVERIFY2(log.filter(QRegularExpression(u"^ERR"_qs)).isEmpty(), qPrintable(log.join(u'\n')));
    // The shutdown comes after the end of the run, through the replaceable command.
    QTRY_COMPARE_WITH_TIMEOUT(readAll(fx.ShutdownLog()), QByteArray("poweroff force\n"), Slow);
}

QTEST_GUILESS_MAIN(TestEngineE2E)
#include "tst_engine_e2e.moc"
