// The real engine stand-in, the real main window and the real task editor: a task made in the
// editor runs through the engine; an edit moves its backups to another folder; a folder dropped
// on the window becomes the source of a new task.
#include "main/TaskListPage.h"
#include "main/LogPage.h"
#include "main/interface_Main.h"
#include "model/CommaText.h"
#include "model/GlobalUtils.h"
#include "model/History.h"
#include "model/KesCommonW.h"
#include "model/Settings.h"
#include "model/Task.h"
#include "model/TextFormat.h"
#include "model/bmTranslator.h"
#include "model/UISettings.h"
#include "support/ModalDriver.h"
#include "support/ScriptedPrompts.h"
#include "task/TaskPage_Files.h"
#include "task/TaskPage_Filters.h"
#include "task/TaskPage_General.h"
#include "task/TaskPage_Schedule.h"
#include "task/interface_Task.h"
#include "ui/ListViewW.h"
#include "ui/OwnerDrawList.h"

#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTimeEdit>
#include <QUrl>

#include <algorithm>
#include <functional>
#include <memory>
#include <source_location>

// Drives the real main window and its task editor against an engine started as a process of its
// own, and compares what the editor was given with what the task-list file, the engine and the
// backup folders hold afterwards. The tests share one window, one engine and one temporary folder,
// and run in the order of their declaration: the edit test needs the task id and the single backup
// that newTaskRuns leaves behind, while the drop test makes its own tasks. Editor sessions go
// through DriveEditor, which opens the modal window, fills it and presses OK. Answers to prompts
// are queued just before the step that asks.
class tst_EditorEndToEnd : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void newTaskRuns();
    void editedTaskMovesItsBackups();
    void droppedFolderBecomesSource();

private:
    // The task as the task-list file holds it now.
    bool StoredTask(const QString &name, TTask &task) const;
    // Runs the task of the row through the engine and waits for its end.
    bool RunRow(int row);
    // Backups recorded for m_taskID, read from disk at each call, so that a caller can poll it
    // until the engine has written its record.
    int HistoryCount() const;
    // The names of the files under a folder, at any depth.
    static QStringList FilesUnder(const QString &folder);
    // Opens the editor with `open` and fills it with `fill` before OK; false when it failed.
    bool DriveEditor(const char *expected, const std::function<void()> &open,
                     const std::function<void(Tform_Task *)> &fill,
                     std::source_location where = std::source_location::current());
    // Adds a folder to a list of the Files page the way its Add button and menu do.
    void AddFolder(TFilesPage *files, TFilesPage::TListTarget target, const QString &folder);
    // Deletes the selected entries of a list of the Files page, answering its question Yes.
    void DeleteAll(TFilesPage *files, TFilesPage::TListTarget target);
    // Switches page by a click in the editor's menu list. The index serves for both the menu entry
    // and the page, so the check at its end also proves that the two agree.
    void ShowPage(Tform_Task *form, int page);

    // Declared first and therefore destroyed last: the folder has to outlive the engine and the
    // window, which work with files in it.
    QTemporaryDir m_dir;
    // Ends with a slash, since folder and file names are appended to it directly.
    QString m_program;
    QString m_source;
    QString m_first;
    QString m_second;
    // Set while newTaskRuns fills the editor. It stays empty when that step is not reached, which
    // is what the edit test looks for before it relies on the task.
    QString m_taskID;
    QProcess m_engine;
    // Made before the window and released after it, so that the window has scripted answers for
    // its whole life.
    std::unique_ptr<TScriptedPrompts> m_prompts;
    std::unique_ptr<Tform_KB8_Main> m_window;
};

static const QString TaskName = u"Made in the editor"_qs;

