/*
 * Runs the platform layer against throwaway surroundings: autostart entries, shutdown, starting
 * programs, finding and closing windows, private folders and administrator rights. init() points
 * the environment variables for the IPC, configuration and autostart folders into a new temporary
 * directory and restores PATH, so a test can put fake programs in the way of the real ones. One
 * Xvfb server is started for the whole run, and its display reaches the tests through DISPLAY.
 * Windows and registrations belong mostly to helper processes; cleanup() kills those handed to
 * m_processes.
 */
#include "model/KesCommonW.h"
#include "model/KesRegistryW.h"
#include "platform/Autostart.h"
#include "platform/FileSystem.h"
#include "platform/Processes.h"
#include "platform/TopWindows.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <sys/stat.h>

using namespace vw::platform;

namespace {

// registeredWindow() looks this up by the part "Server Class", then by the full name, and
// registers it from two processes in turn.
const QString kEngineClass = u"Vaultwyn 5.3 Server Class Name"_qs;

// Makes a shell script that its owner may run. It returns false if the file can't be opened,
// written or given its permissions.
bool writeScript(const QString &path, const QByteArray &body)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write("#!/bin/sh\n" + body) < 0)
        return false;
    // QFile buffers its output, so the script is complete on disk only after this. Linux also
    // refuses to run a file that is still open for writing.
    f.close();
    return f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// A missing file reads as empty text, so openWithShell() can poll a log that its program has not
// created yet.
QString readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

} // namespace

class TestPlatformTools : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void runEntries();
    void runEntryNamesStayInFolder();
    void runEntryCommandRoundTrip_data();
    void runEntryCommandRoundTrip();
    void shutdown_data();
    void shutdown();
    void runAndWait_data();
    void runAndWait();
    void openWithShell_data();
    void openWithShell();
    void registeredWindow();
    void closeXWindow_data();
    void closeXWindow();
    void polkitFallback_data();
    void polkitFallback();
    void makePrivatePath_data();
    void makePrivatePath();

private:
    // Returns without waiting for the program to be up; the caller owns the process and has to
    // wait for a sign of life.
    std::unique_ptr<QProcess> start(const QString &program, const QStringList &args);
    QProcess m_xvfb;
    // Empty when no X server could be started; closeXWindow() is skipped then.
    QString m_display;
    // PATH as it was when the run began. Some tests narrow PATH to a single folder, and init()
    // puts this value back.
    QByteArray m_path;
    std::unique_ptr<QTemporaryDir> m_dir;
    // Processes that may outlive their test. cleanup() kills those still running.
    std::vector<std::unique_ptr<QProcess>> m_processes;
};

void TestPlatformTools::initTestCase()
{
    m_path = qgetenv("PATH");
    const QString xvfb = QStandardPaths::findExecutable(u"Xvfb"_qs);
    if (xvfb.isEmpty())
        return;
    m_xvfb.setStandardErrorFile(QProcess::nullDevice()); // its warnings would fill an unread pipe
    // With -displayfd the server picks a free display number and writes it to its standard output,
    // so it doesn't collide with a display already in use. With -noreset it doesn't reset when its
    // last client leaves, which happens between the tests.
    m_xvfb.start(xvfb, {u"-displayfd"_qs, u"1"_qs, u"-noreset"_qs, u"-nolisten"_qs, u"tcp"_qs, u"-screen"_qs, u"0"_qs, u"800x600x24"_qs});
    QDeadlineTimer deadline(15000);
    // Ends at the first full line, after 15 seconds, or as soon as the server has exited. In the
    // last two cases m_display stays empty.
    while (!m_xvfb.canReadLine() && !deadline.hasExpired() && m_xvfb.state() != QProcess::NotRunning)
        m_xvfb.waitForReadyRead(100);
    // The server writes only the number: "5" and a line end become ":5".
    if (m_xvfb.canReadLine())
        m_display = u':' + QString::fromLatin1(m_xvfb.readLine().trimmed());
}

void TestPlatformTools::cleanupTestCase()
{
    if (m_xvfb.state() != QProcess::NotRunning) {
        m_xvfb.terminate();
        m_xvfb.waitForFinished(5000);
    }
}

