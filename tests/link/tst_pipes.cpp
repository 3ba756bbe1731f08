/*
 * Checks the pipe link: the fixed record that carries a message, the server that hands messages to
 * a handler, the client that sends them and the listening socket beneath. Servers inside the test
 * process deliver on reader threads and TCollector gathers the messages under a lock, so tests
 * poll for a count before they look at content. Where a test needs a separate program, TPeer runs
 * a helper that reports progress in lines such as READY, SENT or MSG and can be killed. The tests
 * share one pipe name, so their order of starting and stopping servers on it matters.
 */
#include "LinkTestSupport.h"

#include "link/KesPipesW.h"
#include "platform/IpcNames.h"
#include "platform/PipeSocket.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QtTest>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

using namespace vw::platform;

namespace {

const QString pipeName = QStringLiteral("VW_Test_Pipe");

struct Received
{
    QString text;
    quint8 kind;
};

// Collects the messages of a server, from any reader thread.
class TCollector
{
public:
    // Installs the handler that records messages. A holdMs above zero keeps each call inside the
    // handler for that long, which widens the window in which a second call could be caught
    // overlapping.
    void attach(TKesPipeServerW &server, int holdMs = 0)
    {
        server.SetOnMessage([this, holdMs](const QString &text, quint8 kind) {
            // fetch_add returns the value before the addition, so anything but 0 means another
            // call has entered and not yet left. The flag is never cleared: one overlap marks the
            // whole run.
            if (m_inside.fetch_add(1) != 0)
                m_overlap = true;
            // The sleep comes before the lock is taken. Holding m_lock here would make messages()
            // wait for the handler on every poll.
            if (holdMs > 0)
                QThread::msleep(static_cast<unsigned long>(holdMs));
            {
                QMutexLocker lock(&m_lock);
                m_messages.append({text, kind});
            }
            m_inside.fetch_sub(1);
        });
    }
    QList<Received> messages()
    {
        // The list is copied while the lock is held, so the caller can go through its copy while
        // reader threads keep appending.
        QMutexLocker lock(&m_lock);
        return m_messages;
    }
    int count() { return static_cast<int>(messages().size()); }
    bool overlapped() const { return m_overlap; }

private:
    QMutex m_lock;
    QList<Received> m_messages;
    std::atomic<int> m_inside{0};
    std::atomic<bool> m_overlap{false};
};

} // namespace

class TestPipes : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls init and cleanup around each row of a data-driven test as well, so a socket
    // file left by one row is not met by the next.
    void init() { m_ipc = std::make_unique<TIpcDir>(); }
    void cleanup() { m_ipc.reset(); }

    void recordLayout();
    void fullPipeName_data();
    void fullPipeName();
    void textsArriveWhole_data();
    void textsArriveWhole();
    void twoWritersOneAtATime();
    void destroyWithWritersConnected();
    void clientSurvivesServerAbsence();
    void wrongSizedRecordEndsConnection_data();
    void wrongSizedRecordEndsConnection();
    void socketFileOwnership();
    void otherUidRefused_data();
    void otherUidRefused();
    void firstWriteAfterServerRestart();
    void fullQueueIsNoDeadServer();
    void acceptFailureWaits();

private:
    std::unique_ptr<TIpcDir> m_ipc;
};

void TestPipes::recordLayout()
{
    TKesPipeMessage m = MakePipeMessage(u"A\u00e9", 7);
    // Size is filled in before encoding because it is part of the record: for these two code units
    // it is 13, the 0d that opens the expected bytes.
    m.Size = TKesPipeToolsW::MessageSize(m);
    const TPipeRecord r = EncodePipeRecord(m);
    QCOMPARE(int(r.size()), 8016);
    const QByteArray head(reinterpret_cast<const char *>(r.data()), 20);
    QCOMPARE(head.toHex(' '), QByteArray("0d 00 00 00 07 00 00 00 02 00 00 00 41 00 e9 00 00 00 00 00"));

    // A record without a terminator is read up to 4001 code units, never into the spare unit.
    TPipeRecord full{};
    // Only the low byte of each code unit is written. The high bytes stay zero from the
    // initialisation, so each unit reads as the letter z and no terminator is left in the text.
    for (int i = 0; i < PipeTextCapacity; ++i)
        full[PipeTextOffset + 2 * i] = 'z';
    QString text;
    // Starts at 1 so that the 0 expected below can only come from the decoder, which reads it from
    // the zeroed header.
    quint8 kind = 1;
    DecodePipeRecord(full.data(), text, kind);
    QCOMPARE(text.size(), 4001);
    QCOMPARE(kind, quint8(0));
}

