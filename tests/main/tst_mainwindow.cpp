// The main window off screen: start-up, single instance, password gate, hiding, running and
// progress, the task list views and the tray. Each test builds its own program folder.
#include "ui/ListViewW.h"
#include "main/TaskListPage.h"
#include "main/HistoryPage.h"
#include "main/interface_Balloon.h"
#include "main/interface_Main.h"
#include "main/HistoryModel.h"
#include "main/LogPage.h"
#include "main/TrayIcon.h"
#include "task/interface_Backup.h"
#include "support/ModalDriver.h"
#include "ui/Clock.h"
#include "model/CommaText.h"
#include "model/Conversions.h"
#include "model/GlobalUtils.h"
#include "model/KesCommonW.h"
#include "model/TextFormat.h"
#include "model/Settings.h"
#include "model/Task.h"
#include "model/UISettings.h"
#include "model/bmConstants.h"
#include "model/bmTranslator.h"
#include "ui/KesBarW.h"
#include "model/FTPAddress.h"
#include "model/History.h"
#include "platform/NamedMutex.h"
#include "platform/TopWindows.h"
#include "support/ModalDriver.h"
#include "support/ScriptedPrompts.h"
#include "task/TaskPage_Files.h"
#include "task/TaskPage_General.h"
#include "task/interface_Task.h"
#include "task/interface_Canceler.h"
#include "platform/FileSystem.h"
#include "ui/OwnerDrawList.h"

#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QThreadPool>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QUrl>
#include <QMenu>
#include <QProcess>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTcpServer>
#include <QTest>
#include <QKeyEvent>
#include <QPrintDialog>
#include <QPrinter>
#include <QRegularExpression>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <csignal>
#include <thread>

namespace {

// The window's tray: icon, animation, tip and balloon.
TTrayIcon &Tray(Tform_KB8_Main &w)
{
    // findChild searches by object name and gives null when no child has it, so this relies on the
    // window naming its tray object tray_Main.
    return *w.findChild<TTrayIcon *>(u"tray_Main"_qs);
}

} // namespace

namespace {

// A program folder with the language files, its own object folders and a recording shutdown.
class TProgramFolder
{
public:
    // Builds the folder in an order that later steps rely on: language files first, then the
    // environment variables that lead this process and the programs it starts to the folder, then
    // the object folders through TGlobalUtils. The variables belong to the whole process and keep
    // their values until the next folder or a test sets them again, so a window must be made after
    // this constructor has run.
    TProgramFolder()
    {
        m_program = m_dir.path() + u"/prog/"_qs;
        QDir().mkpath(m_program + u"Languages"_qs);
        for (const QString &f : {u"english.kui"_qs, u"english.kms"_qs})
            QFile::copy(QStringLiteral(VW_BIN_DIR "/Languages/") + f, m_program + u"Languages/"_qs + f);
        qputenv("VW_PROGRAM_DIR", m_program.toUtf8());
        qputenv("VW_IPC_DIR", (m_dir.path() + u"/ipc"_qs).toUtf8());
        qputenv("XDG_RUNTIME_DIR", m_dir.path().toUtf8());
        const QString shutdown = m_dir.path() + u"/shutdown.sh"_qs;
        QFile f(shutdown);
        f.open(QIODevice::WriteOnly);
        // The script appends its arguments to shutdown.log in its own folder, which it finds from
        // $0. A test can thus read which shutdown was asked for while the computer stays on.
        f.write("#!/bin/sh\necho \"$@\" >> \"$(dirname \"$0\")/shutdown.log\"\n");
        f.close();
        // A newly written file has no execute permission, and without it the script could not be
        // started as a command.
        f.setPermissions(f.permissions() | QFile::ExeOwner);
        qputenv("VW_SHUTDOWN_COMMAND", shutdown.toUtf8());
        m_utils = std::make_unique<TGlobalUtils>(m_program, false);
        m_utils->EnsureFolders();
    }
    QString Program() const { return m_program; }
    QString Root() const { return m_dir.path(); }
    TGlobalUtils &Utils() { return *m_utils; }

    // Writes tasks named after the given names, returns their IDs.
    QStringList WriteTasks(const QList<std::function<void(TTask &)>> &tasks)
    {
        TSettings settings(m_utils->settingsFolder(), m_utils->dbFolder(), m_program);
        // The settings are loaded before the list because they hold the name of the list in force;
        // LoadList then reads that one.
        settings.LoadSettings();
        settings.LoadList();
        QStringList ids;
        for (const auto &fill : tasks) {
            auto t = std::make_unique<TTask>();
            // The ID and the schedule are set before the test's own function runs, so that the
            // function can replace them. Schedule type 1 is the daily one, as in
            // propertiesRows_data.
            t->ID = NewID();
            t->ScheduleType = 1;
            fill(*t);
            // The ID is copied before the task is moved into the settings; after the move t is
            // null.
            ids << t->ID;
            settings.AddTask(std::move(t));
        }
        settings.SaveList();
        return ids;
    }

    // Reads the list from disk with a settings object of its own, so that a check sees what was
    // saved and not what a window holds in memory. The IDs come in the order of the list, which
    // the sorting and dragging tests depend on.
    QStringList ListedIDs()
    {
        TSettings settings(m_utils->settingsFolder(), m_utils->dbFolder(), m_program);
        settings.LoadSettings();
        settings.LoadList();
        return FromCommaText(settings.TaskIDs());
    }

    // Loads the stored interface settings, lets the function change them and saves them again.
    // Values the function does not touch survive, so the switches set in init still hold after a
    // later call. The tests call it before they make the window, which then starts with the edited
    // values.
    void EditUI(const std::function<void(TUISettings &)> &edit)
    {
        TUISettings ui(m_utils->settingsFolder(), m_program, 1024, 768);
        ui.LoadInterfaceSettings();
        edit(ui);
        ui.SaveInterfaceSettings(false);
    }

    // The same load, edit and save for the program settings. Only the settings are loaded here,
    // not the task list, so the function must not work on tasks.
    void EditSettings(const std::function<void(TSettings &)> &edit)
    {
        TSettings settings(m_utils->settingsFolder(), m_utils->dbFolder(), m_program);
        settings.LoadSettings();
        edit(settings);
        settings.SaveSettings(false);
    }

private:
    // Declared first and therefore destroyed last: the folder is removed from disk after m_utils,
    // which works inside it, has gone.
    QTemporaryDir m_dir;
    QString m_program;
    std::unique_ptr<TGlobalUtils> m_utils;
};

QString LogText(Tform_KB8_Main &w)
{
    return w.tab_Log->Text();
}

std::function<void(TTask &)> Named(const QString &name)
{
    // The name is captured by value because the function is run later, when the caller's string
    // may be gone.
    return [name](TTask &t) { t.Name = name; };
}

// An executable shell script.
void WriteScript(const QString &path, const QByteArray &body)
{
    QFile f(path);
    // When this check fails it marks the test as failed but leaves just this helper; the calling
    // test continues behind the call.
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\n" + body);
    f.close();
    f.setPermissions(f.permissions() | QFile::ExeOwner);
}

// Script lines that wait until the file "release" appears beside the script, at most about
// ten seconds (then the script fails), so that a test decides when a program ends.
const QByteArray WaitForRelease = "d=$(dirname \"$0\"); i=0\n"
                                  "while [ ! -e \"$d/release\" ]; do i=$((i+1)); [ $i -gt 200 ] && exit 1; sleep 0.05; done\n";

// Closes every modal window that opens while it lives, so that a modal loop opened by a fault
// never holds the test; remembers their class names.
class TModalCloser
{
public:
    TModalCloser()
    {
        m_timer.setInterval(20);
        // The timer also fires inside the nested event loop of a modal window, which is how a
        // window can be closed while the call that opened it has not yet returned. No context
        // object is needed: the timer is a member, so the connection ends together with the
        // closer.
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            QWidget *modal = QApplication::activeModalWidget();
            if (!modal || !modal->isVisible())
                return;
            // Runs before the window is closed, so the callback can look at the state that holds
            // while the modal window is open.
            if (OnModal)
                OnModal(modal);
            Closed << QString::fromLatin1(modal->metaObject()->className());
            modal->close();
        });
        m_timer.start();
    }
    std::function<void(QWidget *)> OnModal;
    QStringList Closed;

private:
    QTimer m_timer;
};

// Records, for every prompt, whether the tray menu's Exit entry was disabled while it was open.
class TTrayLockProbe : public TScriptedPrompts
{
public:
    // Prompts are noted from here on, so the probe is made after the window; prompts of the
    // start-up would otherwise be counted too.
    explicit TTrayLockProbe(Tform_KB8_Main &window) : m_window(window) {}
    // One entry for each noted prompt, in the order they opened; true means that Exit was
    // disabled.
    QList<bool> LockedAtPrompt;

    void InfoBox(QWidget *owner, const QString &text, const QString &caption) override
    {
        // The state is taken before the scripted answer is given, as the box opens. Taken after
        // the call, it would say nothing about the time the box was open.
        Note();
        TScriptedPrompts::InfoBox(owner, text, caption);
    }
    int QuestionBox(QWidget *owner, const QString &text, const QString &caption, int style) override
    {
        Note();
        return TScriptedPrompts::QuestionBox(owner, text, caption, style);
    }
    bool AskInput(const QString &caption, const QString &prompt, bool password, QString &text) override
    {
        Note();
        return TScriptedPrompts::AskInput(caption, prompt, password, text);
    }

private:
    // Exit stands for the whole tray menu here; trayAnimationAndLock checks that LockTrayMenu
    // disables the other entries with it.
    void Note() { LockedAtPrompt << !m_window.findChild<QAction *>(u"m_Exit"_qs)->isEnabled(); }
    Tform_KB8_Main &m_window;
};

} // namespace

// Each test runs between init, which makes a new program folder, scripted prompts and a settable
// clock, and cleanup, which drops them. A test first writes tasks and settings to disk, then
// builds the window with MakeWindow, calls its handlers directly and checks the log text, the
// recorded prompts, RecentCommands and the files. Most tests have no engine: calls such as
// EnginePresent, BackupStarted and BackupFinished take the place of its reports. Prompts are
// answered from a queue, so answers must be queued before the handler that asks is called.
class tst_MainWindow : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void startUp();
    void secondInstanceInSession();
    void secondInstanceProcessWithFlagFile();
    void passwordGate();
    void hidingAndExit();
    void serviceModeConfirmClose();
    void runAll();
    void runSelectedOrder();
    void abortAndShutdownFlag();
    void progressMovesRunningIcon();
    void progressTipClamped();
    void backupFinishedNotices();
    void engineGoneDuringBackup();
    void refusedRunLeavesNoShutdown_data();
    void refusedRunLeavesNoShutdown();
    void startKeepsItsLinesAndEndCountsErrors_data();
    void startKeepsItsLinesAndEndCountsErrors();
    void sortingWritesViewOrder();
    void draggingWritesViewOrder();
    void propertiesRows_data();
    void propertiesRows();
    void propertiesSummary();
    void sizeColumnFilled();
    void sizesCountedAgain_data();
    void sizesCountedAgain();
    void cloneDeleteDisable();
    void bottomBarLayout();
    void trayAnimationAndLock();
    void listMenuSwitchesOnlyOnSuccess_data();
    void listMenuSwitchesOnlyOnSuccess();
    void reorderHoldsNoListLockWhileWaiting();
    void boxesLockTrayMenu_data();
    void boxesLockTrayMenu();
    void aboutAsksNoPassword();
    void maximisedWindowComesBackMaximised();
    void requestsRunOffWindowThread_data();
    void requestsRunOffWindowThread();
    void runAndWaitNeverHoldsExit();
    void terminateSavesState();
    void deleteKeepsFtpBackups();
    void markingSourcesCancelled_data();
    void markingSourcesCancelled();
    void taskEditorWaysIn_data();
    void taskEditorWaysIn();
    void newTaskSavedAndShown();
    void failuresOnOkShown_data();
    void failuresOnOkShown();
    void droppedFilesOpenEditor();
    void historyRowsAndSummary();
    void historyParkAndDelete_data();
    void historyParkAndDelete();
    void historyPropertiesOpensBackupWindow();
    void historyRestoreStartsDecompressor();
    void logFileOpenAndDelete_data();
    void logFileOpenAndDelete();
    void logPrintsThroughPrintDialog();

private:
    // Exists from init to cleanup. It must be there before a window is made, since its constructor
    // sets the environment that the window reads.
    std::unique_ptr<TProgramFolder> m_folder;
    std::unique_ptr<TScriptedPrompts> m_prompts;
    // The time the window sees. The clock function reads this member at each call, so assigning to
    // it moves time at once, without waiting.
    QDateTime m_now;

    // A window whose status reader has made its first report (no engine runs here), so that
    // the reports a test makes by hand are not overtaken by it.
    std::unique_ptr<Tform_KB8_Main> MakeWindow(const TCommandLine &flags = {})
    {
        // A window refused as a second instance is not initialized, and no reports are waited for;
        // otherwise each such window would cost the full ten seconds. When the reports of a normal
        // window stay away, a warning is written and the test goes on.
        auto w = std::make_unique<Tform_KB8_Main>(flags);
        if (w->Initialized())
            if (!QTest::qWaitFor([&w] { return w->PresenceReports() >= 2; }, 10000))
                qWarning("the status reader made no report");
        return w;
    }
};

void tst_MainWindow::init()
{
    m_folder = std::make_unique<TProgramFolder>();
    m_folder->EditUI([](TUISettings &ui) {
        ui.ShowWelcomeScreen = false;
        // Counting sizes changes the status line and the Size column at a time of its own, which
        // would disturb tests that compare the idle text.
        ui.CalculateSize = false; // sizes have a test of their own
    });
    m_prompts = std::make_unique<TScriptedPrompts>();
    m_now = QDateTime(QDate(2026, 3, 1), QTime(10, 0));
    // The function captures this object and looks at m_now on each call, so a test changes the
    // time by assignment.
    vw::ui::SetClock([this] { return m_now; });
}

void tst_MainWindow::cleanup()
{
    // Takes back the clock function, which refers to this object. The test's window was a local
    // variable and has gone by now, so it no longer needs the prompts or the folder that are
    // dropped next.
    vw::ui::SetClock({});
    m_prompts.reset();
    m_folder.reset();
}

