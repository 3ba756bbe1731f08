// The main window off screen: start-up, single instance, password gate, hiding, running and
// progress, the task list views and the tray. Each test builds its own program folder.
#include "main/ListViewW.h"
#include "main/interface_Balloon.h"
#include "main/interface_Main.h"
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
#include "options/KesBarW.h"
#include "platform/NamedMutex.h"
#include "support/ScriptedPrompts.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>

#include <thread>

namespace {

// A program folder with the language files, its own object folders and a recording shutdown.
class TProgramFolder
{
public:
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
        f.write("#!/bin/sh\necho \"$@\" >> \"$(dirname \"$0\")/shutdown.log\"\n");
        f.close();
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
        settings.LoadSettings();
        settings.LoadList();
        QStringList ids;
        for (const auto &fill : tasks) {
            auto t = std::make_unique<TTask>();
            t->ID = NewID();
            t->ScheduleType = 1;
            fill(*t);
            ids << t->ID;
            settings.AddTask(std::move(t));
        }
        settings.SaveList();
        return ids;
    }

    QStringList ListedIDs()
    {
        TSettings settings(m_utils->settingsFolder(), m_utils->dbFolder(), m_program);
        settings.LoadSettings();
        settings.LoadList();
        return FromCommaText(settings.TaskIDs());
    }

    void EditUI(const std::function<void(TUISettings &)> &edit)
    {
        TUISettings ui(m_utils->settingsFolder(), m_program, 1024, 768);
        ui.LoadInterfaceSettings();
        edit(ui);
        ui.SaveInterfaceSettings(false);
    }

    void EditSettings(const std::function<void(TSettings &)> &edit)
    {
        TSettings settings(m_utils->settingsFolder(), m_utils->dbFolder(), m_program);
        settings.LoadSettings();
        edit(settings);
        settings.SaveSettings(false);
    }

private:
    QTemporaryDir m_dir;
    QString m_program;
    std::unique_ptr<TGlobalUtils> m_utils;
};

QString LogText(Tform_KB8_Main &w)
{
    return w.re_Log->toPlainText();
}

std::function<void(TTask &)> Named(const QString &name)
{
    return [name](TTask &t) { t.Name = name; };
}

} // namespace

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
    void sortingWritesViewOrder();
    void draggingWritesViewOrder();
    void propertiesRows_data();
    void propertiesRows();
    void propertiesSummary();
    void cloneDeleteDisable();
    void bottomBarLayout();
    void trayAnimationAndLock();

private:
    std::unique_ptr<TProgramFolder> m_folder;
    std::unique_ptr<TScriptedPrompts> m_prompts;
    QDateTime m_now;

    // A window whose status reader has made its first report (no engine runs here), so that
    // the reports a test makes by hand are not overtaken by it.
    std::unique_ptr<Tform_KB8_Main> MakeWindow(const TCommandLine &flags = {})
    {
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
    m_folder->EditUI([](TUISettings &ui) { ui.ShowWelcomeScreen = false; });
    m_prompts = std::make_unique<TScriptedPrompts>();
    m_now = QDateTime(QDate(2026, 3, 1), QTime(10, 0));
    Tform_KB8_Main::SetClock([this] { return m_now; });
}

void tst_MainWindow::cleanup()
{
    Tform_KB8_Main::SetClock({});
    m_prompts.reset();
    m_folder.reset();
}

