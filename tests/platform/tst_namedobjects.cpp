#include "platform/IpcNames.h"
#include "platform/NamedMutex.h"
#include "platform/SharedMemory.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace vw::platform;

namespace {

const QString kMutex = QStringLiteral("Global\\Vaultwyn 5.3 Server Test Mutex");
const QString kMapping = QStringLiteral("Global\\Vaultwyn 5.3 Server MMF Test");

// Waits until the process prints the given line.
bool WaitForLine(QProcess &p, const QByteArray &line, int timeoutMs = 10000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        if (p.canReadLine())
            return p.readLine().trimmed() == line;
        if (p.state() == QProcess::NotRunning)
            return false;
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

private:
    std::unique_ptr<QProcess> helper(const QStringList &args);
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_ipc;
    std::vector<std::unique_ptr<QProcess>> m_processes;
};

void TestNamedObjects::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_ipc = m_dir->filePath(u"ipc"_qs);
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
    p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p->start(); // inherits VW_IPC_DIR
    return p;
}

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
    QCOMPARE(lines.size(), 4 * count + 1); // final empty piece
    for (qsizetype i = 0; i + 1 < lines.size(); i += 2) {
        const QList<QByteArray> begin = lines.at(i).split(' ');
        const QList<QByteArray> end = lines.at(i + 1).split(' ');
        QVERIFY2(begin.value(1) == "begin" && end.value(1) == "end" && begin.value(0) == end.value(0)
                     && begin.value(2) == end.value(2),
                 qPrintable(QStringLiteral("interleaved at line %1").arg(i)));
    }
}

void TestNamedObjects::killedOwnerReleasesMutex()
{
    auto holder = helper({u"hold"_qs, kMutex});
    QVERIFY(WaitForLine(*holder, "locked"));
    auto waiter = helper({u"wait"_qs, kMutex});
    QVERIFY(WaitForLine(*waiter, "waiting"));

    TNamedMutex mine(kMutex);
    QVERIFY(!mine.tryLock(300));
    QVERIFY(!waiter->waitForReadyRead(300));

    holder->kill(); // SIGKILL: no chance to unlock
    QVERIFY(holder->waitForFinished());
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
    auto creator = helper({u"map"_qs, kMapping, QString::number(size), u"171"_qs});
    QVERIFY(WaitForLine(*creator, "ready"));
    QVERIFY(TSharedMemory::exists(kMapping));
    {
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
    QTest::newRow("sticky world-writable") << 01777 << false;
    QTest::newRow("another user's") << 0700 << true;
}

void TestNamedObjects::unsafeFolderRefused()
{
    QFETCH(int, mode);
    QFETCH(bool, foreignOwner);
    QVERIFY(QDir().mkdir(m_ipc));
    const QByteArray native = QFile::encodeName(m_ipc);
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
    QVERIFY(!mutex.open(kMutex));
    QVERIFY(!mutex.errorString().isEmpty());
    TSharedMemory shm;
    QVERIFY(!shm.create(kMapping, 64));
    // Nothing was created inside.
    QVERIFY(QDir(m_ipc).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
    // A process refuses it too.
    auto p = helper({u"hold"_qs, kMutex});
    QVERIFY(p->waitForFinished());
    QCOMPARE(p->exitCode(), 2);
}

QTEST_GUILESS_MAIN(TestNamedObjects)
#include "tst_namedobjects.moc"
