// The Service group of the options dialog against the real service library, a fake
// "systemctl" first on PATH and a temporary unit folder: the machine's services are never
// touched. The fake keeps the unit's state in files beside it and records every call.

#include "OptionsFixture.h"

#include "model/KesCommonW.h"
#include "model/TextFile.h"
#include "model/TextFormat.h"
#include "model/bmConstants.h"
#include "platform/Autostart.h"
#include "platform/TopWindows.h"
#include "support/ScriptedPrompts.h"
#include "ui/FeatureDialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Milliseconds. WaitForSequence and the wait for the closing dialog in elevated() poll every 20
// ms, so 20000 allows up to about 1000 polls. When the time is up the loop just ends and the check
// after it fails, so a stuck sequence gives a failed test and not a hanging one.
constexpr int SequenceDeadlineMs = 20000;

// Records its arguments; a unit counts as loaded while its file is in the unit folder and as
// active while "active" exists; "refuse-VERB" makes that verb fail with exit code 5.
const char FakeSystemctl[] = R"SH(#!/bin/sh
d="$(dirname "$0")"
printf '%s\n' "$*" >> "$d/args.log"
verb=""
for a in "$@"; do case "$a" in -*) ;; *) verb="$a"; break;; esac; done
unit=""
for a in "$@"; do unit="$a"; done
[ -e "$d/refuse-$verb" ] && exit 5
# Without the right (no member of the engine's group), start and stop are refused as polkit
# refuses them, until the fake pkexec runs the helper.
if [ -e "$d/deny-unprivileged" ] && [ -z "${VW_FAKE_ELEVATED:-}" ]; then
  case "$verb" in start|stop) exit 4;; esac
fi
case "$verb" in
  show) if [ -e "$VW_SYSTEMD_UNIT_DIR/$unit" ]; then echo loaded; else echo not-found; fi ;;
  is-active) [ -e "$d/active" ] || exit 3 ;;
  start) [ -e "$VW_SYSTEMD_UNIT_DIR/$unit" ] || exit 5; touch "$d/active" ;;
  stop) rm -f "$d/active" ;;
esac
exit 0
)SH";

// pkexec as the helper sees it: the right is granted (the folders that need root become
// writable while the program runs) unless "pkexec-refuse" exists, which answers as a dismissed
// authentication does.
const char FakePkexec[] = R"SH(#!/bin/sh
d="$(dirname "$0")"
printf 'pkexec %s\n' "$*" >> "$d/args.log"
[ -e "$d/pkexec-refuse" ] && exit 126
chmod u+w "$VW_SYSTEMD_UNIT_DIR" "$VW_SYSTEM_AUTOSTART_DIR"
VW_FAKE_ELEVATED=1 "$@"
r=$?
chmod u-w "$VW_SYSTEMD_UNIT_DIR" "$VW_SYSTEM_AUTOSTART_DIR"
exit $r
)SH";

// polkit's answer for the product's action: the exit code in "pkcheck-answer" (2: may obtain
// it by authenticating, when the file is missing).
const char FakePkcheck[] = R"SH(#!/bin/sh
d="$(dirname "$0")"
printf 'pkcheck %s\n' "$*" >> "$d/pkcheck.log"
[ -e "$d/pkcheck-answer" ] && exit "$(cat "$d/pkcheck-answer")"
exit 2
)SH";

} // namespace

// Qt Test runs the private slots: a slot ending in _data supplies the rows for the slot it is
// named after, and init() and cleanup() surround every single row, so no row sees the files or
// prompts of another. The helpers are declared under plain "private" so that they are not run as
// tests.
class TestOptionsService : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void notAdministrator_data();
    void notAdministrator();
    void startAndStop();
    void refusedStart();
    void install_data();
    void install();
    void installCancelledLogon();
    void installWhileEngineRuns();
    void uninstall();
    void changeLogon_data();
    void changeLogon();
    void polkitAnswer_data();
    void polkitAnswer();
    void elevated_data();
    void elevated();

private:
    QStringList Calls() const;
    QString UnitFile() const { return m_units + u"VWBMService.service"_qs; }
    void InstallUnit(bool active);
    bool WaitForSequence(Tform_Options &form);
    bool LibraryHasInstall() const;
    void WriteScript(const QString &name, const char *text);
    // Creates an empty marker file; the fake scripts look only at whether it exists. A QVERIFY in
    // a helper returns from the helper alone: the test is marked as failed, but the calling slot
    // goes on.
    void Touch(const QString &name) { QVERIFY(WriteFileAtomic(m_bin + name, QByteArray())); }

    std::unique_ptr<TOptionsFixture> m_fx;
    std::unique_ptr<TScriptedPrompts> m_prompts;
    // Both folder names end with a slash, so file names are appended to them directly.
    QString m_bin;
    QString m_units;
    // PATH as it was before init() put the fake folder in front; cleanup() sets it again, so the
    // folders of earlier rows do not pile up in it.
    QByteArray m_path;
    // What the logon dialog answers: OK, the system account, the account typed.
    bool m_logonOk = true;
    // The logon callback reads these three when the dialog would be shown, not when the form
    // opens, so a test may still change them after Open(). init() puts the defaults back.
    bool m_logonSystem = true;
    QString m_logonAccount;
};

