/*
 * Runs the interface's end of the engine link against a helper process that plays the engine,
 * mostly once over pipes and once over shared memory. A test typically builds a command queue or a
 * recording owner, starts a worker on it, drives the helper through lines on its standard input,
 * and then polls the recorded calls, the helper's output or the text of a shared block. The owner
 * lives on the test's thread, so its calls arrive only while that thread handles events, as the
 * QTRY macros, qWait and the helper's waitForLine do. Fixed waits after a successful check prove
 * that nothing further arrives.
 */
#include "LinkTestSupport.h"

#include "link/EngineCommands.h"
#include "link/EngineSide.h"
#include "link/IPCMaster.h"
#include "link/InfoReader.h"
#include "link/LogReader.h"
#include "link/SharedBlock.h"
#include "link/StatusFeed.h"
#include "model/CommaText.h"
#include "model/bmConstants.h"
#include "platform/NamedMutex.h"
#include "platform/SharedMemory.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTimer>
#include <QtTest>

#include <cerrno>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

using namespace vw::platform;

namespace {

const QString id1 = QStringLiteral("{0F8E2C3A-1B2C-4D5E-8F90-A1B2C3D4E5F6}");
const QString id2 = QStringLiteral("{7A6B5C4D-3E2F-4101-9213-243546576879}");

// The recorder puts the code last: record(id1, "/data/a.txt", 1, 10, 5) is expected back as
// progress, task, text, 10, 5, 1. Codes that are requests reuse the first two fields for other
// things, such as a program and its parameters.
QString record(const QString &task, const QString &text, int code, int partial = 0, int total = 0)
{
    return EncodeStatusRecord({task, text, code, partial, total});
}

QString pipeOrShm(bool pipes)
{
    return pipes ? QStringLiteral("pipe") : QStringLiteral("shm");
}

// The slave block as the engine would see it.
QString slaveBlockText()
{
    TSharedMemory block;
    // A block that cannot be opened gets a text of its own, so a test that expects an empty block
    // cannot pass because there is none.
    if (!block.open(bm::CommandMappingName()))
        return QStringLiteral("<no block>");
    return ReadBlockText(block.data(), block.size());
}

// Acts as the engine writing to the block, under the mutex that guards it; the lock is held until
// the function returns. QVERIFY needs a void function and leaves only this helper when it fails,
// so the calling test still runs on although it is already marked as failed.
void setSlaveBlockText(const QString &text)
{
    TNamedMutex mutex(bm::CommandMappingMutexName());
    TNamedMutexLocker lock(mutex);
    TSharedMemory block;
    QVERIFY(block.open(bm::CommandMappingName()));
    QVERIFY(WriteBlockText(block.data(), block.size(), text));
}

// Starts the engine end of a feed and waits until it is ready.
bool startFeed(TPeer &peer, const char *feed, bool pipes)
{
    // The helper prints READY only after it has built its feed writer, so a batch may be sent as
    // soon as this returns true.
    return peer.start({u"feed"_qs, QString::fromLatin1(feed), pipeOrShm(pipes)})
        && peer.waitForLine("READY");
}

// Puts one batch through the engine end and waits for its answer.
bool sendBatch(TPeer &peer, const QString &batch)
{
    // The helper splits its input at spaces and line ends, hence the percent-encoding. Each wait
    // moves the peer's scan position past the line it found, so the answer read here belongs to
    // this batch and not to an earlier one. "OK 0" also ends the wait, but gives false.
    peer.send("BATCH " + pct(batch).toLatin1());
    QByteArray answer;
    return peer.waitForLine("OK", 5000, &answer) && answer == "OK 1";
}

} // namespace

class TestChannels : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls init and cleanup around every data row, so each row gets an empty folder. It
    // must exist before a worker or helper starts: workers read the variable in this process, and
    // the helper inherits it. Cleanup runs after the test's locals are gone, so their workers and
    // helpers end before the folder is removed.
    void init() { m_ipc = std::make_unique<TIpcDir>(); }
    void cleanup() { m_ipc.reset(); }

    void commandEncoding_data();
    void commandEncoding();
    void slaveBlockMergesBehindPending();
    void fullSlaveBlockDropsBatch();
    void commandPipeCarriesBatches();

    void presenceReportedOnChange_data();
    void presenceReportedOnChange();
    void statusBatchDispatch_data();
    void statusBatchDispatch();
    void statusRequests_data();
    void statusRequests();
    void runAndWaitHoldsFeedNotOwner_data();
    void runAndWaitHoldsFeedNotOwner();

    void logLines_data();
    void logLines();
    void engineFeedSplitsAndKeeps_data();
    void engineFeedSplitsAndKeeps();

    void runRequestsNeedCheckedWriter_data();
    void runRequestsNeedCheckedWriter();
    void engineGoneEndsBackup_data();
    void engineGoneEndsBackup();
    void unusableChannelSaysWhy_data();
    void unusableChannelSaysWhy();
    void firstCommandAfterEngineRestart();

    void stopAllWorkers_data();
    void stopAllWorkers();
    void ownerStopsReaderInsideCall_data();
    void ownerStopsReaderInsideCall();