void tst_MainWindow::startUp()
{
    auto w = MakeWindow();
    QVERIFY(w->Initialized());
    // Without the /M switch the program starts in the tray, with the window made but hidden.
    QVERIFY(!w->isVisible());
    QCOMPARE(w->windowTitle(), QString::fromUtf16(bm::ProductTitle));
    // The names are looked up as plain QObjects because the list mixes widgets, timers, a menu and
    // actions. Other tests find their objects by these names, so a renamed object shows up here
    // first.
    for (const char *name : {"lv_List", "lv_Properties", "tab_Log", "pc_Main", "status_Left", "status_Right",
                             "pb_Partial", "pb_Total", "b_RunAll", "b_RunSelected", "b_Abort", "pop_Tray",
                             "m_Task_RunAll", "m_Exit", "tim_UI", "timer_Animated", "splitter_Main", "panel_Left"})
        QVERIFY2(w->findChild<QObject *>(QLatin1String(name)), name);
    QCOMPARE(w->pc_Main->currentWidget(), w->tab_Properties);
    QVERIFY(w->tim_UI->isActive());
    QVERIFY(!w->timer_Animated->isActive());
    // No engine: the start-up report of an absent engine took effect.
    QVERIFY(Tray(*w).HasIcon());
    // Image 1 is the one for an absent engine; an idle engine shows image 0, as
    // trayAnimationAndLock checks.
    QCOMPARE(Tray(*w).ImageIndex(), 1);
    QVERIFY(!w->EngineIsPresent());
    const QString log = LogText(*w);
    const QStringList lines = log.split(QLatin1Char('\n'));
    QVERIFY(lines.size() >= 2);
    QVERIFY(lines.first().startsWith(u"ERR "_qs));
    QVERIFY(lines.first().endsWith(w->Translator()->Message(156)));
    QVERIFY(log.contains(w->Translator()->Message(14)));
    QCOMPARE(w->status_Left->text(), u" Main List.lst"_qs); // the idle text

    // The log's editor is made when the page is first shown, with the lines written before.
    QVERIFY(!w->findChild<QTextEdit *>(u"re_Log"_qs));
    w->show();
    w->pc_Main->setCurrentWidget(w->tab_Log);
    auto *editor = w->findChild<QTextEdit *>(u"re_Log"_qs);
    QVERIFY(editor);
    QVERIFY(editor->isVisible());
    // The lines were written before the editor existed, so the page must have kept them and handed
    // them over when it made the editor.
    QCOMPARE(editor->toPlainText(), log);
    QCOMPARE(editor->lineWrapMode() != QTextEdit::NoWrap, w->tab_Log->WordWrap());
    w->hide();
}

void tst_MainWindow::secondInstanceInSession()
{
    // Another interface of this session holds the instance mutex (here: another thread).
    vw::platform::TNamedMutex other;
    QVERIFY(other.open(bm::SingleInstanceMutexName()));
    // held tells the test that the lock has been taken, and release tells the holder to give it
    // back. Both are atomic because two threads use them.
    std::atomic<bool> held{false}, release{false};
    std::thread holder([&] {
        other.lock();
        held = true;
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        other.unlock();
    });
    // Without this wait the window could reach the mutex before the other thread and start as the
    // first instance.
    while (!held)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));

    {
        auto w = MakeWindow();
        QSignalSpy closed(w.get(), &Tform_KB8_Main::Closed);
        QVERIFY(!w->Initialized());
        QVERIFY(!Tray(*w).HasIcon());
        QVERIFY(!w->tim_UI->isActive());
        const auto infos = m_prompts->Records(TScriptedPrompts::InfoPrompt);
        QCOMPARE(infos.size(), 1);
        QCOMPARE(infos.first().Text, w->Translator()->Message(16));
        // The window asks to be closed from the event loop and not from its constructor, so the
        // spy attached after MakeWindow still sees the signal, and the check has to wait for it.
        QTRY_COMPARE(closed.size(), 1);
        QCOMPARE(w->ExitMarker(), int(Tform_KB8_Main::SecondInstanceMarker));
    }
    // With the flag file the warning is not shown.
    QFile flag(m_folder->Utils().settingsFolder() + u"warningflagdis"_qs);
    QVERIFY(flag.open(QIODevice::WriteOnly));
    flag.close();
    // Drops the box recorded for the first window, so that an empty record below speaks for the
    // second one.
    m_prompts->Clear();
    {
        auto w = MakeWindow();
        QVERIFY(!w->Initialized());
        QVERIFY(m_prompts->Records(TScriptedPrompts::InfoPrompt).isEmpty());
    }
    release = true;
    holder.join();
}