void TestOptionsService::init()
{
    // Has to come first: the script folder and the unit folder are both made below the fixture's
    // root.
    m_fx = std::make_unique<TOptionsFixture>();
    m_prompts = std::make_unique<TScriptedPrompts>();
    m_bin = m_fx->Root() + u"bin/"_qs;
    m_units = m_fx->Root() + u"units/"_qs;
    QDir().mkpath(m_bin);
    QDir().mkpath(m_units);
    WriteScript(u"systemctl"_qs, FakeSystemctl);
    WriteScript(u"pkexec"_qs, FakePkexec);
    WriteScript(u"pkcheck"_qs, FakePkcheck);
    m_path = qgetenv("PATH");
    // The fake folder goes in front so that its scripts are found before the real programs. The
    // old PATH has to stay behind it, because the scripts themselves use dirname, cat, touch, rm
    // and chmod from there.
    qputenv("PATH", QFile::encodeName(m_bin) + ':' + m_path);
    // Child processes inherit this, and the fake systemctl looks in the same folder to answer
    // "loaded" or "not-found".
    qputenv("VW_SYSTEMD_UNIT_DIR", QFile::encodeName(m_units));
    // The default for all rows is to work without pkexec. elevated() removes the variable, and
    // setting it here again for each row keeps that from reaching the next one.
    qputenv("VW_NO_PKEXEC", "1");
    // LibraryHasInstall() loads the library from the program folder, so it is put there.
    // QFile::copy does not overwrite, so this also relies on the fixture's program folder not
    // holding the library yet.
    QVERIFY(QFile::copy(QStringLiteral(VW_BIN_DIR "/libVWNTW.so"), m_fx->Program + u"libVWNTW.so"_qs));
    m_logonOk = true;
    m_logonSystem = true;
    m_logonAccount.clear();
    // Takes the place of the logon dialog: the answers go out through the references, and
    // returning false stands for Cancel. The password is a fixed, recognisable text so that
    // install() and changeLogon() can check that it does not end up in the unit file.
    vw::ui::FeatureDialogs().AskServiceLogon = [this](QWidget *, bool &system, QString &account, QString &password) {
        system = m_logonSystem;
        account = m_logonAccount;
        password = u"not kept"_qs;
        return m_logonOk;
    };
}