private:
    std::unique_ptr<TIpcDir> m_ipc;
};

// --- commands ----------------------------------------------------------------------------------

void TestChannels::commandEncoding_data()
{
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<QString>("encoded");
    QTest::addColumn<QString>("batch");
    QTest::newRow("no parameters") << QStringList{CMD_ABORT} << u"CMD_ABORT,,,"_qs << u"\"CMD_ABORT,,,\""_qs;
    // A command is a comma text of four fields, the word and three parameters. The ID list
    // contains a comma, so it is quoted inside the command; the batch then quotes the whole
    // command as one item and doubles those inner quotes.
    QTest::newRow("two task IDs") << QStringList{CMD_BACKUPSELECTED, ToCommaText({id1, id2})}
                                  << (u"CMD_BACKUPSELECTED,\""_qs + id1 + u',' + id2 + u"\",,"_qs)
                                  << (u"\"CMD_BACKUPSELECTED,\"\""_qs + id1 + u',' + id2 + u"\"\",,\""_qs);
    // Here a space alone, without any comma, is enough to make the field quoted.
    QTest::newRow("path with spaces") << QStringList{CMD_COPYLOG, u"/opt/Vault wyn/DB/log_copy.txt"_qs}
                                      << u"CMD_COPYLOG,\"/opt/Vault wyn/DB/log_copy.txt\",,"_qs
                                      << u"\"CMD_COPYLOG,\"\"/opt/Vault wyn/DB/log_copy.txt\"\",,\""_qs;
}

void TestChannels::commandEncoding()
{
    QFETCH(QStringList, command);
    QFETCH(QString, encoded);
    QFETCH(QString, batch);
    TEngineCommandQueue queue;
    // For the row without parameters value(1) lies past the end of the list and gives an empty
    // string, so one call serves all rows.
    queue.PostEngineCommand(command.value(0), command.value(1));
    const QStringList items = queue.TakeAll();
    QCOMPARE(items, QStringList{encoded});
    QVERIFY(queue.TakeAll().isEmpty());
    QCOMPARE(EncodeCommandBatch(items), batch);
    const QList<TEngineCommand> back = DecodeCommandBatch(batch);
    QCOMPARE(back.size(), 1);
    QCOMPARE(back.first().Word, command.value(0));
    QCOMPARE(back.first().P1, command.value(1));
}

void TestChannels::slaveBlockMergesBehindPending()
{
    TEngineCommandQueue queue;
    TIPCMaster master(&queue);
    // The block must be there as soon as the master is constructed, before its thread runs; the
    // next check reads it in that state.
    QVERIFY(master.BlockOpen());
    QCOMPARE(slaveBlockText(), QString());

    // Two commands into an empty block: one two-item batch, the first posted first.
    queue.PostEngineCommand(CMD_RELOADINI);
    // Both commands are queued before the thread starts, so its first look at the queue finds them
    // together. Posting after the start could split them over two cycles.
    queue.PostEngineCommand(CMD_RELOADLIST);
    master.start();
    QTRY_COMPARE(slaveBlockText(), u"\"CMD_RELOADINI,,,\",\"CMD_RELOADLIST,,,\""_qs);

    // What the engine has not taken stays in front of newer commands.
    queue.PostEngineCommand(CMD_BACKUPSELECTED, ToCommaText({id1, id2}));
    // Nobody has emptied the block yet, so the two pending items and the new one make three.
    QTRY_COMPARE(FromCommaText(slaveBlockText()).size(), 3);

    // A real engine takes the batch and leaves the empty string.
    TPeer engine;
    QVERIFY(engine.start({u"commands"_qs, u"shm"_qs}));
    QVERIFY(engine.waitForLine("READY"));
    QByteArray line;
    QVERIFY(engine.waitForLine("CMD", 5000, &line));
    // The three trailing spaces are the separators in front of three empty parameters.
    QCOMPARE(line, QByteArray("CMD CMD_RELOADINI   "));
    QVERIFY(engine.waitForLine("CMD", 5000, &line));
    QCOMPARE(line, QByteArray("CMD CMD_RELOADLIST   "));
    QVERIFY(engine.waitForLine("CMD", 5000, &line));
    // Parameters are percent-encoded and hold no spaces, so splitting gives CMD at 0, the word at
    // 1 and the first parameter at 2.
    QCOMPARE(line.split(' ').value(1), QByteArray("CMD_BACKUPSELECTED"));
    QCOMPARE(FromCommaText(unpct(line.split(' ').value(2))), (QStringList{id1, id2}));
    QTRY_COMPARE(slaveBlockText(), QString());
}