// Prepares what the tests share, in an order that matters: environment and saved settings first,
// since the engine and the window start from them, then the engine, then the window that waits for
// it.
void tst_EditorEndToEnd::initTestCase()
{
    QVERIFY2(QFile::exists(QStringLiteral(VW_BIN_DIR "/Vaultwyn")), "the engine stand-in is not built");
    QVERIFY(m_dir.isValid());
    m_program = m_dir.path() + u"/prog/"_qs;
    QDir().mkpath(m_program + u"Languages"_qs);
    for (const QString &f : {u"english.kui"_qs, u"english.kms"_qs})
        QVERIFY(QFile::copy(QStringLiteral(VW_BIN_DIR "/Languages/") + f, m_program + u"Languages/"_qs + f));
    // Set in the test's own process, these values serve the window directly and are inherited by
    // the engine, because QProcess passes on its parent's environment unless given another.
    qputenv("VW_PROGRAM_DIR", m_program.toUtf8());
    qputenv("VW_IPC_DIR", (m_dir.path() + u"/ipc"_qs).toUtf8());
    qputenv("XDG_RUNTIME_DIR", m_dir.path().toUtf8());
    // Whatever runs the command named here gets a program that does nothing and reports success.
    qputenv("VW_SHUTDOWN_COMMAND", "/bin/true");

    // A sample folder with text files, which the task takes, and other files, which it leaves.
    m_source = m_dir.path() + u"/sample"_qs;
    m_first = m_dir.path() + u"/backups1"_qs;
    m_second = m_dir.path() + u"/backups2"_qs;
    for (const QString &d : QStringList{m_source + u"/sub"_qs, m_first, m_second})
        QVERIFY(QDir().mkpath(d));
    // The remainder by 2 picks the extension and the remainder by 4 the folder. Files 0, 1, 4 and
    // 5 lie at the top, 2, 3, 6 and 7 in sub, and the odd ones are text. Text files thus lie in
    // both places, f1 and f5 above, f3 and f7 below, so a backup that left out sub would be
    // noticed.
    for (int i = 0; i < 8; ++i) {
        const QString ext = i % 2 ? u"txt"_qs : u"dat"_qs;
        QFile f(m_source + (i % 4 < 2 ? u"/f%1.%2"_qs : u"/sub/f%1.%2"_qs).arg(i).arg(ext));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(5000 + i, char('a' + i)));
    }
    {
        // The objects that write the settings live in this block alone, so the files are complete
        // and their writers gone before the engine starts.
        TGlobalUtils utils(m_program, false);
        QVERIFY(utils.EnsureFolders());
        TSettings settings(utils.settingsFolder(), utils.dbFolder(), m_program);
        QVERIFY(settings.LoadSettings());
        settings.SetUsePipes(true);
        QVERIFY(settings.SaveSettings(false));
        TUISettings ui(utils.settingsFolder(), m_program, 1024, 768);
        // Loaded before it is changed and saved, so that the switches not named here keep the
        // values that loading gave them.
        QVERIFY(ui.LoadInterfaceSettings());
        ui.ShowWelcomeScreen = false;
        ui.ConfirmRun = false;
        ui.ClearLogTabWhenABackupBegins = false;
        QVERIFY(ui.SaveInterfaceSettings(false));
    }

    // Sends the engine's error output to that of the test, so that its messages appear in the
    // test's own output.
    m_engine.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_engine.start(QStringLiteral(VW_BIN_DIR "/Vaultwyn"), {});
    QVERIFY2(m_engine.waitForStarted(), qPrintable(m_engine.errorString()));

    m_prompts = std::make_unique<TScriptedPrompts>();
    m_window = std::make_unique<Tform_KB8_Main>(TCommandLine{});
    // The engine is another process and needs time to come up, so its presence is polled rather
    // than checked once.
    QTRY_VERIFY_WITH_TIMEOUT(m_window->EngineIsPresent(), 15000);
    QCOMPARE(m_window->panel_Left->lv_List->RowCount(), 0);
}

// Takes down the window, then the prompts, then the engine. Resetting an empty pointer does
// nothing and a stopped engine is passed over, so this also works after an initTestCase that broke
// off early.
void tst_EditorEndToEnd::cleanupTestCase()
{
    m_window.reset();
    m_prompts.reset();
    if (m_engine.state() != QProcess::NotRunning) {
        // Asks the engine to end by itself. One that is still running after ten seconds is killed,
        // so that it does not go on working in a folder about to be removed.
        m_engine.terminate();
        if (!m_engine.waitForFinished(10000)) {
            m_engine.kill();
            m_engine.waitForFinished(5000);
        }
    }
}