void TestPlatformTools::init()
{
    // Replacing the pointer deletes the previous test's directory with everything in it.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // From here to the autostart folder below, the variables keep the tests away from the real
    // settings of the account and the machine.
    qputenv("VW_IPC_DIR", QFile::encodeName(m_dir->filePath(u"ipc"_qs)));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir->filePath(u"config"_qs)));
    qputenv("VW_SYSTEM_AUTOSTART_DIR", QFile::encodeName(m_dir->filePath(u"xdg/autostart"_qs)));
    qputenv("PATH", m_path);
    // Without an Xvfb the variable has to go. Otherwise the tests would look for windows, and
    // close them, on the desktop of whoever runs them.
    if (m_display.isEmpty())
        qunsetenv("DISPLAY");
    else
        qputenv("DISPLAY", m_display.toLatin1());
}

void TestPlatformTools::cleanup()
{
    // A stubborn window ignores a request to close, so what still runs is killed and not asked.
    for (auto &p : m_processes) {
        if (p->state() != QProcess::NotRunning) {
            p->kill();
            p->waitForFinished(5000);
        }
    }
    m_processes.clear();
    // Set by shutdown() alone; it must not reach a later test.
    qunsetenv("VW_SHUTDOWN_COMMAND");
}

std::unique_ptr<QProcess> TestPlatformTools::start(const QString &program, const QStringList &args)
{
    auto p = std::make_unique<QProcess>();
    p->setProgram(program);
    p->setArguments(args);
    // Errors of the helper go to the test's own output, while its standard output stays readable
    // here, as registeredWindow() needs.
    p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p->start();
    return p;
}

void TestPlatformTools::runEntries()
{
    const QString name = u"Vaultwyn 5.3 Server"_qs;
    // The state adds up: 1 for an entry of the user, 2 for one of the machine. The checks below go
    // through 0, 1, 3, 2 and back to 0.
    QCOMPARE(RunEntryState(name), 0);
    QVERIFY(SetRunEntry(false, name, u"/opt/My Apps/Vaultwyn"_qs, QString()));
    // Written as "Vaultwyn 5.3 Server" and found in capitals: lookup ignores case.
    QCOMPARE(RunEntryState(u"VAULTWYN 5.3 SERVER"_qs), 1);
    // The first argument selects the place: true is the machine's folder, false the user's.
    QVERIFY(SetRunEntry(true, u"vaultwyn 5.3 server"_qs, u"/opt/vw/Vaultwyn"_qs, u"/M"_qs));
    QCOMPARE(RunEntryState(name), 3);

    // Writing again under another case replaces the entry.
    QVERIFY(SetRunEntry(false, u"VAULTWYN 5.3 Server"_qs, u"/opt/vw/Vaultwyn"_qs, QString()));
    const QDir user(UserAutostartDir());
    // Still one file after writes under two spellings, so the name's case doesn't reach the file
    // name as a difference.
    QCOMPARE(user.entryList(QDir::Files).size(), 1);
    QCOMPARE(UserAutostartDir(), m_dir->filePath(u"config/autostart"_qs));
    const QString userText = readAll(user.filePath(user.entryList(QDir::Files).value(0)));
    // Without parameters the command ends right after the program, with no trailing blank.
    QVERIFY2(userText.contains(u"\nExec=/opt/vw/Vaultwyn\n"), qPrintable(userText));

    const QDir machine(SystemAutostartDir());
    const QString machineText = readAll(machine.filePath(machine.entryList(QDir::Files).value(0)));
    QVERIFY2(machineText.contains(u"\nExec=/opt/vw/Vaultwyn /M\n"), qPrintable(machineText));

    // Entries of other programs are neither values nor touched.
    QFile foreign(user.filePath(u"other.desktop"_qs));
    QVERIFY(foreign.open(QIODevice::WriteOnly));
    foreign.write("[Desktop Entry]\nName=Vaultwyn 5.3 Server\nExec=/usr/bin/other\n");
    foreign.close();

    QVERIFY(DeleteRunEntry(false, u"vaultwyn 5.3 SERVER"_qs));
    // Only the machine's entry is left. A 3 here would mean that the foreign file counts as an
    // entry of the user.
    QCOMPARE(RunEntryState(name), 2);
    // Deleting an entry that doesn't exist reports false.
    QVERIFY(!DeleteRunEntry(false, name));
    QVERIFY(DeleteRunEntry(true, name));
    QCOMPARE(RunEntryState(name), 0);
    QVERIFY(foreign.exists());

    // The lookup only reads: an absent folder stays absent.
    QVERIFY(QDir(SystemAutostartDir()).removeRecursively());
    QCOMPARE(RunEntryState(name), 0);
    QVERIFY(!QFileInfo::exists(SystemAutostartDir()));
}