void TestChannels::fullSlaveBlockDropsBatch()
{
    TEngineCommandQueue queue;
    TIPCMaster master(&queue);
    // Appending the abort would take 15 more characters: 9 for the word, 3 commas, 2 quotes and
    // the comma between items. The test relies on the block having less room than that left.
    const QString full = QString(9990, u'x');
    setSlaveBlockText(full);
    queue.PostEngineCommand(CMD_ABORT);
    master.start();
    // Nothing visible marks the drop, so the wait has to be long enough for the worker to take the
    // command. If it were still queued, it would appear next to the later command and fail the
    // last comparison.
    QTest::qWait(1500);
    QCOMPARE(slaveBlockText(), full);

    // The engine empties the block: the dropped batch is not sent again, the next one goes in
    // alone.
    setSlaveBlockText(QString());
    queue.PostEngineCommand(CMD_DELETELOG);
    QTRY_COMPARE(slaveBlockText(), u"\"CMD_DELETELOG,,,\""_qs);
}

void TestChannels::commandPipeCarriesBatches()
{
    TEngineCommandQueue queue;
    TIPCMasterPipe master(&queue);
    master.start();
    // No engine yet: these are lost, and nothing blocks.
    queue.PostEngineCommand(CMD_RELOADINI);
    // The engine may start only once the queue is empty; otherwise this command could still reach
    // it and the final check for lost commands would fail.
    QTRY_VERIFY2(queue.IsEmpty(), "the worker never took the command");

    TPeer engine;
    QVERIFY(engine.start({u"commands"_qs, u"pipe"_qs}));
    QVERIFY(engine.waitForLine("READY"));
    queue.PostEngineCommand(CMD_RELOADLIST);
    queue.PostEngineCommand(CMD_BACKUPSELECTED, ToCommaText({id1, id2}));
    QByteArray line;
    QVERIFY(engine.waitForLine("CMD", 5000, &line));
    QCOMPARE(line, QByteArray("CMD CMD_RELOADLIST   "));
    QVERIFY(engine.waitForLine("CMD", 5000, &line));
    QCOMPARE(FromCommaText(unpct(line.split(' ').value(2))), (QStringList{id1, id2}));

    // A batch longer than one message arrives as an empty message of kind 255.
    queue.PostEngineCommand(CMD_LUNEWVERSIONWARNING, QString(4100, u'n'));
    QVERIFY(engine.waitForLine("TOOLONG 1", 5000));
    // lines() returns everything printed so far, including lines already matched, so this covers
    // the whole run: neither the command posted without an engine nor the overlong one may appear
    // as a command.
    for (const QByteArray &l : engine.lines())
        QVERIFY2(!l.startsWith("CMD CMD_RELOADINI") && !l.startsWith("CMD CMD_LUNEW"), l.constData());
}

// --- status feed -------------------------------------------------------------------------------

namespace {

// The reader keeps working with the owner it is given, so the tests declare the owner first and it
// is destroyed last. The shared memory reader gets no queue for answers here; a test that needs
// one builds the reader itself.
std::unique_ptr<TLinkThread> makeStatusReader(bool pipes, IEngineOwner *owner)
{
    if (pipes)
        return std::make_unique<TInfoReaderPipe>(owner);
    return std::make_unique<TInfoReader>(owner);
}

void addFormRows()
{
    QTest::addColumn<bool>("pipes");
    QTest::newRow("pipe") << true;
    QTest::newRow("shared memory") << false;
}

} // namespace

void TestChannels::presenceReportedOnChange_data()
{
    addFormRows();
}

void TestChannels::presenceReportedOnChange()
{
    QFETCH(bool, pipes);
    TRecordingOwner owner;
    auto reader = makeStatusReader(pipes, &owner);
    reader->start();
    // The first report comes even though no engine was ever seen. After that only a change may be
    // reported, which the long wait checks.
    QTRY_COMPARE(owner.calls, QStringList{u"absent"_qs});
    QTest::qWait(1500);
    QCOMPARE(owner.calls, QStringList{u"absent"_qs});
    {
        TPeer engine;
        QVERIFY(startFeed(engine, "status", pipes));
        QTRY_COMPARE(owner.calls, (QStringList{u"absent"_qs, u"present"_qs}));
        QTest::qWait(1500);
        QCOMPARE(owner.calls.size(), 2);
        // QUIT lets the helper leave its event loop and destroy its feed writer in the ordinary
        // way; an engine that is killed is tested separately.
        engine.send("QUIT");
        QVERIFY(engine.finish());
    }
    QTRY_COMPARE(owner.calls, (QStringList{u"absent"_qs, u"present"_qs, u"absent"_qs}));
    QTest::qWait(1500);
    QCOMPARE(owner.calls.size(), 3);
    QVERIFY(!owner.wrongThread);
}