// Reads the list through a TSettings of its own, so the answer comes from the file and not from
// what the window holds in memory. False when the list does not load, no task has the name or the
// task cannot be copied.
bool tst_EditorEndToEnd::StoredTask(const QString &name, TTask &task) const
{
    TGlobalUtils *utils = m_window->GlobalUtils();
    TSettings settings(utils->settingsFolder(), utils->dbFolder(), m_program);
    if (!settings.LoadList())
        return false;
    QString id;
    return settings.FindTaskByName(name, &id) >= 0 && settings.CopyTask(id, task);
}

// The spy is connected before the click, so the start signal cannot slip past. The row must be a
// current one: callers look it up by task id just before.
bool tst_EditorEndToEnd::RunRow(int row)
{
    QSignalSpy busy(m_window.get(), &Tform_KB8_Main::BusyChanged);
    m_window->panel_Left->lv_List->SelectRow(row);
    m_window->m_Task_RunSelectedClick();
    // The QTRY macros leave their function with a plain return, which a function returning bool
    // does not allow. The lambda takes that return, and the failure is then read from the test's
    // state.
    [&] { QTRY_VERIFY_WITH_TIMEOUT(busy.size() >= 2, 30000); }();
    if (QTest::currentTestFailed())
        return false;
    // The first signal must say busy, the second idle, and the window must agree with the second
    // by now.
    return busy.at(0).at(0).toBool() && !busy.at(1).at(0).toBool() && !m_window->IsBusy();
}

int tst_EditorEndToEnd::HistoryCount() const
{
    TBackupList history;
    history.Load(m_window->GlobalUtils()->dbFolder(), m_taskID, m_program);
    return history.Count();
}

// Bare names in sorted order, as a directory walk has no fixed order. A file sub/f3.txt is listed
// as f3.txt, so the checks do not depend on the folders that the engine makes under its target.
QStringList tst_EditorEndToEnd::FilesUnder(const QString &folder)
{
    QStringList names;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        names << QFileInfo(it.next()).fileName();
    names.sort();
    return names;
}

// The default of the last parameter is evaluated at the call, so the place handed on to DriveModal
// is the test's own line and not one in this helper. The fill step returns nothing: a failed check
// in it leaves just that step, so the test's state is asked before OK is pressed.
bool tst_EditorEndToEnd::DriveEditor(const char *expected, const std::function<void()> &open,
                                     const std::function<void(Tform_Task *)> &fill, std::source_location where)
{
    return DriveModal<Tform_Task>(expected, open, [&](Tform_Task *form) {
        fill(form);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(form->b_OK->isEnabled());
        form->b_OK->click();
        // A failed check of the editor shows a box and keeps it open.
        QVERIFY2(m_prompts->Records(TScriptedPrompts::InfoPrompt).isEmpty(),
                 qPrintable(m_prompts->Records(TScriptedPrompts::InfoPrompt).value(0).Text));
        // The click is handled before click() returns, so an editor that took its values is hidden
        // by now.
        QVERIFY(!form->isVisible());
    }, ModalDeadlineMs, where);
}

void tst_EditorEndToEnd::ShowPage(Tform_Task *form, int page)
{
    QListWidgetItem *item = form->lb_Menu->item(page);
    QVERIFY(item);
    const QRect at = form->lb_Menu->visualItemRect(item);
    // The click goes to the viewport because visualItemRect answers in viewport coordinates.
    QTest::mouseClick(form->lb_Menu->viewport(), Qt::LeftButton, {}, at.center());
    QCOMPARE(form->PageControl()->currentWidget(), form->Page(page));
}

// One menu serves both lists, and the Add button that was pressed decides which of them gets the
// folder. That target is checked before the menu entry is triggered, or a folder could land in the
// wrong list unnoticed.
void tst_EditorEndToEnd::AddFolder(TFilesPage *files, TFilesPage::TListTarget target, const QString &folder)
{
    QPushButton *add = target == TFilesPage::ltSources ? files->b_SourceAdd : files->b_DestinationAdd;
    add->click();
    QCOMPARE(files->ListTarget(), target);
    m_prompts->QueueFolder(true, folder);
    files->m_SDDirectory->trigger();
    // The entry was triggered from code and not picked in the menu, so the menu has to be closed
    // by hand.
    files->pop_SourceDestination->hide();
}