void TestPlatformTools::runEntryNamesStayInFolder()
{
    // The name tries to climb out of the folder and to add lines to the file. Used as a path from
    // config/autostart, "../../evil" would land directly in the temporary directory, where the
    // listing below would show it.
    const QString name = u"../../evil\nExec=/bin/rm -rf ~\n[x]/"_qs;
    QVERIFY(SetRunEntry(false, name, u"/usr/bin/true"_qs, QString()));
    const QStringList all = QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    QCOMPARE(all, QStringList{u"config"_qs});
    const QDir user(UserAutostartDir());
    const QStringList files = user.entryList(QDir::Files);
    QCOMPARE(files.size(), 1);
    QVERIFY(files.first().startsWith(u"vaultwyn-"));
    // Exactly one Exec line may exist. A line break copied from the name would have started a
    // second one.
    const QStringList execLines = readAll(user.filePath(files.first())).split(u'\n').filter(QRegularExpression(u"^Exec="_qs));
    QCOMPARE(execLines, QStringList{u"Exec=/usr/bin/true"_qs});
    // The odd name still works as a key: the entry is found and deleted by the same text.
    QCOMPARE(RunEntryState(name), 1);
    QVERIFY(DeleteRunEntry(false, name));
    QVERIFY(user.entryList(QDir::Files).isEmpty());
}

void TestPlatformTools::runEntryCommandRoundTrip_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("parameters");
    QTest::addColumn<QString>("data"); // as the key holds it
    QTest::addColumn<QString>("exec"); // as the desktop entry holds it
    QTest::newRow("plain") << u"/opt/vw/VWInterface"_qs << u"/M"_qs << u"/opt/vw/VWInterface /M"_qs
                           << u"/opt/vw/VWInterface /M"_qs;
    QTest::newRow("space quoted") << u"/opt/My App/VWInterface"_qs << QString() << u"\"/opt/My App/VWInterface\""_qs
                                  << u"\"/opt/My App/VWInterface\""_qs;
    // The dollar is escaped once for the command, giving \$ in the key's value. The desktop entry
    // escapes that backslash again, so the file holds \\$.
    QTest::newRow("dollar quoted") << u"/opt/a$b/x"_qs << QString() << u"\"/opt/a\\$b/x\""_qs
                                   << u"\"/opt/a\\\\$b/x\""_qs;
    // A single percent sign starts a field code in an Exec line, so the file doubles it and the
    // key's value shows it once.
    QTest::newRow("percent doubled") << u"/opt/50%/x"_qs << u"-p 5%"_qs << u"/opt/50%/x -p 5%"_qs
                                     << u"/opt/50%%/x -p 5%%"_qs;
}

// Writes an entry, checks the raw Exec line in the file, then reads it back through the registry
// class, which must undo the desktop entry's escaping.
void TestPlatformTools::runEntryCommandRoundTrip()
{
    QFETCH(QString, program);
    QFETCH(QString, parameters);
    QFETCH(QString, data);
    QFETCH(QString, exec);
    QVERIFY(SetRunEntry(false, u"Entry"_qs, program, parameters));
    const QString text = readAll(QDir(UserAutostartDir()).filePath(AutostartFileName(u"Entry"_qs)));
    QVERIFY2(text.contains(u"\nExec=" + exec + u'\n'), qPrintable(text));

    TKesRegistryW reg;
    reg.Access = TRegistryAccess::Read;
    // Only the full Run key can be opened. The two shorter paths above it are refused, though they
    // are part of its name.
    QVERIFY(!reg.OpenKey(u"\\Software\\Microsoft"_qs, false));
    QVERIFY(reg.OpenKey(u"\\Software\\Microsoft"_qs + u"\\Windows\\CurrentVersion"_qs, false) == false);
    // Key path and value name are given in another case than written; both must be found.
    QVERIFY(reg.OpenKey(QString::fromUtf16(RunKeyPath).toUpper(), false));
    QString read;
    QVERIFY(reg.ReadString(u"entry"_qs, read));
    QCOMPARE(read, data);
    QVERIFY(!reg.WriteString(u"entry"_qs, read)); // opened for reading
}