void TestChannels::statusBatchDispatch_data()
{
    addFormRows();
}

void TestChannels::statusBatchDispatch()
{
    QFETCH(bool, pipes);
    TRecordingOwner owner;
    auto reader = makeStatusReader(pipes, &owner);
    reader->start();
    TPeer engine;
    QVERIFY(startFeed(engine, "status", pipes));
    QTRY_VERIFY(owner.calls.contains(u"present"_qs));
    // Drops the presence calls so that later comparisons can be exact. Presence is reported only
    // on a change, so with the engine still running no further one is due.
    owner.calls.clear();

    // Three progress records, malformed ones among them, the end record, and a second end.
    const QStringList batch{
        record(id1, u"/data/a.txt"_qs, 1, 10, 5),
        ToCommaText({id1, u"four"_qs, u"1"_qs, u"2"_qs}),
        ToCommaText({id1, u"/data/b, \"quoted\".txt"_qs, u"2"_qs, u"half"_qs, u"40"_qs}),
        ToCommaText({id1, u"six"_qs, u"1"_qs, u"2"_qs, u"3"_qs, u"4"_qs}),
        record(id1, u"/data/c.txt"_qs, 0, 100, 100),
        record(id1, QString(), StatusBackupEnded),
        record(id1, QString(), StatusBackupEnded),
    };
    QVERIFY(sendBatch(engine, ToCommaText(batch)));
    // The start is not in the batch; the first progress record implies it. The records with four
    // and six fields produce no call. "half" is read as 0, which gives 0|40|2. The second end
    // finds no backup running and stays silent.
    const QStringList expected{
        u"started"_qs,
        u"progress|"_qs + id1 + u"|/data/a.txt|10|5|1"_qs,
        u"progress|"_qs + id1 + u"|/data/b, \"quoted\".txt|0|40|2"_qs,
        u"progress|"_qs + id1 + u"|/data/c.txt|100|100|0"_qs,
        u"finished"_qs,
    };
    QTRY_COMPARE(owner.calls, expected);

    // A running backup without progress only starts the busy state.
    QVERIFY(sendBatch(engine, ToCommaText({record(id2, QString(), StatusBackupRunning)})));
    QTRY_COMPARE(owner.calls.size(), 6);
    QCOMPARE(owner.calls.last(), u"started"_qs);
    // Leaves time for a wrong progress or end call to show up after the start.
    QTest::qWait(1200);
    QCOMPARE(owner.calls.size(), 6);
    QVERIFY(!owner.wrongThread);
}

void TestChannels::statusRequests_data()
{
    addFormRows();
}

void TestChannels::statusRequests()
{
    QFETCH(bool, pipes);
    TRecordingOwner owner;
    auto reader = makeStatusReader(pipes, &owner);
    reader->start();
    TPeer engine;
    QVERIFY(startFeed(engine, "status", pipes));
    QTRY_VERIFY(owner.calls.contains(u"present"_qs));
    owner.calls.clear();
    const QStringList batch{
        record(u"/usr/bin/report tool"_qs, u"--when done"_qs, StatusRunRequest),
        record(u"Backup window"_qs, u"true"_qs, StatusCloseWindowRequest),
        record(u"Other window"_qs, u"no"_qs, StatusCloseWindowRequest),
        record(QString(), QString(), StatusCloseInterface),
    };
    QVERIFY(sendBatch(engine, ToCommaText(batch)));
    // Only "true" sets the force flag; "no" gives 0. None of these requests counts as backup
    // activity, so no start is expected before them. Running programs is honoured over shared
    // memory as well because the temporary folder is private.
    const QStringList expected{
        u"run|/usr/bin/report tool|--when done"_qs,
        u"closewindow|Backup window|1"_qs,
        u"closewindow|Other window|0"_qs,
        u"close"_qs,
    };
    QTRY_COMPARE(owner.calls, expected);
}

void TestChannels::runAndWaitHoldsFeedNotOwner_data()
{
    addFormRows();
}