// Both callers make sure first that the list has entries. The answer is queued before the click,
// because the question comes while the click is being handled.
void tst_EditorEndToEnd::DeleteAll(TFilesPage *files, TFilesPage::TListTarget target)
{
    vw::ui::TOwnerDrawList *list = files->List(target);
    list->selectAll();
    QPushButton *del = target == TFilesPage::ltSources ? files->b_SourceDelete : files->b_DestinationDelete;
    QVERIFY(del->isEnabled());
    m_prompts->QueueQuestion(KesBox::IdYes);
    del->click();
    QCOMPARE(list->count(), 0);
}

// Fills the editor through its own widgets and follows the task to the list file, the log, the
// engine and the backup folder. The task and its one backup stay for the edit test.
void tst_EditorEndToEnd::newTaskRuns()
{
    Tform_KB8_Main &window = *m_window;
    m_prompts->Clear();
    // Marks where the commands of this test begin: with 3 sent before, mid(3) later keeps the
    // fourth and those after it.
    const qsizetype commandsBefore = window.RecentCommands().size();
    const bool ok = DriveEditor("the task editor for a new task", [&] { window.m_Task_NewClick(); },
                                [&](Tform_Task *form) {
        QVERIFY(form->IsNewTask());
        m_taskID = form->l_Id->text();
        QVERIFY(!m_taskID.isEmpty());

        ShowPage(form, Tform_Task::pgGeneral);
        auto *name = form->findChild<QLineEdit *>(u"e_Name"_qs);
        QVERIFY(name);
        // With the old text selected, typing replaces a proposed name instead of adding to it.
        name->selectAll();
        QTest::keyClicks(name, TaskName);
        QCOMPARE(form->e_Name->text(), TaskName);
        auto *incremental = form->findChild<QRadioButton *>(u"rb_Incremental"_qs);
        QVERIFY(incremental);
        incremental->click();

        ShowPage(form, Tform_Task::pgFiles);
        TFilesPage *files = form->FilesPage();
        QCOMPARE(files->lb_Source->count(), 0);
        AddFolder(files, TFilesPage::ltSources, m_source);
        // A new task may come with a destination filled in. It is removed so that m_first is the
        // sole target.
        if (files->lb_Destination->count() > 0)
            DeleteAll(files, TFilesPage::ltDestinations);
        AddFolder(files, TFilesPage::ltDestinations, m_first);
        QCOMPARE(files->Sources(), ToCommaText({MakeLocationItem(1, m_source)}));
        QCOMPARE(files->Destinations(), ToCommaText({MakeLocationItem(1, m_first)}));

        // Every day, at a time half a day away: the engine does not start it during the test.
        ShowPage(form, Tform_Task::pgSchedule);
        auto *type = form->findChild<QComboBox *>(u"cb_ScheduleType"_qs);
        auto *time = form->findChild<QTimeEdit *>(u"dt_Time"_qs);
        QVERIFY(type && time);
        // Index 1 of the box is what the stored task must show as ScheduleType 1.
        type->setCurrentIndex(1);
        QVERIFY(time->isEnabled());
        // QTime wraps at midnight: at 15:00, 43200 seconds more give 03:00, which is still twelve
        // hours away.
        time->setTime(QTime::currentTime().addSecs(12 * 3600));

        ShowPage(form, Tform_Task::pgFilters);
        TFiltersPage *filters = form->FiltersPage();
        auto *include = form->findChild<vw::ui::TOwnerDrawList *>(u"lb_Include"_qs);
        QVERIFY(include);
        QCOMPARE(include->count(), 0);
        QMenu *menu = filters->PrepareAddMenu(include);
        // The entry's name speaks of excluding, but the menu was prepared for the include list,
        // and that is where the mask must arrive.
        QAction *mask = menu->findChild<QAction *>(u"m_ExcludeMask"_qs);
        QVERIFY(mask);
        m_prompts->QueueInput(true, u"*.txt"_qs);
        mask->trigger();
        QCOMPARE(include->count(), 1);
    });
    if (!ok)
        return;

    // The list file holds the task as filled in.
    TTask stored;
    QVERIFY(StoredTask(TaskName, stored));
    QCOMPARE(stored.ID, m_taskID);
    QCOMPARE(stored.Source, ToCommaText({MakeLocationItem(1, m_source)}));
    QCOMPARE(stored.Destination, ToCommaText({MakeLocationItem(1, m_first)}));
    QCOMPARE(stored.IncludeMasks, ToCommaText({u"*.txt"_qs}));
    // The value that belongs to the incremental button clicked on the General page.
    QCOMPARE(stored.BackupType, 1);
    QCOMPARE(stored.ScheduleType, 1);

    // The engine is told, the log says so, and the new row is the selected one.
    const QList<QStringList> commands = window.RecentCommands().mid(commandsBefore);
    QVERIFY2(std::any_of(commands.cbegin(), commands.cend(),
                         [](const QStringList &c) { return c.value(0) == u"CMD_RELOADLIST"_qs; }),
             "the engine was not told to reload the list");
    // The expected line is built from the translator's message 82, so the check follows the
    // language file and not a fixed wording.
    QVERIFY(window.tab_Log->Text().contains(FormatMessage(*window.Translator(), 82, TaskName)));
    const int row = window.FindTaskRow(m_taskID);
    QVERIFY(row >= 0);
    QCOMPARE(window.panel_Left->lv_List->SelectedRows(), QList<int>{row});

    // The engine backs up exactly the text files.
    QVERIFY(RunRow(row));
    // The end signal can reach the window before the record can be read from disk, so the count is
    // polled.
    QTRY_COMPARE_WITH_TIMEOUT(HistoryCount(), 1, 5000);
    QCOMPARE(FilesUnder(m_first), (QStringList{u"f1.txt"_qs, u"f3.txt"_qs, u"f5.txt"_qs, u"f7.txt"_qs}));
    // The second folder must still be empty here, or files found in it after the edit would prove
    // nothing.
    QCOMPARE(FilesUnder(m_second), QStringList());
}

