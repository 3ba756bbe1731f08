// The engine's status feed as a real process sees it: an interface whose reader is busy, an
// interface that is not there, a request too long for the feed.
#include "EngineTestSupport.h"

#include <QDeadlineTimer>
#include <QTest>
#include <QThread>

class TestEngineFeed : public QObject
{
    Q_OBJECT

private slots:
    void interfaceReaderHeld_data();
    void interfaceReaderHeld();
    void requestsOnlyToAnInterface();
    void requestTooLong_data();
    void requestTooLong();
};

void TestEngineFeed::interfaceReaderHeld_data()
{
    QTest::addColumn<bool>("usePipes");
    QTest::newRow("pipes") << true;
    QTest::newRow("shared memory") << false;
}

// The interface's status reader waits inside a call (a message box) while a run of backups starts
// and ends: more records than the feed holds pile up, and the end must still arrive. The hold
// lasts VW_TEST_HOLD_SECONDS (at least the run; 120 shows a long box by hand).
void TestEngineFeed::interfaceReaderHeld()
{
    QFETCH(bool, usePipes);
    const int holdSeconds = std::max(8, qEnvironmentVariableIntValue("VW_TEST_HOLD_SECONDS"));
    TEngineFixture fx(usePipes);
    fx.settings->SetLogVerbose(false);
    fx.settings->SaveSettings(false);
    fx.WriteData(u"src/a.txt"_qs, "alpha");
    // Long task names make long start records: a few fill the status block or a pipe message.
    constexpr int tasks = 40;
    QStringList ids;
    for (int i = 0; i < tasks; ++i)
        ids << fx.AddTask(fx.NewTask(QString(3000, QLatin1Char('n')) + QString::number(i), {fx.Data(u"src"_qs)},
                                     fx.Root() + u"/dst/"_qs + QString::number(i)));

    class HoldingOwner : public TRecordingOwner
    {
    public:
        int hold = 0;
        std::function<bool()> allDone;
        bool doneWhileHeld = false;
        void BackupStarted() override
        {
            TRecordingOwner::BackupStarted();
            QDeadlineTimer until(qint64(hold) * 1000);
            while (!until.hasExpired())
                QThread::msleep(100);
            doneWhileHeld = allDone();
        }
    } owner;
    owner.hold = holdSeconds;
    owner.allDone = [&] {
        for (const QString &id : ids)
            if (historyOf(fx.DBFolder(), id).isEmpty())
                return false;
        return true;
    };
    TInterfaceSide ui(usePipes, &owner);
    QVERIFY(fx.StartEngine());
    QTRY_VERIFY_WITH_TIMEOUT(owner.events.contains(u"present"_qs), Slow);
    ui.Post(CMD_BACKUPALL);
    QTRY_COMPARE_WITH_TIMEOUT(owner.count(u"started"_qs), 1, Slow + holdSeconds * 1000);
    QVERIFY2(owner.doneWhileHeld, "the run did not end while the reader was held: hold longer");
    QTRY_COMPARE_WITH_TIMEOUT(owner.count(u"finished"_qs), 1, Slow);
    QCOMPARE(owner.count(u"started"_qs), 1);
    // The interface is free again: the next run is seen from start to end.
    ui.Post(CMD_BACKUPSELECTED, ids.first());
    owner.hold = 0;
    QTRY_COMPARE_WITH_TIMEOUT(owner.count(u"finished"_qs), 2, Slow);
}

// Shared memory: records made while no interface is there never reach a later one, and a request
// is refused (and logged) when no interface is there to take it.
void TestEngineFeed::requestsOnlyToAnInterface()
{
    TEngineFixture fx(false);
    fx.settings->SetUseCurrentDesktop(true);
    fx.settings->SaveSettings(false);
    auto t = fx.NewTask(u"Events"_qs, {}, fx.Root() + u"/dst"_qs);
    t->BackupType = 3;
    t->ScheduleType = 0; // once, in a few seconds
    t->DateTime = DateTimeToDouble(QDateTime::currentDateTime().addSecs(4));
    t->BeforeBackupEvents = ToCommaText({ToCommaText({u"EXECUTE"_qs, u"/usr/bin/notes"_qs, u"today.txt"_qs})});
    const QString id = fx.AddTask(std::move(t));
    QVERIFY(fx.StartEngine(true));
    // The task runs once with nobody there.
    QTRY_VERIFY_WITH_TIMEOUT(!historyOf(fx.DBFolder(), id).isEmpty(), Slow);
    QStringList log;
    QTRY_VERIFY_WITH_TIMEOUT((ReadTextFile(fx.DBFolder() + u"log.txt"_qs, log),
                              !log.filter(u"Cannot run /usr/bin/notes: no interface"_qs).isEmpty()),
                             Slow);

    TRecordingOwner owner;
    TInterfaceSide ui(false, &owner);
    QTRY_VERIFY_WITH_TIMEOUT(owner.events.contains(u"present"_qs), Slow);
    // A few cycles of the reader: nothing old comes through.
    QTest::qWait(3000);
    QVERIFY2(owner.events == QStringList{u"present"_qs}, qPrintable(owner.events.join(u',')));
    QVERIFY(owner.progress.isEmpty());
}

void TestEngineFeed::requestTooLong_data()
{
    interfaceReaderHeld_data();
}

// A request that no message can carry is refused with an error line; the backup goes on.
void TestEngineFeed::requestTooLong()
{
    QFETCH(bool, usePipes);
    TEngineFixture fx(usePipes);
    fx.settings->SetUseCurrentDesktop(true);
    fx.settings->SaveSettings(false);
    auto t = fx.NewTask(u"Events"_qs, {}, fx.Root() + u"/dst"_qs);
    t->BackupType = 3;
    t->BeforeBackupEvents = ToCommaText({ToCommaText({u"EXECUTEANDWAIT"_qs, u"/usr/bin/tool"_qs, QString(12000, u'x')}),
                                         ToCommaText({u"EXECUTE"_qs, u"/usr/bin/notes"_qs, u"today.txt"_qs})});
    const QString id = fx.AddTask(std::move(t));
    TRecordingOwner owner;
    TInterfaceSide ui(usePipes, &owner);
    QVERIFY(fx.StartEngine(true));
    QTRY_VERIFY_WITH_TIMEOUT(owner.events.contains(u"present"_qs), Slow);
    ui.Post(CMD_BACKUPSELECTED, id);
    QTRY_COMPARE_WITH_TIMEOUT(owner.count(u"finished"_qs), 1, Slow);
    QVERIFY(owner.events.filter(u"runwait"_qs).isEmpty());
    QVERIFY(owner.events.contains(u"run /usr/bin/notes today.txt"_qs));
    QTRY_VERIFY_WITH_TIMEOUT(!owner.errorLines().filter(u"Cannot run /usr/bin/tool: the request is too long"_qs).isEmpty(), Slow);
    QCOMPARE(historyOf(fx.DBFolder(), id).size(), 1);
}

QTEST_GUILESS_MAIN(TestEngineFeed)
#include "tst_engine_feed.moc"