void tst_MainWindow::secondInstanceProcessWithFlagFile()
{
    auto w = MakeWindow();
    QVERIFY(w->Initialized());
    QFile flag(m_folder->Utils().settingsFolder() + u"warningflagdis"_qs);
    QVERIFY(flag.open(QIODevice::WriteOnly));
    flag.close();
    // This time the second instance is a real process. It inherits the variables set by
    // TProgramFolder and so works in the same program folder as the window above.
    QProcess second;
    second.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    second.start(QStringLiteral(VW_BIN_DIR "/VWInterface"), {});
    // The flag file matters here: a warning box in the other process would wait for a click, and
    // the process would not end within the time allowed.
    QVERIFY(second.waitForFinished(20000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    // The first interface is untouched.
    QVERIFY(w->Initialized());
    QVERIFY(Tray(*w).HasIcon());
}

void tst_MainWindow::passwordGate()
{
    m_folder->EditSettings([](TSettings &s) {
        s.SetProtectUI(true);
        s.SetPassword(u"secret"_qs);
    });
    auto w = MakeWindow();
    // Forgets prompts of the start-up, so that the checks below see those of CheckPassword.
    m_prompts->Clear();

    m_prompts->QueueInput(true, u"wrong"_qs);
    QVERIFY(!w->CheckPassword());
    QCOMPARE(m_prompts->Records(TScriptedPrompts::InfoPrompt).last().Text, w->Translator()->Message(13));
    const auto input = m_prompts->Records(TScriptedPrompts::InputPrompt).last();
    QVERIFY(input.Flag); // password characters
    QCOMPARE(input.Text, w->Translator()->InterfaceText(3));

    m_prompts->QueueInput(false);
    QVERIFY(!w->CheckPassword());

    m_prompts->QueueInput(true, u"secret"_qs);
    QVERIFY(w->CheckPassword());
    const int asked = int(m_prompts->Records(TScriptedPrompts::InputPrompt).size());
    // An accepted password holds while fewer than four whole minutes have passed. At 3:59 it is
    // still good and no prompt may open; the second added below makes it four minutes and the
    // prompt comes back.
    m_now = m_now.addSecs(3 * 60 + 59);
    QVERIFY(w->CheckPassword());
    QCOMPARE(int(m_prompts->Records(TScriptedPrompts::InputPrompt).size()), asked);
    m_now = m_now.addSecs(1); // four whole minutes
    QVERIFY(!w->CheckPassword()); // asks, nothing queued: cancelled
    QCOMPARE(int(m_prompts->Records(TScriptedPrompts::InputPrompt).size()), asked + 1);

    // A protected command does nothing without the password.
    w->EnginePresent();
    // The engine was reported present just before, so the empty command list is due to the
    // password. No answer is queued, which counts as a cancelled prompt.
    w->m_Task_RunAllClick();
    QVERIFY(w->RecentCommands().isEmpty());
}

void tst_MainWindow::hidingAndExit()
{
    m_folder->EditSettings([](TSettings &s) {
        s.SetProtectUI(true);
        s.SetPassword(u"pw"_qs);
        // With this setting hiding the window forgets the accepted password. The clock stands
        // still in this test, so the second prompt cannot come from the four-minute limit.
        s.SetClearPasswordCache(true);
    });
    auto w = MakeWindow();
    QSignalSpy closed(w.get(), &Tform_KB8_Main::Closed);
    m_prompts->QueueInput(true, u"pw"_qs);
    QVERIFY(w->CheckPassword());
    w->show();
    QVERIFY(w->isVisible());
    w->close(); // the close button
    QVERIFY(!w->isVisible());
    // Hiding is not closing: no Closed signal is sent, and the exit marker keeps -1, its value
    // while no exit has been made.
    QCOMPARE(closed.size(), 0);
    QCOMPARE(w->ExitMarker(), -1);
    QVERIFY(Tray(*w).HasIcon());
    // The password is asked again after hiding.
    m_prompts->QueueInput(true, u"pw"_qs);
    QVERIFY(w->CheckPassword());
    QCOMPARE(m_prompts->Records(TScriptedPrompts::InputPrompt).size(), 2);

    // The password was accepted again just above and the clock has not moved, so Exit goes through
    // without a third prompt.
    w->m_ExitClick();
    QCOMPARE(w->ExitMarker(), int(Tform_KB8_Main::OkMarker));
    QCOMPARE(closed.size(), 1);
}

void tst_MainWindow::serviceModeConfirmClose()
{
    TCommandLine flags;
    flags.serviceMode = true;
    auto w = MakeWindow(flags);
    QSignalSpy closed(w.get(), &Tform_KB8_Main::Closed);
    // In service mode Exit asks first. The answer No must leave no trace: the marker stays -1, and
    // a close further down hides the window instead of finishing a remembered exit.
    m_prompts->QueueQuestion(KesBox::IdNo);
    w->m_ExitClick();
    QCOMPARE(m_prompts->Records(TScriptedPrompts::QuestionPrompt).last().Text, w->Translator()->Message(12));
    QCOMPARE(w->ExitMarker(), -1);
    QCOMPARE(closed.size(), 0);
    w->show();
    w->close(); // a later close only hides
    QVERIFY(!w->isVisible());
    QCOMPARE(closed.size(), 0);
}

void tst_MainWindow::runAll()
{
    auto w = MakeWindow();
    m_prompts->Clear();
    // The engine is not there.
    m_prompts->QueueCondition(true, false);
    // The dialog was accepted, yet nothing is posted: the absent engine is reported after the
    // dialog, in a box of its own.
    w->m_Task_RunAllClick();
    QCOMPARE(m_prompts->Records(TScriptedPrompts::InfoPrompt).last().Text, w->Translator()->Message(465));
    QVERIFY(w->RecentCommands().isEmpty());

    w->EnginePresent();
    // Cancelling the dialog posts nothing and keeps the flag.
    m_prompts->QueueCondition(false, true);
    // The dialog's check box was ticked but the dialog cancelled, so the tick must be dropped with
    // it.
    w->m_Task_RunAllClick();
    const auto cond = m_prompts->Records(TScriptedPrompts::ConditionPrompt).last();
    QCOMPARE(cond.Text, w->Translator()->Message(452));
    QCOMPARE(cond.Extra, w->Translator()->Message(496));
    QCOMPARE(cond.Hint, w->Translator()->Message(497));
    // The recorded flag is the state in which the check box was offered: not ticked.
    QVERIFY(!cond.Flag);
    QVERIFY(w->RecentCommands().isEmpty());
    QVERIFY(!w->ShutdownAfterBackup());

    m_prompts->QueueCondition(true, true);
    w->m_Task_RunAllClick();
    QVERIFY(w->ShutdownAfterBackup());
    QCOMPARE(w->RecentCommands().last().first(), u"CMD_BACKUPALL"_qs);
    QVERIFY(LogText(*w).contains(w->Translator()->Message(508)));

    // Busy: refused.
    w->BackupStarted();
    // The count is taken before the refused run and compared afterwards, because the list still
    // holds the command of the run that was accepted.
    const auto before = w->RecentCommands().size();
    w->m_Task_RunAllClick();
    QCOMPARE(m_prompts->Records(TScriptedPrompts::InfoPrompt).last().Text, w->Translator()->Message(450));
    QCOMPARE(w->RecentCommands().size(), before);
}

void tst_MainWindow::runSelectedOrder()
{
    const QStringList ids = m_folder->WriteTasks({Named(u"one"_qs), Named(u"two"_qs), Named(u"three"_qs)});
    m_folder->EditUI([](TUISettings &ui) {
        ui.ShowWelcomeScreen = false;
        ui.ConfirmRun = false;
    });
    auto w = MakeWindow();
    w->EnginePresent();
    // The engine is present here, so the empty command list comes from the empty selection.
    w->m_Task_RunSelectedClick(); // nothing selected
    QVERIFY(w->RecentCommands().isEmpty());
    // SelectRow adds to the selection. Row 2 is selected before row 0, yet the command must carry
    // the IDs in list order: first the one of row 0, then the one of row 2.
    w->panel_Left->lv_List->SelectRow(2);
    w->panel_Left->lv_List->SelectRow(0);
    w->m_Task_RunSelectedClick();
    const QStringList cmd = w->RecentCommands().last();
    QCOMPARE(cmd.at(0), u"CMD_BACKUPSELECTED"_qs);
    QCOMPARE(FromCommaText(cmd.at(1)), (QStringList{ids.at(0), ids.at(2)}));
    QVERIFY(LogText(*w).contains(w->Translator()->Message(509)));
    // The timer's work is done by hand, so that the buttons follow at once. A posted command does
    // not make the window busy; the engine's report of a start does, so Abort is still disabled
    // here.
    w->tim_UITimer();
    QVERIFY(w->b_RunSelected->isEnabled());
    QVERIFY(!w->b_Abort->isEnabled());
}

void tst_MainWindow::abortAndShutdownFlag()
{
    auto w = MakeWindow();
    // Nothing is running yet, so there is a refusal and no question.
    w->m_Task_AbortClick();
    QCOMPARE(m_prompts->Records(TScriptedPrompts::InfoPrompt).last().Text, w->Translator()->Message(451));
    w->EnginePresent();
    w->BackupStarted();
    // Sets the shutdown flag during a running backup. Answering No to the abort question keeps it,
    // answering Yes clears it, so an aborted backup does not turn the computer off.
    w->m_Task_ShutDownClick();
    QVERIFY(w->ShutdownAfterBackup());
    m_prompts->QueueQuestion(KesBox::IdNo);
    w->m_Task_AbortClick();
    QVERIFY(w->RecentCommands().isEmpty());
    QVERIFY(w->ShutdownAfterBackup());
    m_prompts->QueueQuestion(KesBox::IdYes);
    w->m_Task_AbortClick();
    QCOMPARE(m_prompts->Records(TScriptedPrompts::QuestionPrompt).last().Text, w->Translator()->Message(454));
    QCOMPARE(w->RecentCommands().last().first(), u"CMD_ABORT"_qs);
    QVERIFY(!w->ShutdownAfterBackup());
    QVERIFY(w->IsBusy()); // until the engine reports the end
    w->tim_UITimer();
    QVERIFY(w->b_Abort->isEnabled());
    QVERIFY(!w->b_RunAll->isEnabled());
}

void tst_MainWindow::progressMovesRunningIcon()
{
    // The second task is disabled and so has the resting icon 1 instead of 0. That shows below
    // whether a row gets its own icon back or merely a fixed one.
    const QStringList ids = m_folder->WriteTasks({Named(u"alpha"_qs), [](TTask &t) {
                                                      t.Name = u"beta"_qs;
                                                      t.Disabled = true;
                                                  }});
    auto w = MakeWindow();
    w->EnginePresent();
    w->BackupStarted();
    QVERIFY(w->IsBusy());
    QVERIFY(w->timer_Animated->isActive());
    QCOMPARE(w->pb_Total->ColorScheme(), TColorSchemeW::Brown);

    // The arguments are the task, the file, the partial and the total percentage, and a kind that
    // selects the text and the colour: kind 1 gives message 163 and the blue scheme.
    w->ShowProgress(ids.at(0), u"/data/src/file.txt"_qs, 40, 10, 1);
    QCOMPARE(w->panel_Left->lv_List->RowImage(0), 12);
    QCOMPARE(w->pb_Partial->Position(), 40);
    QCOMPARE(w->pb_Total->Position(), 10);
    QCOMPARE(w->pb_Partial->ColorScheme(), TColorSchemeW::Blue);
    QCOMPARE(w->status_Left->text(), w->Translator()->Message(163) + u": file.txt"_qs);

    // Only "/" separates: a colon or a backslash is part of the file's name.
    w->ShowProgress(ids.at(1), u"/x/10:30 a\\y.doc"_qs, 5, 50, 99);
    // The running icon 12 belongs to one row at a time: row 0 gets its 0 back as row 1 takes the
    // 12.
    QCOMPARE(w->panel_Left->lv_List->RowImage(0), 0);
    QCOMPARE(w->panel_Left->lv_List->RowImage(1), 12);
    QCOMPARE(w->pb_Partial->ColorScheme(), TColorSchemeW::Black);
    // The file's name starts after the last slash, so the path of two folders is cut off while the
    // colon and the backslash stay.
    QCOMPARE(w->status_Left->text(), w->Translator()->Message(167) + u": 10:30 a\\y.doc"_qs);

    // A task that is not in the list marks no row but moves the bars.
    w->ShowProgress(u"{00000000-0000-0000-0000-000000000000}"_qs, u"z"_qs, 7, 8, 0);
    // Back to 1, the icon of a disabled task, and not to 0.
    QCOMPARE(w->panel_Left->lv_List->RowImage(1), 1);
    QCOMPARE(w->panel_Left->lv_List->RowImage(0), 0);
    QCOMPARE(w->pb_Partial->Position(), 7);

    w->BackupFinished();
    QCOMPARE(w->pb_Partial->Position(), 0);
    QCOMPARE(w->pb_Partial->ColorScheme(), TColorSchemeW::Silver);
    QCOMPARE(w->status_Left->text(), u" Main List.lst"_qs); // the idle text again
}

void tst_MainWindow::progressTipClamped()
{
    const QString longName(200, QLatin1Char('n'));
    const QStringList ids = m_folder->WriteTasks({Named(u"task"_qs), Named(longName)});
    auto w = MakeWindow();
    w->BackupStarted();
    // Values outside 0 to 100 are clamped: -5 becomes 0 and 150 becomes 100, in the tip as well as
    // on the bars.
    w->ShowProgress(ids.at(0), u"f"_qs, -5, 150, 0);
    QCOMPARE(Tray(*w).Tip(), u"task - "_qs + w->Translator()->Message(162) + u" 0% (100%)"_qs);
    QCOMPARE(w->pb_Partial->Position(), w->pb_Partial->Min());
    w->ShowProgress(ids.at(1), u"f"_qs, 50, 50, 0);
    // The name alone has 200 characters; the tip is cut at 127 and keeps its beginning.
    QCOMPARE(Tray(*w).Tip().size(), 127);
    QVERIFY(Tray(*w).Tip().startsWith(longName.left(100)));
    // The animation shows the tip with the next frame.
    QCOMPARE(Tray(*w).Frame(), 2);
    // The backup starts with frame 2; each tick of the timer moves on by one, so the next image is
    // 3.
    w->timer_AnimatedTimer();
    QCOMPARE(Tray(*w).ImageIndex(), 3);
}

void tst_MainWindow::backupFinishedNotices()
{
    m_folder->EditUI([](TUISettings &ui) {
        ui.ShowWelcomeScreen = false;
        ui.ShowBackupHints = true;
        ui.PlaySound = true;
        // A file that does not exist, so the window has to fall back to the default sound and
        // LastSoundPlayed stays empty.
        ui.FileToPlay = u"/nonexistent/sound.wav"_qs;
        ui.ShowADialogWhenABackupIsDone = true;
        ui.ClearLogTabWhenABackupBegins = true;
        ui.AutomaticallyShowTheLogFile = true;
    });
    auto w = MakeWindow();
    w->EnginePresent();
    // A line of the interface itself, written before the start; clearing at the start of the
    // backup must remove it.
    w->LogLine(u"before the backup"_qs);
    w->m_Task_RunAllClick();
    w->BackupStarted();
    QVERIFY(!LogText(*w).contains(u"before the backup"_qs));
    QCOMPARE(w->pc_Main->currentWidget(), w->tab_Log);
    QVERIFY(Tray(*w).Balloon()->isVisible());
    QCOMPARE(Tray(*w).Balloon()->l_Message->text(), FormatMessage(*w->Translator(), 157, QString::fromUtf16(bm::ProductTitle)));

    // The flag is set while the backup runs and is used up when it ends: it is off again right
    // after BackupFinished.
    w->m_Task_ShutDownClick();
    QVERIFY(w->ShutdownAfterBackup());
    w->BackupFinished();
    QVERIFY(!w->IsBusy());
    QCOMPARE(Tray(*w).ImageIndex(), 0);
    QVERIFY(!w->timer_Animated->isActive());
    QCOMPARE(Tray(*w).Balloon()->l_Message->text(), FormatMessage(*w->Translator(), 158, QString::fromUtf16(bm::ProductTitle)));
    QVERIFY(w->LastSoundPlayed().isEmpty()); // missing file: the default beep
    QCOMPARE(m_prompts->Records(TScriptedPrompts::InfoPrompt).last().Text, w->Translator()->Message(159));
    QVERIFY(!w->ShutdownAfterBackup());
    QTRY_VERIFY_WITH_TIMEOUT(LogText(*w).contains(w->Translator()->Message(498)), 20000);
    QFile log(m_folder->Root() + u"/shutdown.log"_qs);
    QVERIFY(log.open(QIODevice::ReadOnly));
    QCOMPARE(log.readAll().trimmed(), QByteArray("poweroff"));

    // A second end report changes nothing.
    const int infos = int(m_prompts->Records(TScriptedPrompts::InfoPrompt).size());
    // The window is no longer busy, so a repeated end report must bring no second box.
    w->BackupFinished();
    QCOMPARE(int(m_prompts->Records(TScriptedPrompts::InfoPrompt).size()), infos);
}

void tst_MainWindow::engineGoneDuringBackup()
{
    m_folder->EditUI([](TUISettings &ui) {
        ui.ShowWelcomeScreen = false;
        ui.ShowBackupHints = false;
        // The dialog at the end is switched on, so that its absence below shows the effect of the
        // lost engine and not of a setting.
        ui.ShowADialogWhenABackupIsDone = true;
    });
    auto w = MakeWindow();
    w->EnginePresent();
    w->BackupStarted();
    w->ShowProgress(QString(), u"x"_qs, 30, 30, 2);
    // An engine that vanishes ends the backup for the window: not busy, bars at zero, tray image
    // 1. It did not finish, though, so neither balloon nor box may say so.
    w->EngineAbsent();
    QVERIFY(!w->IsBusy());
    QCOMPARE(Tray(*w).ImageIndex(), 1);
    QCOMPARE(w->pb_Total->Position(), 0);
    QVERIFY(!Tray(*w).Balloon()->isVisible());
    QVERIFY(m_prompts->Records(TScriptedPrompts::InfoPrompt).isEmpty());
    w->BackupFinished(); // not busy: no notices
    QVERIFY(m_prompts->Records(TScriptedPrompts::InfoPrompt).isEmpty());
}

void tst_MainWindow::refusedRunLeavesNoShutdown_data()
{
    QTest::addColumn<bool>("runAll");
    QTest::addColumn<bool>("enginePresent");
    QTest::addColumn<bool>("selectRow");
    QTest::addColumn<bool>("shutsDown");
    QTest::newRow("engine absent, run all") << true << false << false << false;
    QTest::newRow("nothing selected, run selected") << false << true << false << false;
    // The one row whose run is posted. It proves that the shutdown takes place when it should, so
    // that the rows without one mean something.
    QTest::newRow("run selected posted") << false << true << true << true;
}

// "Shut down after the backup", ticked in the run dialog, holds only for a run that is posted: a
// refused run leaves the flag alone, and the next backup's end shuts nothing down.
void tst_MainWindow::refusedRunLeavesNoShutdown()
{
    QFETCH(bool, runAll);
    QFETCH(bool, enginePresent);
    QFETCH(bool, selectRow);
    QFETCH(bool, shutsDown);
    m_folder->WriteTasks({Named(u"one"_qs)});
    m_folder->EditUI([](TUISettings &ui) {
        ui.ShowWelcomeScreen = false;
        ui.ConfirmRun = true;
        ui.ShowBackupHints = false;
    });
    auto w = MakeWindow();
    if (enginePresent)
        w->EnginePresent();
    else
        w->EngineAbsent();
    if (selectRow)
        w->panel_Left->lv_List->SelectRow(0);
    // Accepts the run dialog with its shutdown box ticked, for the refused runs as well.
    m_prompts->QueueCondition(true, true);
    if (runAll)
        w->m_Task_RunAllClick();
    else
        w->m_Task_RunSelectedClick();
    // The dialog opens in each row, so a refusal comes after it, when the tick has already been
    // made.
    QCOMPARE(m_prompts->Records(TScriptedPrompts::ConditionPrompt).size(), 1);
    QCOMPARE(w->RecentCommands().isEmpty(), !shutsDown);
    QCOMPARE(w->ShutdownAfterBackup(), shutsDown);

    // A backup (started by a schedule, for instance) ends.
    w->EnginePresent();
    // This backup does not come from the refused run. A flag left behind would turn the computer
    // off at its end.
    w->BackupStarted();
    w->BackupFinished();
    const QString recorder = m_folder->Root() + u"/shutdown.log"_qs;
    if (shutsDown) {
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(recorder), 20000);
    } else {
        QTest::qWait(500); // the shutdown command would run on a worker thread
        QVERIFY2(!QFile::exists(recorder), "the computer was shut down");
        QVERIFY(!LogText(*w).contains(w->Translator()->Message(498)));
    }
}

void tst_MainWindow::startKeepsItsLinesAndEndCountsErrors_data()
{
    // Lines as "arrival|text"; the start arrives with number 10.
    QTest::addColumn<QStringList>("before"); // written before the window handles the start
    QTest::addColumn<QStringList>("during"); // written after it
    QTest::addColumn<QStringList>("page");   // the Log page at the end
    QTest::addColumn<int>("errors");
    QTest::newRow("no errors") << QStringList{u"3|    earlier"_qs} << QStringList{u"11|    copied"_qs}
                               << QStringList{u"    copied"_qs} << 0;
    // Two lines may share an arrival number. "err not one" is written without the error mark and
    // is not counted, so the result is 2 of 4 lines.
    QTest::newRow("errors of the run") << QStringList{u"3|ERR earlier"_qs}
                                       << QStringList{u"11|ERR one"_qs, u"11|    fine"_qs, u"12|ERR two"_qs, u"12|err not one"_qs}
                                       << QStringList{u"ERR one"_qs, u"    fine"_qs, u"ERR two"_qs, u"err not one"_qs} << 2;
    // The log reader's call reached the window before the status reader's.
    QTest::newRow("lines ahead of their start")
        << QStringList{u"3|    earlier"_qs, u"11|ERR first"_qs, u"11|    second"_qs} << QStringList{u"12|    third"_qs}
        << QStringList{u"ERR first"_qs, u"    second"_qs, u"    third"_qs} << 1;
}

// The Log page is cleared when a backup begins but keeps the engine's lines that arrived after
// the start; the end notice adds how many error lines the engine sent during the backup.
void tst_MainWindow::startKeepsItsLinesAndEndCountsErrors()
{
    QFETCH(QStringList, before);
    QFETCH(QStringList, during);
    QFETCH(QStringList, page);
    QFETCH(int, errors);
    m_folder->EditUI([](TUISettings &ui) {
        ui.ShowWelcomeScreen = false;
        ui.ShowBackupHints = true;
        ui.ShowADialogWhenABackupIsDone = true;
        ui.ClearLogTabWhenABackupBegins = true;
    });
    auto w = MakeWindow();
    w->EnginePresent();
    auto write = [&w](const QStringList &lines) {
        for (const QString &l : lines) {
            // The text is everything after the first bar and the number everything before it, so a
            // text could itself contain a bar.
            const QString text = l.section(u'|', 1);
            w->WriteLogLineAt(text, text.startsWith(u"ERR"_qs), l.section(u'|', 0, 0).toULongLong());
        }
    };
    w->LogLine(u"the interface's own line"_qs);
    write(before);
    // The start arrived with number 10: lines up to 10 go, and so does the interface's own line.
    // In the third row the two lines with number 11 were written before this call and stay, and
    // "ERR first" is counted for the run.
    w->BackupStartedAt(10);
    write(during);
    QCOMPARE(LogText(*w), page.join(u'\n'));

    w->BackupFinished();
    const TTranslator &tr = *w->Translator();
    // The second line of the notice appears just when there are errors; without any, the text is
    // the plain message.
    const QString count = errors > 0 ? u"\n"_qs + FormatMessage(tr, 770, errors) : QString();
    QCOMPARE(Tray(*w).Balloon()->l_Message->text(), FormatMessage(tr, 158, QString::fromUtf16(bm::ProductTitle)) + count);
    QCOMPARE(m_prompts->Records(TScriptedPrompts::InfoPrompt).last().Text, tr.Message(159) + count);
    // The notice fits its window.
    const auto *balloon = Tray(*w).Balloon();
    // The text may have two lines now, and the balloon has to grow with its label instead of
    // keeping the height for one line.
    QVERIFY(balloon->height() >= balloon->l_Message->height() + 4);

    // The next backup counts its own.
    w->BackupStartedAt(20);
    w->BackupFinished();
    QCOMPARE(Tray(*w).Balloon()->l_Message->text(), FormatMessage(tr, 158, QString::fromUtf16(bm::ProductTitle)));
}

void tst_MainWindow::sortingWritesViewOrder()
{
    const QStringList ids = m_folder->WriteTasks({Named(u"bravo"_qs), Named(u"Alpha"_qs), Named(u"charlie"_qs)});
    auto w = MakeWindow();
    // Names are compared without regard to case. Descending gives charlie, bravo, Alpha, which are
    // the IDs 2, 0 and 1 of the list as it was written.
    w->SortByColumn(0); // first click: descending
    QCOMPARE(m_folder->ListedIDs(), (QStringList{ids.at(2), ids.at(0), ids.at(1)}));
    QCOMPARE(w->RecentCommands().last().first(), u"CMD_RELOADLIST"_qs);
    w->SortByColumn(0); // again: the order flips
    QCOMPARE(m_folder->ListedIDs(), (QStringList{ids.at(1), ids.at(0), ids.at(2)}));
    QCOMPARE(w->panel_Left->lv_List->Text(0, 0), u"Alpha"_qs);
    // The size column sorts by identifier; a new column keeps the direction of the last click.
    w->SortByColumn(2);
    // The second click left the direction ascending, so the expected order is the IDs sorted
    // upwards, again without regard to case.
    QStringList byId = ids;
    std::sort(byId.begin(), byId.end(), [](const QString &a, const QString &b) {
        return QString::compare(a, b, Qt::CaseInsensitive) < 0;
    });
    QCOMPARE(m_folder->ListedIDs(), byId);
}

void tst_MainWindow::draggingWritesViewOrder()
{
    const QStringList ids = m_folder->WriteTasks({Named(u"a"_qs), Named(u"b"_qs), Named(u"c"_qs), Named(u"d"_qs)});
    auto w = MakeWindow();
    w->panel_Left->lv_List->SelectRow(0);
    // The place depends on the direction of the drag. Going down, the row lands behind its target:
    // a, b, c, d becomes b, c, a, d. Going up, it lands before the target, as the second drop
    // shows.
    w->DropOnRow(2); // the first onto the third: after it
    QCOMPARE(m_folder->ListedIDs(), (QStringList{ids.at(1), ids.at(2), ids.at(0), ids.at(3)}));
    // The selection moves with the dragged row, from 0 to 2.
    QCOMPARE(w->panel_Left->lv_List->SelectedRows(), QList<int>{2});
    // SelectRow adds to a selection, so the old one is cleared first; otherwise more than one row
    // would be dragged.
    w->panel_Left->lv_List->ClearSelection();
    w->panel_Left->lv_List->SelectRow(2);
    w->DropOnRow(0); // back before the first
    QCOMPARE(m_folder->ListedIDs(), ids);
    w->panel_Left->lv_List->ClearSelection();
    w->panel_Left->lv_List->SelectRow(3);
    w->DropOnRow(3); // onto itself: nothing
    QCOMPARE(m_folder->ListedIDs(), ids);
}

void tst_MainWindow::propertiesRows_data()
{
    QTest::addColumn<int>("schedule");
    QTest::addColumn<bool>("dateRow");
    QTest::addColumn<bool>("timeRow");
    QTest::addColumn<bool>("dayRow");
    QTest::addColumn<bool>("timerRow");
    QTest::newRow("once") << 0 << true << true << false << false;
    QTest::newRow("daily") << 1 << false << true << false << false;
    QTest::newRow("weekly") << 2 << false << true << true << false;
    QTest::newRow("timer") << 5 << false << false << false << true;
    QTest::newRow("by hand") << 6 << false << false << false << false;
}

void tst_MainWindow::propertiesRows()
{
    QFETCH(int, schedule);
    const QStringList ids = m_folder->WriteTasks({[schedule](TTask &t) {
        t.Name = u"props"_qs;
        t.ScheduleType = schedule;
        // The third entry is no number on purpose. Day 1 gives text 127 and day 7 text 133, that
        // is 126 plus the day; the unreadable entry falls back to the first day's text.
        t.DayOfTheWeek = u"1,7,x"_qs;
        // The first number of a location is its kind: 1 for a folder, 0 for a file.
        t.Source = ToCommaText({MakeLocationItem(1, u"/data"_qs), MakeLocationItem(0, u"/data/a.txt"_qs)});
        t.Destination = ToCommaText({MakeLocationItem(1, u"/backup"_qs)});
    }});
    auto w = MakeWindow();
    w->panel_Left->lv_List->SelectRow(0);
    w->RefreshProperties();
    const TTranslator &tr = *w->Translator();
    QStringList captions;
    for (int r = 0; r < w->panel_Left->lv_Properties->RowCount(); ++r)
        captions << w->panel_Left->lv_Properties->Text(r, 0);
    QCOMPARE(w->panel_Left->lv_Properties->Text(0, 1), u"props"_qs);
    QCOMPARE(w->panel_Left->lv_Properties->Text(1, 1), ids.first());
    QTEST(captions.contains(tr.Message(108)), "dateRow");
    QTEST(captions.contains(tr.Message(109)), "timeRow");
    QTEST(captions.contains(tr.Message(110)), "dayRow");
    QTEST(captions.contains(tr.Message(113)), "timerRow");
    // Each source has a row of its own under the same caption. The folder comes first with image
    // 6, then the file with image 5, in the order in which the task stores them.
    QCOMPARE(captions.count(tr.Message(98)), 2);
    const int firstSource = int(captions.indexOf(tr.Message(98)));
    QCOMPARE(w->panel_Left->lv_Properties->RowImage(firstSource), 6);
    QCOMPARE(w->panel_Left->lv_Properties->RowImage(firstSource + 1), 5);
    // The day texts can be checked where the row exists, which is the weekly schedule.
    if (schedule == 2) {
        const int day = int(captions.indexOf(tr.Message(110)));
        QCOMPARE(FromCommaText(w->panel_Left->lv_Properties->Text(day, 1)),
                 (QStringList{tr.InterfaceText(127), tr.InterfaceText(133), tr.InterfaceText(127)}));
    }
}

// With "Calculate size" the Size column, the Properties page and the status line show the sizes;
// a refill starts again and the numbers follow the files.
void tst_MainWindow::sizeColumnFilled()
{
    QTemporaryDir data;
    auto write = [&](const QString &rel, int bytes) {
        QDir().mkpath(QFileInfo(data.filePath(rel)).path());
        QFile f(data.filePath(rel));
        // WriteOnly empties an existing file first, so a second call replaces the size and does
        // not add to it.
        return f.open(QIODevice::WriteOnly) && f.write(QByteArray(bytes, 'x')) == bytes;
    };
    QVERIFY(write(u"a/one.txt"_qs, 1000));
    QVERIFY(write(u"a/sub/two.doc"_qs, 2345));
    QVERIFY(write(u"b/three.txt"_qs, 10));
    const QString a = data.filePath(u"a"_qs);
    const QString b = data.filePath(u"b"_qs);
    m_folder->WriteTasks({[&](TTask &t) {
                              t.Name = u"all"_qs;
                              t.IncludeSubdirectories = true;
                              t.Source = ToCommaText({MakeLocationItem(1, a)});
                          },
                          [&](TTask &t) {
                              t.Name = u"text only"_qs;
                              t.IncludeSubdirectories = true;
                              t.IncludeMasks = u"*.txt"_qs;
                              t.Source = ToCommaText({MakeLocationItem(1, a), MakeLocationItem(1, b)});
                          }});
    // init switches the counting off for the other tests; here it is the subject.
    m_folder->EditUI([](TUISettings &ui) { ui.CalculateSize = true; });
    auto w = MakeWindow();
    QAbstractItemModel *model = w->findChild<QAbstractItemModel *>(u"model_Tasks"_qs);
    QVERIFY(model);
    auto sizeOf = [&](int row) { return model->index(row, 2).data().toString(); };
    // The first task takes the whole folder a with its subfolder: 1000 + 2345 = 3345 bytes. The
    // second takes text files of a and b: 1000 + 10 = 1010. The counting runs beside the window,
    // hence the waiting.
    QTRY_COMPARE_WITH_TIMEOUT(sizeOf(0), FormatSize(3345), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(sizeOf(1), FormatSize(1010), 10000);
    // The total adds up the tasks, two files each. one.txt belongs to both tasks and is counted
    // twice.
    QTRY_VERIFY_WITH_TIMEOUT(w->status_Left->text().contains(u"files: 4"_qs), 10000);
    w->panel_Left->lv_List->SelectRow(0);
    w->RefreshProperties();
    bool shown = false;
    for (int r = 0; r < w->panel_Left->lv_Properties->RowCount(); ++r)
        shown = shown || w->panel_Left->lv_Properties->Text(r, 1) == FormatSize(3345);
    QVERIFY(shown);

    // The files change and the list is filled again: the new numbers, never the old ones.
    QVERIFY(write(u"a/one.txt"_qs, 5000));
    w->RefreshTaskList();
    // Right after the refill the column shows message 134 in place of a number, so an old size
    // cannot be taken for a new one.
    QCOMPARE(sizeOf(0), w->Translator()->Message(134));
    // one.txt has grown from 1000 to 5000 bytes: 5000 + 2345 = 7345, and 5000 + 10 = 5010 for the
    // second task.
    QTRY_COMPARE_WITH_TIMEOUT(sizeOf(0), FormatSize(7345), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(sizeOf(1), FormatSize(5010), 10000);
}

// Files change while the list stays as it is: showing the window or refreshing the History page
// counts again, and the status line and the size column follow.
void tst_MainWindow::sizesCountedAgain_data()
{
    QTest::addColumn<bool>("byShow");
    QTest::newRow("window shown") << true;
    QTest::newRow("History refreshed") << false;
}

void tst_MainWindow::sizesCountedAgain()
{
    QFETCH(bool, byShow);
    const QString folder = m_folder->Root() + u"/data"_qs;
    auto write = [&](const QString &name, int bytes) {
        QFile f(folder + u"/"_qs + name);
        return f.open(QIODevice::WriteOnly) && f.write(QByteArray(bytes, 'x')) == bytes;
    };
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(write(u"one.txt"_qs, 1000));
    m_folder->WriteTasks({[&](TTask &t) {
        t.Name = u"data"_qs;
        // One folder as the source, so a file added to it later belongs to the task without any
        // change to the list.
        t.Source = ToCommaText({MakeLocationItem(1, folder)});
    }});
    m_folder->EditUI([](TUISettings &ui) { ui.CalculateSize = true; });
    auto w = MakeWindow();
    const TTranslator &tr = *w->Translator();
    QAbstractItemModel *model = w->findChild<QAbstractItemModel *>(u"model_Tasks"_qs);
    QTRY_COMPARE_WITH_TIMEOUT(w->status_Left->text(), FormatMessage(tr, 137, u" Main List.lst"_qs, 1, FormatSize(1000)),
                              10000);

    // A second file joins while the list stays the same: 1000 + 2500 = 3500 bytes in two files.
    QVERIFY(write(u"two.txt"_qs, 2500));
    if (byShow) {
        w->ShowMainWindow();
        QVERIFY(w->isVisible());
    } else {
        w->panel_Left->lv_List->SelectRow(0);
        w->RefreshHistory();
    }
    QTRY_COMPARE_WITH_TIMEOUT(w->status_Left->text(), FormatMessage(tr, 137, u" Main List.lst"_qs, 2, FormatSize(3500)),
                              10000);
    QCOMPARE(model->index(0, 2).data().toString(), FormatSize(3500));
    // The total is the list's name once, not the former total formatted again.
    QCOMPARE(w->status_Left->text().count(u"Main List.lst"_qs), 1);
}

void tst_MainWindow::propertiesSummary()
{
    m_folder->WriteTasks({Named(u"x"_qs), Named(u"y"_qs)});
    auto w = MakeWindow();
    w->panel_Left->lv_List->SelectRow(0);
    w->panel_Left->lv_List->SelectRow(1);
    w->RefreshProperties();
    // With several tasks selected the page shows one row with their number instead of the
    // properties of one of them.
    QCOMPARE(w->panel_Left->lv_Properties->RowCount(), 1);
    QCOMPARE(w->panel_Left->lv_Properties->Text(0, 0), w->Translator()->Message(83));
    QCOMPARE(w->panel_Left->lv_Properties->Text(0, 1), u"2"_qs);
    QCOMPARE(w->panel_Left->lv_Properties->RowImage(0), 2);
}

void tst_MainWindow::cloneDeleteDisable()
{
    const QStringList ids = m_folder->WriteTasks({Named(u"orig"_qs), Named(u"other"_qs)});
    auto w = MakeWindow();
    // Clone twice: names from message 456, the second made unique.
    for (int i = 0; i < 2; ++i) {
        // The clone is added at the end and row 0 stays the original, but the selection has to be
        // reset so that just the original is cloned the second time.
        w->panel_Left->lv_List->ClearSelection();
        w->panel_Left->lv_List->SelectRow(0);
        m_prompts->QueueQuestion(KesBox::IdYes);
        w->m_Task_CloneClick();
    }
    QCOMPARE(w->panel_Left->lv_List->RowCount(), 4);
    const QString cloneName = FormatMessage(*w->Translator(), 456, u"orig"_qs);
    QCOMPARE(w->panel_Left->lv_List->Text(2, 0), cloneName);
    // The first clone has already taken the plain name, so the second gets a number behind it.
    QCOMPARE(w->panel_Left->lv_List->Text(3, 0), cloneName + u" [1]"_qs);
    QCOMPARE(m_folder->ListedIDs().size(), 4);

    // Disable flips the flag and the icon.
    w->panel_Left->lv_List->ClearSelection();
    w->panel_Left->lv_List->SelectRow(1);
    w->m_Pop_DisableClick();
    // Icon 1 is the one for a disabled task.
    QCOMPARE(w->panel_Left->lv_List->RowImage(1), 1);
    QVERIFY(LogText(*w).contains(w->Translator()->Message(501)));

    // Delete: cancel keeps everything; OK removes the selected rows and their history files.
    w->panel_Left->lv_List->ClearSelection();
    w->panel_Left->lv_List->SelectRow(0);
    w->panel_Left->lv_List->SelectRow(1);
    // The first argument accepts or cancels the dialog, the second is its check box, which decides
    // whether the backups are deleted too.
    m_prompts->QueueCondition(false, false);
    w->m_Task_DeleteClick();
    QCOMPARE(m_folder->ListedIDs().size(), 4);
    const auto cond = m_prompts->Records(TScriptedPrompts::ConditionPrompt).last();
    QCOMPARE(cond.Text, w->Translator()->Message(129));
    QVERIFY(!cond.Flag);
    m_prompts->QueueCondition(true, false);
    w->panel_Left->lv_List->SelectRow(0);
    w->panel_Left->lv_List->SelectRow(1);
    w->m_Task_DeleteClick();
    // Two originals and two clones make four tasks; the two selected originals go and the clones
    // remain.
    QCOMPARE(m_folder->ListedIDs().size(), 2);
    QVERIFY(!m_folder->ListedIDs().contains(ids.at(0)));
    // A task's history lies in the database folder under the task's ID, and must go with the task.
    QVERIFY(!QFile::exists(m_folder->Utils().dbFolder() + ids.at(0) + u".kbu"_qs));
    QVERIFY(LogText(*w).contains(FormatMessage(*w->Translator(), 132, u"other"_qs)));
}

void tst_MainWindow::bottomBarLayout()
{
    auto w = MakeWindow();
    w->resize(900, 500);
    w->show();
    // The layout gives the bars their final geometry when the window is shown, so the sizes are
    // read after that.
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    QCOMPARE(w->status_Right->width(), 300);
    // The right part is 300 wide and is divided as in LayoutProgressBars: 149 pixels, a gap of 2,
    // and 149 again.
    QCOMPARE(w->pb_Partial->geometry(), QRect(0, 0, 149, w->status_Right->height()));
    QCOMPARE(w->pb_Total->geometry(), QRect(151, 0, 149, w->status_Right->height()));
}

void tst_MainWindow::trayAnimationAndLock()
{
    auto w = MakeWindow();
    w->EnginePresent();
    QCOMPARE(Tray(*w).ImageIndex(), 0);
    QVERIFY(LogText(*w).contains(w->Translator()->Message(155)));
    w->BackupStarted();
    QList<int> frames;
    for (int i = 0; i < 5; ++i) {
        w->timer_AnimatedTimer();
        frames << Tray(*w).ImageIndex();
    }
    // A backup starts with frame 2. The ticks then show 3, 4 and 5, wrap round to 2 and go on with
    // 3; images 0 and 1 are not part of the animation.
    QCOMPARE(frames, (QList<int>{3, 4, 5, 2, 3}));
    QCOMPARE(w->timer_Animated->interval(), 800);

    w->LockTrayMenu();
    for (const char *name : {"m_pop_Open", "m_Pop_RunAll", "m_pop_About", "m_Exit"})
        QVERIFY2(!w->findChild<QAction *>(QLatin1String(name))->isEnabled(), name);
    w->UnlockTrayMenu();
    for (const char *name : {"m_pop_Open", "m_Pop_RunAll", "m_pop_About", "m_Exit"})
        QVERIFY2(w->findChild<QAction *>(QLatin1String(name))->isEnabled(), name);
    // The tray menu entries, in order.
    QStringList names;
    for (QAction *a : w->pop_Tray->actions())
        names << (a->isSeparator() ? u"-"_qs : a->objectName());
    QCOMPARE(names, (QStringList{u"m_pop_Open"_qs, u"-"_qs, u"m_Pop_RunAll"_qs, u"-"_qs, u"m_pop_About"_qs, u"-"_qs,
                                 u"m_Exit"_qs}));

    // In main-window mode there is no tray icon.
    w.reset();
    // The first window was destroyed just before. While it lived it held the instance mutex, and
    // the new window would have been refused and shown no tray icon for a different reason.
    TCommandLine flags;
    flags.mainWindowMode = true;
    auto m = MakeWindow(flags);
    QVERIFY(!Tray(*m).HasIcon());
}

void tst_MainWindow::listMenuSwitchesOnlyOnSuccess_data()
{
    QTest::addColumn<bool>("saveAs");
    QTest::addColumn<bool>("works");
    QTest::newRow("open") << false << true;
    QTest::newRow("open unreadable") << false << false;
    QTest::newRow("save as") << true << true;
    QTest::newRow("save as into a missing folder") << true << false;
}

void tst_MainWindow::listMenuSwitchesOnlyOnSuccess()
{
    QFETCH(bool, saveAs);
    QFETCH(bool, works);
    const QStringList ids = m_folder->WriteTasks({Named(u"one"_qs), Named(u"two"_qs)});
    const QString db = m_folder->Utils().dbFolder();
    QString path;
    if (saveAs) {
        path = works ? m_folder->Root() + u"/copy.lst"_qs : m_folder->Root() + u"/missing/copy.lst"_qs;
    } else {
        path = m_folder->Root() + u"/other.lst"_qs;
        if (works) {
            // Makes a second list file with a settings object that is not saved itself, so the
            // settings file still names the old list when the window starts.
            TSettings other(m_folder->Utils().settingsFolder(), db, m_folder->Program());
            other.SetCurrentList(path);
            auto t = std::make_unique<TTask>();
            t->ID = NewID();
            t->Name = u"elsewhere"_qs;
            other.AddTask(std::move(t));
            QVERIFY(other.SaveList());
        } else {
            // A folder under the file's name passes a test for existence but fails when it is
            // read, which holds even for root.
            QVERIFY(QDir().mkpath(path)); // exists, but cannot be read as a file
        }
    }
    auto w = MakeWindow();
    const QString oldList = w->Settings()->GetCurrentList();
    const QStringList historiesBefore = QDir(db).entryList({u"*.kbu"_qs}, QDir::Files);
    // The path that the file dialog returns, for opening and for saving alike.
    m_prompts->QueueFiles({path});
    if (saveAs)
        w->m_List_SaveClick();
    else
        w->m_List_OpenClick();

    // Read from disk with a separate object: it tells which list a restarted program or the engine
    // would use.
    TSettings stored(m_folder->Utils().settingsFolder(), db, m_folder->Program());
    QVERIFY(stored.LoadSettings());
    QStringList commands;
    for (const QStringList &c : w->RecentCommands())
        commands << c.first();
    const TTranslator &tr = *w->Translator();
    if (works) {
        QCOMPARE(w->Settings()->GetCurrentList(), path);
        QCOMPARE(stored.GetCurrentList(), path);
        // The order counts: the settings name the list, so the engine has to reload them before it
        // reloads the list, or it would read the old one again.
        QCOMPARE(commands, (QStringList{u"CMD_RELOADINI"_qs, u"CMD_RELOADLIST"_qs}));
        QVERIFY(LogText(*w).contains(FormatMessage(tr, saveAs ? 445 : 444, path)));
        if (saveAs) {
            QVERIFY(QFile::exists(path));
            // Saving under a new name gives the tasks new IDs, so the copy and the old file do not
            // share histories.
            const QStringList renewed = FromCommaText(w->Settings()->TaskIDs());
            QCOMPARE(renewed.size(), 2);
            QVERIFY(!renewed.contains(ids.first()));
        } else {
            QCOMPARE(w->panel_Left->lv_List->RowCount(), 1);
            QCOMPARE(w->panel_Left->lv_List->Text(0, 0), u"elsewhere"_qs);
        }
        return;
    }
    // Nothing switched: the old list with its IDs stays in force, on screen, in the settings file
    // and for the engine; the user is told why.
    QCOMPARE(w->Settings()->GetCurrentList(), oldList);
    QCOMPARE(stored.GetCurrentList(), oldList);
    QVERIFY(commands.isEmpty());
    QCOMPARE(FromCommaText(w->Settings()->TaskIDs()), ids);
    QCOMPARE(m_folder->ListedIDs(), ids);
    QCOMPARE(w->panel_Left->lv_List->RowCount(), 2);
    QCOMPARE(QDir(db).entryList({u"*.kbu"_qs}, QDir::Files), historiesBefore);
    // value(0) yields an empty record when no box was shown, so the check below fails with a
    // message instead of reading past the end.
    const QString told = m_prompts->Records(TScriptedPrompts::InfoPrompt).value(0).Text;
    // Formatted with an empty reason, the message is the fixed beginning of the real one. The box
    // must start with it and be longer, which means that a reason follows.
    const QString expected = FormatMessage(tr, saveAs ? 661 : 660, path, QString());
    QVERIFY2(told.startsWith(expected) && told.size() > expected.size(), qPrintable(told));
    QVERIFY(LogText(*w).contains(u"ERR "_qs) && LogText(*w).contains(told));
    QVERIFY(!LogText(*w).contains(FormatMessage(tr, saveAs ? 445 : 444, path)));
    // Later changes still go to the old file.
    w->SortByColumn(0);
    QCOMPARE(m_folder->ListedIDs(), (QStringList{ids.at(1), ids.at(0)}));
}

// True while a thread of the process waits for a file lock (a named mutex another process holds).
static bool WaitsForFileLock(qint64 pid)
{
    QFile locks(u"/proc/locks"_qs);
    if (!locks.open(QIODevice::ReadOnly))
        return false;
    // The spaces on both sides keep the number whole: without them process 123 would also match
    // 1234.
    const QByteArray self = ' ' + QByteArray::number(pid) + ' ';
    const QList<QByteArray> lines = locks.readAll().split('\n');
    return std::any_of(lines.cbegin(), lines.cend(), [&](const QByteArray &line) {
        // In /proc/locks a request that is still waiting is marked with an arrow; a lock that is
        // held has none. So the holder's own line does not match.
        return line.contains("-> FLOCK") && line.contains(self);
    });
}

void tst_MainWindow::reorderHoldsNoListLockWhileWaiting()
{
    const QStringList ids = m_folder->WriteTasks({Named(u"a"_qs), Named(u"b"_qs), Named(u"c"_qs)});
    auto w = MakeWindow();
    // A history file that is gone stays gone: reordering touches no history.
    QVERIFY(QFile::remove(m_folder->Utils().dbFolder() + ids.at(1) + u".kbu"_qs));

    // The engine (a process of its own) holds the list mutex while the window reorders. The
    // window may wait for it, but never while it holds the list lock that every other reader of
    // the list needs: that lock is tried once the window is seen waiting.
    QProcess engine;
    engine.start(QStringLiteral(VW_TEST_HELPER_DIR "/helper_mutex"), {u"hold"_qs, bm::ListMutexName()});
    QVERIFY(engine.waitForStarted(10000));
    // The helper prints "locked" once it has the mutex. Starting to sort earlier could let the
    // window take the mutex without waiting, and nothing would be tested.
    QVERIFY2(engine.waitForReadyRead(10000) && engine.readLine().trimmed() == "locked", "the list mutex could not be taken");
    const qint64 enginePid = engine.processId();
    // -1 means that the lock was not tried, 0 that it was busy, 1 that it was free; the checks at
    // the end tell these cases apart.
    std::atomic<int> listLockFree{-1};
    // The window thread is blocked inside SortByColumn, so another thread has to watch. The list
    // lock is recursive too: tried on the thread that holds it, it would succeed and prove
    // nothing.
    std::thread checker([&] {
        QDeadlineTimer deadline(10000);
        while (!WaitsForFileLock(QCoreApplication::applicationPid()) && !deadline.hasExpired())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (!deadline.hasExpired()) {
            QRecursiveMutex &lock = w->Settings()->ListLock();
            const bool free = lock.tryLock(2000);
            if (free)
                lock.unlock();
            listLockFree = free ? 1 : 0;
        }
        ::kill(pid_t(enginePid), SIGKILL); // the mutex is released: the window goes on
    });
    // Returns after the checker has killed the helper. The kill also comes when the deadline has
    // passed, so this call does not hang if the expected wait is not seen.
    w->SortByColumn(0);
    checker.join();
    QVERIFY(engine.waitForFinished(10000));
    QVERIFY2(listLockFree.load() >= 0, "the window never waited for the list mutex");
    QCOMPARE(listLockFree.load(), 1);
    // The first click sorts descending: c, b, a.
    QCOMPARE(m_folder->ListedIDs(), (QStringList{ids.at(2), ids.at(1), ids.at(0)}));
    QVERIFY(!QFile::exists(m_folder->Utils().dbFolder() + ids.at(1) + u".kbu"_qs));
}

void tst_MainWindow::boxesLockTrayMenu_data()
{
    QTest::addColumn<int>("which");
    QTest::newRow("run all without engine") << 0;
    QTest::newRow("abort while idle") << 1;
    QTest::newRow("list path") << 2;
    QTest::newRow("backup done") << 3;
    QTest::newRow("wrong password") << 4;
    QTest::newRow("clone question") << 5;
}

void tst_MainWindow::boxesLockTrayMenu()
{
    QFETCH(int, which);
    m_folder->WriteTasks({Named(u"one"_qs)});
    m_folder->EditUI([](TUISettings &ui) {
        ui.ShowWelcomeScreen = false;
        // Without the run dialog the refusal is the one prompt of that case. The probe does not
        // override the dialog's own function, so that prompt would be recorded but not noted, and
        // the two counts would differ.
        ui.ConfirmRun = false;
        ui.ShowADialogWhenABackupIsDone = true;
        ui.ShowBackupHints = false;
    });
    if (which == 4)
        m_folder->EditSettings([](TSettings &s) {
            s.SetProtectUI(true);
            s.SetPassword(u"pw"_qs);
        });
    auto w = MakeWindow();
    // From here on the prompts go to the probe and not to m_prompts, so the answers for cases 4
    // and 5 are queued on the probe.
    TTrayLockProbe probe(*w);
    switch (which) {
    case 0: w->m_Task_RunAllClick(); break;
    case 1: w->m_Task_AbortClick(); break;
    case 2: w->status_LeftDblClick(); break;
    case 3:
        w->EnginePresent();
        w->BackupStarted();
        w->BackupFinished();
        break;
    case 4:
        probe.QueueInput(true, u"wrong"_qs);
        QVERIFY(!w->CheckPassword());
        break;
    case 5:
        w->panel_Left->lv_List->SelectRow(0);
        probe.QueueQuestion(KesBox::IdNo);
        w->m_Task_CloneClick();
        break;
    }
    QVERIFY(!probe.Records().isEmpty());
    // There must be as many notes as prompts, each of them true: the menu was locked at every box.
    QCOMPARE(probe.LockedAtPrompt, QList<bool>(probe.Records().size(), true));
    // The lock must end together with the box, or the tray menu would stay dead.
    QVERIFY(!w->TrayMenuLocked());
    QVERIFY(w->findChild<QAction *>(u"m_Exit"_qs)->isEnabled());
}

void tst_MainWindow::aboutAsksNoPassword()
{
    m_folder->EditSettings([](TSettings &s) {
        s.SetProtectUI(true);
        s.SetPassword(u"pw"_qs);
    });
    auto w = MakeWindow();
    TModalCloser closer;
    bool lockedWhileOpen = false;
    // Looks at the lock while the About window is open; after m_Help_AboutClick has returned it
    // would be too late.
    closer.OnModal = [&](QWidget *) { lockedWhileOpen = w->TrayMenuLocked(); };
    w->m_Help_AboutClick();
    QVERIFY(m_prompts->Records(TScriptedPrompts::InputPrompt).isEmpty());
    // Exactly one modal window opened, and it was the About window and no password prompt.
    QCOMPARE(closer.Closed, QStringList{u"Tform_About"_qs});
    QVERIFY(lockedWhileOpen);
    QVERIFY(!w->TrayMenuLocked());
}

void tst_MainWindow::maximisedWindowComesBackMaximised()
{
    auto w = MakeWindow();
    w->showMaximized();
    QVERIFY(w->isMaximized());
    w->close(); // hides
    QVERIFY(!w->isVisible());
    w->ShowMainWindow();
    QVERIFY(w->isVisible());
    QVERIFY(w->isMaximized());
    // A minimised window comes back shown (and still maximised).
    w->showMinimized();
    // A minimised window goes to the tray. The hiding follows through the event loop, so the check
    // waits for it.
    QTRY_VERIFY_WITH_TIMEOUT(!w->isVisible(), 5000);
    w->ShowMainWindow();
    QVERIFY(w->isVisible());
    QVERIFY(!w->isMinimized());
    QVERIFY(w->isMaximized());
}

void tst_MainWindow::requestsRunOffWindowThread_data()
{
    QTest::addColumn<int>("which");
    QTest::newRow("open a document") << 0;
    QTest::newRow("close a window") << 1;
    QTest::newRow("shut down after the backup") << 2;
}

// Each request waits for something outside the program; the window thread must not.
void tst_MainWindow::requestsRunOffWindowThread()
{
    QFETCH(int, which);
    const QString bin = m_folder->Root() + u"/bin"_qs;
    QVERIFY(QDir().mkpath(bin));
    const QString release = bin + u"/release"_qs;
    // A desktop handler and a shutdown command that end when the test says so.
    WriteScript(bin + u"/xdg-open"_qs, WaitForRelease + "exit 0\n");
    WriteScript(bin + u"/shutdown.sh"_qs, WaitForRelease + "echo \"$@\" >> \"$d/shutdown.log\"\n");
    const QByteArray oldPath = qgetenv("PATH");
    // The test's folder stands first in the search path, so the xdg-open written above is found
    // before a real one.
    qputenv("PATH", bin.toUtf8() + ':' + oldPath);
    // Replaces the recording script from TProgramFolder by one that waits; its log lies beside it
    // in bin.
    qputenv("VW_SHUTDOWN_COMMAND", (bin + u"/shutdown.sh"_qs).toUtf8());
    // Restores the path however the test ends, also after a failed check, because the variable
    // would otherwise stay changed for the tests that follow.
    auto restore = qScopeGuard([&] { qputenv("PATH", oldPath); });
    m_folder->EditUI([](TUISettings &ui) {
        ui.ShowWelcomeScreen = false;
        ui.ShowBackupHints = false;
    });
    auto w = MakeWindow();
    const TTranslator &tr = *w->Translator();
    vw::platform::TWindowRegistration stubborn; // this process: a close request never ends it
    QString expected;
    switch (which) {
    case 0: {
        const QString document = m_folder->Root() + u"/notes.txt"_qs;
        QFile f(document);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        w->RunRequest(document, QString());
        expected = FormatMessage(tr, 180, document);
        break;
    }
    case 1:
        QVERIFY(stubborn.registerWindow(u"Stubborn Test Window"_qs));
        // The window belongs to the test process, which does not end on the request, so the wait
        // runs its full time and then reports with message 203.
        w->CloseWindowRequest(u"class:Stubborn Test Window"_qs, false);
        expected = FormatMessage(tr, 201, u"class:Stubborn Test Window"_qs, tr.Message(203));
        break;
    case 2:
        w->EnginePresent();
        w->BackupStarted();
        w->m_Task_ShutDownClick();
        w->BackupFinished();
        // The flag is used up as soon as the request is handed on, not when the command has
        // finished.
        QVERIFY(!w->ShutdownAfterBackup());
        expected = tr.Message(498);
        break;
    }
    // The call has returned while the program or the window still keeps the request waiting.
    QVERIFY2(!LogText(*w).contains(expected), "the request was carried out on the window thread");
    // Creating the file is enough: the waiting scripts look for its existence. The temporary
    // object closes it at once.
    QFile(release).open(QIODevice::WriteOnly);
    QTRY_VERIFY_WITH_TIMEOUT(LogText(*w).contains(expected), 20000);
    if (which == 2) {
        QFile log(bin + u"/shutdown.log"_qs);
        QVERIFY(log.open(QIODevice::ReadOnly));
        QCOMPARE(log.readAll().trimmed(), QByteArray("poweroff"));
    }
}

void tst_MainWindow::runAndWaitNeverHoldsExit()
{
    const QString bin = m_folder->Root() + u"/bin"_qs;
    QVERIFY(QDir().mkpath(bin));
    const QString program = bin + u"/tool.sh"_qs;
    WriteScript(program, WaitForRelease + "exit 0\n");
    auto w = MakeWindow();
    // Counts the callbacks of both requests: 1 after the first and still 1 at the end.
    int done = 0;
    // A program that ends while the window is there: logged, answered, done.
    w->RunAndWaitRequest(program, QString(), [&done] { ++done; });
    QFile(bin + u"/release"_qs).open(QIODevice::WriteOnly);
    QTRY_COMPARE_WITH_TIMEOUT(done, 1, 20000);
    QVERIFY(LogText(*w).contains(FormatMessage(*w->Translator(), 183, program)));
    QCOMPARE(w->RecentCommands().last(), (QStringList{u"CMD_UIRESPONSE"_qs, u"0"_qs, QString(), QString()}));

    // A program still running when the program ends: nothing of the program's own waits for it
    // (the shared thread pool is waited for when the application object goes).
    QFile::remove(bin + u"/release"_qs);
    // The release file was removed just before, so this second run of the script waits until the
    // test makes the file again.
    w->RunAndWaitRequest(program, QString(), [&done] { ++done; });
    // The script is still running now, so the zero shows that the wait for it does not occupy a
    // thread of the shared pool.
    QCOMPARE(QThreadPool::globalInstance()->activeThreadCount(), 0);
    w.reset();
    // Lets the script end after the window has been destroyed. The callback must not come any
    // more, since what it would report to is gone.
    QFile(bin + u"/release"_qs).open(QIODevice::WriteOnly);
    QTest::qWait(300);
    QCOMPARE(done, 1); // the window is gone: no report
}

void tst_MainWindow::terminateSavesState()
{
    // The real program in main-window mode (shown at once) gets SIGTERM, as at the end of a
    // session: it saves the positions and ends normally.
    TUISettings ui(m_folder->Utils().settingsFolder(), m_folder->Program(), 1024, 768);
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // With this variable the program prints "ready" when it runs, so the signal is sent after its
    // start is complete.
    env.insert(u"VW_REPORT_READY"_qs, u"1"_qs);
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(VW_BIN_DIR "/VWInterface"), {u"/M"_qs});
    // Ends the program if one of the checks below leaves the test early; after a normal end it
    // does nothing.
    auto kill = qScopeGuard([&] {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(5000);
        }
    });
    QVERIFY(program.waitForStarted(10000));
    QElapsedTimer timer;
    timer.start();
    // The output is read in pieces with short waits until the word appears or thirty seconds have
    // gone by.
    while (!program.readAllStandardOutput().contains("ready") && timer.elapsed() < 30000)
        program.waitForReadyRead(500);
    QVERIFY2(timer.elapsed() < 30000, "the program did not report that it runs");
    // The file exists at this point. Removing it means that a file found after the end was written
    // during the shutdown.
    QVERIFY(QFile::remove(ui.WindowPositionsPath()));
    program.terminate();
    QVERIFY2(program.waitForFinished(20000), "the program did not end after SIGTERM");
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QVERIFY(QFile::exists(ui.WindowPositionsPath()));
}

void tst_MainWindow::deleteKeepsFtpBackups()
{
    const QStringList ids = m_folder->WriteTasks({Named(u"local"_qs), Named(u"remote"_qs)});
    const QString db = m_folder->Utils().dbFolder();
    const QString backups = m_folder->Root() + u"/backups"_qs;
    QVERIFY(QDir().mkpath(backups));
    auto makeFile = [](const QString &path) {
        QFile f(path);
        return f.open(QIODevice::WriteOnly);
    };
    // Makes a history record with one file. The destination and the file are given separately, so
    // a record can name an FTP server while its file is a remote path.
    auto record = [&](const QString &destination, const QString &file, bool parked) {
        auto b = std::make_unique<TBackup>();
        b->Destination = destination;
        b->Files = ToCommaText({MakeLocationItem(0, file)});
        b->Parked = parked;
        return b;
    };
    // "local": one backup on disk. "remote": a parked backup, one on an FTP server, one on disk.
    QVERIFY(makeFile(backups + u"/l1.zip"_qs));
    QVERIFY(makeFile(backups + u"/r-parked.zip"_qs));
    QVERIFY(makeFile(backups + u"/r-local.zip"_qs));
    TBackupList local;
    local.Append(record(MakeLocationItem(1, backups), backups + u"/l1.zip"_qs, false));
    QVERIFY(local.Save(db, ids.at(0)));
    TBackupList remote;
    remote.Append(record(MakeLocationItem(1, backups), backups + u"/r-parked.zip"_qs, true));
    // A server that refuses the connection: the canceler tries, fails and the record stays.
    TFTPAddress server;
    server.Host = u"127.0.0.1"_qs;
    {
        // Lets the system choose a free port. The listener closes at the end of this block, so a
        // connection to the port is refused afterwards.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        server.Port = probe.serverPort();
    }
    auto ftp = record(MakeLocationItem(2, server.EncodeAddress()), u"/remote/r-ftp.zip"_qs, false);
    // The ID is noted before the record is moved into the list, since ftp is null after that.
    const QString ftpID = ftp->BackupID;
    remote.Append(std::move(ftp));
    remote.Append(record(MakeLocationItem(1, backups), backups + u"/r-local.zip"_qs, false));
    QVERIFY(remote.Save(db, ids.at(1)));

    auto w = MakeWindow();
    w->panel_Left->lv_List->SelectRow(0);
    w->panel_Left->lv_List->SelectRow(1);
    // Accepts the question with its box ticked, so the backups themselves are to be deleted as
    // well as the tasks.
    m_prompts->QueueCondition(true, true); // with the backups
    w->m_Task_DeleteClick();

    // The local task and its backup are gone.
    QVERIFY(!QFile::exists(backups + u"/l1.zip"_qs));
    QVERIFY(!m_folder->ListedIDs().contains(ids.at(0)));
    // The other keeps its task and the records of what could not be deleted.
    QCOMPARE(m_folder->ListedIDs(), QStringList{ids.at(1)});
    QVERIFY(!QFile::exists(backups + u"/r-local.zip"_qs));
    QVERIFY(QFile::exists(backups + u"/r-parked.zip"_qs));
    TBackupList kept;
    kept.Load(db, ids.at(1));
    // Three records were saved for "remote". The local one was deleted with its file; the parked
    // one and the one on the server remain, in their old order.
    QCOMPARE(kept.Count(), 2);
    QVERIFY(kept.Get(0)->Parked);
    QCOMPARE(kept.Get(1)->BackupID, ftpID);
    const TTranslator &tr = *w->Translator();
    const QString log = LogText(*w);
    QVERIFY(log.contains(FormatMessage(tr, 663, u"remote"_qs)));
    QVERIFY(log.contains(FormatMessage(tr, 132, u"local"_qs)));
    QVERIFY(!log.contains(FormatMessage(tr, 132, u"remote"_qs)));
    bool ftpLine = false;
    // The failed connection must be logged as an error that names the server, so the user can tell
    // which backup is left.
    for (const QString &line : log.split(u'\n'))
        ftpLine = ftpLine || (line.startsWith(u"ERR "_qs) && line.contains(u"127.0.0.1"_qs));
    QVERIFY(ftpLine);
}

void tst_MainWindow::markingSourcesCancelled_data()
{
    QTest::addColumn<bool>("cancel");
    QTest::newRow("to the end") << false;
    QTest::newRow("cancelled") << true;
}

// Reset attributes says that the files have been marked only when it went to the end; Cancel
// in the wait window also stops the other selected tasks.
void tst_MainWindow::markingSourcesCancelled()
{
    QFETCH(bool, cancel);
    const QString data = m_folder->Root() + u"/data"_qs;
    QVERIFY(QDir().mkpath(data));
    QFile f(data + u"/a.txt"_qs);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    const QString single = m_folder->Root() + u"/single.txt"_qs;
    QVERIFY(QFile(single).open(QIODevice::WriteOnly));
    // Clears the flag so that a marked file can be recognised later, and finds out at the same
    // time whether the file system can store it at all.
    if (!vw::platform::SetArchiveFlag(single, false))
        QSKIP("this file system keeps no user attributes");
    m_folder->WriteTasks({[&](TTask &t) { t.Name = u"one"_qs; t.Source = ToCommaText({MakeLocationItem(1, data)}); },
                          [&](TTask &t) { t.Name = u"two"_qs; t.Source = ToCommaText({MakeLocationItem(0, single)}); }});
    auto w = MakeWindow();
    w->panel_Left->lv_List->SelectRow(0);
    w->panel_Left->lv_List->SelectRow(1);
    m_prompts->QueueQuestion(KesBox::IdYes);
    // Cancel is pressed as the wait window's work begins.
    struct TCancelAtStart : QObject
    {
        // The filter is installed on the application and so sees the start message before the wait
        // window does. Cancel is pressed at that moment, and false lets the message go on to the
        // window as usual.
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (event->type() == QEvent::Type(Tform_Canceler::StartMessage))
                if (auto *canceler = qobject_cast<Tform_Canceler *>(watched))
                    canceler->b_Cancel->click();
            return false;
        }
    } canceller;
    if (cancel)
        qApp->installEventFilter(&canceller);
    {
        // A wait window that does not close by itself fails the test at the deadline.
        ModalDriverDetail::TModalWatch watch("the wait window", ModalDeadlineMs, std::source_location::current());
        w->m_Task_AttributesClick();
        watch.Stop();
    }
    qApp->removeEventFilter(&canceller);
    const QString done = w->Translator()->Message(460);
    bool told = false;
    for (const auto &r : m_prompts->Records(TScriptedPrompts::InfoPrompt))
        told = told || r.Text == done;
    QCOMPARE(told, !cancel);
    // single.txt belongs to the second task. Its flag is set when the run goes to the end, and
    // stays clear when Cancel in the first task's window has stopped the rest.
    QCOMPARE(vw::platform::ArchiveFlag(single), !cancel);
}