void tst_MainWindow::startUp()
{
    auto w = MakeWindow();
    QVERIFY(w->Initialized());
    QVERIFY(!w->isVisible());
    QCOMPARE(w->windowTitle(), QString::fromUtf16(bm::ProductTitle));
    for (const char *name : {"lv_List", "lv_Properties", "re_Log", "pc_Main", "status_Left", "status_Right",
                             "pb_Partial", "pb_Total", "b_RunAll", "b_RunSelected", "b_Abort", "pop_Tray",
                             "m_Task_RunAll", "m_Exit", "tim_UI", "timer_Animated", "splitter_Main", "panel_Left"})
        QVERIFY2(w->findChild<QObject *>(QLatin1String(name)), name);
    QCOMPARE(w->pc_Main->currentWidget(), w->tab_Properties);
    QVERIFY(w->tim_UI->isActive());
    QVERIFY(!w->timer_Animated->isActive());
    // No engine: the start-up report of an absent engine took effect.
    QVERIFY(w->HasTrayIcon());
    QCOMPARE(w->TrayImageIndex(), 1);
    QVERIFY(!w->EngineIsPresent());
    const QString log = LogText(*w);
    const QStringList lines = log.split(QLatin1Char('\n'));
    QVERIFY(lines.size() >= 2);
    QVERIFY(lines.first().startsWith(u"ERR "_qs));
    QVERIFY(lines.first().endsWith(w->Translator()->Message(156)));
    QVERIFY(log.contains(w->Translator()->Message(14)));
    QCOMPARE(w->IdleStatusText(), u" Main List.lst"_qs);
    QCOMPARE(w->status_Left->text(), u" Main List.lst"_qs);
}

