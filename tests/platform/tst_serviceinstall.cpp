// Installing and removing the engine service through the service library, with a fake
// "systemctl" first on PATH and a temporary unit folder: the machine's services are never touched.

#include "platform/Processes.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Logs its arguments; "show" prints show.txt; ends with the code in exit.<verb>, else 0.
const char FakeSystemctl[] = R"SH(#!/bin/sh
d="$(dirname "$0")"
printf '%s\n' "$*" >> "$d/args.log"
[ "$1" = show ] && [ -e "$d/show.txt" ] && cat "$d/show.txt"
[ -e "$d/exit.$1" ] && exit "$(cat "$d/exit.$1")"
exit 0
)SH";

using InstallFn = int (*)(const char16_t *, const char16_t *, const char16_t *, const char16_t *, const char16_t *);
using UninstallFn = int (*)(const char16_t *);
using LogonFn = int (*)(const char16_t *);

// These constants carry the numbers of the Windows system error codes. The library's entry points
// return such a code as a plain int, with 0 for success, so the data rows can hold the expected
// result in an int column and compare it directly.
constexpr int ErrorAccessDenied = 5;
constexpr int ErrorInvalidName = 123;
constexpr int ErrorInvalidServiceAccount = 1057;
constexpr int ErrorServiceDoesNotExist = 1060;
constexpr int ErrorServiceSpecificError = 1066;
constexpr int ErrorServiceExists = 1073;
constexpr int ErrorNoneMapped = 1332;

// Gives a pointer into the string's own buffer, so the QString must be a named variable that
// outlives the call and is not changed meanwhile. The flag is needed because utf16() of a null
// QString still yields a pointer to an empty, terminated text. Without it the tests could not tell
// "no account given" (null pointer) from "an empty account" (pointer to an empty text), and the
// library answers these differently.
const char16_t *Utf16(const QString &s, bool isNull)
{
    return isNull ? nullptr : reinterpret_cast<const char16_t *>(s.utf16());
}

} // namespace

// Drives the three entry points of the service library and checks what they leave behind: the unit
// file in one temporary folder and the systemctl command lines logged in another. A test prepares
// the fake's answers with files, calls an entry point, then compares the result code, the unit and
// the ordered list of calls. The environment is set once for the whole run, while both folders are
// emptied before each test.
class TestServiceInstall : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test finds these slots by name: initTestCase() runs once at the start, init() before each
    // test function and again before each of its data rows, cleanupTestCase() once at the end.
    void initTestCase();
    void init();
    void cleanupTestCase();

    // A slot ending in _data fills the table for the test of the same name, which then runs once
    // per row; the two names must stay in step.
    void unitText_data();
    void unitText();
    void installCommands();
    void refusedInput_data();
    void refusedInput();
    void existingUnitIsKept();
    void refusedStepsUndoInstall_data();
    void refusedStepsUndoInstall();
    void uninstallCommands();
    void uninstallPackagedUnit();
    void uninstallMissing();
    void uninstallRefused();
    void logonAccount_data();
    void logonAccount();
    void everyResultHasAText();

