/*
 * Checks the named mutex, the shared memory block and the pipe connection against separate
 * processes and against files placed in the object folder beforehand. For every test, init makes a
 * fresh temporary folder and names a subfolder of it in VW_IPC_DIR; helper processes inherit that
 * variable, so both sides meet at the same files. Helpers report each stage as a line on standard
 * output, and WaitForLine turns those lines into a fixed order of steps between processes. Helpers
 * still needed at the end of a test are handed to m_processes, which cleanup kills before the next
 * folder is made.
 */
#include "platform/IpcNames.h"
#include "platform/NamedMutex.h"
#include "platform/PipeSocket.h"
#include "platform/SharedMemory.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

using namespace vw::platform;

namespace {

// Both names keep the form of a Windows object name, with a backslash and spaces; ObjectFilePath
// turns such a name into a path in the object folder.
const QString kMutex = QStringLiteral("Global\\Vaultwyn 5.3 Server Test Mutex");
const QString kMapping = QStringLiteral("Global\\Vaultwyn 5.3 Server MMF Test");

// Waits until the process prints the given line.
bool WaitForLine(QProcess &p, const QByteArray &line, int timeoutMs = 10000)
{
    // The deadline covers the whole wait, however many short reads it takes.
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        // Only the first full line is compared; a different one fails at once instead of being
        // skipped. Reading comes before the state check, so a line printed just before the process
        // ended still counts.
        if (p.canReadLine())
            return p.readLine().trimmed() == line;
        if (p.state() == QProcess::NotRunning)
            return false;
        // The short slice lets the loop look at the process state and the deadline again; the
        // result is not needed, since the loop conditions decide.
        p.waitForReadyRead(100);
    }
    return false;
}

} // namespace

class TestNamedObjects : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void mutexExcludesProcesses();
    void killedOwnerReleasesMutex();
    void mappingGoesWithItsCreator();
    void unsafeFolderRefused_data();
    void unsafeFolderRefused();
    void plantedObjectRefused_data();
    void plantedObjectRefused();
    void sharedFolderMadeSticky();
    void createWhileProbed();

private:
    std::unique_ptr<QProcess> helper(const QStringList &args);
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_ipc;
    // A helper not yet moved in here when a check fails is still a local variable, and the
    // QProcess destructor kills it.
    std::vector<std::unique_ptr<QProcess>> m_processes;
};

void TestNamedObjects::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    // The folder is only named here, not made, so a test can create it with the mode or owner it
    // wants to try.
    m_ipc = m_dir->filePath(u"ipc"_qs);
    // This has to come before any helper starts, because a child gets its copy of the environment
    // at that moment.
    qputenv("VW_IPC_DIR", QFile::encodeName(m_ipc));
}

void TestNamedObjects::cleanup()
{
    for (auto &p : m_processes) {
        p->kill();
        p->waitForFinished();
    }
    m_processes.clear();
    qunsetenv("VW_IPC_DIR");
}

std::unique_ptr<QProcess> TestNamedObjects::helper(const QStringList &args)
{
    auto p = std::make_unique<QProcess>();
    p->setProgram(QStringLiteral(VW_TEST_HELPER_DIR "/helper_mutex"));
    p->setArguments(args);
    // Error output goes straight to the test log, while standard output stays readable for
    // WaitForLine.
    p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p->start(); // inherits VW_IPC_DIR
    return p;
}

// Two processes append begin and end lines to one file under the same mutex; the file then shows
// whether one ever wrote inside the other's turn.
void TestNamedObjects::mutexExcludesProcesses()
{
    const QString file = m_dir->filePath(u"log.txt"_qs);
    const int count = 300;
    auto a = helper({u"append"_qs, kMutex, file, QString::number(count), u"A"_qs});
    auto b = helper({u"append"_qs, kMutex, file, QString::number(count), u"B"_qs});
    QVERIFY(a->waitForFinished(60000) && b->waitForFinished(60000));
    QCOMPARE(a->exitCode(), 0);
    QCOMPARE(b->exitCode(), 0);

    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = f.readAll().split('\n');
    // Two helpers with 300 rounds of two lines each give 1200 lines; the text ends in a newline,
    // so split returns 1201 pieces.
    QCOMPARE(lines.size(), 4 * count + 1); // final empty piece
    // Goes pair by pair and leaves out the empty last piece: the last pair is 1198 and 1199.
    for (qsizetype i = 0; i + 1 < lines.size(); i += 2) {
        const QList<QByteArray> begin = lines.at(i).split(' ');
        const QList<QByteArray> end = lines.at(i + 1).split(' ');
        // Writer and round must agree within a pair, so "A begin 7" has to be followed by "A end
        // 7". value() gives an empty array for a missing field, so a cut line fails here instead
        // of reading out of range.
        QVERIFY2(begin.value(1) == "begin" && end.value(1) == "end" && begin.value(0) == end.value(0)
                     && begin.value(2) == end.value(2),
                 qPrintable(QStringLiteral("interleaved at line %1").arg(i)));
    }
}