void TestPlatformTools::shutdown_data()
{
    QTest::addColumn<bool>("restart");
    QTest::addColumn<bool>("force");
    QTest::addColumn<int>("scriptExit");
    QTest::addColumn<QString>("arguments");
    QTest::addColumn<int>("result");
    QTest::newRow("power off") << false << false << 0 << u"--dry poweroff"_qs << 0;
    QTest::newRow("power off, forced") << false << true << 0 << u"--dry poweroff force"_qs << 0;
    QTest::newRow("restart") << true << false << 0 << u"--dry reboot"_qs << 0;
    QTest::newRow("restart, forced") << true << true << 0 << u"--dry reboot force"_qs << 0;
    // A command that starts but exits with 1 is reported as EPERM, while one that can't be found
    // gives ENOENT, as the end of shutdown() checks.
    QTest::newRow("refused") << false << false << 1 << u"--dry poweroff"_qs << int(EPERM);
}

void TestPlatformTools::shutdown()
{
    QFETCH(bool, restart);
    QFETCH(bool, force);
    QFETCH(int, scriptExit);
    QFETCH(QString, arguments);
    QFETCH(int, result);
    // The blank in the file name is deliberate: the command setting below quotes the path, and it
    // must be run as one word.
    const QString script = m_dir->filePath(u"fake shutdown"_qs);
    const QString log = m_dir->filePath(u"shutdown.log"_qs);
    // The script records its arguments on one line. A forced restart has to log "--dry reboot
    // force": first the setting's own argument, then the ones added by the call.
    QVERIFY(writeScript(script, "echo \"$*\" > \"" + QFile::encodeName(log) + "\"\nexit " + QByteArray::number(scriptExit) + "\n"));
    qputenv("VW_SHUTDOWN_COMMAND", "\"" + QFile::encodeName(script) + "\" --dry");
    TKesTools tools;
    QCOMPARE(tools.ShutdownComputer(restart, force), result);
    QCOMPARE(readAll(log).trimmed(), arguments);

    qputenv("VW_SHUTDOWN_COMMAND", QFile::encodeName(m_dir->filePath(u"missing"_qs)));
    QCOMPARE(tools.ShutdownComputer(restart, force), int(ENOENT));
}

void TestPlatformTools::runAndWait_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("parameters");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("exit code") << u"/bin/sh"_qs << u"-c \"exit 3\""_qs << 0 << 3;
    // The shell takes "zero" as $0 and "one two" as $1, so $# is 1. If the quoted parameter were
    // split, the exit code would be 2.
    QTest::newRow("quoted parameter is one") << u"/bin/sh"_qs << u"-c \"exit $#\" zero \"one two\""_qs << 0 << 1;
    QTest::newRow("found on PATH") << u"sh"_qs << u"-c true"_qs << 0 << 0;
    // The program is the leader of its own session when its session id equals its process id;
    // otherwise it exits with 9.
    QTest::newRow("own session") << u"python3"_qs
                                 << u"-c \"import os,sys; sys.exit(0 if os.getsid(0) == os.getpid() else 9)\""_qs << 0 << 0;
    // A program that can't be started leaves the exit code at the -1 it was set to, and the result
    // says why.
    QTest::newRow("missing program") << u"/nonexistent/prog"_qs << QString() << int(ENOENT) << -1;
    QTest::newRow("not executable") << u"@/data.txt"_qs << QString() << int(EACCES) << -1;
}

void TestPlatformTools::runAndWait()
{
    QFETCH(QString, program);
    QFETCH(QString, parameters);
    QFETCH(int, result);
    QFETCH(int, exitCode);
    // An ordinary file without execute permission, for the row that expects EACCES. The @ in that
    // row stands for the temporary directory.
    QFile data(m_dir->filePath(u"data.txt"_qs));
    QVERIFY(data.open(QIODevice::WriteOnly));
    data.close();
    TKesTools tools;
    int code = -1;
    QCOMPARE(tools.RunAndWait(program.replace(u'@', m_dir->path()), parameters, true, &code), result);
    QCOMPARE(code, exitCode);
}