void TestOptionsService::WriteScript(const QString &name, const char *text)
{
    QFile script(m_bin + name);
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write(text);
    script.close();
    // A newly written file has no execute permission. Without it the PATH search would pass over
    // the fake and go on to the real program of the same name.
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Qt Test calls this after a failed row as well, so the callback, which holds a pointer to this
// object, and the changed PATH do not outlast the row.
void TestOptionsService::cleanup()
{
    vw::ui::FeatureDialogs().AskServiceLogon = nullptr;
    qputenv("PATH", m_path);
    m_prompts.reset();
    m_fx.reset();
}

// Returns the changing calls made since init(), oldest first. The fake systemctl and the fake
// pkexec append to the same log, so their order among each other is kept; pkcheck writes to a log
// of its own and does not appear here. If nothing was called there is no log, and the list is
// empty.
QStringList TestOptionsService::Calls() const
{
    QFile log(m_bin + u"args.log"_qs);
    if (!log.open(QIODevice::ReadOnly))
        return {};
    QStringList calls;
    // The filter relies on the verb standing first in the logged line. The program folder differs
    // from run to run, so it is replaced by a fixed word: with the program in "/tmp/x/",
    // "/tmp/x/VWService" becomes "PROGRAM/VWService" and can be compared with a constant.
    for (const QString &line : QString::fromUtf8(log.readAll()).split(u'\n', Qt::SkipEmptyParts))
        // The queries come and go with every refresh; the changes are what matter.
        if (!line.startsWith(u"show"_qs) && !line.startsWith(u"is-active"_qs))
            calls << QString(line).replace(m_fx->Program, u"PROGRAM/"_qs);
    return calls;
}

// Sets up the state the fake systemctl reports, without calling it, so nothing of this shows in
// Calls(). The unit file makes the service count as installed, the "active" file as running. The
// unit folder must still be writable.
void TestOptionsService::InstallUnit(bool active)
{
    QVERIFY(WriteFileAtomic(UnitFile(), QByteArray("[Service]\nExecStart=/bin/true\n")));
    if (active)
        QVERIFY(WriteFileAtomic(m_bin + u"active"_qs, QByteArray()));
}

// Used after opening the form and again after each click. Both conditions are needed: a finished
// sequence does not yet mean that the new state has been read. qWait keeps the event loop running,
// without which the form could not get on. The result is worked out afresh at the end because the
// loop may also have ended at the deadline.
bool TestOptionsService::WaitForSequence(Tform_Options &form)
{
    QElapsedTimer t;
    t.start();
    while ((form.ServiceSequenceRunning() || !form.ServiceStateKnown()) && t.elapsed() < SequenceDeadlineMs)
        QTest::qWait(20);
    return !form.ServiceSequenceRunning() && form.ServiceStateKnown();
}

bool TestOptionsService::LibraryHasInstall() const
{
    // RTLD_NOW resolves the library's own references at once, so one that cannot be resolved
    // already gives null here and the answer is false. The handle is closed again below; that
    // gives up only this reference, not one held by other code in the process.
    void *lib = dlopen(QFile::encodeName(m_fx->Program + u"libVWNTW.so"_qs).constData(), RTLD_NOW | RTLD_LOCAL);
    const bool has = lib && dlsym(lib, "InstallService") && dlsym(lib, "UninstallService") && dlsym(lib, "AddLogonAsAService");
    if (lib)
        dlclose(lib);
    return has;
}

// Each row puts the service into the state in which its button is enabled: install needs it
// absent, stop needs it running, and the other three need it installed.
void TestOptionsService::notAdministrator_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("installed");
    QTest::addColumn<bool>("active");
    QTest::newRow("install") << "b_SInstall" << false << false;
    QTest::newRow("uninstall") << "b_SUninstall" << true << false;
    QTest::newRow("start") << "b_SStart" << true << false;
    QTest::newRow("stop") << "b_SStop" << true << true;
    QTest::newRow("change logon") << "b_SLogon" << true << false;
}

void TestOptionsService::notAdministrator()
{
    QFETCH(QString, button);
    QFETCH(bool, installed);
    QFETCH(bool, active);
    if (installed)
        InstallUnit(active);
    auto form = m_fx->Open();
    // Replaces the form's own check with a fixed answer. polkitAnswer() and elevated() leave the
    // check as it is, so that the fake pkcheck is asked.
    form->IsAdministrator = [] { return false; };
    QVERIFY(WaitForSequence(*form));
    auto *b = form->findChild<QPushButton *>(button);
    // The buttons are not disabled for lack of the right; the refusal comes as message 511 after
    // the click.
    QVERIFY(b->isEnabled());
    b->click();
    QVERIFY(WaitForSequence(*form));
    const auto infos = m_prompts->Records(TScriptedPrompts::InfoPrompt);
    QCOMPARE(infos.size(), 1);
    QCOMPARE(infos[0].Text, m_fx->Translator->Message(511));
    QVERIFY(!form->ServiceSequenceRunning());
    QCOMPARE(Calls(), QStringList());
}

void TestOptionsService::startAndStop()
{
    InstallUnit(false);
    auto form = m_fx->Open();
    form->IsAdministrator = [] { return true; };
    QVERIFY(WaitForSequence(*form));
    // Looks the control up by name and reads its state at each call, so the same lambda serves
    // before and after the service changes.
    const auto enabled = [&](const char *name) { return form->Control<QWidget>(name)->isEnabled(); };
    QVERIFY(enabled("b_SStart") && !enabled("b_SStop") && !enabled("b_SInstall") && enabled("b_SUninstall") &&
            enabled("b_SLogon"));
    // The service installed: the application's autostart is off and fixed, the interface's free.
    QVERIFY(!enabled("cb_Autostart") && enabled("cb_AutostartInterface"));
    QCOMPARE(form->Control<QComboBox>("cb_Autostart")->currentIndex(), 0);

    form->Control<QPushButton>("b_SStart")->click();
    // No event has been processed since the click, so this shows that click() returned with the
    // work still under way, and that a following WaitForSequence cannot see an idle form too
    // early.
    QVERIFY(form->ServiceSequenceRunning());
    // The window stays responsive while the sequence runs; OK and Cancel wait for it.
    QVERIFY(!form->b_OK->isEnabled());
    form->reject();
    QVERIFY(form->isVisible());
    QVERIFY(WaitForSequence(*form));
    QVERIFY(form->ServiceState().Running);
    QVERIFY(!enabled("b_SStart") && enabled("b_SStop") && form->b_OK->isEnabled());

    form->Control<QPushButton>("b_SStop")->click();
    QVERIFY(WaitForSequence(*form));
    QVERIFY(!form->ServiceState().Running);
    // The whole list is compared, so a repeated or extra change would fail too. The queries that
    // refresh the state in between are left out by Calls().
    QCOMPARE(Calls(), QStringList({u"start --no-ask-password -- VWBMService.service"_qs,
                                   u"stop --no-ask-password -- VWBMService.service"_qs}));
    QVERIFY(m_prompts->Records().isEmpty());
}