void TestChannels::runAndWaitHoldsFeedNotOwner()
{
    QFETCH(bool, pipes);
    TRecordingOwner owner;
    auto reader = makeStatusReader(pipes, &owner);
    reader->start();
    TPeer engine;
    QVERIFY(startFeed(engine, "status", pipes));
    QTRY_VERIFY(owner.calls.contains(u"present"_qs));
    owner.calls.clear();

    // Both records travel in one batch, so the second is already with the reader while the first
    // is being waited for. If the wait did not hold the feed, the second would show up below.
    QVERIFY(sendBatch(engine, ToCommaText({record(u"/usr/bin/setup"_qs, u"-q"_qs, StatusRunAndWaitRequest), record(id1, u"next"_qs, 3, 1, 1)})));
    QTRY_COMPARE(owner.calls, QStringList{u"runwait|/usr/bin/setup|-q"_qs});
    QVERIFY(owner.pendingDone);

    // While the program "runs", the owner's thread goes on with its events and the feed waits.
    int ticks = 0;
    QTimer timer;
    connect(&timer, &QTimer::timeout, this, [&ticks] { ++ticks; });
    timer.start(50);
    QTest::qWait(1500);
    // About 30 ticks fit into the wait. Asking for 10 allows for a slow machine and still fails if
    // the owner's thread was blocked.
    QVERIFY(ticks >= 10);
    QCOMPARE(owner.calls.size(), 1);

    // The program ends (done may come from any thread): the next record is handled.
    std::thread([done = owner.pendingDone] { done(); }).join();
    // Three calls: the request, then the start that the progress record implies, then the progress
    // itself.
    QTRY_COMPARE(owner.calls.size(), 3);
    QCOMPARE(owner.calls.at(1), u"started"_qs);
    QCOMPARE(owner.calls.at(2), u"progress|"_qs + id1 + u"|next|1|1|3"_qs);
}

// --- log feed ----------------------------------------------------------------------------------

void TestChannels::logLines_data()
{
    addFormRows();
}

void TestChannels::logLines()
{
    QFETCH(bool, pipes);
    TRecordingOwner owner;
    TLogReader reader(&owner, pipes);
    reader.start();
    TPeer engine;
    QVERIFY(startFeed(engine, "log", pipes));

    // An empty batch writes nothing (and an empty block stays empty).
    QVERIFY(sendBatch(engine, QString()));
    QTest::qWait(1200);
    QVERIFY(owner.calls.isEmpty());

    const QStringList lines{u"12:00:01 Backup of \"Docs\" started"_qs, u"ERR 12:00:02 Cannot open a.txt"_qs,
                            u"err in lower case is plain"_qs, u"ERRONEOUS, but it starts with ERR"_qs, u" ERR indented"_qs};
    // Each line is encoded separately because a bare space separates the items.
    engine.send("ITEMS " + pct(lines.at(0)).toLatin1() + ' ' + pct(lines.at(1)).toLatin1() + ' ' + pct(lines.at(2)).toLatin1() + ' '
                + pct(lines.at(3)).toLatin1() + ' ' + pct(lines.at(4)).toLatin1());
    QVERIFY(engine.waitForLine("OK 5"));
    // The error flag depends on upper-case ERR at the very start of the line, whatever follows it.
    // So "ERRONEOUS" counts as an error, while the lower-case and the indented line do not.
    const QStringList expected{u"log|"_qs + lines.at(0) + u"|0"_qs, u"log|"_qs + lines.at(1) + u"|1"_qs, u"log|"_qs + lines.at(2) + u"|0"_qs,
                               u"log|"_qs + lines.at(3) + u"|1"_qs, u"log|"_qs + lines.at(4) + u"|0"_qs};
    QTRY_COMPARE(owner.calls, expected);
    QVERIFY(!owner.wrongThread);
    // The reader must also have taken the text out of the block, or the lines would be read again.
    if (!pipes) {
        TSharedMemory block;
        QVERIFY(block.open(bm::LogMappingName()));
        QCOMPARE(ReadBlockText(block.data(), block.size()), QString());
    }
}

void TestChannels::engineFeedSplitsAndKeeps_data()
{
    QTest::addColumn<bool>("pipes");
    QTest::addColumn<QList<int>>("lengths");
    // How many items the writer reports as dealt with, which can differ from how many arrive. A
    // dropped line counts as taken, since offering it again would not help; a line that did not
    // fit does not count.
    QTest::addColumn<int>("taken");
    QTest::addColumn<QList<int>>("arrived");
    QTest::newRow("pipe: one batch over several messages") << true << QList<int>{2000, 2000, 2000} << 3 << QList<int>{2000, 2000, 2000};
    QTest::newRow("pipe: a line no message can hold is dropped") << true << QList<int>{5000, 10} << 2 << QList<int>{10};
    // Two lines of more than half the log block each.
    const int big = int(LogBlockSize / sizeof(char16_t) / 2) + 100;
    // Each line is half the block plus 100 characters, so one fits alone but two exceed the block
    // by about 200. The writer takes the first and answers 1.
    QTest::newRow("block: what does not fit is kept") << false << QList<int>{big, big} << 1 << QList<int>{big};
}