void TestPlatformTools::openWithShell_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("parameters");
    QTest::addColumn<int>("handlerExit"); // -1: no handler installed
    QTest::addColumn<int>("result");      // 42 stands for any success
    QTest::addColumn<QString>("handled"); // what the handler or program received
    QTest::newRow("document") << u"@/report.txt"_qs << QString() << 0 << 42 << u"@/report.txt"_qs;
    // The blank in the address must not split it: the handler has to receive it as one argument.
    QTest::newRow("address") << u"https://example.invalid/a b"_qs << QString() << 0 << 42 << u"https://example.invalid/a b"_qs;
    QTest::newRow("missing file") << u"@/none.txt"_qs << QString() << 0 << 2 << QString();
    // The handler runs and records the file, but its exit code 3 makes the result 31, the same as
    // for a missing handler.
    QTest::newRow("no handler for it") << u"@/report.txt"_qs << QString() << 3 << 31 << u"@/report.txt"_qs;
    QTest::newRow("handler missing") << u"@/report.txt"_qs << QString() << -1 << 31 << QString();
    // A program is run directly. There is no handler in this row, and its log shows two arguments,
    // one per line, with the quoted words kept together.
    QTest::newRow("program with parameters") << u"@/tool"_qs << u"-x \"two words\""_qs << -1 << 42 << u"-x\ntwo words"_qs;
}

void TestPlatformTools::openWithShell()
{
    QFETCH(QString, file);
    QFETCH(QString, parameters);
    QFETCH(int, handlerExit);
    QFETCH(int, result);
    QFETCH(QString, handled);
    const QString root = m_dir->path();
    file.replace(u'@', root);
    handled.replace(u'@', root);
    const QString log = m_dir->filePath(u"handled.log"_qs);
    // Writes one line per argument. The script needs only /bin/sh and the shell's own commands, so
    // it also works once PATH is cut down to the fake folder.
    const QByteArray record = "printf '%s\\n' \"$@\" > \"" + QFile::encodeName(log) + "\"\n";
    QFile report(m_dir->filePath(u"report.txt"_qs));
    QVERIFY(report.open(QIODevice::WriteOnly));
    report.write("a document\n");
    report.close();
    QVERIFY(writeScript(m_dir->filePath(u"tool"_qs), record));
    const QString bin = m_dir->filePath(u"bin"_qs);
    QVERIFY(QDir().mkpath(bin));
    if (handlerExit >= 0)
        QVERIFY(writeScript(bin + u"/xdg-open", record + "exit " + QByteArray::number(handlerExit) + "\n"));
    // Only the fake handler can be found.
    qputenv("PATH", QFile::encodeName(bin));

    TKesTools tools;
    const int code = tools.OpenWithShell(file, parameters);
    // Values above 32 mean success and can't be known exactly; those up to 32 are error codes and
    // have to match.
    if (result > 32)
        QVERIFY2(code > 32, qPrintable(QString::number(code)));
    else
        QCOMPARE(code, result);
    // With nothing to be handled the log must not exist. Otherwise it is polled, as the started
    // program may still be writing it.
    if (handled.isEmpty())
        QVERIFY(!QFileInfo::exists(log));
    else
        QTRY_COMPARE(readAll(log).trimmed(), handled);
}

void TestPlatformTools::registeredWindow()
{
    auto engine = start(QStringLiteral(VW_TEST_HELPER_DIR "/helper_windowreg"), {kEngineClass, u"Engine Window"_qs});
    // The helper prints only once it has registered, so a lookup after this line can't come too
    // early.
    QVERIFY(engine->waitForReadyRead(10000));
    QCOMPARE(engine->readLine().trimmed(), QByteArray("registered"));

    TKesTools tools;
    // An empty title part matches any title. The class is given as a part of the full name.
    const TTopWindow w = tools.FindWindowByParts(QString(), u"Server Class"_qs);
    QCOMPARE(w.kind, TTopWindow::Kind::Registration);
    QCOMPARE(w.pid, engine->processId());
    QCOMPARE(w.title, u"Engine Window"_qs);
    QCOMPARE(w.className, kEngineClass);
    // The search is case-sensitive, and in the next check a matching class doesn't make up for a
    // wrong title.
    QVERIFY(tools.FindWindowByParts(QString(), u"server class"_qs).isNull());
    QVERIFY(tools.FindWindowByParts(u"Other"_qs, u"Server Class"_qs).isNull());

    TWindowRegistration second;
    QString error;
    // A class held by a living process can't be registered a second time, and the refusal comes
    // with a text.
    QVERIFY(!second.registerWindow(kEngineClass, QString(), &error));
    QVERIFY(!error.isEmpty());

    // The "class:" prefix is accepted in either case. The helper only sleeps and handles no
    // signals, so being ended from outside shows as CrashExit.
    QCOMPARE(tools.CloseProgram(u"CLASS:" + kEngineClass, false), 0);
    QVERIFY(engine->waitForFinished(5000));
    QCOMPARE(engine->exitStatus(), QProcess::CrashExit);
    QVERIFY(tools.FindWindowByParts(QString(), kEngineClass).isNull());
    // 1 means that no such window was found, even when force is set.
    QCOMPARE(tools.CloseProgram(u"class:" + kEngineClass, true), 1);

    // The file the dead holder left behind is taken over.
    QVERIFY2(second.registerWindow(kEngineClass, u"Mine"_qs, &error), qPrintable(error));
    QCOMPARE(tools.FindWindowByParts(u"Mine"_qs, kEngineClass).pid, qint64(QCoreApplication::applicationPid()));
    second.unregisterWindow();
    QVERIFY(tools.FindWindowByParts(QString(), kEngineClass).isNull());
}