void TestOptionsService::refusedStart()
{
    InstallUnit(false);
    // The fake tests for this file before it looks at the verb, so start ends with exit code 5 and
    // "active" is not created.
    QVERIFY(WriteFileAtomic(m_bin + u"refuse-start"_qs, QByteArray()));
    auto form = m_fx->Open();
    form->IsAdministrator = [] { return true; };
    QVERIFY(WaitForSequence(*form));
    form->Control<QPushButton>("b_SStart")->click();
    QVERIFY(WaitForSequence(*form));
    const auto infos = m_prompts->Records(TScriptedPrompts::InfoPrompt);
    QCOMPARE(infos.size(), 1);
    const QString message = m_fx->Translator->Message(512);
    // Only the text in front of the first placeholder is compared, since what replaces it comes
    // from the system. If the message had no percent sign, indexOf would give -1 and left(-1) the
    // whole text, so the check would still work.
    QVERIFY2(infos[0].Text.startsWith(message.left(message.indexOf(u'%'))), qPrintable(infos[0].Text));
    // The 2 stands for the placeholder's two characters. With a template of 40 characters, 38 are
    // left when nothing is put in, so the shown text must be longer than that.
    QVERIFY(infos[0].Text.size() > message.size() - 2); // the system's text is in it
    QVERIFY(form->Control<QWidget>("b_SStart")->isEnabled());
}

void TestOptionsService::install_data()
{
    QTest::addColumn<bool>("okAfter");
    QTest::newRow("cancelled afterwards") << false;
    QTest::newRow("OK afterwards") << true;
}