void TestChannels::engineFeedSplitsAndKeeps()
{
    QFETCH(bool, pipes);
    QFETCH(QList<int>, lengths);
    QFETCH(int, taken);
    QFETCH(QList<int>, arrived);
    TRecordingOwner owner;
    TLogReader reader(&owner, pipes);
    reader.start();
    TPeer engine;
    QVERIFY(startFeed(engine, "log", pipes));
    // The reader serves the pipe and the engine end connects to it. The items are sent only once
    // that connection is counted, so the outcome does not depend on timing.
    if (pipes)
        QTRY_COMPARE(reader.Server()->ClientCount(), 1);
    // Line i consists of one letter, a for the first and b for the second, so its origin and the
    // order can be told from a single character.
    QByteArray items = "ITEMS";
    for (int i = 0; i < lengths.size(); ++i)
        items += ' ' + pct(QString(lengths.at(i), QChar(u'a' + i))).toLatin1();
    engine.send(items);
    QVERIFY(engine.waitForLine("OK " + QByteArray::number(taken)));
    QTRY_COMPARE(owner.calls.size(), arrived.size());
    // The helper does not offer the untaken line again, so it must not turn up later by itself.
    QTest::qWait(1200);
    QCOMPARE(owner.calls.size(), arrived.size());
    for (int i = 0; i < arrived.size(); ++i) {
        // "log|" is 4 characters and "|0" is 2, so a line of 2000 gives a call of 2006. Index 4 is
        // the line's first letter.
        QCOMPARE(owner.calls.at(i).size(), arrived.at(i) + 6); // "log|" + line + "|0"
        if (i > 0)
            QVERIFY(owner.calls.at(i).at(4) > owner.calls.at(i - 1).at(4)); // in the order sent
    }
}

// --- stopping ----------------------------------------------------------------------------------

void TestChannels::stopAllWorkers_data()
{
    addFormRows();
}

void TestChannels::stopAllWorkers()
{
    QFETCH(bool, pipes);
    TRecordingOwner owner;
    TEngineCommandQueue queue;
    TLogReader log(&owner, pipes);
    std::unique_ptr<TLinkThread> master;
    if (pipes)
        master = std::make_unique<TIPCMasterPipe>(&queue);
    else
        master = std::make_unique<TIPCMaster>(&queue);
    auto status = makeStatusReader(pipes, &owner);
    log.start();
    master->start();
    status->start();

    // An engine that keeps reporting; the owner's thread stops spinning its events, so the
    // readers are left waiting for calls that cannot run until they are stopped.
    TPeer engine;
    QVERIFY(startFeed(engine, "status", pipes));
    QTRY_VERIFY(owner.calls.contains(u"present"_qs));
    QVERIFY(sendBatch(engine, ToCommaText({record(id1, u"f"_qs, 1, 1, 1), record(id1, u"g"_qs, 1, 2, 2)})));
    queue.PostEngineCommand(CMD_ABORT);
    // msleep handles no events, unlike qWait, so from here on calls meant for the owner stay
    // undelivered.
    QThread::msleep(1500);

    QElapsedTimer t;
    t.start();
    // The stop comes from the very thread whose calls the status reader may be waiting for. If it
    // only waited for the reader to end, both threads would hang.
    status->StopAndWait();
    master->StopAndWait();
    log.StopAndWait();
    status.reset();
    master.reset();
    // The limit covers all three stops and the destruction of two workers together, so no worker
    // may sit out a long wait before it notices the stop.
    QVERIFY2(t.elapsed() < 1500, qPrintable(QString::number(t.elapsed())));
    QVERIFY(!owner.wrongThread);
}

void TestChannels::ownerStopsReaderInsideCall_data()
{
    addFormRows();
}

void TestChannels::ownerStopsReaderInsideCall()
{
    // The main window ends when the engine asks it to, and its shutdown stops and frees the
    // status reader from inside that very call.
    QFETCH(bool, pipes);
    // The reader is a member of the derived class, so it is destroyed before the recorder it calls
    // into, even when a check fails early.
    struct TClosingOwner : TRecordingOwner
    {
        std::unique_ptr<TLinkThread> reader;
        void CloseRequest() override
        {
            TRecordingOwner::CloseRequest();
            // Destroys the reader while its own call is still in progress on this thread. The
            // reader must not wait here for that call to return, nor touch itself afterwards.
            reader.reset();
        }
    } owner;
    owner.reader = makeStatusReader(pipes, &owner);
    owner.reader->start();
    TPeer engine;
    QVERIFY(startFeed(engine, "status", pipes));
    QTRY_VERIFY(owner.calls.contains(u"present"_qs));
    // The record behind the close request would give a start and a progress call if the freed
    // reader still delivered it.
    QVERIFY(sendBatch(engine, ToCommaText({record(QString(), QString(), StatusCloseInterface), record(id1, u"after"_qs, 1)})));
    QTRY_VERIFY(!owner.reader);
    QTest::qWait(300);
    QCOMPARE(owner.calls.last(), u"close"_qs);
}