void TestNamedObjects::killedOwnerReleasesMutex()
{
    // The holder must report its lock before the waiter starts, otherwise the waiter could get the
    // mutex first.
    auto holder = helper({u"hold"_qs, kMutex});
    QVERIFY(WaitForLine(*holder, "locked"));
    auto waiter = helper({u"wait"_qs, kMutex});
    QVERIFY(WaitForLine(*waiter, "waiting"));

    TNamedMutex mine(kMutex);
    // The lock is held, so this attempt must time out; the next check shows that the waiter is
    // blocked too, as it prints nothing for 300 ms.
    QVERIFY(!mine.tryLock(300));
    QVERIFY(!waiter->waitForReadyRead(300));

    holder->kill(); // SIGKILL: no chance to unlock
    QVERIFY(holder->waitForFinished());
    // The waiter gets the mutex and ends before this process asks for it, so the tryLock below
    // competes with nobody.
    QVERIFY(WaitForLine(*waiter, "acquired"));
    QVERIFY(waiter->waitForFinished());
    QVERIFY(mine.tryLock(10000));
    mine.unlock();
    m_processes.push_back(std::move(holder));
    m_processes.push_back(std::move(waiter));
}

void TestNamedObjects::mappingGoesWithItsCreator()
{
    const int size = 20000;
    // The last argument is the byte value expected throughout the block. It is above 127, so it
    // has to be read as unsigned char; as a signed one it would be -85.
    auto creator = helper({u"map"_qs, kMapping, QString::number(size), u"171"_qs});
    QVERIFY(WaitForLine(*creator, "ready"));
    QVERIFY(TSharedMemory::exists(kMapping));
    {
        // The inner scope closes this process's own view before the creator is killed, so that it
        // cannot count as a user of the block afterwards.
        TSharedMemory shm;
        QVERIFY2(shm.open(kMapping), qPrintable(shm.errorString()));
        QCOMPARE(shm.size(), std::size_t(size));
        const auto *bytes = static_cast<const unsigned char *>(shm.data());
        QCOMPARE(int(bytes[0]), 171);
        QCOMPARE(int(bytes[size - 1]), 171);
    }

    creator->kill();
    QVERIFY(creator->waitForFinished());
    QVERIFY(!TSharedMemory::exists(kMapping));
    TSharedMemory gone;
    QVERIFY(!gone.open(kMapping));

    // The stale file is still there; a new creator starts from zeros.
    TSharedMemory fresh;
    // The file left behind still has the size and bytes of the dead creator, so existedBefore must
    // be false and any 171 that survived would show in the check for zeros.
    QVERIFY(fresh.create(kMapping, size));
    QVERIFY(!fresh.existedBefore());
    const auto *bytes = static_cast<const unsigned char *>(fresh.data());
    QVERIFY(std::all_of(bytes, bytes + size, [](unsigned char c) { return c == 0; }));
    QVERIFY(TSharedMemory::exists(kMapping));
    m_processes.push_back(std::move(creator));
}

void TestNamedObjects::unsafeFolderRefused_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("foreignOwner");
    QTest::newRow("world-writable") << 0777 << false;
    // The sticky bit does not make a folder that everyone can write to acceptable.
    QTest::newRow("sticky world-writable") << 01777 << false;
    QTest::newRow("another user's") << 0700 << true;
}