void tst_MainWindow::taskEditorWaysIn_data()
{
    QTest::addColumn<QString>("way");
    QTest::addColumn<bool>("edit");
    for (const char *way : {"m_Task_New", "m_Pop_New", "b_New"})
        QTest::newRow(way) << QString::fromLatin1(way) << false;
    for (const char *way : {"m_Task_Edit", "m_Pop_Edit", "list activated", "properties activated"})
        QTest::newRow(way) << QString::fromLatin1(way) << true;
}

// Every way in opens the editor: a new task with an empty ID, an edit with the selected task's ID.
// Cancel leaves the list file as it was and tells the engine nothing.
void tst_MainWindow::taskEditorWaysIn()
{
    QFETCH(QString, way);
    QFETCH(bool, edit);
    const QStringList ids = m_folder->WriteTasks({Named(u"first"_qs), Named(u"second"_qs)});
    auto w = MakeWindow();
    w->panel_Left->lv_List->ClearSelection();
    if (edit)
        w->panel_Left->lv_List->SelectRow(1);
    const QString listFile = w->Settings()->TaskListPath();
    // The bytes of the list file before the editor opens. Comparing them at the end shows that
    // Cancel wrote nothing different, not even another order or layout.
    const QByteArray before = [&] { QFile f(listFile); f.open(QIODevice::ReadOnly); return f.readAll(); }();

    const auto open = [&] {
        if (way == u"b_New")
            w->findChild<QToolButton *>(way)->click();
        else if (way == u"list activated")
            emit w->panel_Left->lv_List->RowActivated(1);
        else if (way == u"properties activated")
            emit w->panel_Left->lv_Properties->RowActivated(0);
        else {
            // The list's pop-up makes its entries when it first opens.
            if (way.startsWith(u"m_Pop_"_qs))
                w->ListPopup();
            w->findChild<QAction *>(way)->trigger();
        }
    };
    QString shownId = u"(not shown)"_qs;
    // DriveModal runs the first function, which blocks while the editor is open, and calls the
    // second with the window. It returns false when that did not work out, and the test then ends
    // with the failure already recorded.
    if (!DriveModal<Tform_Task>("the task editor", open, [&](Tform_Task *editor) {
            QVERIFY(w->TaskEditorOpen());
            QVERIFY(w->TrayMenuLocked());
            // Read while the editor exists; the checks after DriveModal work on this copy.
            shownId = editor->l_Id->text();
            editor->b_Cancel->click();
        }))
        return;
    QVERIFY(!w->TaskEditorOpen());
    QVERIFY(!w->TrayMenuLocked());
    if (edit) {
        QCOMPARE(shownId, ids.at(1));
    } else {
        QVERIFY(!shownId.isEmpty()); // a new task gets its ID at the first show
        QVERIFY(!ids.contains(shownId));
    }
    QFile f(listFile);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), before);
    QVERIFY(w->RecentCommands().isEmpty());
}