private:
    // The file name is the service name that Install() passes plus ".service". If one changes, the
    // other must too, or ReadUnit() finds nothing.
    QString UnitPath() const { return m_units.filePath(u"VWBMService.service"_qs); }
    // One entry per run of the fake systemctl, in the order of the runs, with its arguments joined
    // by blanks. A log that does not exist gives an empty list, which is how tests see that
    // systemctl was not run at all.
    QStringList Calls() const
    {
        QFile f(m_fake.filePath(u"args.log"_qs));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }
    // Makes the fake end with this code whenever its first argument is the verb: SetExit("stop",
    // 4) writes "4" to exit.stop. The setting holds for repeated calls within the test, until
    // init() deletes the file. The helper returns void because QVERIFY leaves the function with a
    // plain return.
    void SetExit(const char *verb, int code)
    {
        QFile f(m_fake.filePath(u"exit."_qs + QLatin1String(verb)));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QByteArray::number(code));
    }
    void WriteFile(const QString &path, const QByteArray &data)
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(data);
    }
    // A missing unit reads as an empty array, the same as an empty file; tests that care about the
    // difference ask QFile::exists() instead.
    QByteArray ReadUnit() const
    {
        QFile f(UnitPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Without arguments, account and password both go in as null pointers, which asks for the
    // system account. Install(u"root"_qs, false) passes "root" and "pw" instead.
    int Install(const QString &account = {}, bool systemAccount = true)
    {
        // Named locals keep the buffers alive that Utf16() points into until the call has
        // returned.
        const QString name = u"VWBMService"_qs, display = u"Vaultwyn 5.3 Server Engine"_qs,
                      program = u"/opt/vaultwyn/VWService"_qs, password = u"pw"_qs;
        return m_install(Utf16(name, false), Utf16(display, false), Utf16(program, false),
                         Utf16(account, systemAccount), Utf16(password, systemAccount));
    }

    // Holds the fake systemctl and the files it works with: args.log, show.txt and the exit.<verb>
    // files. The script finds them beside itself through $0.
    QTemporaryDir m_fake;
    QTemporaryDir m_units;
    // PATH as it was before the fake was put in front, for cleanupTestCase() to put back.
    QByteArray m_path;
    // The function pointers below lead into this library and are valid only until dlclose().
    void *m_lib = nullptr;
    InstallFn m_install = nullptr;
    UninstallFn m_uninstall = nullptr;
    LogonFn m_logon = nullptr;
};

void TestServiceInstall::initTestCase()
{
    QVERIFY(m_fake.isValid() && m_units.isValid());
    WriteFile(m_fake.filePath(u"systemctl"_qs), FakeSystemctl);
    // A file written through QFile has no execute bit, and a search along PATH passes over files
    // that cannot be executed, so without this the fake would not be picked.
    QVERIFY(QFile::setPermissions(m_fake.filePath(u"systemctl"_qs), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    m_path = qgetenv("PATH");
    // The old PATH stays behind the fake folder because the script itself needs dirname and cat
    // from it.
    qputenv("PATH", QFile::encodeName(m_fake.path()) + ':' + m_path);
    // The variables are in place before the library is loaded, so it sees them no matter when it
    // reads them. The folder named here is the one UnitPath() looks in.
    qputenv("VW_SYSTEMD_UNIT_DIR", QFile::encodeName(m_units.path()));
    qputenv("VW_NO_PKEXEC", "1");
    // The rows of unitText_data() with an account expect this very name in their
    // SupplementaryGroups= line.
    qputenv("VW_ENGINE_GROUP", "root");

    // RTLD_NOW resolves all functions at once, so an unresolved one fails here with a message and
    // not in the middle of a later test.
    m_lib = ::dlopen(VW_BIN_DIR "/libVWNTW.so", RTLD_NOW | RTLD_LOCAL);
    QVERIFY2(m_lib, ::dlerror());
    // dlsym() knows nothing of types: the casts are right only as long as the aliases at the top
    // match the exported functions, and the names must be exported without C++ mangling.
    m_install = reinterpret_cast<InstallFn>(::dlsym(m_lib, "InstallService"));
    m_uninstall = reinterpret_cast<UninstallFn>(::dlsym(m_lib, "UninstallService"));
    m_logon = reinterpret_cast<LogonFn>(::dlsym(m_lib, "AddLogonAsAService"));
    QVERIFY(m_install && m_uninstall && m_logon);
}

void TestServiceInstall::init()
{
    // Whatever a test logged or set in the fake folder goes, the script itself stays. A leftover
    // exit.<verb> file would make the next test's install fail.
    for (const QString &f : QDir(m_fake.path()).entryList(QDir::Files))
        if (f != u"systemctl"_qs)
            QFile::remove(m_fake.filePath(f));
    // Hidden files are included, so that a leftover with a leading dot cannot upset the checks for
    // an empty folder.
    for (const QString &f : QDir(m_units.path()).entryList(QDir::Files | QDir::Hidden))
        QFile::remove(m_units.filePath(f));
}

void TestServiceInstall::cleanupTestCase()
{
    // The handle is null when initTestCase() stopped before or at dlopen().
    if (m_lib)
        ::dlclose(m_lib);
    qputenv("PATH", m_path);
}

void TestServiceInstall::unitText_data()
{
    // "service" holds the lines expected between Type=simple and Restart=, and "description" the
    // text after Description= as it must stand in the file, that is, already escaped.
    QTest::addColumn<QString>("display");
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("account");
    QTest::addColumn<bool>("systemAccount");
    QTest::addColumn<QByteArray>("service");
    QTest::addColumn<QByteArray>("description");

    QTest::newRow("system account") << u"Vaultwyn 5.3 Server Engine"_qs << u"/opt/vaultwyn/VWService"_qs << QString()
                                    << true << QByteArray("ExecStart=\"/opt/vaultwyn/VWService\"\n")
                                    << QByteArray("Vaultwyn 5.3 Server Engine");
    // In C++ source the account reads ".\\nobody", which is .\nobody: the part before the
    // backslash means this computer and is dropped, leaving User=nobody. The two lines after
    // ExecStart= appear for rows with an account and are absent for the system account.
    QTest::newRow("local account") << u"Engine"_qs << u"/opt/vaultwyn/VWService"_qs << u".\\nobody"_qs << false
                                   << QByteArray("ExecStart=\"/opt/vaultwyn/VWService\"\nUser=nobody\n"
                                                 "SupplementaryGroups=root\n")
                                   << QByteArray("Engine");
    // The host name is cut at its first dot, so a machine called "pc.home" gives the account
    // pc\root. It must be accepted like .\root.
    QTest::newRow("account by this computer's name")
        << u"Engine"_qs << u"/opt/vaultwyn/VWService"_qs << QSysInfo::machineHostName().section(u'.', 0, 0) + u"\\root"_qs
        << false << QByteArray("ExecStart=\"/opt/vaultwyn/VWService\"\nUser=root\nSupplementaryGroups=root\n")
        << QByteArray("Engine");
    // systemd reads % in a unit as the start of a specifier, so "50%" has to become "50%%" and
    // "100%" becomes "100%%". The dollar signs, blanks and quotes of this row stay as they are.
    QTest::newRow("specifiers and blanks") << u"100% \"Engine\" $HOME"_qs << u"/opt/my vault/50%/$x/VWService"_qs
                                           << QString() << true
                                           << QByteArray("ExecStart=\"/opt/my vault/50%%/$x/VWService\"\n")
                                           << QByteArray("100%% \"Engine\" $HOME");
    // The escapes are the UTF-8 bytes of é and ä, and the unit must contain the same bytes. Each
    // \x escape ends where it does because the next character is a backslash or a letter that is
    // no hex digit.
    QTest::newRow("non-ASCII") << QString::fromUtf8("Moteur de sauvegarde \xC3\xA9t\xC3\xA9")
                               << QString::fromUtf8("/opt/b\xC3\xA4r/VWService") << QString() << true
                               << QByteArray("ExecStart=\"/opt/b\xC3\xA4r/VWService\"\n")
                               << QByteArray("Moteur de sauvegarde \xC3\xA9t\xC3\xA9");
}

void TestServiceInstall::unitText()
{
    QFETCH(QString, display);
    QFETCH(QString, program);
    QFETCH(QString, account);
    QFETCH(bool, systemAccount);
    QFETCH(QByteArray, service);
    QFETCH(QByteArray, description);

    const QString name = u"VWBMService"_qs, password = u"Secret-Pa55"_qs;
    // With a mask of 0, nothing is taken away from the mode the library asks for, so the 0600
    // found below comes from the library and not from the caller's mask. The old mask is put back
    // before the first check, since a failing check leaves the function.
    const mode_t old = ::umask(0);
    const int r = m_install(Utf16(name, false), Utf16(display, false), Utf16(program, false),
                            Utf16(account, systemAccount), Utf16(password, systemAccount));
    ::umask(old);
    QCOMPARE(r, 0);

    // The whole file is compared byte for byte, so order, blank lines and the final line break
    // count as well.
    const QByteArray expected = "[Unit]\nDescription=" + description +
                                "\nWants=network-online.target\nAfter=network-online.target\n\n"
                                "[Service]\nType=simple\n" +
                                service + "Restart=on-failure\nRestartSec=5\n\n[Install]\nWantedBy=multi-user.target\n";
    QCOMPARE(ReadUnit(), expected);
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(UnitPath()).constData(), &st), 0);
    // The mask 07777 drops the file type bits and keeps the permissions with the setuid, setgid
    // and sticky bits.
    QCOMPARE(st.st_mode & 07777, mode_t(0600));
    // Nothing but the unit is left in the folder, and the password went nowhere.
    QCOMPARE(QDir(m_units.path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"VWBMService.service"_qs});
    // The password is a non-null argument just in the rows with an account; the comparison of the
    // whole unit above covers the file, this line the command lines.
    QVERIFY(!Calls().join(u' ').contains(password));
}

void TestServiceInstall::installCommands()
{
    QCOMPARE(Install(), 0);
    // The reload comes first so that systemd knows the new unit when it is enabled. The "--" ends
    // the options, so a name is not read as one.
    QCOMPARE(Calls(), (QStringList{u"daemon-reload --no-ask-password"_qs,
                                   u"enable --no-ask-password -- VWBMService.service"_qs}));
}

void TestServiceInstall::refusedInput_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("display");
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("account");
    QTest::addColumn<int>("result");

    const QString prog = u"/opt/vaultwyn/VWService"_qs;
    // A unit is read line by line: the part after the break would stand as an ExecStartPre=
    // setting of its own.
    QTest::newRow("line break in the display name") << u"VWBMService"_qs << u"Engine\nExecStartPre=/bin/evil"_qs
                                                   << prog << QString() << ErrorInvalidName;
    // A backslash at the end of a line makes systemd join the next line to it, so the description
    // would swallow the Wants= line.
    QTest::newRow("display name ending in a backslash") << u"VWBMService"_qs << u"Engine\\"_qs << prog << QString()
                                                        << ErrorInvalidName;
    QTest::newRow("line break in the program") << u"VWBMService"_qs << u"Engine"_qs
                                               << u"/opt/VWService\nUser=root"_qs << QString() << ErrorInvalidName;
    // The program is written between double quotes in ExecStart=, so a quote inside it would end
    // the path early; a backslash there would start an escape.
    QTest::newRow("quote in the program") << u"VWBMService"_qs << u"Engine"_qs << u"/opt/a\"b/VWService"_qs
                                          << QString() << ErrorInvalidName;
    QTest::newRow("backslash in the program") << u"VWBMService"_qs << u"Engine"_qs << u"/opt/a\\b/VWService"_qs
                                              << QString() << ErrorInvalidName;
    QTest::newRow("relative program") << u"VWBMService"_qs << u"Engine"_qs << u"VWService"_qs << QString()
                                      << ErrorInvalidName;
    QTest::newRow("program path with ..") << u"VWBMService"_qs << u"Engine"_qs << u"/opt/../bin/sh"_qs << QString()
                                          << ErrorInvalidName;
    // The name becomes a file name in the unit folder, and this one would place the unit one
    // folder above it.
    QTest::newRow("name with a folder") << u"../VWBMService"_qs << u"Engine"_qs << prog << QString()
                                        << ErrorInvalidName;
    QTest::newRow("timer unit") << u"VWBMService.timer"_qs << u"Engine"_qs << prog << QString() << ErrorInvalidName;
    // From here on the account is at fault, which has its own result code.
    QTest::newRow("unknown account") << u"VWBMService"_qs << u"Engine"_qs << prog << u".\\no-such-user-vw"_qs
                                     << ErrorInvalidServiceAccount;
    // This text is empty but not null, so the library gets a pointer to an empty text and refuses
    // it. The QString() of the rows above is null and stands for the system account.
    QTest::newRow("empty account") << u"VWBMService"_qs << u"Engine"_qs << prog << u""_qs
                                   << ErrorInvalidServiceAccount;
    QTest::newRow("account with a line break") << u"VWBMService"_qs << u"Engine"_qs << prog << u"root\nUser=x"_qs
                                               << ErrorInvalidServiceAccount;
}