void TestNamedObjects::unsafeFolderRefused()
{
    QFETCH(int, mode);
    QFETCH(bool, foreignOwner);
    QVERIFY(QDir().mkdir(m_ipc));
    const QByteArray native = QFile::encodeName(m_ipc);
    // mkdir is subject to the umask, so the exact mode is set separately.
    QCOMPARE(::chmod(native.constData(), mode_t(mode)), 0);
    if (foreignOwner) {
        // Only root can give a folder away; 65534 is the usual "nobody".
        if (::geteuid() != 0)
            QSKIP("needs root to give the folder to another user");
        QCOMPARE(::chown(native.constData(), 65534, 65534), 0);
    }

    QString error;
    QVERIFY(!EnsureObjectDir(m_ipc, &error));
    QVERIFY(!error.isEmpty());
    TNamedMutex mutex;
    // The mutex and the block must refuse the folder on their own, without relying on the caller
    // to have run EnsureObjectDir.
    QVERIFY(!mutex.open(kMutex));
    QVERIFY(!mutex.errorString().isEmpty());
    TSharedMemory shm;
    QVERIFY(!shm.create(kMapping, 64));
    // Nothing was created inside.
    QVERIFY(QDir(m_ipc).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
    // A process refuses it too.
    auto p = helper({u"hold"_qs, kMutex});
    QVERIFY(p->waitForFinished());
    // The helper exits with 2 when it cannot open the mutex.
    QCOMPARE(p->exitCode(), 2);
}

void TestNamedObjects::plantedObjectRefused_data()
{
    QTest::addColumn<QString>("object"); // mutex, create, open, exists, pipe
    QTest::addColumn<QString>("plant");  // link, hardlink, foreign, fifo
    // Four uses times four kinds of planted file give 16 rows; the two pipe rows follow.
    for (const char *object : {"mutex", "create", "open", "exists"}) {
        for (const char *plant : {"link", "hardlink", "foreign", "fifo"})
            QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(QLatin1String(object), QLatin1String(plant))))
                << QString::fromLatin1(object) << QString::fromLatin1(plant);
    }
    QTest::newRow("pipe link") << u"pipe"_qs << u"link"_qs;
    QTest::newRow("pipe foreign") << u"pipe"_qs << u"foreign"_qs;
}

// Another account (or a link) put the object's file in place before this program: it is
// refused, and whatever it points at stays as it was.
void TestNamedObjects::plantedObjectRefused()
{
    QFETCH(QString, object);
    QFETCH(QString, plant);
    if (plant == u"foreign"_qs && ::geteuid() != 0)
        QSKIP("needs root to give a file to another user");
    // The folder itself is acceptable here, so a refusal can only come from the planted file.
    QVERIFY(EnsureObjectDir(m_ipc));
    const ObjectKind kind = object == u"mutex"_qs ? ObjectKind::Mutex : object == u"pipe"_qs ? ObjectKind::Pipe : ObjectKind::Mapping;
    const QString name = object == u"mutex"_qs ? kMutex : object == u"pipe"_qs ? u"VW_Test_Pipe"_qs : kMapping;
    const QString path = ObjectFilePath(name, kind);
    QVERIFY(!path.isEmpty());
    const QByteArray native = QFile::encodeName(path);

    // The victim: a file (or, for a pipe, another program's socket) outside the folder.
    const QString victim = m_dir->filePath(u"victim"_qs);
    // Longer than the 64 bytes create asks for, so resizing or zeroing the file through a link
    // would show in the final comparison.
    const QByteArray content(8192, 'v');
    TPipeListenSocket other;
    if (object == u"pipe"_qs) {
        QVERIFY(other.listen(victim));
    } else {
        QFile f(victim);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(content) == content.size());
    }
    const QByteArray victimNative = QFile::encodeName(victim);
    if (plant == u"link"_qs) {
        QCOMPARE(::symlink(victimNative.constData(), native.constData()), 0);
    } else if (plant == u"hardlink"_qs) {
        // A hard link is a regular file of this account, so neither its type nor its owner tells
        // it apart.
        QCOMPARE(::link(victimNative.constData(), native.constData()), 0);
    } else if (plant == u"fifo"_qs) {
        // Opening a fifo can block until the other end is opened, so the refusal must also come
        // without hanging.
        QCOMPARE(::mkfifo(native.constData(), 0660), 0);
    } else if (object == u"pipe"_qs) {
        // A live server under another account; 65534 is the usual "nobody".
        QVERIFY(other.listen(path));
        QCOMPARE(::chown(native.constData(), 65534, 65534), 0);
    } else {
        QVERIFY(QFile::copy(victim, path));
        QCOMPARE(::chown(native.constData(), 65534, 65534), 0);
    }

    if (object == u"mutex"_qs) {
        TNamedMutex mutex;
        QVERIFY(!mutex.open(kMutex));
        QVERIFY2(mutex.errorString().contains(path), qPrintable(mutex.errorString()));
    } else if (object == u"create"_qs) {
        TSharedMemory shm;
        QVERIFY(!shm.create(kMapping, 64));
        QVERIFY(shm.refused());
        QVERIFY2(shm.errorString().contains(path), qPrintable(shm.errorString()));
    } else if (object == u"open"_qs || object == u"exists"_qs) {
        // The planted file held as if a live block: a careless opener would take it.
        const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        QVERIFY(fd >= 0);
        // The shared lock imitates a living user of the block. O_NONBLOCK in the open above keeps
        // a fifo from waiting for a writer.
        QCOMPARE(::flock(fd, LOCK_SH), 0);
        if (object == u"open"_qs) {
            TSharedMemory shm;
            QVERIFY(!shm.open(kMapping));
            QVERIFY(shm.refused());
        } else {
            QString error;
            QVERIFY(!TSharedMemory::exists(kMapping, &error));
            QVERIFY2(error.contains(path), qPrintable(error));
        }
        ::close(fd);
    } else {
        QString error;
        int code = 0;
        TPipeEndpoint endpoint = ConnectPipe(path, 0, &error, &code);
        QVERIFY(!endpoint.isValid());
        QCOMPARE(code, EPERM);
        // No connection may have reached the other server, neither through the link nor directly.
        QCOMPARE(other.waitForClient(0), PipeWait::Timeout);
    }
    if (object != u"pipe"_qs) {
        QFile f(victim);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), content);
    }
}