void TestPlatformTools::closeXWindow_data()
{
    QTest::addColumn<QString>("client");  // "qt", "qt-stubborn", "xmessage" or empty
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("name");    // given to CloseProgram
    QTest::addColumn<bool>("force");
    QTest::addColumn<int>("result");
    QTest::newRow("qt window closes") << u"qt"_qs << u"VW Window One"_qs << u"Window One"_qs << false << 0;
    QTest::newRow("by class, title not compared") << u"xmessage"_qs << u"VW Message"_qs << u"class:Xmessage"_qs << false << 0;
    // 2 means that a window was found but stayed open. With force, the next row ends the same
    // program and gets 0.
    QTest::newRow("refuses to close") << u"qt-stubborn"_qs << u"VW Stubborn"_qs << u"VW Stubborn"_qs << false << 2;
    QTest::newRow("refuses, forced") << u"qt-stubborn"_qs << u"VW Stubborn"_qs << u"VW Stubborn"_qs << true << 0;
    QTest::newRow("none") << QString() << QString() << u"VW Nobody Here"_qs << true << 1;
}

void TestPlatformTools::closeXWindow()
{
    if (m_display.isEmpty())
        QSKIP("Xvfb is not available");
    QFETCH(QString, client);
    QFETCH(QString, title);
    QFETCH(QString, name);
    QFETCH(bool, force);
    QFETCH(int, result);
    std::unique_ptr<QProcess> p;
    if (client == u"xmessage") {
        const QString xmessage = QStandardPaths::findExecutable(u"xmessage"_qs);
        if (xmessage.isEmpty())
            QSKIP("xmessage is not installed");
        p = start(xmessage, {u"-title"_qs, title, u"hello"_qs});
    } else if (client.startsWith(u"qt")) {
        QStringList args{title};
        if (client == u"qt-stubborn")
            args << u"--ignore-close"_qs;
        p = start(QStringLiteral(VW_TEST_HELPER_DIR "/helper_xwindow"), args);
    }
    TKesTools tools;
    if (p) {
        // The window appears some time after the process has started, so the search is repeated
        // for up to 15 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(!tools.FindWindowByParts(title, QString()).isNull(), 15000);
        const TTopWindow w = tools.FindWindowByParts(title, QString());
        QCOMPARE(w.kind, TTopWindow::Kind::X11);
        QCOMPARE(w.title, title);
        if (client.startsWith(u"qt"))
            QCOMPARE(w.pid, p->processId());
        // Titles are compared with their case, like the class names above.
        QVERIFY(tools.FindWindowByParts(title.toLower(), QString()).isNull());
    }
    QCOMPARE(tools.CloseProgram(name, force), result);
    if (p) {
        // On success the process has to end within 5 seconds. Otherwise it must still be running
        // after 300 milliseconds, where waitForFinished() gives false.
        QCOMPARE(p->waitForFinished(result == 0 ? 5000 : 300), result == 0);
        // A window that refused to close is still alive here, so it is left to cleanup().
        m_processes.push_back(std::move(p));
    }
}

