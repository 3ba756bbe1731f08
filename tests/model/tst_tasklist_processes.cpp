/*
 * Runs the list and history files against a second process, to show that locking and saving hold
 * up when another writer is active or dies. Each test starts the helper program in one of its
 * modes: append, saveloop or hold. The helper gets VW_IPC_DIR through its environment, so init()
 * has to set it before any helper starts. Where timing matters, waitForWord() holds the test back
 * until the helper has printed that it is in position.
 */
#include "model/StorageFixtures.h"
#include "model/History.h"
#include "model/Task.h"
#include "model/TextFile.h"
#include "model/bmConstants.h"
#include "platform/NamedMutex.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

namespace {

class TFileTaskList : public TTaskList
{
public:
    TFileTaskList(const QString &db, const QString &path) : TTaskList(db, QString()), m_path(path) {}
    QString TaskListPath() const override { return m_path; }

private:
    QString m_path;
};

QString helperPath()
{
    // VW_TEST_HELPER_DIR has to be a string literal set by the build, as it is joined to the name
    // at compile time.
    return QStringLiteral(VW_TEST_HELPER_DIR "/helper_listwriter");
}

// Reads lines until one equals the word, dropping the others. It gives up after 30 seconds, or as
// soon as the helper has exited.
bool waitForWord(QProcess &p, const QByteArray &word)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 30000) {
        // Lines already buffered raise no new signal, so they are asked for before waiting. The
        // short wait lets the check for an ended process run often.
        if (p.canReadLine() || p.waitForReadyRead(200)) {
            if (p.readLine().trimmed() == word)
                return true;
        }
        if (p.state() == QProcess::NotRunning)
            return false;
    }
    return false;
}

} // namespace

class TestTaskListProcesses : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void twoWritersLoseNothing();
    void killedSaveLeavesOldOrNewFile();
    void abandonedListMutexIsTaken();

private:
    std::unique_ptr<QTemporaryDir> m_tmp;
    QString m_db;
    QString m_list;
};

void TestTaskListProcesses::init()
{
    m_tmp = std::make_unique<QTemporaryDir>();
    qputenv("VW_IPC_DIR", m_tmp->filePath(u"ipc"_qs).toLocal8Bit());
    m_db = m_tmp->filePath(u"DB"_qs);
    QDir().mkpath(m_db);
    m_list = QDir(m_db).filePath(u"Main List.lst"_qs);
}

// The test and a helper process each add tasks and history records many times, each change a
// load-modify-save under the list mutex: every change of both must be in the files.
void TestTaskListProcesses::twoWritersLoseNothing()
{
    const int rounds = 60;
    QProcess helper;
    helper.start(helperPath(), {u"append"_qs, m_db, m_list, QString::number(rounds), u"helper"_qs});
    QVERIFY(helper.waitForStarted());

    TFileTaskList list(m_db, m_list);
    vw::platform::TNamedMutex mutex(bm::ListMutexName());
    int lastCount = 0;
    for (int n = 0; n < rounds; ++n) {
        // Held from the load to the history write. If it were released in between, the helper
        // could save its own task there and lose it to the save below.
        vw::platform::TNamedMutexLocker hold(mutex);
        QString error;
        QVERIFY2(list.LoadList(&error), qPrintable(error));
        // Neither side deletes tasks, so the count can only grow from round to round.
        QVERIFY(list.TaskCount() >= lastCount); // never an older or torn file
        for (int i = 0; i < list.TaskCount(); ++i)
            QVERIFY(!list.TaskAt(i)->Name.isEmpty());
        auto task = std::make_unique<TTask>();
        task->Name = QStringLiteral("test %1").arg(n);
        // Both processes use this ID, so their records go into the same history file and compete
        // for it.
        task->ID = u"{SHARED}"_qs;
        list.AddTask(std::move(task));
        lastCount = list.TaskCount();
        QVERIFY2(list.SaveList(&error), qPrintable(error));
        QStringList history = ReadHistory(m_db, u"{SHARED}"_qs);
        TBackup record;
        record.EngineText = QStringLiteral("test %1").arg(n);
        history.append(record.Serialize());
        QVERIFY(WriteHistory(m_db, u"{SHARED}"_qs, history));
    }
    QVERIFY(helper.waitForFinished(120000));
    QCOMPARE(helper.exitCode(), 0);

    QVERIFY(list.LoadList());
    QSet<QString> names;
    for (int i = 0; i < list.TaskCount(); ++i)
        names.insert(list.TaskAt(i)->Name);
    TBackupList history;
    history.Load(m_db, u"{SHARED}"_qs);
    QSet<QString> records;
    for (int i = 0; i < history.Count(); ++i)
        records.insert(history.Get(i)->EngineText);
    // The sets hide duplicates, so the counts are checked too: 120 entries and 120 different names
    // mean that each was kept exactly once.
    QCOMPARE(list.TaskCount(), 2 * rounds);
    QCOMPARE(history.Count(), 2 * rounds);
    for (int n = 0; n < rounds; ++n) {
        for (const QString &tag : {u"test"_qs, u"helper"_qs}) {
            const QString name = QStringLiteral("%1 %2").arg(tag).arg(n);
            QVERIFY2(names.contains(name), qPrintable(name));
            QVERIFY2(records.contains(name), qPrintable(name));
        }
    }
}

// A writer killed at any moment of SaveList leaves either the old or the new list whole.
void TestTaskListProcesses::killedSaveLeavesOldOrNewFile()
{
    const int tasks = 1500;
    for (int attempt = 0; attempt < 5; ++attempt) {
        QProcess helper;
        helper.start(helperPath(), {u"saveloop"_qs, m_db, m_list, QString::number(tasks)});
        // A full list has to be on disk by now, or the load after the kill would find too few
        // tasks.
        QVERIFY(waitForWord(helper, "ready"));
        // Waits 20 to 399 milliseconds, so each attempt stops the helper at a different point of
        // its saving.
        QTest::qWait(int(QRandomGenerator::global()->bounded(20, 400)));
        helper.kill();
        QVERIFY(helper.waitForFinished());

        TFileTaskList list(m_db, m_list);
        QVERIFY(list.LoadList());
        QCOMPARE(list.TaskCount(), tasks);
        // The first letter of the first name marks the save a list came from. Every name and every
        // comment of 200 letters has to carry it, so a mix of two saves would show.
        const QChar tag = list.TaskAt(0)->Name.at(0);
        for (int i = 0; i < tasks; ++i) {
            const TTask *t = list.TaskAt(i);
            QCOMPARE(t->Name, QStringLiteral("%1 %2").arg(tag).arg(i));
            QCOMPARE(t->ArchiveComment, QString(200, tag));
        }
    }
}

// A process that dies holding the list mutex does not block the list.
void TestTaskListProcesses::abandonedListMutexIsTaken()
{
    QProcess helper;
    helper.start(helperPath(), {u"hold"_qs});
    QVERIFY(waitForWord(helper, "locked"));
    // Proves that the helper really holds the mutex; otherwise the load below would show nothing.
    QVERIFY(!mutexIsFree(bm::ListMutexName()));
    helper.kill();
    QVERIFY(helper.waitForFinished());

    QVERIFY(writeBytes(m_list, fixtureBytes(u"one_task.txt"_qs)));
    TFileTaskList list(m_db, m_list);
    QVERIFY(list.LoadList());
    QCOMPARE(list.TaskCount(), 1);
    QVERIFY(list.SaveList());
    QVERIFY(mutexIsFree(bm::ListMutexName()));
}

QTEST_GUILESS_MAIN(TestTaskListProcesses)
#include "tst_tasklist_processes.moc"