void TestNamedObjects::sharedFolderMadeSticky()
{
    QVERIFY(QDir().mkdir(m_ipc));
    const QByteArray native = QFile::encodeName(m_ipc);
    QCOMPARE(::chmod(native.constData(), 0700), 0);
    QVERIFY(!ObjectDirShared(m_ipc));
    // The group may write: members could replace each other's objects without the sticky bit.
    QCOMPARE(::chmod(native.constData(), 02770), 0);
    QVERIFY(ObjectDirShared(m_ipc));
    QString error;
    QVERIFY2(EnsureObjectDir(m_ipc, &error), qPrintable(error));
    struct stat st {};
    QCOMPARE(::stat(native.constData(), &st), 0);
    // The group and setgid bits are kept and only the sticky bit is added: 02770 becomes 03770.
    QCOMPARE(int(st.st_mode & 07777), 03770);
    TNamedMutex mutex;
    QVERIFY2(mutex.open(kMutex), qPrintable(mutex.errorString()));
}

// A peer that tests in a tight loop whether the block exists holds an exclusive lock for a
// moment each time: a creator must not take that for a live block (and keep its old content).
void TestNamedObjects::createWhileProbed()
{
    QVERIFY(EnsureObjectDir(m_ipc));
    auto prober = helper({u"probe"_qs, kMapping});
    QVERIFY(WaitForLine(*prober, "probing"));
    const std::size_t size = 4096;
    // The block is closed at the end of each round, so the next create finds the old file with no
    // creator using it while the prober keeps testing it.
    for (int round = 0; round < 400; ++round) {
        TSharedMemory shm;
        QVERIFY2(shm.create(kMapping, size), qPrintable(QStringLiteral("round %1: %2").arg(round).arg(shm.errorString())));
        QVERIFY2(!shm.existedBefore(), qPrintable(QStringLiteral("round %1: taken as held by another process").arg(round)));
        const auto *bytes = static_cast<const unsigned char *>(shm.data());
        QVERIFY2(std::all_of(bytes, bytes + size, [](unsigned char c) { return c == 0; }),
                 qPrintable(QStringLiteral("round %1: old content kept").arg(round)));
        // Leaves bytes other than zero behind, so the next round can tell a cleared block from a
        // kept one.
        std::memset(shm.data(), 0xAB, size);
    }
    m_processes.push_back(std::move(prober));
}

QTEST_GUILESS_MAIN(TestNamedObjects)
#include "tst_namedobjects.moc"