void tst_EditorEndToEnd::editedTaskMovesItsBackups()
{
    QVERIFY2(!m_taskID.isEmpty() && HistoryCount() == 1, "needs the task made by newTaskRuns, which failed");
    Tform_KB8_Main &window = *m_window;
    m_prompts->Clear();
    // Noted before the edit, because the next run must neither add to the old destination nor
    // empty it.
    const QStringList firstBefore = FilesUnder(m_first);
    const int row = window.FindTaskRow(m_taskID);
    QVERIFY(row >= 0);
    window.panel_Left->lv_List->SelectRow(row);

    const bool ok = DriveEditor("the task editor for the task", [&] { window.m_Task_EditClick(); },
                                [&](Tform_Task *form) {
        QVERIFY(!form->IsNewTask());
        QCOMPARE(form->l_Id->text(), m_taskID);
        QCOMPARE(form->e_Name->text(), TaskName);
        ShowPage(form, Tform_Task::pgFiles);
        TFilesPage *files = form->FilesPage();
        QCOMPARE(files->lb_Destination->count(), 1);
        files->lb_Destination->setCurrentRow(0);
        QVERIFY(files->b_DestinationDelete->isEnabled());
        m_prompts->QueueQuestion(KesBox::IdYes);
        files->b_DestinationDelete->click();
        QCOMPARE(m_prompts->Records(TScriptedPrompts::QuestionPrompt).size(), 1);
        QCOMPARE(files->lb_Destination->count(), 0);
        AddFolder(files, TFilesPage::ltDestinations, m_second);
        QCOMPARE(files->Destinations(), ToCommaText({MakeLocationItem(1, m_second)}));
    });
    if (!ok)
        return;

    TTask stored;
    QVERIFY(StoredTask(TaskName, stored));
    QCOMPARE(stored.ID, m_taskID);
    QCOMPARE(stored.Destination, ToCommaText({MakeLocationItem(1, m_second)}));
    QCOMPARE(stored.IncludeMasks, ToCommaText({u"*.txt"_qs}));

    // Looked up again by id, as the row's place in the list may differ after the edit.
    const int edited = window.FindTaskRow(m_taskID);
    QVERIFY(edited >= 0);
    QVERIFY(RunRow(edited));
    // The edit kept the id, so the new backup joins the first in the same history: one and one
    // make two.
    QTRY_COMPARE_WITH_TIMEOUT(HistoryCount(), 2, 5000);
    // The task is incremental and no source file has changed since its first backup, yet all four
    // must arrive, because the new destination holds none of them.
    QCOMPARE(FilesUnder(m_second), (QStringList{u"f1.txt"_qs, u"f3.txt"_qs, u"f5.txt"_qs, u"f7.txt"_qs}));
    QCOMPARE(FilesUnder(m_first), firstBefore);
}