// OK on a new task: the list is saved with it, the engine told, the task selected, the name logged.
void tst_MainWindow::newTaskSavedAndShown()
{
    m_folder->WriteTasks({Named(u"first"_qs)});
    auto w = MakeWindow();
    QString newId;
    if (!DriveModal<Tform_Task>("the task editor", [&] { w->m_Task_NewClick(); }, [&](Tform_Task *editor) {
            editor->e_Name->setText(u"Made in the editor"_qs);
            editor->findChild<QRadioButton *>(u"rb_Dummy"_qs)->click(); // needs no source or destination
            // The new task has its ID while the editor is still open, and the saved task must
            // carry the same one.
            newId = editor->l_Id->text();
            editor->b_OK->click();
        }))
        return;
    QVERIFY(m_prompts->Records(TScriptedPrompts::InfoPrompt).isEmpty());
    QVERIFY(m_folder->ListedIDs().contains(newId));
    QCOMPARE(w->RecentCommands().last().first(), u"CMD_RELOADLIST"_qs);
    // The task is looked up by its ID, since its row depends on where the list puts it.
    const int row = w->FindTaskRow(newId);
    QVERIFY(row >= 0);
    QCOMPARE(w->panel_Left->lv_List->Text(row, 0), u"Made in the editor"_qs);
    QCOMPARE(w->panel_Left->lv_List->SelectedRows(), QList<int>{row});
    QVERIFY(LogText(*w).contains(FormatMessage(*w->Translator(), 82, u"Made in the editor"_qs)));
}