void TestChannels::runRequestsNeedCheckedWriter_data()
{
    QTest::addColumn<bool>("pipes");
    QTest::addColumn<bool>("shared");
    QTest::newRow("shared memory, private folder") << false << false;
    QTest::newRow("shared memory, shared folder") << false << true;
    QTest::newRow("pipe, shared folder") << true << true;
}

// In a folder that other accounts may write to, anyone of them could have put a request into the
// status block: requests to run programs are only honoured where the writer is checked.
void TestChannels::runRequestsNeedCheckedWriter()
{
    QFETCH(bool, pipes);
    QFETCH(bool, shared);
    // 02770 lets members of the group write but keeps everyone else out. The channel still works
    // in such a folder and only the requests to run programs are refused, whereas the
    // world-writable folder in a later test makes the channel unusable. The mode is set before the
    // reader starts.
    if (shared)
        QCOMPARE(::chmod(QFile::encodeName(m_ipc->path()).constData(), 02770), 0);
    TRecordingOwner owner;
    TEngineCommandQueue answers;
    std::unique_ptr<TLinkThread> reader;
    if (pipes)
        reader = std::make_unique<TInfoReaderPipe>(&owner);
    else
        reader = std::make_unique<TInfoReader>(&owner, &answers);
    reader->start();
    TPeer engine;
    QVERIFY(startFeed(engine, "status", pipes));
    QTRY_VERIFY(owner.calls.contains(u"present"_qs));
    owner.calls.clear();
    QVERIFY(sendBatch(engine, ToCommaText({record(u"/usr/bin/tool"_qs, u"-a"_qs, StatusRunRequest),
                                          record(u"/usr/bin/waited"_qs, u"-b"_qs, StatusRunAndWaitRequest),
                                          record(id1, u"/data/a.txt"_qs, 1)})));
    // The pipe stays honoured in the shared folder; shared memory is honoured only in the private
    // one.
    const bool honoured = pipes || !shared;
    if (honoured) {
        QTRY_COMPARE(owner.calls, (QStringList{u"run|/usr/bin/tool|-a"_qs, u"runwait|/usr/bin/waited|-b"_qs}));
        // The second request holds the feed, so the progress record is handled only after this. It
        // adds a start and a progress call, which makes four.
        owner.pendingDone();
        QTRY_COMPARE(owner.calls.size(), 4);
        QCOMPARE(owner.calls.at(2), u"started"_qs);
        QVERIFY(answers.TakeAll().isEmpty());
    } else {
        // Again four calls: a problem for each refused request, then the start and the progress. A
        // refusal must not hold up the records behind it.
        QTRY_VERIFY(owner.calls.contains(u"started"_qs) && owner.calls.size() >= 4);
        const QStringList problems = owner.calls.filter(QRegularExpression(u"^problem\\|"_qs));
        QCOMPARE(problems.size(), 2);
        QVERIFY2(problems.first().contains(u"/usr/bin/tool"_qs) && problems.first().contains(m_ipc->path()), qPrintable(problems.first()));
        // Two requests were refused, but one answer is expected below: only the run-and-wait
        // request has an engine waiting for a result, and EACCES tells it that the program was not
        // run.
        QVERIFY(owner.calls.filter(QRegularExpression(u"^run"_qs)).isEmpty());
        // The engine is not left waiting for the refused program.
        QCOMPARE(answers.TakeAll(), QStringList{EncodeEngineCommand(CMD_UIRESPONSE, QString::number(EACCES))});
    }
}

void TestChannels::engineGoneEndsBackup_data()
{
    addFormRows();
}

// The engine dies in the middle of a backup: the next engine's backup is a new start with an end.
void TestChannels::engineGoneEndsBackup()
{
    QFETCH(bool, pipes);
    TRecordingOwner owner;
    auto reader = makeStatusReader(pipes, &owner);
    reader->start();
    {
        TPeer engine;
        QVERIFY(startFeed(engine, "status", pipes));
        QTRY_VERIFY(owner.calls.contains(u"present"_qs));
        QVERIFY(sendBatch(engine, ToCommaText({record(id1, u"/data/a.txt"_qs, 1)})));
        QTRY_VERIFY(owner.calls.contains(u"started"_qs));
        // Killing leaves the helper no chance to send an end record or close its feed in order, so
        // the reader has to notice the loss itself.
        engine.kill();
    }
    // Only the last call is compared, because the progress call and whatever closes the
    // interrupted backup may come before it.
    QTRY_COMPARE(owner.calls.last(), u"absent"_qs);
    owner.calls.clear();
    TPeer engine;
    QVERIFY(startFeed(engine, "status", pipes));
    QTRY_COMPARE(owner.calls, QStringList{u"present"_qs});
    // The running record gives a start only if the dead engine's backup no longer counts as
    // running; leftover state would swallow it.
    QVERIFY(sendBatch(engine, ToCommaText({record(id2, QString(), StatusBackupRunning), record(id2, QString(), StatusBackupEnded)})));
    QTRY_COMPARE(owner.calls, (QStringList{u"present"_qs, u"started"_qs, u"finished"_qs}));
}