// Takes a folder into a new task by two routes, a direct call and a simulated drag, and applies
// the same checks to both. Neither task is run, so the dropped folder may stay empty.
void tst_EditorEndToEnd::droppedFolderBecomesSource()
{
    Tform_KB8_Main &window = *m_window;
    const QString dropped = m_dir.path() + u"/dropped"_qs;
    const QString droppedTarget = m_dir.path() + u"/backups3"_qs;
    QVERIFY(QDir().mkpath(dropped));
    QVERIFY(QDir().mkpath(droppedTarget));

    // Gives the new task its own name and destination and checks the dropped source.
    const auto fill = [&](const QString &name) {
        // The name is captured by value, because the function returned here is used after the call
        // that made it has ended. The other captures refer to locals of the test, which last
        // longer.
        return [&, name](Tform_Task *form) {
            QVERIFY(form->IsNewTask());
            TFilesPage *files = form->FilesPage();
            QCOMPARE(files->lb_Source->count(), 1);
            QCOMPARE(TFilesPage::DataOf(files->lb_Source->item(0)).Kind, 1);
            QCOMPARE(files->Sources(), ToCommaText({MakeLocationItem(1, dropped)}));
            form->e_Name->setText(name);
            ShowPage(form, Tform_Task::pgFiles);
            if (files->lb_Destination->count() > 0)
                DeleteAll(files, TFilesPage::ltDestinations);
            AddFolder(files, TFilesPage::ltDestinations, droppedTarget);
        };
    };
    const auto checkStored = [&](const QString &name) {
        TTask stored;
        QVERIFY2(StoredTask(name, stored), qPrintable(name));
        QCOMPARE(stored.Source, ToCommaText({MakeLocationItem(1, dropped)}));
        QCOMPARE(stored.Destination, ToCommaText({MakeLocationItem(1, droppedTarget)}));
        QVERIFY(window.FindTaskRow(stored.ID) >= 0);
    };

    // Through the window's own entry.
    m_prompts->Clear();
    QVERIFY(DriveEditor("the task editor for the dropped folder", [&] { window.DropFiles({dropped}); },
                        fill(u"Dropped"_qs)));
    checkStored(u"Dropped"_qs);
    // A failed check inside checkStored leaves just that lambda, so the test has to stop here
    // itself.
    if (QTest::currentTestFailed())
        return;

    // Through a drag from a file manager onto the task list: the list passes it to the window,
    // which opens the editor once the drop has ended.
    m_prompts->Clear();
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(dropped)});
    // In a scroll area the viewport receives the drag events, not the view around it.
    QWidget *target = window.panel_Left->lv_List->ActiveView()->viewport();
    QVERIFY(target);
    const QPoint at = target->rect().center();
    bool accepted = false;
    bool editorDone = false;
    const bool ok = DriveEditor(
        "the task editor for the folder dropped on the list",
        [&] {
            QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(target, &enter);
            // As in a real drag, nothing is dropped where the entry was refused. In that case
            // accepted stays false and is reported below.
            if (!enter.isAccepted())
                return;
            QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(target, &drop);
            accepted = drop.isAccepted();
            // The editor opens from the event loop; this returns once it has closed.
            QElapsedTimer waited;
            waited.start();
            // The drop returns before the editor opens, so the event loop is turned here. The loop
            // does not start when the drop was refused, and ends at the deadline if no editor
            // comes.
            while (!editorDone && accepted && !waited.hasExpired(ModalDeadlineMs))
                QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        },
        [&](Tform_Task *form) {
            fill(u"Dropped on the list"_qs)(form);
            // Reached even when a check in the fill step failed, since that leaves the inner call
            // alone, so the waiting loop need not run to its deadline.
            editorDone = true;
        });
    // Tested before ok, so that a refused drop is named as the cause.
    QVERIFY2(accepted, "the window did not take the drop");
    if (!ok)
        return;
    QTRY_VERIFY_WITH_TIMEOUT(!window.TaskEditorOpen(), 5000);
    checkStored(u"Dropped on the list"_qs);
}

QTEST_MAIN(tst_EditorEndToEnd)
#include "tst_editor_endtoend.moc"