// OK in the editor says "saved" only when it is true: a last-used file or a task list that cannot
// be written (a folder in the file's place stops even root), and a task that left the list while
// it was edited, are logged as errors and shown in a box instead.
void tst_MainWindow::failuresOnOkShown_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("message");
    QTest::newRow("nothing fails") << QString() << 82;
    QTest::newRow("last-used file not written") << u"last used"_qs << 810;
    QTest::newRow("task gone from the list") << u"task gone"_qs << 811;
    QTest::newRow("task list not written") << u"task list"_qs << 812;
}

void tst_MainWindow::failuresOnOkShown()
{
    QFETCH(QString, fault);
    QFETCH(int, message);
    const QString id = m_folder->WriteTasks({Named(u"before"_qs)}).constFirst();
    auto w = MakeWindow();
    const QString listFile = w->Settings()->GetCurrentList();
    QString lastUsed;
    w->panel_Left->lv_List->SelectRow(0);
    if (!DriveModal<Tform_Task>("the task editor", [&] { w->m_Task_EditClick(); }, [&](Tform_Task *editor) {
            editor->e_Name->setText(u"Renamed"_qs);
            editor->findChild<QRadioButton *>(u"rb_Dummy"_qs)->click();
            lastUsed = editor->LastUsedPath();
            if (fault == u"last used"_qs) {
                // A folder under the file's name makes the writing fail for any user.
                QVERIFY(QDir().mkpath(lastUsed));
            } else if (fault == u"task gone"_qs) {
                // Takes the task out of the window's own settings while the editor is open, so
                // that OK finds nothing to replace.
                QVERIFY(w->Settings()->DeleteTask(id));
            } else if (fault == u"task list"_qs) {
                QVERIFY(QFile::remove(listFile));
                QVERIFY(QDir().mkpath(listFile));
            }
            editor->b_OK->click();
        }))
        return;
    const TTranslator &tr = *w->Translator();
    const QString log = LogText(*w);
    const QList<TScriptedPrompts::TRecord> boxes = m_prompts->Records(TScriptedPrompts::InfoPrompt);
    if (fault.isEmpty()) {
        QVERIFY(log.contains(FormatMessage(tr, 82, u"Renamed"_qs)));
        QVERIFY(boxes.isEmpty());
        return;
    }
    QVERIFY2(!log.contains(FormatMessage(tr, 82, u"Renamed"_qs)), qPrintable(log));
    QCOMPARE(boxes.size(), 1);
    const QString shown = boxes.constFirst().Text;
    // Message 811 has the task's name alone, the other two also a reason. Formatted with an empty
    // reason they give the beginning that the box has to start with.
    QVERIFY2(shown.startsWith(message == 811 ? FormatMessage(tr, 811, u"Renamed"_qs)
                                             : FormatMessage(tr, message, u"Renamed"_qs, QString())),
             qPrintable(shown));
    if (message == 810)
        QVERIFY2(shown.contains(lastUsed), qPrintable(shown));
    if (message == 812)
        QVERIFY2(shown.contains(listFile), qPrintable(shown));
    bool logged = false;
    // The log must hold the same text as the box, on a line marked as an error.
    for (const QString &line : log.split(u'\n'))
        logged = logged || (line.startsWith(u"ERR "_qs) && line.contains(shown));
    QVERIFY2(logged, qPrintable(log));
    // The task itself: kept in the list when only the last-used file failed, gone when it was gone.
    QCOMPARE(w->FindTaskRow(id) >= 0, message != 811);
    if (message == 810)
        QCOMPARE(m_folder->ListedIDs(), QStringList{id});
}

