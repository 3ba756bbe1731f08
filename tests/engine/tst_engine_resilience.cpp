// The engine as a real process: killing the interface side or the engine itself.
#include "EngineTestSupport.h"

#include <QElapsedTimer>
#include <QTest>

#include <csignal>

class TestEngineResilience : public QObject
{
    Q_OBJECT

private slots:
    void interfaceKilled_data();
    void interfaceKilled();
    void engineKilledMidBackup();
};

void TestEngineResilience::interfaceKilled_data()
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

void TestEngineResilience::interfaceKilled()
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

void TestEngineResilience::engineKilledMidBackup()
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

QTEST_GUILESS_MAIN(TestEngineResilience)
#include "tst_engine_resilience.moc"