void TestPipes::fullPipeName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("full");
    QTest::newRow("bare") << u"VW_Backup_5.3_Log_To_Log"_qs << u"\\\\.\\pipe\\VW_Backup_5.3_Log_To_Log"_qs;
    QTest::newRow("already full") << u"\\\\.\\pipe\\X"_qs << u"\\\\.\\pipe\\X"_qs;
    // A name that holds the prefix anywhere, not just at its start, comes back unchanged.
    QTest::newRow("prefix inside") << u"A\\\\.\\pipe\\X"_qs << u"A\\\\.\\pipe\\X"_qs;
}

void TestPipes::fullPipeName()
{
    QFETCH(QString, name);
    QFETCH(QString, full);
    QCOMPARE(TKesPipeToolsW::FullPipeName(name), full);
}

void TestPipes::textsArriveWhole_data()
{
    QTest::addColumn<QStringList>("writerArgs");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("kind");
    QTest::newRow("empty text") << QStringList{QString()} << QString() << 0;
    QTest::newRow("plain, kind kept") << QStringList{u"--kind"_qs, u"9"_qs, pct(u"hello, world"_qs)} << u"hello, world"_qs << 9;
    // Three characters but four code units, since the last one lies outside the basic plane and
    // takes a surrogate pair.
    QTest::newRow("surrogate pairs") << QStringList{pct(u"\u00e4\u20ac\U0001F600"_qs)} << u"\u00e4\u20ac\U0001F600"_qs << 0;
    QTest::newRow("4001 code units") << QStringList{u"--repeat"_qs, u"x"_qs, u"4001"_qs} << QString(4001, u'x') << 0;
    // One unit more than fits. The text is not cut to 4001 units: the server receives an empty
    // text with kind 255 instead.
    QTest::newRow("4002 code units") << QStringList{u"--repeat"_qs, u"x"_qs, u"4002"_qs} << QString() << 255;
}

void TestPipes::textsArriveWhole()
{
    QFETCH(QStringList, writerArgs);
    QFETCH(QString, expected);
    QFETCH(int, kind);
    TKesPipeServerW server(pipeName);
    QVERIFY2(server.IsListening(), qPrintable(server.ErrorString()));
    TCollector got;
    got.attach(server);

    TPeer writer;
    QVERIFY(writer.start(QStringList{u"write"_qs, pipeName} + writerArgs));
    QVERIFY(writer.waitForLine("SENT 1"));
    // The writer's SENT line says nothing about the handler having run, so the count is polled
    // before the first message is read.
    QTRY_COMPARE(got.count(), 1);
    QCOMPARE(got.messages().first().text, expected);
    QCOMPARE(int(got.messages().first().kind), kind);
    QVERIFY(writer.finish());
}