// Files dropped from a file manager: existing files and folders become the new task's sources
// (kinds 0 and 1), other names are left out; a drop of nothing existing opens nothing.
void tst_MainWindow::droppedFilesOpenEditor()
{
    auto w = MakeWindow();
    const QString file = m_folder->Root() + u"/dropped.txt"_qs;
    const QString folder = m_folder->Root() + u"/dropped folder"_qs;
    QVERIFY(QDir().mkpath(folder));
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();

    QList<QPair<int, QString>> sources;
    const auto readSources = [&](Tform_Task *editor) {
        auto *list = editor->findChild<vw::ui::TOwnerDrawList *>(u"lb_Source"_qs);
        QVERIFY(list);
        for (int i = 0; i < list->count(); ++i) {
            // Each item carries its kind and path as data, so the comparison does not depend on
            // how the list draws them.
            const TSDData d = TFilesPage::DataOf(list->item(i));
            sources << qMakePair(d.Kind, d.Stored);
        }
        editor->b_Cancel->click();
    };
    // Through a real drop event on the window, as a file manager sends it.
    if (!DriveModal<Tform_Task>("the task editor",
                                [&] {
                                    QMimeData data;
                                    data.setUrls({QUrl::fromLocalFile(file), QUrl::fromLocalFile(folder),
                                                  QUrl::fromLocalFile(m_folder->Root() + u"/gone"_qs)});
                                    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton,
                                                          Qt::NoModifier);
                                    // A drop is accepted by a window that accepted the enter event
                                    // first, so both are sent in the order a file manager causes.
                                    QApplication::sendEvent(w.get(), &enter);
                                    QVERIFY(enter.isAccepted());
                                    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton,
                                                    Qt::NoModifier);
                                    QApplication::sendEvent(w.get(), &drop);
                                    QVERIFY(drop.isAccepted());
                                    // The editor opens once the drop has returned.
                                    QTest::qWait(200);
                                },
                                readSources))
        return;
    // The third name does not exist and is left out; the file gets kind 0, the folder kind 1, in
    // the order of the drop.
    QCOMPARE(sources, (QList<QPair<int, QString>>{{0, file}, {1, folder}}));

    // Nothing that exists: no editor.
    w->DropFiles({m_folder->Root() + u"/gone"_qs, QString(3001, u'x')});
    QVERIFY(!w->TaskEditorOpen());
    QVERIFY(QApplication::activeModalWidget() == nullptr);
}

namespace {

// A history record of the given settings; parked when asked.
std::unique_ptr<TBackup> Record(int type, int compression, int encryption, bool parked, double when = 46000.5)
{
    auto b = std::make_unique<TBackup>();
    b->BackupType = type;
    b->Compression = compression;
    b->Encryption = encryption;
    b->Parked = parked;
    // The time counts days from 30 December 1899, with the time of day as the fraction. 46000.5 is
    // noon on 9 December 2025, which historyRowsAndSummary expects in its Date column.
    b->BackupTime = when;
    b->Destination = MakeLocationItem(1, u"/nowhere"_qs);
    return b;
}

QStringList HistoryIDs(const QString &db, const QString &task, QList<bool> *parked = nullptr)
{
    // Reads the history from disk, so that checks see what was saved. The parked states are
    // appended to the given list in the same order as the IDs.
    TBackupList list;
    list.Load(db, task);
    QStringList ids;
    for (int i = 0; i < list.Count(); ++i) {
        ids << list.Get(i)->BackupID;
        if (parked)
            *parked << list.Get(i)->Parked;
    }
    return ids;
}

} // namespace

void tst_MainWindow::historyRowsAndSummary()
{
    const QStringList ids = m_folder->WriteTasks({Named(u"one"_qs), Named(u"two"_qs)});
    const QString db = m_folder->Utils().dbFolder();
    TBackupList history;
    history.Append(Record(0, 0, 0, false));
    history.Append(Record(1, 1, 3, false)); // Blowfish (128-bit) holds spaces
    history.Append(Record(2, 0, 0, true));
    QVERIFY(history.Save(db, ids.at(0)));

    auto w = MakeWindow();
    const TTranslator &tr = *w->Translator();
    w->panel_Left->lv_List->SelectRow(0);
    // Selecting from code is not a click, so the signal that fills the History page is sent by
    // hand.
    emit w->panel_Left->lv_List->SelectionClicked();
    TListViewW *lv = w->tab_History->View();
    QCOMPARE(lv->RowCount(), 3);
    for (int r = 0; r < 3; ++r)
        QCOMPARE(lv->Text(r, 2), history.Get(r)->BackupID);
    // Texts with a space show between double quotes.
    QCOMPARE(lv->Text(0, 0), u"Full,\"No compression\",\"No encryption\""_qs);
    QCOMPARE(lv->Text(1, 0), u"Incremental,Zip,\"Blowfish (128-bit)\""_qs);
    QCOMPARE(lv->Text(1, 1), QLocale().toString(QDate(2025, 12, 9), QLocale::ShortFormat) + u' '
                                 + QLocale().toString(QTime(12, 0), QLocale().timeFormat(QLocale::LongFormat)
                                                                        .remove(QRegularExpression(u"\\s*\\(?t+\\)?"_qs))
                                                                        .trimmed()));
    // The image follows the type of the backup: types 0, 1 and 2 give 9, 10 and 11.
    QCOMPARE((QList<int>{lv->RowImage(0), lv->RowImage(1), lv->RowImage(2)}), (QList<int>{9, 10, 11}));

    // Without a history row selected the commands are off.
    emit w->tab_History->Menu()->aboutToShow();
    QVERIFY(!w->tab_History->m_History_Park->isEnabled());
    lv->SelectRow(2);
    emit w->tab_History->Popup()->aboutToShow();
    QVERIFY(w->tab_History->m_Pop_HPark->isEnabled());
    QVERIFY(w->tab_History->m_Pop_HPark->isChecked());

    // Two tasks: the summary row, and no history command.
    w->panel_Left->lv_List->SelectRow(1);
    emit w->panel_Left->lv_List->SelectionClicked();
    QCOMPARE(lv->RowCount(), 1);
    QCOMPARE(lv->Text(0, 0), tr.Message(83));
    QCOMPARE(lv->Text(0, 1), u"2"_qs);
    QCOMPARE(lv->Text(0, 2), QString());
    QCOMPARE(lv->RowImage(0), 2);
    lv->SelectRow(0);
    emit w->tab_History->Menu()->aboutToShow();
    for (QAction *a : {w->tab_History->m_History_Properties, w->tab_History->m_History_Park, w->tab_History->m_History_Delete})
        QVERIFY2(!a->isEnabled(), qPrintable(a->objectName()));
    // Calls the command past its disabled entry. With two tasks selected it must return before it
    // asks anything, and the history file stays whole.
    w->m_History_DeleteClick();
    QVERIFY(m_prompts->Records().isEmpty());
    QCOMPARE(HistoryIDs(db, ids.at(0)).size(), 3);
}