void tst_MainWindow::secondInstanceInSession()
{
    // Another interface of this session holds the instance mutex (here: another thread).
    vw::platform::TNamedMutex other;
    QVERIFY(other.open(bm::SingleInstanceMutexName()));
    std::atomic<bool> held{false}, release{false};
    std::thread holder([&] {
        other.lock();
        held = true;
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        other.unlock();
    });
    while (!held)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));

    {
        auto w = MakeWindow();
        QSignalSpy closed(w.get(), &Tform_KB8_Main::Closed);
        QVERIFY(!w->Initialized());
        QVERIFY(!w->HasTrayIcon());
        QVERIFY(!w->tim_UI->isActive());
        const auto infos = m_prompts->Records(TScriptedPrompts::InfoPrompt);
        QCOMPARE(infos.size(), 1);
        QCOMPARE(infos.first().Text, w->Translator()->Message(16));
        QTRY_COMPARE(closed.size(), 1);
        QCOMPARE(w->ExitMarker(), int(Tform_KB8_Main::SecondInstanceMarker));
    }
    // With the flag file the warning is not shown.
    QFile flag(m_folder->Utils().settingsFolder() + u"warningflagdis"_qs);
    QVERIFY(flag.open(QIODevice::WriteOnly));
    flag.close();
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
    QProcess second;
    second.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    second.start(QStringLiteral(VW_BIN_DIR "/VWInterface"), {});
    QVERIFY(second.waitForFinished(20000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    // The first interface is untouched.
    QVERIFY(w->Initialized());
    QVERIFY(w->HasTrayIcon());
}

void tst_MainWindow::passwordGate()
{
    m_folder->EditSettings([](TSettings &s) {
        s.SetProtectUI(true);
        s.SetPassword(u"secret"_qs);
    });
    auto w = MakeWindow();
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
    m_now = m_now.addSecs(3 * 60 + 59);
    QVERIFY(w->CheckPassword());
    QCOMPARE(int(m_prompts->Records(TScriptedPrompts::InputPrompt).size()), asked);
    m_now = m_now.addSecs(1); // four whole minutes
    QVERIFY(!w->CheckPassword()); // asks, nothing queued: cancelled
    QCOMPARE(int(m_prompts->Records(TScriptedPrompts::InputPrompt).size()), asked + 1);

    // A protected command does nothing without the password.
    w->EnginePresent();
    w->m_Task_RunAllClick();
    QVERIFY(w->RecentCommands().isEmpty());
}

void tst_MainWindow::hidingAndExit()
{
    m_folder->EditSettings([](TSettings &s) {
        s.SetProtectUI(true);
        s.SetPassword(u"pw"_qs);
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
    QCOMPARE(closed.size(), 0);
    QCOMPARE(w->ExitMarker(), -1);
    QVERIFY(w->HasTrayIcon());
    // The password is asked again after hiding.
    m_prompts->QueueInput(true, u"pw"_qs);
    QVERIFY(w->CheckPassword());
    QCOMPARE(m_prompts->Records(TScriptedPrompts::InputPrompt).size(), 2);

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
    w->m_Task_RunAllClick();
    QCOMPARE(m_prompts->Records(TScriptedPrompts::InfoPrompt).last().Text, w->Translator()->Message(465));
    QVERIFY(w->RecentCommands().isEmpty());

    w->EnginePresent();
    // Cancelling the dialog posts nothing and keeps the flag.
    m_prompts->QueueCondition(false, true);
    w->m_Task_RunAllClick();
    const auto cond = m_prompts->Records(TScriptedPrompts::ConditionPrompt).last();
    QCOMPARE(cond.Text, w->Translator()->Message(452));
    QCOMPARE(cond.Extra, w->Translator()->Message(496));
    QCOMPARE(cond.Hint, w->Translator()->Message(497));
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
    w->m_Task_RunSelectedClick(); // nothing selected
    QVERIFY(w->RecentCommands().isEmpty());
    w->lv_List->SelectRow(2);
    w->lv_List->SelectRow(0);
    w->m_Task_RunSelectedClick();
    const QStringList cmd = w->RecentCommands().last();
    QCOMPARE(cmd.at(0), u"CMD_BACKUPSELECTED"_qs);
    QCOMPARE(FromCommaText(cmd.at(1)), (QStringList{ids.at(0), ids.at(2)}));
    QVERIFY(LogText(*w).contains(w->Translator()->Message(509)));
    w->tim_UITimer();
    QVERIFY(w->b_RunSelected->isEnabled());
    QVERIFY(!w->b_Abort->isEnabled());
}

void tst_MainWindow::abortAndShutdownFlag()
{
    auto w = MakeWindow();
    w->m_Task_AbortClick();
    QCOMPARE(m_prompts->Records(TScriptedPrompts::InfoPrompt).last().Text, w->Translator()->Message(451));
    w->EnginePresent();
    w->BackupStarted();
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

    w->ShowProgress(ids.at(0), u"/data/src/file.txt"_qs, 40, 10, 1);
    QCOMPARE(w->lv_List->RowImage(0), 12);
    QCOMPARE(w->pb_Partial->Position(), 40);
    QCOMPARE(w->pb_Total->Position(), 10);
    QCOMPARE(w->pb_Partial->ColorScheme(), TColorSchemeW::Blue);
    QCOMPARE(w->status_Left->text(), w->Translator()->Message(163) + u": file.txt"_qs);

    w->ShowProgress(ids.at(1), u"C:\\x\\y.doc"_qs, 5, 50, 99);
    QCOMPARE(w->lv_List->RowImage(0), 0);
    QCOMPARE(w->lv_List->RowImage(1), 12);
    QCOMPARE(w->pb_Partial->ColorScheme(), TColorSchemeW::Black);
    QCOMPARE(w->status_Left->text(), w->Translator()->Message(167) + u": y.doc"_qs);

    // A task that is not in the list marks no row but moves the bars.
    w->ShowProgress(u"{00000000-0000-0000-0000-000000000000}"_qs, u"z"_qs, 7, 8, 0);
    QCOMPARE(w->lv_List->RowImage(1), 1);
    QCOMPARE(w->lv_List->RowImage(0), 0);
    QCOMPARE(w->pb_Partial->Position(), 7);

    w->BackupFinished();
    QCOMPARE(w->pb_Partial->Position(), 0);
    QCOMPARE(w->pb_Partial->ColorScheme(), TColorSchemeW::Silver);
    QCOMPARE(w->status_Left->text(), w->IdleStatusText());
}

void tst_MainWindow::progressTipClamped()
{
    const QString longName(200, QLatin1Char('n'));
    const QStringList ids = m_folder->WriteTasks({Named(u"task"_qs), Named(longName)});
    auto w = MakeWindow();
    w->BackupStarted();
    w->ShowProgress(ids.at(0), u"f"_qs, -5, 150, 0);
    QCOMPARE(w->TrayTip(), u"task - "_qs + w->Translator()->Message(162) + u" 0% (100%)"_qs);
    QCOMPARE(w->pb_Partial->Position(), w->pb_Partial->Min());
    w->ShowProgress(ids.at(1), u"f"_qs, 50, 50, 0);
    QCOMPARE(w->TrayTip().size(), 127);
    QVERIFY(w->TrayTip().startsWith(longName.left(100)));
    // The animation shows the tip with the next frame.
    QCOMPARE(w->AnimationFrame(), 2);
    w->timer_AnimatedTimer();
    QCOMPARE(w->TrayImageIndex(), 3);
}

void tst_MainWindow::backupFinishedNotices()
{
    m_folder->EditUI([](TUISettings &ui) {
        ui.ShowWelcomeScreen = false;
        ui.ShowBackupHints = true;
        ui.PlaySound = true;
        ui.FileToPlay = u"/nonexistent/sound.wav"_qs;
        ui.ShowADialogWhenABackupIsDone = true;
        ui.ClearLogTabWhenABackupBegins = true;
        ui.AutomaticallyShowTheLogFile = true;
    });
    auto w = MakeWindow();
    w->EnginePresent();
    w->LogLine(u"before the backup"_qs);
    w->m_Task_RunAllClick();
    w->BackupStarted();
    QVERIFY(!LogText(*w).contains(u"before the backup"_qs));
    QCOMPARE(w->pc_Main->currentWidget(), w->tab_Log);
    QVERIFY(w->Balloon()->isVisible());
    QCOMPARE(w->Balloon()->l_Message->text(), FormatMessage(*w->Translator(), 157, QString::fromUtf16(bm::ProductTitle)));

    w->m_Task_ShutDownClick();
    QVERIFY(w->ShutdownAfterBackup());
    w->BackupFinished();
    QVERIFY(!w->IsBusy());
    QCOMPARE(w->TrayImageIndex(), 0);
    QVERIFY(!w->timer_Animated->isActive());
    QCOMPARE(w->Balloon()->l_Message->text(), FormatMessage(*w->Translator(), 158, QString::fromUtf16(bm::ProductTitle)));
    QVERIFY(w->LastSoundPlayed().isEmpty()); // missing file: the default beep
    QCOMPARE(m_prompts->Records(TScriptedPrompts::InfoPrompt).last().Text, w->Translator()->Message(159));
    QVERIFY(!w->ShutdownAfterBackup());
    QVERIFY(LogText(*w).contains(w->Translator()->Message(498)));
    QFile log(m_folder->Root() + u"/shutdown.log"_qs);
    QVERIFY(log.open(QIODevice::ReadOnly));
    QCOMPARE(log.readAll().trimmed(), QByteArray("poweroff"));

    // A second end report changes nothing.
    const int infos = int(m_prompts->Records(TScriptedPrompts::InfoPrompt).size());
    w->BackupFinished();
    QCOMPARE(int(m_prompts->Records(TScriptedPrompts::InfoPrompt).size()), infos);
}

void tst_MainWindow::engineGoneDuringBackup()
{
    m_folder->EditUI([](TUISettings &ui) {
        ui.ShowWelcomeScreen = false;
        ui.ShowBackupHints = false;
        ui.ShowADialogWhenABackupIsDone = true;
    });
    auto w = MakeWindow();
    w->EnginePresent();
    w->BackupStarted();
    w->ShowProgress(QString(), u"x"_qs, 30, 30, 2);
    w->EngineAbsent();
    QVERIFY(!w->IsBusy());
    QCOMPARE(w->TrayImageIndex(), 1);
    QCOMPARE(w->pb_Total->Position(), 0);
    QVERIFY(!w->Balloon()->isVisible());
    QVERIFY(m_prompts->Records(TScriptedPrompts::InfoPrompt).isEmpty());
    w->BackupFinished(); // not busy: no notices
    QVERIFY(m_prompts->Records(TScriptedPrompts::InfoPrompt).isEmpty());
}

void tst_MainWindow::sortingWritesViewOrder()
{
    const QStringList ids = m_folder->WriteTasks({Named(u"bravo"_qs), Named(u"Alpha"_qs), Named(u"charlie"_qs)});
    auto w = MakeWindow();
    w->SortByColumn(0); // first click: descending
    QCOMPARE(m_folder->ListedIDs(), (QStringList{ids.at(2), ids.at(0), ids.at(1)}));
    QCOMPARE(w->RecentCommands().last().first(), u"CMD_RELOADLIST"_qs);
    w->SortByColumn(0); // again: the order flips
    QCOMPARE(m_folder->ListedIDs(), (QStringList{ids.at(1), ids.at(0), ids.at(2)}));
    QCOMPARE(w->lv_List->Text(0, 0), u"Alpha"_qs);
    // The size column sorts by identifier; a new column keeps the direction of the last click.
    w->SortByColumn(2);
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
    w->lv_List->SelectRow(0);
    w->DropOnRow(2); // the first onto the third: after it
    QCOMPARE(m_folder->ListedIDs(), (QStringList{ids.at(1), ids.at(2), ids.at(0), ids.at(3)}));
    QCOMPARE(w->lv_List->SelectedRows(), QList<int>{2});
    w->lv_List->ClearSelection();
    w->lv_List->SelectRow(2);
    w->DropOnRow(0); // back before the first
    QCOMPARE(m_folder->ListedIDs(), ids);
    w->lv_List->ClearSelection();
    w->lv_List->SelectRow(3);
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
        t.DayOfTheWeek = u"1,7,x"_qs;
        t.Source = ToCommaText({MakeLocationItem(1, u"/data"_qs), MakeLocationItem(0, u"/data/a.txt"_qs)});
        t.Destination = ToCommaText({MakeLocationItem(1, u"/backup"_qs)});
    }});
    auto w = MakeWindow();
    w->lv_List->SelectRow(0);
    w->RefreshProperties();
    const TTranslator &tr = *w->Translator();
    QStringList captions;
    for (int r = 0; r < w->lv_Properties->RowCount(); ++r)
        captions << w->lv_Properties->Text(r, 0);
    QCOMPARE(w->lv_Properties->Text(0, 1), u"props"_qs);
    QCOMPARE(w->lv_Properties->Text(1, 1), ids.first());
    QTEST(captions.contains(tr.Message(108)), "dateRow");
    QTEST(captions.contains(tr.Message(109)), "timeRow");
    QTEST(captions.contains(tr.Message(110)), "dayRow");
    QTEST(captions.contains(tr.Message(113)), "timerRow");
    QCOMPARE(captions.count(tr.Message(98)), 2);
    const int firstSource = int(captions.indexOf(tr.Message(98)));
    QCOMPARE(w->lv_Properties->RowImage(firstSource), 6);
    QCOMPARE(w->lv_Properties->RowImage(firstSource + 1), 5);
    if (schedule == 2) {
        const int day = int(captions.indexOf(tr.Message(110)));
        QCOMPARE(FromCommaText(w->lv_Properties->Text(day, 1)),
                 (QStringList{tr.InterfaceText(127), tr.InterfaceText(133), tr.InterfaceText(127)}));
    }
}