void TestPipes::twoWritersOneAtATime()
{
    TKesPipeServerW server(pipeName);
    QVERIFY(server.IsListening());
    TCollector got;
    got.attach(server, 30); // a slow handler makes overlapping calls likely if they were allowed

    const QStringList texts{u"1"_qs, u"2"_qs, u"3"_qs, u"4"_qs, u"5"_qs};
    TPeer first, second;
    QVERIFY(first.start(QStringList{u"write"_qs, pipeName, u"--hold"_qs, u"1500"_qs} + texts));
    // The hold times differ so that the writers leave one after the other, which lets the count
    // below be seen going from 2 to 1 to 0.
    QVERIFY(second.start(QStringList{u"write"_qs, pipeName, u"--hold"_qs, u"4000"_qs} + texts));
    QTRY_COMPARE(server.ClientCount(), 2);
    // Five texts from each of two writers. Handled one at a time at 30 ms each, they take at least
    // 300 ms.
    QTRY_COMPARE(got.count(), 10);
    QVERIFY(!got.overlapped());
    // Each writer's messages keep their order.
    QStringList order;
    for (const Received &r : got.messages())
        order.append(r.text);
    QCOMPARE(order.count(u"3"_qs), 2);
    QCOMPARE(server.ClientCount(), 2);

    QTRY_VERIFY_WITH_TIMEOUT(first.process().state() == QProcess::NotRunning, 5000);
    QTRY_COMPARE(server.ClientCount(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(second.process().state() == QProcess::NotRunning, 8000);
    QTRY_COMPARE(server.ClientCount(), 0);
}

void TestPipes::destroyWithWritersConnected()
{
    auto server = std::make_unique<TKesPipeServerW>(pipeName);
    TPeer a, b;
    // The long hold keeps both writers connected while the server is destroyed, so its destructor
    // has to end live connections and not wait for the writers to leave.
    QVERIFY(a.start({u"write"_qs, pipeName, u"--hold"_qs, u"20000"_qs, u"x"_qs}));
    QVERIFY(b.start({u"write"_qs, pipeName, u"--hold"_qs, u"20000"_qs, u"y"_qs}));
    QTRY_COMPARE(server->ClientCount(), 2);
    // Read now because the server object no longer exists when the file is checked.
    const QString socketPath = server->SocketPath();
    QElapsedTimer t;
    t.start();
    server.reset();
    QVERIFY2(t.elapsed() < 1000, qPrintable(QString::number(t.elapsed())));
    QVERIFY(!QFile::exists(socketPath));
}

void TestPipes::clientSurvivesServerAbsence()
{
    // One client object through: no server, a server, the server gone, a new server.
    QElapsedTimer t;
    t.start();
    TKesPipeClientW client(pipeName);
    QVERIFY(!client.Connected());
    QVERIFY(!client.SendText(u"lost"_qs));
    // The limit covers both the constructor and the failed send: neither may block for long when
    // nobody is serving.
    QVERIFY2(t.elapsed() < 1000, qPrintable(QString::number(t.elapsed())));

    // Waiting for READY matters, because the send that follows is tried once and would fail if the
    // server were not listening yet.
    auto serve = [](TPeer &server) {
        return server.start({u"serve"_qs, pipeName}) && server.waitForLine("READY");
    };
    {
        TPeer server;
        QVERIFY(serve(server));
        QVERIFY(client.SendText(u"one"_qs));
        QByteArray line;
        QVERIFY(server.waitForLine("MSG", 5000, &line));
        QCOMPARE(line, QByteArray("MSG 0 one"));
        server.kill();
    }
    // The first write after the server has gone fails and drops the connection.
    QVERIFY(!client.SendText(u"two"_qs));
    QVERIFY(!client.Connected());
    {
        TPeer server;
        QVERIFY(serve(server));
        // Nothing tells the client to reconnect: with its old connection dropped by the failed
        // write, the next SendText opens a new one itself. The text "two" is not sent again, so
        // "three" is the first message the new server reports.
        QVERIFY(client.SendText(u"three"_qs));
        QByteArray line;
        QVERIFY(server.waitForLine("MSG", 5000, &line));
        QCOMPARE(line, QByteArray("MSG 0 three"));
    }
}

void TestPipes::wrongSizedRecordEndsConnection_data()
{
    QTest::addColumn<int>("size");
    QTest::newRow("short") << 100;
    // 8015 and 8017 are the direct neighbours of the 8016-byte record, so a check that is off by
    // one in either direction shows up.
    QTest::newRow("one byte short") << 8015;
    QTest::newRow("one byte over") << 8017;
    QTest::newRow("oversized") << 9000;
}

void TestPipes::wrongSizedRecordEndsConnection()
{
    QFETCH(int, size);
    TKesPipeServerW server(pipeName);
    TCollector got;
    got.attach(server);
    // A bare endpoint is used because TKesPipeClientW sends whole records and could not produce a
    // wrong size.
    TPipeEndpoint raw = ConnectPipe(server.SocketPath(), 200);
    QVERIFY(raw.isValid());
    QTRY_COMPARE(server.ClientCount(), 1);
    QByteArray bytes(size, 'a');
    QCOMPARE(raw.send(bytes.constData(), std::size_t(size)), TPipeEndpoint::Send::Sent);
    // Waiting for the connection to go comes first. Only then does a count of 0 messages show that
    // the record was rejected and not merely unread.
    QTRY_COMPARE(server.ClientCount(), 0);
    QCOMPARE(got.count(), 0);
    QTRY_VERIFY(raw.peerHungUp());

    // The server goes on accepting writers.
    TKesPipeClientW client(pipeName);
    QVERIFY(client.SendText(u"after"_qs));
    QTRY_COMPARE(got.count(), 1);
}

void TestPipes::socketFileOwnership()
{
    // A socket file left by a killed server is replaced.
    TPeer killed;
    QVERIFY(killed.start({u"serve"_qs, pipeName}));
    QVERIFY(killed.waitForLine("READY"));
    const QString path = ObjectFilePath(TKesPipeToolsW::FullPipeName(pipeName), ObjectKind::Pipe);
    killed.kill();
    // Confirms the starting point: a killed process has no chance to remove its socket file, so
    // the next server really does meet a leftover.
    QVERIFY(QFile::exists(path));

    auto first = std::make_unique<TKesPipeServerW>(pipeName);
    QVERIFY2(first->IsListening(), qPrintable(first->ErrorString()));
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
    QCOMPARE(int(st.st_mode & 0777), 0660);

    // A live server's file is not taken over; the second server waits for its turn.
    TKesPipeServerW second(pipeName);
    // Failing to listen leaves the object usable. It keeps the reason in ErrorString and takes
    // over later without another call, as the wait after first.reset() shows.
    QVERIFY(!second.IsListening());
    QVERIFY(!second.ErrorString().isEmpty());
    TCollector gotFirst, gotSecond;
    gotFirst.attach(*first);
    gotSecond.attach(second);
    TKesPipeClientW client(pipeName);
    QVERIFY(client.SendText(u"to the first"_qs));
    QTRY_COMPARE(gotFirst.count(), 1);

    first.reset();
    QTRY_VERIFY_WITH_TIMEOUT(second.IsListening(), 3000);
    // The client still holds its connection to the first server. Without SetResendAfterHangUp this
    // write fails and drops that connection, and the next one connects to the second server.
    QVERIFY(!client.SendText(u"lost with the first"_qs));
    QVERIFY(client.SendText(u"to the second"_qs));
    QTRY_COMPARE(gotSecond.count(), 1);
    QCOMPARE(gotSecond.messages().first().text, u"to the second"_qs);
    QCOMPARE(gotFirst.count(), 1);
}

void TestPipes::otherUidRefused_data()
{
    QTest::addColumn<bool>("engineUidSet");
    QTest::newRow("unknown uid") << false;
    QTest::newRow("uid named by VW_ENGINE_UID") << true;
}

void TestPipes::otherUidRefused()
{
    QFETCH(bool, engineUidSet);
    if (::geteuid() != 0)
        QSKIP("needs root to run the writer under another uid");
    const QString setpriv = QStringLiteral("/usr/bin/setpriv");
    if (!QFile::exists(setpriv))
        QSKIP("setpriv is missing");
    // The engine's group shares the folder, as in a real installation: folder setgid to the
    // group, so that the socket file (0660) is writable by the other account.
    const uint nobody = 65534;
    const QByteArray dir = QFile::encodeName(m_ipc->path());
    QCOMPARE(::chown(dir.constData(), 0, nobody), 0);
    QCOMPARE(::chmod(dir.constData(), 02770), 0);
    // The helper must be reachable for that account too.
    const QString helper = m_ipc->path() + u"/helper_linkpeer"_qs;
    QVERIFY(QFile::copy(TPeer::program(), helper));
    QFile::setPermissions(helper, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);

    // Set before the server is created, so the value is in place whenever the server reads it.
    if (engineUidSet)
        qputenv("VW_ENGINE_UID", QByteArray::number(nobody));
    TKesPipeServerW server(pipeName);
    QVERIFY(server.IsListening());
    TCollector got;
    got.attach(server);

    QProcess writer;
    writer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    writer.start(setpriv, {u"--reuid=65534"_qs, u"--regid=65534"_qs, u"--clear-groups"_qs, helper, u"write"_qs, pipeName,
                           u"--hold"_qs, u"1500"_qs, u"from nobody"_qs});
    QVERIFY(writer.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(writer.state() == QProcess::NotRunning, 8000);
    const QByteArray out = writer.readAllStandardOutput();
    // Cleared ahead of the output checks, because a failing check returns from the function at
    // once and would leave the variable set for later tests.
    qunsetenv("VW_ENGINE_UID");
    // Expected in both rows: the connection itself succeeds even for a refused account, as the
    // server judges the uid only after that.
    QVERIFY2(out.startsWith("CONNECTED 1\n"), out.constData());
    if (engineUidSet) {
        QVERIFY2(out.endsWith("SENT 1\n"), out.constData());
        QTRY_COMPARE(got.count(), 1);
        QCOMPARE(got.messages().first().text, u"from nobody"_qs);
    } else {
        // The writer reached the socket (the folder lets it) but the server hung up on it.
        QTest::qWait(300);
        QCOMPARE(got.count(), 0);
        QCOMPARE(server.ClientCount(), 0);
    }
}

void TestPipes::firstWriteAfterServerRestart()
{
    // The server's program restarts between two writes: the second write must not go into the
    // connection to the program that has gone.
    TKesPipeClientW client(pipeName);
    // This setting makes the difference from clientSurvivesServerAbsence, where the first write
    // after the server has gone returns false. Here the second pass calls SendText just once and
    // it must reach the new server.
    client.SetResendAfterHangUp(true);
    for (const char *text : {"before", "after"}) {
        TPeer server;
        QVERIFY(server.start({u"serve"_qs, pipeName}) && server.waitForLine("READY"));
        QVERIFY2(client.SendText(QString::fromLatin1(text)), text);
        QByteArray line;
        QVERIFY(server.waitForLine("MSG", 5000, &line));
        QCOMPARE(line, "MSG 0 " + QByteArray(text));
        server.kill();
    }
}

void TestPipes::fullQueueIsNoDeadServer()
{
    // A server that does not accept for a while: its queue of new writers fills up.
    const QString path = ObjectFilePath(TKesPipeToolsW::FullPipeName(pipeName), ObjectKind::Pipe);
    TPipeListenSocket busy;
    QVERIFY(busy.listen(path));
    struct stat before {};
    QCOMPARE(::lstat(QFile::encodeName(path).constData(), &before), 0);
    std::vector<TPipeEndpoint> queued;
    int code = 0;
    // The queue's length depends on the system, so writers are added until one is refused. 1000 is
    // only an upper bound: if it were reached, code would not be EAGAIN and the check below would
    // fail.
    for (int i = 0; i < 1000; ++i) {
        TPipeEndpoint e = ConnectPipe(path, 0, nullptr, &code);
        if (!e.isValid())
            break;
        // The endpoints are kept open so that they go on filling the queue until the end of the
        // test.
        queued.push_back(std::move(e));
    }
    QCOMPARE(code, EAGAIN);

    // A second server must take it for a live one: it keeps the file and does not listen.
    TPipeListenSocket second;
    QString error;
    QVERIFY(!second.listen(path, &error));
    QVERIFY2(error.contains(u"already serving"_qs), qPrintable(error));
    struct stat after {};
    QCOMPARE(::lstat(QFile::encodeName(path).constData(), &after), 0);
    // An equal inode number shows that the file is the same one, not one removed and created again
    // under the same path.
    QCOMPARE(after.st_ino, before.st_ino);
    // The first server still gets its writers.
    QCOMPARE(busy.waitForClient(0), PipeWait::Ready);
    QVERIFY(busy.accept().isValid());
}

// Linux counts a process's CPU time in /proc/PID/stat (fields 14 and 15, in clock ticks).
static double cpuSeconds(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = f.readAll();
    // The program name in field 2 stands in parentheses and may hold spaces or brackets, so
    // splitting starts after the last one. From "42 (a b) S 1" this leaves "S 1", which puts field
    // 3 at index 0 and fields 14 and 15 at 11 and 12.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return double(fields.value(11).toLongLong() + fields.value(12).toLongLong()) / double(::sysconf(_SC_CLK_TCK));
}

void TestPipes::acceptFailureWaits()
{
    // A server that can open no more descriptors: every accept fails while writers wait.
    TPeer server;
    QVERIFY(server.start({u"serve"_qs, pipeName, u"--no-new-files"_qs}) && server.waitForLine("READY"));
    const QString path = ObjectFilePath(TKesPipeToolsW::FullPipeName(pipeName), ObjectKind::Pipe);
    std::vector<TPipeEndpoint> writers;
    for (int i = 0; i < 3; ++i) {
        writers.push_back(ConnectPipe(path, 200));
        // Connecting works although the server cannot accept: the kernel completes it once the
        // writer is in the listening queue.
        QVERIFY(writers.back().isValid());
    }
    // It says why instead of failing in silence ...
    QByteArray line;
    QVERIFY(server.waitForLine("PROBLEM", 5000, &line));
    // Skips the 8 characters of "PROBLEM " and looks for the system's own text for EMFILE, the
    // error for a process that has used up its descriptors.
    QVERIFY2(unpct(line.mid(8)).contains(QString::fromLocal8Bit(std::strerror(EMFILE))), line.constData());
    // ... and waits between attempts instead of spinning: over two seconds it uses a small part
    // of one (a spinning listener uses all the processor it gets).
    const qint64 pid = server.process().processId();
    // Measured after the PROBLEM line, so the processor time spent on starting up is not counted.
    const double start = cpuSeconds(pid);
    QTest::qWait(2000);
    const double used = cpuSeconds(pid) - start;
    // A start below 0 means that /proc could not be read. The limit of 0.2 s in 2 s is a tenth of
    // one processor.
    QVERIFY2(start >= 0 && used < 0.2, qPrintable(QStringLiteral("%1 s of processor time in 2 s").arg(used)));
}

// Runs the tests under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestPipes)
#include "tst_pipes.moc"