void TestPlatformTools::makePrivatePath_data()
{
    QTest::addColumn<QString>("path");      // below a fresh folder; "file" is a file there
    QTest::addColumn<int>("sharing");
    QTest::addColumn<bool>("parents");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<bool>("made");
    QTest::addColumn<int>("mode");          // of the path afterwards; -1: it does not exist
    using vw::platform::FolderSharing;
    // Made under umask 022: Owner keeps the group, OwnerOnly never gives it.
    QTest::newRow("owner, parents") << u"a/b"_qs << int(FolderSharing::Owner) << true << true << true << 0750;
    QTest::newRow("owner only, parents") << u"a/b"_qs << int(FolderSharing::OwnerOnly) << true << true << true << 0700;
    QTest::newRow("owner only, one level") << u"a"_qs << int(FolderSharing::OwnerOnly) << false << true << true << 0700;
    // With only the last level allowed to be made, a missing "a" fails the call and nothing is
    // created.
    QTest::newRow("missing parent, one level") << u"a/b"_qs << int(FolderSharing::Owner) << false << false << false << -1;
    // An existing folder counts as success but not as made, and its mode stays 0755 although
    // OwnerOnly was asked.
    QTest::newRow("existing folder") << u"."_qs << int(FolderSharing::OwnerOnly) << false << true << false << 0755;
    QTest::newRow("a file") << u"file"_qs << int(FolderSharing::Owner) << true << false << false << 0644;
    QTest::newRow("below a file") << u"file/b"_qs << int(FolderSharing::Owner) << true << false << false << -1;
}

void TestPlatformTools::makePrivatePath()
{
    QFETCH(QString, path);
    QFETCH(int, sharing);
    QFETCH(bool, parents);
    QTemporaryDir dir;
    // QTemporaryDir makes its folder with 0700. The rows expect 0755, which chmod() sets whatever
    // the umask is.
    QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 0755) == 0);
    QFile file(dir.filePath(u"file"_qs));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QVERIFY(::chmod(QFile::encodeName(file.fileName()).constData(), 0644) == 0);
    const QString full = dir.filePath(path);
    bool made = !parents; // overwritten either way
    // The umask belongs to the whole process. It is put back right after the call, before a
    // failing check could leave the function.
    const mode_t oldMask = ::umask(022);
    const bool ok = vw::platform::MakePrivatePath(full, vw::platform::FolderSharing(sharing),
                                                  parents ? vw::platform::FolderParents::Make
                                                          : vw::platform::FolderParents::MustExist,
                                                  &made);
    ::umask(oldMask);
    QTEST(ok, "ok");
    QTEST(made, "made");
    struct stat st {};
    // The mask drops the file type and keeps the permission bits with set-id and sticky, so an
    // unexpected special bit fails the comparison.
    const int mode = ::stat(QFile::encodeName(full).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
    QTEST(mode, "mode");
}

// No GUI application is needed, as the X windows are opened by other processes.
QTEST_GUILESS_MAIN(TestPlatformTools)
// Without an answer from polkit (no pkcheck, or pkcheck failing) the right follows the
// account's groups; a real "not authorized" is never overruled by them.
void TestPlatformTools::polkitFallback_data()
{
    QTest::addColumn<QString>("pkcheck"); // empty: none on PATH
    QTest::addColumn<int>("expected");    // -1: as IsAdministrator says
    QTest::newRow("no polkit") << "" << -1;
    QTest::newRow("polkit fails") << "exit 127" << -1;
    // Exit code 1 is a real answer and has to be obeyed, even if the account is an administrator.
    // 127 in the row above counts as no answer.
    QTest::newRow("not authorized") << "exit 1" << 0;
}

void TestPlatformTools::polkitFallback()
{
    QFETCH(QString, pkcheck);
    QFETCH(int, expected);
    const QString bin = m_dir->filePath(u"bin"_qs);
    QVERIFY(QDir().mkpath(bin));
    // For an empty text no script is written, so the folder on PATH stays empty and no pkcheck can
    // be found.
    if (!pkcheck.isEmpty()) {
        QFile script(bin + u"/pkcheck"_qs);
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\n" + pkcheck.toUtf8() + "\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // Only this folder: the machine's own pkcheck is never asked.
    qputenv("PATH", QFile::encodeName(bin));
    const bool allowed = vw::platform::MayObtainRight(vw::platform::AdministerActionId);
    // With -1 the expected value depends on the account running the test, so it is asked for here;
    // with 0 the right must be denied.
    QCOMPARE(allowed, expected < 0 ? vw::platform::IsAdministrator() : expected == 1);
}

#include "tst_platformtools.moc"