void tst_MainWindow::propertiesSummary()
{
    m_folder->WriteTasks({Named(u"x"_qs), Named(u"y"_qs)});
    auto w = MakeWindow();
    w->lv_List->SelectRow(0);
    w->lv_List->SelectRow(1);
    w->RefreshProperties();
    QCOMPARE(w->lv_Properties->RowCount(), 1);
    QCOMPARE(w->lv_Properties->Text(0, 0), w->Translator()->Message(83));
    QCOMPARE(w->lv_Properties->Text(0, 1), u"2"_qs);
    QCOMPARE(w->lv_Properties->RowImage(0), 2);
}

void tst_MainWindow::cloneDeleteDisable()
{
    const QStringList ids = m_folder->WriteTasks({Named(u"orig"_qs), Named(u"other"_qs)});
    auto w = MakeWindow();
    // Clone twice: names from message 456, the second made unique.
    for (int i = 0; i < 2; ++i) {
        w->lv_List->ClearSelection();
        w->lv_List->SelectRow(0);
        m_prompts->QueueQuestion(KesBox::IdYes);
        w->m_Task_CloneClick();
    }
    QCOMPARE(w->lv_List->RowCount(), 4);
    const QString cloneName = FormatMessage(*w->Translator(), 456, u"orig"_qs);
    QCOMPARE(w->lv_List->Text(2, 0), cloneName);
    QCOMPARE(w->lv_List->Text(3, 0), cloneName + u" [1]"_qs);
    QCOMPARE(m_folder->ListedIDs().size(), 4);

    // Disable flips the flag and the icon.
    w->lv_List->ClearSelection();
    w->lv_List->SelectRow(1);
    w->m_Pop_DisableClick();
    QCOMPARE(w->lv_List->RowImage(1), 1);
    QVERIFY(LogText(*w).contains(w->Translator()->Message(501)));

    // Delete: cancel keeps everything; OK removes the selected rows and their history files.
    w->lv_List->ClearSelection();
    w->lv_List->SelectRow(0);
    w->lv_List->SelectRow(1);
    m_prompts->QueueCondition(false, false);
    w->m_Task_DeleteClick();
    QCOMPARE(m_folder->ListedIDs().size(), 4);
    const auto cond = m_prompts->Records(TScriptedPrompts::ConditionPrompt).last();
    QCOMPARE(cond.Text, w->Translator()->Message(129));
    QVERIFY(!cond.Flag);
    m_prompts->QueueCondition(true, false);
    w->lv_List->SelectRow(0);
    w->lv_List->SelectRow(1);
    w->m_Task_DeleteClick();
    QCOMPARE(m_folder->ListedIDs().size(), 2);
    QVERIFY(!m_folder->ListedIDs().contains(ids.at(0)));
    QVERIFY(!QFile::exists(m_folder->Utils().dbFolder() + ids.at(0) + u".kbu"_qs));
    QVERIFY(LogText(*w).contains(FormatMessage(*w->Translator(), 132, u"other"_qs)));
}

void tst_MainWindow::bottomBarLayout()
{
    auto w = MakeWindow();
    w->resize(900, 500);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    QCOMPARE(w->status_Right->width(), 300);
    QCOMPARE(w->pb_Partial->geometry(), QRect(0, 0, 149, w->status_Right->height()));
    QCOMPARE(w->pb_Total->geometry(), QRect(151, 0, 149, w->status_Right->height()));
}

void tst_MainWindow::trayAnimationAndLock()
{
    auto w = MakeWindow();
    w->EnginePresent();
    QCOMPARE(w->TrayImageIndex(), 0);
    QVERIFY(LogText(*w).contains(w->Translator()->Message(155)));
    w->BackupStarted();
    QList<int> frames;
    for (int i = 0; i < 5; ++i) {
        w->timer_AnimatedTimer();
        frames << w->TrayImageIndex();
    }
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
    TCommandLine flags;
    flags.mainWindowMode = true;
    auto m = MakeWindow(flags);
    QVERIFY(!m->HasTrayIcon());
}

QTEST_MAIN(tst_MainWindow)
#include "tst_mainwindow.moc"