void TestOptionsService::install()
{
    QFETCH(bool, okAfter);
    QVERIFY2(LibraryHasInstall(), "the service library has no InstallService");
    // Gives the engine application an entry that the form shows as index 1 of cb_Autostart, so
    // that the test can see the installation remove it.
    QVERIFY(SetRunEntry(false, bm::EngineRunEntryName(), m_fx->Program + u"Vaultwyn"_qs, QString()));
    auto form = m_fx->Open();
    form->IsAdministrator = [] { return true; };
    QVERIFY(WaitForSequence(*form));
    QCOMPARE(form->Control<QComboBox>("cb_Autostart")->currentIndex(), 1);
    form->Control<QPushButton>("b_SInstall")->click();
    QVERIFY(WaitForSequence(*form));
    // value(0) gives an empty record when there are no prompts, where [0] would be out of range.
    // That matters because the message may be built even when the check holds.
    QVERIFY2(m_prompts->Records().isEmpty(), qPrintable(m_prompts->Records().value(0).Text));

    QFile unit(UnitFile());
    QVERIFY(unit.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(unit.readAll());
    QVERIFY2(text.contains(u"ExecStart="_qs) && text.contains(m_fx->Program + u"VWService"_qs), qPrintable(text));
    QVERIFY2(text.contains(FormatMessage(*m_fx->Translator, 515, QString::fromUtf16(bm::ProductTitle))), qPrintable(text));
    QVERIFY(!text.contains(u"not kept"_qs));
    // The order matters to systemd: daemon-reload makes it read the new unit file, and only then
    // can the unit be enabled and started by name.
    QCOMPARE(Calls().join(u" | "_qs), u"daemon-reload --no-ask-password | enable --no-ask-password -- VWBMService.service | "
                                       u"start --no-ask-password -- VWBMService.service"_qs);
    QVERIFY(!text.contains(u"User="_qs)); // the system account
    QVERIFY(form->ServiceState().Installed && form->ServiceState().Running);
    const auto enabled = [&](const char *name) { return form->Control<QWidget>(name)->isEnabled(); };
    QVERIFY(!enabled("b_SInstall") && enabled("b_SStop") && enabled("b_SUninstall") && enabled("b_SLogon"));

    // The application's entry is gone at once; the interface's comes with OK only.
    QCOMPARE(RunEntryState(bm::EngineRunEntryName()), 0);
    QVERIFY(form->Control<QCheckBox>("cb_AutostartInterface")->isChecked());
    QCOMPARE(RunEntryState(bm::InterfaceRunEntryName()), 0);
    if (okAfter)
        form->b_OK->click();
    else
        form->b_Cancel->click();
    // Cancel does not undo the installation; it only leaves out the interface's entry, which OK
    // writes for all users (state 2).
    QCOMPARE(RunEntryState(bm::InterfaceRunEntryName()), okAfter ? 2 : 0);
    if (okAfter) {
        const auto entries = vw::platform::ReadAutostartEntries(m_fx->SystemAutostart());
        QCOMPARE(entries.size(), 1);
        QCOMPARE(entries[0].command, m_fx->Program + u"VWInterface -service"_qs);
    }
}

void TestOptionsService::installCancelledLogon()
{
    auto form = m_fx->Open();
    form->IsAdministrator = [] { return true; };
    QVERIFY(WaitForSequence(*form));
    m_logonOk = false;
    form->Control<QPushButton>("b_SInstall")->click();
    QVERIFY(WaitForSequence(*form));
    QVERIFY(!QFile::exists(UnitFile()));
    QCOMPARE(Calls(), QStringList());
}

void TestOptionsService::installWhileEngineRuns()
{
    // This process stands for the engine application; No leaves it running and installs nothing.
    vw::platform::TWindowRegistration engine;
    // The object has to live until the end of the test, because the registered name is what makes
    // the engine count as running while the form checks for it.
    QVERIFY(engine.registerWindow(bm::EngineWindowClassName()));
    auto form = m_fx->Open();
    form->IsAdministrator = [] { return true; };
    QVERIFY(WaitForSequence(*form));
    // Queued before the click, since the question comes up while the sequence runs and the test
    // has no chance to answer it then.
    m_prompts->QueueQuestion(KesBox::IdNo);
    form->Control<QPushButton>("b_SInstall")->click();
    QVERIFY(WaitForSequence(*form));
    const auto questions = m_prompts->Records(TScriptedPrompts::QuestionPrompt);
    QCOMPARE(questions.size(), 1);
    QCOMPARE(questions[0].Text, m_fx->Translator->Message(517));
    QVERIFY(!QFile::exists(UnitFile()));
    QCOMPARE(Calls(), QStringList());
    QVERIFY(form->Control<QWidget>("b_SInstall")->isEnabled());
}

void TestOptionsService::uninstall()
{
    QVERIFY2(LibraryHasInstall(), "the service library has no UninstallService");
    InstallUnit(true);
    QVERIFY(SetRunEntry(true, bm::InterfaceRunEntryName(), m_fx->Program + u"VWInterface"_qs, u"-service"_qs));
    auto form = m_fx->Open();
    form->IsAdministrator = [] { return true; };
    QVERIFY(WaitForSequence(*form));
    QVERIFY(form->Control<QCheckBox>("cb_AutostartInterface")->isChecked());
    // No to the question: nothing happens.
    form->Control<QPushButton>("b_SUninstall")->click();
    QVERIFY(WaitForSequence(*form));
    QVERIFY(QFile::exists(UnitFile()));
    // Drops the question recorded in the first round. Otherwise the count below would be 3 and not
    // 2, and questions[0] would be the old one.
    m_prompts->Clear();
    // The answers are used in the order in which they are queued. The second one only declines to
    // start the engine application now; its autostart entry is set all the same, as the end of the
    // test shows.
    m_prompts->QueueQuestion(KesBox::IdYes); // remove
    m_prompts->QueueQuestion(KesBox::IdNo);  // no engine application now
    form->Control<QPushButton>("b_SUninstall")->click();
    QVERIFY(WaitForSequence(*form));
    const auto questions = m_prompts->Records(TScriptedPrompts::QuestionPrompt);
    QCOMPARE(questions.size(), 2);
    QCOMPARE(questions[0].Text, m_fx->Translator->Message(518));
    QCOMPARE(questions[1].Text, m_fx->Translator->Message(519));
    QVERIFY(!QFile::exists(UnitFile()));
    // Our stop, then the library's own removal.
    QCOMPARE(Calls().join(u" | "_qs), u"stop --no-ask-password -- VWBMService.service | "
                                       u"stop --no-ask-password -- VWBMService.service | "
                                       u"disable --no-ask-password -- VWBMService.service | daemon-reload --no-ask-password"_qs);
    QVERIFY(!form->ServiceState().Installed);
    QVERIFY(form->Control<QWidget>("b_SInstall")->isEnabled() && !form->Control<QWidget>("b_SStart")->isEnabled());
    // The engine application now starts for every user; the interface's entry is gone.
    QCOMPARE(RunEntryState(bm::EngineRunEntryName()), 2);
    QCOMPARE(RunEntryState(bm::InterfaceRunEntryName()), 0);
    QCOMPARE(form->Control<QComboBox>("cb_Autostart")->currentIndex(), 2);
    QVERIFY(form->Control<QWidget>("cb_Autostart")->isEnabled());
}

// "root" is an account that any Linux system has, and nothing is really run under it. The empty
// name must be refused like an unknown one and not be taken for the system account.
void TestOptionsService::changeLogon_data()
{
    QTest::addColumn<QString>("account");
    QTest::addColumn<bool>("exists");
    QTest::newRow("local account") << "root" << true;
    QTest::newRow("no such account") << "no-such-user-vw" << false;
    QTest::newRow("empty account") << "" << false;
}

void TestOptionsService::changeLogon()
{
    QFETCH(QString, account);
    QFETCH(bool, exists);
    QVERIFY2(LibraryHasInstall(), "the service library has no InstallService");
    InstallUnit(true);
    auto form = m_fx->Open();
    form->IsAdministrator = [] { return true; };
    QVERIFY(WaitForSequence(*form));
    m_logonSystem = false;
    m_logonAccount = account;
    form->Control<QPushButton>("b_SLogon")->click();
    QVERIFY(WaitForSequence(*form));
    // A change of logon removes the service and installs it anew, so the expected calls are those
    // of uninstall() followed by those of install(). That is why daemon-reload stands twice in a
    // row: once for the deleted unit file and once for the new one.
    const QString removal = u"stop --no-ask-password -- VWBMService.service | "
                            u"stop --no-ask-password -- VWBMService.service | "
                            u"disable --no-ask-password -- VWBMService.service | daemon-reload --no-ask-password | "_qs;
    const QString start = u"start --no-ask-password -- VWBMService.service"_qs;
    const auto infos = m_prompts->Records(TScriptedPrompts::InfoPrompt);
    if (exists) {
        QVERIFY2(infos.isEmpty(), qPrintable(infos.value(0).Text));
        QCOMPARE(Calls().join(u" | "_qs),
                 removal + u"daemon-reload --no-ask-password | enable --no-ask-password -- VWBMService.service | "_qs + start);
        QFile unit(UnitFile());
        QVERIFY(unit.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(unit.readAll());
        QVERIFY2(text.contains(u"User=root"_qs), qPrintable(text));
        QVERIFY(!text.contains(u"not kept"_qs));
        QVERIFY(form->ServiceState().Running);
    } else {
        // The account is reported (a typed name as a local one) and nothing is touched: the
        // service stays installed and running under its old account.
        QCOMPARE(infos.size(), 1);
        const QString refused = m_fx->Translator->Message(520);
        QVERIFY2(infos[0].Text.startsWith(refused.left(refused.indexOf(u'%'))), qPrintable(infos[0].Text));
        // A typed "no-such-user-vw" is shown as ".\no-such-user-vw". With an empty account there
        // is no name to look for.
        if (!account.isEmpty())
            QVERIFY2(infos[0].Text.contains(u".\\"_qs + account), qPrintable(infos[0].Text));
        // The account has to be checked before the first stop. If the removal ran first, a
        // mistyped name would leave the machine without the service.
        QCOMPARE(Calls(), QStringList());
        QVERIFY(QFile::exists(UnitFile()));
        QVERIFY(form->ServiceState().Installed && form->ServiceState().Running);
        QVERIFY(form->Control<QWidget>("b_SLogon")->isEnabled());
    }
}

// The service buttons ask polkit (pkcheck) whether this process may obtain the product's right,
// naming the process without a race; "not authorized" is message 511, "after authentication"
// goes on.
void TestOptionsService::polkitAnswer_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("authorized") << "0" << true;
    QTest::newRow("after authentication") << "2" << true;
    QTest::newRow("not authorized") << "1" << false;
}

void TestOptionsService::polkitAnswer()
{
    QFETCH(QString, answer);
    QFETCH(bool, allowed);
    // The fake pkcheck exits with the number in this file. The form's own right check is not
    // replaced here, so its answer decides whether the start goes on.
    QVERIFY(WriteFileAtomic(m_bin + u"pkcheck-answer"_qs, answer.toUtf8()));
    InstallUnit(false);
    auto form = m_fx->Open();
    QVERIFY(WaitForSequence(*form));
    form->Control<QPushButton>("b_SStart")->click();
    QVERIFY(WaitForSequence(*form));
    const auto infos = m_prompts->Records(TScriptedPrompts::InfoPrompt);
    if (allowed) {
        QVERIFY2(infos.isEmpty(), qPrintable(infos.value(0).Text));
        QVERIFY(form->ServiceState().Running);
    } else {
        QCOMPARE(infos.size(), 1);
        QCOMPARE(infos[0].Text, m_fx->Translator->Message(511));
        QCOMPARE(Calls(), QStringList());
    }
    QFile log(m_bin + u"pkcheck.log"_qs);
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QString line = QString::fromUtf8(log.readAll()).trimmed();
    // pkcheck takes the process as pid, start time and user id. The start time keeps a later
    // process with the same pid from being mistaken for this one; it differs in each run, so only
    // the ends are compared. For process 4711 of user 1000 the text must begin with "4711," after
    // --process and end with ",1000".
    const QString subject = QStringLiteral("%1,").arg(QCoreApplication::applicationPid());
    QVERIFY2(line.startsWith(u"pkcheck --action-id org.vaultwyn.administer --process "_qs + subject) &&
                 line.endsWith(QStringLiteral(",%1").arg(::getuid())),
             qPrintable(line));
}

// An account that may administer the machine but is not root: the unit folder and the machine's
// autostart folder are not its own and systemd refuses its start and stop, so every step goes
// through pkexec and the helper; a refused authentication is shown and changes nothing.
void TestOptionsService::elevated_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("refuse");
    QTest::addColumn<QString>("calls");
    const QString start = u"start --no-ask-password -- VWBMService.service"_qs;
    const QString stop = u"stop --no-ask-password -- VWBMService.service"_qs;
    // The pattern behind these rows: the plain call is tried first and fails with exit code 4,
    // then pkexec runs the helper, and the helper's own systemctl call is the third entry. The log
    // joins arguments with spaces, so a title of several words looks like several arguments.
    QTest::newRow("start") << "b_SStart" << false
                           << start + u" | pkexec PROGRAM/VWServiceHelper start VWBMService | "_qs + start;
    // The fake pkexec logs its call before it exits with 126, so the refused attempt is still the
    // last entry and no call of the helper follows.
    QTest::newRow("start refused") << "b_SStart" << true << start + u" | pkexec PROGRAM/VWServiceHelper start VWBMService"_qs;
    QTest::newRow("stop") << "b_SStop" << false << stop + u" | pkexec PROGRAM/VWServiceHelper stop VWBMService | "_qs + stop;
    // Here no plain systemctl call comes first, because it is the unit folder that cannot be
    // written. Starting the new service is a separate step, with its own plain attempt and its own
    // pkexec.
    QTest::newRow("install") << "b_SInstall" << false
                             << u"pkexec PROGRAM/VWServiceHelper install VWBMService Vaultwyn 5.3 Server backup service "
                                u"PROGRAM/VWService | daemon-reload --no-ask-password | "
                                u"enable --no-ask-password -- VWBMService.service | "_qs +
                                    start + u" | pkexec PROGRAM/VWServiceHelper start VWBMService | "_qs + start;
    // Only the beginning of the call is given; refused rows are compared by prefix.
    QTest::newRow("install refused") << "b_SInstall" << true << u"pkexec PROGRAM/VWServiceHelper install"_qs;
    // stop appears three times as a systemctl call: the plain attempt, the helper's stop, and the
    // one that is part of the removal. The last entry gives the engine application its autostart
    // for all users, as in uninstall().
    QTest::newRow("uninstall") << "b_SUninstall" << false
                               << stop + u" | pkexec PROGRAM/VWServiceHelper stop VWBMService | "_qs + stop +
                                      u" | pkexec PROGRAM/VWServiceHelper uninstall VWBMService | "_qs + stop +
                                      u" | disable --no-ask-password -- VWBMService.service | daemon-reload --no-ask-password"
                                      u" | pkexec PROGRAM/VWServiceHelper autostart-set Vaultwyn 5.3 Server PROGRAM/Vaultwyn"_qs;
    QTest::newRow("all users' autostart") << "autostart" << false
                                          << u"pkexec PROGRAM/VWServiceHelper autostart-set Vaultwyn 5.3 Server PROGRAM/Vaultwyn"_qs;
    QTest::newRow("all users' autostart refused") << "autostart" << true
                                                  << u"pkexec PROGRAM/VWServiceHelper autostart-set Vaultwyn 5.3 Server PROGRAM/Vaultwyn"_qs;
}