void TestChannels::unusableChannelSaysWhy_data()
{
    QTest::addColumn<QString>("worker");
    QTest::addColumn<bool>("pipes");
    for (bool pipes : {true, false}) {
        for (const char *w : {"status", "log", "commands"})
            QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(QLatin1String(w), pipeOrShm(pipes)))) << QString::fromLatin1(w) << pipes;
    }
}

// An object folder that others may write to cannot be used: the owner learns why.
void TestChannels::unusableChannelSaysWhy()
{
    QFETCH(QString, worker);
    QFETCH(bool, pipes);
    TRecordingOwner owner;
    TEngineCommandQueue queue;
    std::unique_ptr<TLinkThread> thread;
    // On this channel the engine owns the socket and the interface connects to it, so what is
    // examined is the socket's path.
    if (worker == u"commands"_qs && pipes) {
        // The command pipe is refused when it is not the engine's socket but a link to one.
        TPeer other;
        const QString elsewhere = m_ipc->path() + u"/elsewhere"_qs;
        QVERIFY(QDir().mkdir(elsewhere));
        // The helper inherits the folder when it starts, so its socket is created in the
        // subfolder. The variable is set back before the master is built, which therefore looks in
        // the original folder and finds only the link.
        qputenv("VW_IPC_DIR", QFile::encodeName(elsewhere));
        QVERIFY(other.start({u"commands"_qs, u"pipe"_qs}) && other.waitForLine("READY"));
        qputenv("VW_IPC_DIR", QFile::encodeName(m_ipc->path()));
        const QString name = QStringLiteral("/VW_Backup_5.3_Interface_To_Engine.sock");
        QCOMPARE(::symlink(QFile::encodeName(elsewhere + name).constData(), QFile::encodeName(m_ipc->path() + name).constData()), 0);
        thread = std::make_unique<TIPCMasterPipe>(&queue, &owner);
        thread->start();
        queue.PostEngineCommand(CMD_RELOADLIST);
        QTRY_VERIFY_WITH_TIMEOUT(!owner.calls.filter(u"symbolic link"_qs).isEmpty(), 5000);
        // The engine behind the link is alive and would print the command if the link had been
        // followed, so silence shows that the command was withheld.
        QVERIFY(!other.waitForLine("CMD", 500));
        return;
    }
    // The mode has to change before the worker is built, since the channel may be opened as early
    // as that.
    QCOMPARE(::chmod(QFile::encodeName(m_ipc->path()).constData(), 0777), 0);
    if (worker == u"status"_qs)
        thread = makeStatusReader(pipes, &owner);
    else if (worker == u"log"_qs)
        thread = std::make_unique<TLogReader>(&owner, pipes);
    else
        thread = std::make_unique<TIPCMaster>(&queue, &owner);
    thread->start();
    QTRY_VERIFY_WITH_TIMEOUT(!owner.calls.filter(u"problem|"_qs).isEmpty(), 5000);
    const QString problem = owner.calls.filter(u"problem|"_qs).first();
    // The message has to name the folder as well as the reason, so that the user can tell what to
    // change.
    QVERIFY2(problem.contains(m_ipc->path()) && problem.contains(u"not safe"_qs), qPrintable(problem));
    // Said once, not at every cycle.
    QTest::qWait(1500);
    QCOMPARE(owner.calls.filter(u"problem|"_qs).size(), 1);
    QVERIFY(!owner.wrongThread);
}

// The engine restarts between two commands: the first command after the restart arrives.
void TestChannels::firstCommandAfterEngineRestart()
{
    TEngineCommandQueue queue;
    TIPCMasterPipe master(&queue);
    master.start();
    // One master serves both engines in turn. Each round posts a different word, so a command left
    // over from the first engine could not pass for the second.
    for (const QString &word : {CMD_RELOADINI, CMD_BACKUPALL}) {
        TPeer engine;
        QVERIFY(engine.start({u"commands"_qs, u"pipe"_qs}) && engine.waitForLine("READY"));
        queue.PostEngineCommand(word);
        QByteArray line;
        QVERIFY2(engine.waitForLine("CMD", 5000, &line), qPrintable(word));
        QCOMPARE(line.split(' ').value(1), word.toLatin1());
        // The connection breaks without a farewell, and nothing is posted until the next engine is
        // ready. The master must therefore find out about the dead connection and replace it
        // without losing the command it is sending.
        engine.kill();
    }
}

// The tests need an event loop for the owner's calls but no display, so a main without a GUI is
// enough.
QTEST_GUILESS_MAIN(TestChannels)
#include "tst_channels.moc"
