// The interface's channel workers against the real engine program, killed and started again.
#include "engine/EngineTestSupport.h"

#include <QTest>

#include <csignal>

class TestEngineRestart : public QObject
{
    Q_OBJECT

private slots:
    void killedMidBackupThenRunAgain_data();
    void killedMidBackupThenRunAgain();
};

void TestEngineRestart::killedMidBackupThenRunAgain_data()
{
    QTest::addColumn<bool>("usePipes");
    QTest::newRow("pipes") << true;
    QTest::newRow("shared memory") << false;
}

// An engine killed in the middle of a backup never sends its end. The next engine's backup,
// asked for once, must still be reported from its start to its end.
void TestEngineRestart::killedMidBackupThenRunAgain()
{
    QFETCH(bool, usePipes);
    QVERIFY2(QFile::exists(QStringLiteral(VW_BIN_DIR "/Vaultwyn")), "the engine stand-in is not built");
    TEngineFixture fx(usePipes);
    fx.WriteData(u"docs/a.txt"_qs, "alpha");
    // A pause before the backup keeps it running for as long as the test needs.
    auto slow = fx.NewTask(u"Slow"_qs, {fx.Data(u"docs"_qs)}, fx.Root() + u"/slow"_qs);
    slow->BeforeBackupEvents = ToCommaText({ToCommaText({u"PAUSE"_qs, u"60"_qs, QString()})});
    const QString slowId = fx.AddTask(std::move(slow));
    const QString quickId = fx.AddTask(fx.NewTask(u"Quick"_qs, {fx.Data(u"docs"_qs)}, fx.Root() + u"/quick"_qs));

    TRecordingOwner owner;
    TInterfaceSide ui(usePipes, &owner);
    QVERIFY(fx.StartEngine());
    QTRY_COMPARE_WITH_TIMEOUT(owner.count(u"present"_qs), 1, Slow);
    ui.Post(CMD_BACKUPSELECTED, slowId);
    QTRY_COMPARE_WITH_TIMEOUT(owner.count(u"started"_qs), 1, Slow);
    ::kill(pid_t(fx.engine.processId()), SIGKILL);
    QVERIFY(fx.engine.waitForFinished());
    // Absent once before the engine started, then once for the kill.
    QTRY_COMPARE_WITH_TIMEOUT(owner.count(u"absent"_qs), 2, Slow);

    QVERIFY(fx.StartEngine());
    QTRY_COMPARE_WITH_TIMEOUT(owner.count(u"present"_qs), 2, Slow);
    ui.Post(CMD_BACKUPSELECTED, quickId);
    QTRY_COMPARE_WITH_TIMEOUT(owner.count(u"finished"_qs), 1, Slow);
    QCOMPARE(owner.count(u"started"_qs), 2);
    QCOMPARE(historyOf(fx.DBFolder(), quickId).size(), 1);
}

QTEST_GUILESS_MAIN(TestEngineRestart)
#include "tst_enginerestart.moc"