void TestOptionsService::elevated()
{
    QFETCH(QString, action);
    QFETCH(bool, refuse);
    QFETCH(QString, calls);
    // Root may write every folder: the way through pkexec is that of an ordinary account.
    if (::geteuid() == 0 && action != u"b_SStart"_qs && action != u"b_SStop"_qs)
        QSKIP("root writes the unit and autostart folders itself; this runs as an ordinary account");
    qunsetenv("VW_NO_PKEXEC");
    // The expected calls name the helper in the program folder, so it is copied there beside the
    // library.
    QVERIFY(QFile::copy(QStringLiteral(VW_BIN_DIR "/VWServiceHelper"), m_fx->Program + u"VWServiceHelper"_qs));
    Touch(u"deny-unprivileged"_qs);
    if (refuse)
        Touch(u"pkexec-refuse"_qs);
    const bool installed = action != u"b_SInstall"_qs && action != u"autostart"_qs;
    // The service runs at the beginning for stop and uninstall and is stopped for start, so that
    // the button of the row is enabled.
    if (installed)
        InstallUnit(action != u"b_SStart"_qs);
    QDir().mkpath(m_fx->SystemAutostart());
    const QByteArray units = QFile::encodeName(m_units), system = QFile::encodeName(m_fx->SystemAutostart());
    // 0500 lets the owner list and enter the folders but not create or delete files in them. It
    // has to come after InstallUnit() and mkpath, which need to write. The fake pkexec adds the
    // write permission for the time the helper runs and takes it away again.
    QVERIFY(::chmod(units.constData(), 0500) == 0 && ::chmod(system.constData(), 0500) == 0);
    // Runs on every way out of the slot, including the early return of a failed check, so that the
    // folders can be emptied when the fixture is cleared away.
    auto writable = qScopeGuard([&] {
        ::chmod(units.constData(), 0700);
        ::chmod(system.constData(), 0700);
    });

    auto form = m_fx->Open();
    QVERIFY(WaitForSequence(*form));
    // Only the uninstall row is expected to use these two, in the same order as in uninstall().
    m_prompts->QueueQuestion(KesBox::IdYes); // remove the service
    m_prompts->QueueQuestion(KesBox::IdNo);  // no engine application now
    // This row has no service button: the choice is applied by OK, and the end shows in the dialog
    // closing, so it waits for that and not for a service sequence. The refused row passes here
    // too, so the dialog closes with OK even though the entry could not be written.
    if (action == u"autostart"_qs) {
        form->Control<QComboBox>("cb_Autostart")->setCurrentIndex(2);
        form->b_OK->click();
        QElapsedTimer t;
        t.start();
        while (form->isVisible() && t.elapsed() < SequenceDeadlineMs)
            QTest::qWait(20);
        QVERIFY2(!form->isVisible(), "OK did not close the dialog");
        QCOMPARE(form->Tag, Forms::OkMarker);
    } else {
        form->Control<QPushButton>(qPrintable(action))->click();
        QVERIFY(WaitForSequence(*form));
    }
    const QString got = Calls().join(u" | "_qs);
    // The prefix check serves all rows and prints the calls when it fails. Rows that are not
    // refused must also match in full below, so that no further call goes unnoticed.
    QVERIFY2(got.startsWith(calls), qPrintable(got));
    const auto infos = m_prompts->Records(TScriptedPrompts::InfoPrompt);
    if (!refuse) {
        QVERIFY2(infos.isEmpty(), qPrintable(infos.value(0).Text));
        QCOMPARE(got, calls);
    } else {
        // The refusal is shown with the system's text; nothing changed.
        QVERIFY(!infos.isEmpty());
        // The three refused rows each have their own message: 512 for start, 516 for install and
        // 880 for the autostart entry. The text shown carries "(5)" in all of them, not the 126
        // with which the fake pkexec ended.
        const int message = action == u"b_SStart"_qs ? 512 : action == u"b_SInstall"_qs ? 516 : 880;
        const QString text = m_fx->Translator->Message(message);
        QVERIFY2(infos[0].Text.startsWith(text.left(text.indexOf(u'%'))) && infos[0].Text.contains(u"(5)"_qs),
                 qPrintable(infos[0].Text));
    }
    if (action == u"b_SStart"_qs)
        QCOMPARE(form->ServiceState().Running, !refuse);
    if (action == u"b_SStop"_qs)
        QVERIFY(!form->ServiceState().Running);
    if (action == u"b_SInstall"_qs)
        QCOMPARE(form->ServiceState().Installed && form->ServiceState().Running, !refuse);
    if (action == u"b_SUninstall"_qs)
        QVERIFY(!QFile::exists(UnitFile()) && !form->ServiceState().Installed);
    if (action == u"autostart"_qs) {
        // 2 is the entry for all users, 0 is none: after a refusal there must not be an entry of
        // any kind, not even one for the current user in its place.
        QCOMPARE(RunEntryState(bm::EngineRunEntryName()), refuse ? 0 : 2);
        if (!refuse) {
            const auto entries = vw::platform::ReadAutostartEntries(m_fx->SystemAutostart());
            QCOMPARE(entries.size(), 1);
            QCOMPARE(entries[0].command, m_fx->Program + u"Vaultwyn"_qs);
            // Every user's session reads it.
            QVERIFY(QFileInfo(entries[0].file).permissions() & QFile::ReadOther);
        }
    }
}

// Supplies main() with the application object that the widgets need. The moc file has to be
// included below it because the Q_OBJECT class is declared in this source file and not in a
// header.
QTEST_MAIN(TestOptionsService)
#include "tst_optionsservice.moc"