void TestServiceInstall::refusedInput()
{
    QFETCH(QString, name);
    QFETCH(QString, display);
    QFETCH(QString, program);
    QFETCH(QString, account);
    QFETCH(int, result);

    QCOMPARE(m_install(Utf16(name, false), Utf16(display, false), Utf16(program, false), Utf16(account, account.isNull()),
                       nullptr),
             result);
    // Refusal has to come before any effect: no file, hidden ones included, and no systemctl run.
    QVERIFY(QDir(m_units.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    QVERIFY(Calls().isEmpty());
}

void TestServiceInstall::existingUnitIsKept()
{
    WriteFile(UnitPath(), "[Unit]\nDescription=kept\n");
    // The unit that was there first wins, and the install ends before it runs systemctl.
    QCOMPARE(Install(), ErrorServiceExists);
    QCOMPARE(ReadUnit(), QByteArray("[Unit]\nDescription=kept\n"));
    QVERIFY(Calls().isEmpty());
}

void TestServiceInstall::refusedStepsUndoInstall_data()
{
    QTest::addColumn<QByteArray>("verb");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<int>("result");
    QTest::addColumn<QStringList>("calls");

    const QString reload = u"daemon-reload --no-ask-password"_qs;
    const QString enable = u"enable --no-ask-password -- VWBMService.service"_qs;
    // The exit file stays in place, so the second reload, run after the unit is taken away again,
    // fails with 4 too. The result is still the one for the refusal, 5.
    QTest::newRow("reload refused") << QByteArray("daemon-reload") << 4 << ErrorAccessDenied
                                    << QStringList{reload, reload};
    // Exit code 1 is reported as 1066, where 4 is reported as 5. The last reload makes systemd
    // forget the unit that was removed after the failure.
    QTest::newRow("enable failed") << QByteArray("enable") << 1 << ErrorServiceSpecificError
                                   << QStringList{reload, enable, reload};
}

void TestServiceInstall::refusedStepsUndoInstall()
{
    QFETCH(QByteArray, verb);
    QFETCH(int, exitCode);
    QFETCH(int, result);
    QFETCH(QStringList, calls);

    SetExit(verb.constData(), exitCode);
    QCOMPARE(Install(), result);
    QCOMPARE(Calls(), calls);
    QVERIFY(!QFile::exists(UnitPath()));
}

void TestServiceInstall::uninstallCommands()
{
    QCOMPARE(Install(u"root"_qs, false), 0);
    // Drops the calls made by the install, so that the list below holds those of the uninstall
    // alone.
    QFile::remove(m_fake.filePath(u"args.log"_qs));
    QCOMPARE(m_uninstall(u"VWBMService"), 0);
    QVERIFY(!QFile::exists(UnitPath()));
    // With the unit file in the folder there is no "show" call: the library asks systemd just when
    // it has no file of its own, as the next two tests have it. The reload is last, after the file
    // has gone.
    QCOMPARE(Calls(), (QStringList{u"stop --no-ask-password -- VWBMService.service"_qs,
                                   u"disable --no-ask-password -- VWBMService.service"_qs,
                                   u"daemon-reload --no-ask-password"_qs}));
}

void TestServiceInstall::uninstallPackagedUnit()
{
    // The unit comes from elsewhere (a package): stopped and disabled, nothing removed.
    WriteFile(m_fake.filePath(u"show.txt"_qs), "loaded\n");
    // init() has emptied the unit folder, so the library asks for LoadState and gets "loaded" from
    // show.txt.
    QCOMPARE(m_uninstall(u"VWBMService"), 0);
    QCOMPARE(Calls(), (QStringList{u"show --property=LoadState --value -- VWBMService.service"_qs,
                                   u"stop --no-ask-password -- VWBMService.service"_qs,
                                   u"disable --no-ask-password -- VWBMService.service"_qs,
                                   u"daemon-reload --no-ask-password"_qs}));
}

void TestServiceInstall::uninstallMissing()
{
    WriteFile(m_fake.filePath(u"show.txt"_qs), "not-found\n");
    // "not-found" ends the uninstall after the question: neither stop nor disable is run.
    QCOMPARE(m_uninstall(u"VWBMService"), ErrorServiceDoesNotExist);
    QCOMPARE(Calls(), QStringList{u"show --property=LoadState --value -- VWBMService.service"_qs});
}

void TestServiceInstall::uninstallRefused()
{
    QCOMPARE(Install(), 0);
    const QByteArray unit = ReadUnit();
    QFile::remove(m_fake.filePath(u"args.log"_qs));
    SetExit("stop", 4);
    // A refused stop leaves everything as it was: the unit keeps its bytes and neither disable nor
    // reload follows.
    QCOMPARE(m_uninstall(u"VWBMService"), ErrorAccessDenied);
    QCOMPARE(ReadUnit(), unit);
    QCOMPARE(Calls(), QStringList{u"stop --no-ask-password -- VWBMService.service"_qs});
}

void TestServiceInstall::logonAccount_data()
{
    QTest::addColumn<QString>("account");
    QTest::addColumn<int>("result");

    QTest::newRow("plain name") << u"root"_qs << 0;
    QTest::newRow("local account") << u".\\root"_qs << 0;
    // The upper-case host name must still match, so the computer part is compared without regard
    // to case.
    QTest::newRow("this computer") << QSysInfo::machineHostName().section(u'.', 0, 0).toUpper() + u"\\root"_qs << 0;
    QTest::newRow("unknown") << u".\\no-such-user-vw"_qs << ErrorNoneMapped;
    QTest::newRow("other domain") << u"ELSEWHERE\\root"_qs << ErrorNoneMapped;
    // Here empty and null give the same answer, unlike in an install, where null selects the
    // system account.
    QTest::newRow("empty") << u""_qs << ErrorNoneMapped;
    QTest::newRow("null") << QString() << ErrorNoneMapped;
}

void TestServiceInstall::logonAccount()
{
    QFETCH(QString, account);
    QFETCH(int, result);
    QCOMPARE(m_logon(Utf16(account, account.isNull())), result);
    // The account is looked up without the help of systemctl.
    QVERIFY(Calls().isEmpty());
}

// Covers the constants at the top of the file and further codes; a result code added there belongs
// in this list as well.
void TestServiceInstall::everyResultHasAText()
{
    // Callers show the text of a failed call; a code without one would show an empty reason.
    for (const int code : {2, 3, 5, 29, 112, 123, 1053, 1057, 1060, 1062, 1066, 1073, 1332})
        QVERIFY2(!vw::platform::ErrorText(code).isEmpty(), qPrintable(QString::number(code)));
}

// No window is needed, so the test gets a QCoreApplication and runs without a display.
QTEST_GUILESS_MAIN(TestServiceInstall)
#include "tst_serviceinstall.moc"