void tst_MainWindow::historyParkAndDelete_data()
{
    QTest::addColumn<QList<bool>>("parked");
    QTest::addColumn<QList<int>>("selected");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QList<int>>("remaining");   // indexes of the records left, in order
    QTest::addColumn<QList<bool>>("parkedAfter"); // of the records left
    QTest::addColumn<int>("refused");              // parked records reported

    // A mixed selection is unparked as a whole: one parked record among those selected decides for
    // the others.
    QTest::newRow("park: one parked in the selection unparks all")
        << QList<bool>{true, false, false} << QList<int>{0, 1} << u"park"_qs << QList<int>{0, 1, 2}
        << QList<bool>{false, false, false} << 0;
    QTest::newRow("park: unparked ones are parked")
        << QList<bool>{false, false, false} << QList<int>{1, 2} << u"park"_qs << QList<int>{0, 1, 2}
        << QList<bool>{false, true, true} << 0;
    // The parked record in the middle is refused and reported, while its neighbours on both sides
    // are deleted. Deleting by row number must not slip when an earlier row has gone.
    QTest::newRow("delete around a parked record")
        << QList<bool>{false, true, false} << QList<int>{0, 1, 2} << u"delete"_qs << QList<int>{1}
        << QList<bool>{true} << 1;
    QTest::newRow("delete keeps the order of the rest")
        << QList<bool>{false, false, false, false} << QList<int>{1} << u"delete"_qs << QList<int>{0, 2, 3}
        << QList<bool>{false, false, false} << 0;
    QTest::newRow("Delete key asks the condition directly")
        << QList<bool>{false, false} << QList<int>{0} << u"key"_qs << QList<int>{1} << QList<bool>{false} << 0;
}

void tst_MainWindow::historyParkAndDelete()
{
    QFETCH(QList<bool>, parked);
    QFETCH(QList<int>, selected);
    QFETCH(QString, command);
    QFETCH(QList<int>, remaining);
    QFETCH(QList<bool>, parkedAfter);
    QFETCH(int, refused);
    const QStringList ids = m_folder->WriteTasks({Named(u"task"_qs)});
    const QString db = m_folder->Utils().dbFolder();
    TBackupList history;
    for (bool p : parked)
        history.Append(Record(0, 0, 0, p));
    QVERIFY(history.Save(db, ids.at(0)));
    // The IDs in the order before the command; the row's indexes are turned into IDs through this
    // list.
    const QStringList before = HistoryIDs(db, ids.at(0));

    auto w = MakeWindow();
    const TTranslator &tr = *w->Translator();
    w->panel_Left->lv_List->SelectRow(0);
    emit w->panel_Left->lv_List->SelectionClicked();
    for (int r : selected)
        w->tab_History->View()->SelectRow(r);
    if (command == u"park") {
        w->m_History_ParkClick();
    } else {
        m_prompts->QueueCondition(true, false);
        if (command == u"key") {
            // Sends the key to the view that is shown, as the keyboard would, instead of calling
            // the handler.
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
            QApplication::sendEvent(w->tab_History->View()->ActiveView(), &press);
        } else {
            w->m_History_DeleteClick();
        }
        const auto asked = m_prompts->Records(TScriptedPrompts::ConditionPrompt);
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked.first().Text, tr.Message(469));
    }

    QList<bool> parkedNow;
    const QStringList after = HistoryIDs(db, ids.at(0), &parkedNow);
    QStringList expected;
    for (int i : remaining)
        expected << before.at(i);
    QCOMPARE(after, expected);
    QCOMPARE(parkedNow, parkedAfter);
    // The page shows what the file holds.
    QCOMPARE(w->tab_History->View()->RowCount(), int(after.size()));
    const QString log = LogText(*w);
    int reported = 0;
    // Counts the records for which the refusal, message 471 with their ID, is in the log.
    for (const QString &id : before)
        reported += log.contains(FormatMessage(tr, 471, id)) ? 1 : 0;
    QCOMPARE(reported, refused);
}

void tst_MainWindow::historyPropertiesOpensBackupWindow()
{
    const QStringList ids = m_folder->WriteTasks({Named(u"task"_qs)});
    const QString db = m_folder->Utils().dbFolder();
    TBackupList history;
    history.Append(Record(0, 0, 0, false));
    history.Append(Record(1, 1, 2, true));
    QVERIFY(history.Save(db, ids.at(0)));
    const QString wanted = history.Get(1)->BackupID;

    auto w = MakeWindow();
    w->panel_Left->lv_List->SelectRow(0);
    emit w->panel_Left->lv_List->SelectionClicked();
    w->tab_History->View()->SelectRow(1);
    // The current row and the selection are separate states; both are set to the record whose
    // window is expected.
    w->tab_History->View()->SetCurrentRow(1);
    // Double-click and Enter both open the window of the first selected row.
    QStringList shown;
    if (!DriveModal<Tform_Backup>(
            "the backup properties window", [&] { emit w->tab_History->View()->RowActivated(1); },
            [&](Tform_Backup *form) {
                QVERIFY(w->TrayMenuLocked());
                for (int r = 0; r < form->lv_Backup->RowCount(); ++r)
                    shown << form->lv_Backup->Text(r, 1);
                form->close();
            }))
        return;
    // The first row of the window holds the ID of the backup, which tells whether the right record
    // was opened.
    QCOMPARE(shown.first(), wanted);
    QVERIFY(shown.contains(w->Translator()->InterfaceText(175)));
    QVERIFY(!w->TrayMenuLocked());
}

// History > Restore..., its pop-up entry and the properties window's button start the
// decompressor with the history file and the backup; the entries need exactly one backup.
void tst_MainWindow::historyRestoreStartsDecompressor()
{
    const QStringList ids = m_folder->WriteTasks({Named(u"task"_qs)});
    const QString db = m_folder->Utils().dbFolder();
    TBackupList history;
    history.Append(Record(0, 0, 0, false));
    history.Append(Record(1, 1, 2, false));
    QVERIFY(history.Save(db, ids.at(0)));
    const QString wanted = history.Get(1)->BackupID;
    const QString started = m_folder->Root() + u"/started.log"_qs;
    // A script takes the place of the decompressor and writes each argument in brackets. It writes
    // to a second name and renames the result, so the file is complete from the moment the test
    // can see it.
    WriteScript(m_folder->Program() + u"VWDecompressor"_qs,
                "printf '[%s]' \"$@\" > \"" + started.toUtf8() + ".part\"; mv \"" + started.toUtf8() + ".part\" \"" + started.toUtf8() + "\"\n");
    const QString expected = u"[--record][%1][%2][english]"_qs.arg(HistoryFilePath(db, ids.at(0)), wanted);
    // Returns the recorded arguments and removes the file, so that the next start is recorded
    // afresh and cannot be confused with this one.
    auto startedWith = [&] {
        QFile f(started);
        const QString text = f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
        f.close();
        QFile::remove(started);
        return text;
    };

    auto w = MakeWindow();
    w->panel_Left->lv_List->SelectRow(0);
    emit w->panel_Left->lv_List->SelectionClicked();
    w->tab_History->View()->SelectRow(0);
    w->tab_History->View()->SelectRow(1, true);
    // With two backups selected, Properties is still offered, but Restore is not.
    emit w->tab_History->Menu()->aboutToShow();
    QVERIFY(w->tab_History->m_History_Properties->isEnabled());
    QVERIFY(!w->tab_History->m_History_Restore->isEnabled());
    w->tab_History->View()->ClearSelection();
    w->tab_History->View()->SelectRow(1);
    w->tab_History->View()->SetCurrentRow(1);
    emit w->tab_History->Popup()->aboutToShow();
    QVERIFY(w->tab_History->m_Pop_HRestore->isEnabled());
    QCOMPARE(w->tab_History->m_Pop_HRestore->text(), w->Translator()->InterfaceText(871));
    w->tab_History->m_Pop_HRestore->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(started), 10000);
    QCOMPARE(startedWith(), expected);

    if (!DriveModal<Tform_Backup>(
            "the backup properties window", [&] { w->tab_History->m_History_Properties->trigger(); },
            [&](Tform_Backup *form) {
                QCOMPARE(form->b_Restore->text(), w->Translator()->InterfaceText(871));
                form->b_Restore->click();
                // Waits for the script while the window is open, so the button itself and not the
                // closing of the window has started it.
                QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(started), 10000);
                form->close();
            }))
        return;
    QCOMPARE(startedWith(), expected);
}

void tst_MainWindow::logFileOpenAndDelete_data()
{
    QTest::addColumn<bool>("engineCopied");
    QTest::newRow("the copy opens") << true;
    QTest::newRow("no copy: message 462") << false;
}

void tst_MainWindow::logFileOpenAndDelete()
{
    QFETCH(bool, engineCopied);
    const QString bin = m_folder->Root() + u"/bin"_qs;
    QVERIFY(QDir().mkpath(bin));
    // The handler notes the path it was given instead of opening a document.
    WriteScript(bin + u"/xdg-open"_qs, "echo \"$1\" >> \"$(dirname \"$0\")/opened.log\"\nexit 0\n");
    const QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", bin.toUtf8() + ':' + oldPath);
    auto restore = qScopeGuard([&] { qputenv("PATH", oldPath); });
    const QString db = m_folder->Utils().dbFolder();
    QFile log(db + u"log.txt"_qs);
    QVERIFY(log.open(QIODevice::WriteOnly));
    log.close();
    // The test plays the engine's part: the copy that the command asks for is there beforehand, or
    // it is missing for good.
    if (engineCopied) {
        QFile copy(db + u"log_copy.txt"_qs);
        QVERIFY(copy.open(QIODevice::WriteOnly));
    }

    auto w = MakeWindow();
    const TTranslator &tr = *w->Translator();
    w->m_Log_OpenClick();
    QCOMPARE(w->RecentCommands().constLast(), (QStringList{u"CMD_COPYLOG"_qs, db + u"log_copy.txt"_qs, QString(), QString()}));
    // The wait runs on a timer: the window thread is free meanwhile.
    QVERIFY(QApplication::overrideCursor());
    if (engineCopied) {
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(bin + u"/opened.log"_qs), 15000);
        QFile opened(bin + u"/opened.log"_qs);
        QVERIFY(opened.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromLocal8Bit(opened.readAll()).trimmed(), db + u"log_copy.txt"_qs);
        QVERIFY(m_prompts->Records(TScriptedPrompts::InfoPrompt).isEmpty());
    } else {
        const QString text = FormatMessage(tr, 462, tr.ShellErrorMessage(2));
        QTRY_VERIFY_WITH_TIMEOUT(!m_prompts->Records(TScriptedPrompts::InfoPrompt).isEmpty(), 15000);
        QCOMPARE(m_prompts->Records(TScriptedPrompts::InfoPrompt).first().Text, text);
        QVERIFY(LogText(*w).contains(u"ERR"_qs));
        QVERIFY(LogText(*w).contains(text));
    }
    // The cursor must be given back on both ways, whether the copy was opened or the wait was
    // given up.
    QVERIFY(!QApplication::overrideCursor());

    // Delete log: nothing on No; on Yes the page is cleared, the engine told, and 464 logged.
    m_prompts->QueueQuestion(KesBox::IdNo);
    w->m_Log_DeleteClick();
    // No leaves the earlier copy command as the last one in the list.
    QVERIFY(w->RecentCommands().constLast().constFirst() != u"CMD_DELETELOG"_qs);
    m_prompts->QueueQuestion(KesBox::IdYes);
    w->m_Log_DeleteClick();
    QCOMPARE(w->RecentCommands().constLast().constFirst(), u"CMD_DELETELOG"_qs);
    QCOMPARE(m_prompts->Records(TScriptedPrompts::QuestionPrompt).last().Text, tr.Message(463));
    // No line break means a single line: the page was cleared first and message 464 written after
    // it.
    QCOMPARE(LogText(*w).count(u'\n'), 0);
    QVERIFY(LogText(*w).contains(tr.Message(464)));
}

void tst_MainWindow::logPrintsThroughPrintDialog()
{
    auto w = MakeWindow();
    w->LogLine(u"a line to print"_qs);
    const QString pdf = m_folder->Root() + u"/log.pdf"_qs;
    if (!DriveModal<QPrintDialog>(
            "the print dialog", [&] { w->m_Log_PrintClick(); },
            [&](QPrintDialog *dialog) {
                QVERIFY(w->TrayMenuLocked());
                // Print to a PDF file, never to a real printer.
                dialog->printer()->setOutputFormat(QPrinter::PdfFormat);
                dialog->printer()->setOutputFileName(pdf);
                // Ends the dialog as if Print had been pressed; the printing then goes to the file
                // set above.
                dialog->done(QDialog::Accepted);
            }))
        return;
    QVERIFY(!w->TrayMenuLocked());
    QFile f(pdf);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // A PDF file begins with this mark, so the page was really printed and not just an empty file
    // created.
    QVERIFY(bytes.startsWith("%PDF"));
}

QTEST_MAIN(tst_MainWindow)
#include "tst_mainwindow.moc"
