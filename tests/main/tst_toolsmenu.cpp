// The Tools and Help menus, the help page and List > Import in the main window: what each entry
// opens (a recording "xdg-open"), starts or logs.
#include "main/HelpPage.h"
#include "main/LogPage.h"
#include "main/WindowFolder.h"
#include "main/TaskListModel.h"
#include "model/CommaText.h"
#include "model/TextFormat.h"
#include "model/bmTranslator.h"
#include "support/ScriptedPrompts.h"

#include <QAction>
#include <QLabel>
#include <QApplication>
#include <QMenu>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>

// Checks menu entries, buttons and the import against a real main window. Qt Test calls init and
// cleanup around each test function and each data row, so every row gets its own program folder
// and scripted prompts. A test lays out files and settings first, then calls MakeWindow, acts, and
// polls with QTRY macros for what other processes or threads do. The window is a local of the
// test, so it is gone before cleanup removes the folder and prompts.
class TestToolsMenu : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void entries();
    void toolbarButtonsInReach();
    void helpThroughShell_data();
    void helpThroughShell();
    void missingHelpPageReported();
    void helpPageInside();
    void webAndForum();
    void siblingPrograms_data();
    void siblingPrograms();
    void decryptor_data();
    void decryptor();
    void importMenu_data();
    void importMenu();
    void importLargeList();

private:
    // Call this after the files and settings the test needs are in place. The caller owns the
    // window, and must let it go before cleanup runs.
    std::unique_ptr<Tform_KB8_Main> MakeWindow()
    {
        auto w = std::make_unique<Tform_KB8_Main>(TCommandLine{});
        // qWaitFor runs the event loop, so the reports can arrive meanwhile. Running out of the 10
        // s gives a warning and the test still goes on with the window.
        if (!QTest::qWaitFor([&w] { return w->PresenceReports() >= 2; }, 10000))
            qWarning("the status reader made no report");
        return w;
    }
    // Puts the built help pages into this test's own folder. QFile::copy does not overwrite, so a
    // second call in the same test would fail. A failed check marks the test as failed but returns
    // from this helper alone, not from its caller.
    void CopyHelp()
    {
        const QString from = QStringLiteral(VW_BIN_DIR "/Help/");
        const QString to = m_folder->Utils().helpFolder();
        // The folder names are joined without a separator, so helpFolder must end in a slash.
        // mkpath also makes the help folder itself, which the copies below need.
        QDir().mkpath(to + u"Tutorial"_qs);
        for (const QString &f : {u"index.htm"_qs, u"paypal.htm"_qs, u"help.css"_qs, u"Tutorial/tutorial.htm"_qs})
            QVERIFY2(QFile::copy(from + f, to + f), qPrintable(f));
    }
    std::unique_ptr<TWindowFolder> m_folder;
    std::unique_ptr<TScriptedPrompts> m_prompts;
};

void TestToolsMenu::init()
{
    m_folder = std::make_unique<TWindowFolder>();
    // The two addresses are what webAndForum expects to be opened; they have to be in the ini
    // before a window is made.
    m_folder->WriteProductIni(
        {u"Web address=https://www.example.test/"_qs, u"Forum address=https://forum.example.test/board"_qs});
    m_prompts = std::make_unique<TScriptedPrompts>();
}

// Runs after failed tests too, when a check has returned early. The prompts go first and the
// folder last, the reverse of init.
void TestToolsMenu::cleanup()
{
    m_prompts.reset();
    m_folder.reset();
}

// The entries, their captions, and which of them the window shows.
void TestToolsMenu::entries()
{
    auto w = MakeWindow();
    const TTranslator &tr = *w->Translator();
    struct Entry
    {
        QAction *action;
        // Number of the interface text that the caption must equal, so the check follows the
        // translator and not a fixed wording.
        int text;
        // The action's own visible flag, which can be checked without showing the window. A hidden
        // entry still works: m_Tools_Decryptor is hidden here, yet decryptor() triggers it.
        bool shown;
    };
    const QList<Entry> entries = {{w->m_List_Import, 562, true},      {w->m_Tools_Update, 627, false},
                                  {w->m_Tools_Decryptor, 480, false}, {w->m_Tools_Decompressor, 686, true},
                                  {w->m_Tools_Translator, 687, false}, {w->m_Help_Index, 557, false},
                                  {w->m_Help_Tutorial, 587, false},   {w->m_Help_Web, 579, true},
                                  {w->m_Help_Support, 580, false},    {w->m_Help_Donate, 581, false}};
    for (const Entry &e : entries) {
        QCOMPARE(e.action->text(), tr.InterfaceText(e.text));
        QVERIFY2(e.action->isVisible() == e.shown, qPrintable(e.action->objectName()));
    }
    QCOMPARE(w->m_Tools->title(), tr.InterfaceText(14));
    QVERIFY(w->m_List->actions().contains(w->m_List_Import));
    // A toolbar shows or hides a button through the action that holds it, so the buttons are
    // traced back to their actions and the flag is read there.
    for (QAction *a : w->tb_Main->actions()) {
        if (w->tb_Main->widgetForAction(a) == w->b_Help)
            QVERIFY(a->isVisible());
        if (w->tb_Main->widgetForAction(a) == w->b_Update)
            QVERIFY(!a->isVisible());
    }
    QCOMPARE(w->b_Help->toolTip(), tr.InterfaceText(625));
    // The help page exists with its browser, out of sight until a page is shown in it.
    QVERIFY(w->BrowserPresent());
    QVERIFY(!w->pc_Main->isTabVisible(w->pc_Main->indexOf(w->tab_Help)));
    // Its controls are made when a page first goes into it.
    w->tab_Help->Build();
    // Building the controls alone must not bring the tab into view; only showing a page does that.
    QVERIFY(!w->pc_Main->isTabVisible(w->pc_Main->indexOf(w->tab_Help)));
    // Looked up by object name as plain QObject, so that one list can hold objects of different
    // classes.
    for (const char *name : {"tb_Help", "sb_Back", "sb_Forward", "sb_Refresh", "sb_Stop", "sb_Index", "sb_Web",
                             "sb_Forum", "sb_Tutorial", "sb_Print", "sb_Help", "tim_AutoLU"})
        QVERIFY2(w->findChild<QObject *>(QLatin1String(name)), name);
    QVERIFY(w->tab_Help->sb_Back->isEnabled());
}

// With "Force internal help" off, the help pages go to the desktop's opener.
// However wide the window, every toolbar button is on the toolbar itself, none behind the
// overflow arrow; captions show while they fit.
void TestToolsMenu::toolbarButtonsInReach()
{
    auto w = MakeWindow();
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    // The third size repeats the first: the captions dropped at 640 must come back when the window
    // grows again.
    const struct
    {
        int width;
        bool captions;
    } sizes[] = {{1200, true}, {640, false}, {1200, true}};
    for (const auto &size : sizes) {
        w->resize(size.width, 560);
        // A resize takes effect through later events. The toolbar is compared with the window's
        // actual width, not the requested one, and the events still pending are then handled
        // before any geometry is read.
        QTRY_COMPARE_WITH_TIMEOUT(w->tb_Main->width(), w->width(), 5000);
        QApplication::processEvents();
        const QString at = u" at %1 px"_qs.arg(w->width());
        QList<QToolButton *> buttons;
        for (QAction *a : w->tb_Main->actions()) {
            // The cast gives null for separators and other widgets that are not tool buttons;
            // those and hidden actions are left out.
            auto *b = qobject_cast<QToolButton *>(w->tb_Main->widgetForAction(a));
            if (!b || !a->isVisible())
                continue;
            QVERIFY2(b->isVisible(), qPrintable(b->objectName() + at));
            // right() is the last pixel inside the button, x + width - 1. On a toolbar 640 wide a
            // button may therefore end at 639 but not at 640.
            QVERIFY2(b->geometry().right() < w->tb_Main->width(), qPrintable(b->objectName() + at));
            buttons << b;
        }
        // The name Qt gives its own overflow button. It may exist all the time, so what counts is
        // that it is not visible.
        if (auto *more = w->tb_Main->findChild<QWidget *>(u"qt_toolbar_ext_button"_qs))
            QVERIFY2(!more->isVisible(), qPrintable(at));
        // Captions go for all buttons together: each one must have the same style at a given
        // width.
        for (QToolButton *b : buttons)
            QVERIFY2(b->toolButtonStyle() == (size.captions ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonIconOnly),
                     qPrintable(b->objectName() + at));
    }
}

void TestToolsMenu::helpThroughShell_data()
{
    // The entry is an object name, of a tool button or of an action. The page is relative to the
    // help folder and must be one that CopyHelp copies.
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("page");
    QTest::newRow("toolbar Help") << u"b_Help"_qs << u"index.htm"_qs;
    QTest::newRow("Help index") << u"m_Help_Index"_qs << u"index.htm"_qs;
    QTest::newRow("page's Index") << u"sb_Index"_qs << u"index.htm"_qs;
    QTest::newRow("Tutorial") << u"m_Help_Tutorial"_qs << u"Tutorial/tutorial.htm"_qs;
    QTest::newRow("page's Tutorial") << u"sb_Tutorial"_qs << u"Tutorial/tutorial.htm"_qs;
    QTest::newRow("Donate") << u"m_Help_Donate"_qs << u"paypal.htm"_qs;
}

void TestToolsMenu::helpThroughShell()
{
    QFETCH(QString, entry);
    QFETCH(QString, page);
    CopyHelp();
    m_folder->EditUI([](TUISettings &ui) { ui.ForceInternalHelp = false; });
    auto w = MakeWindow();
    // The sb_ buttons belong to the help page and do not exist until its controls are built.
    if (entry.startsWith(u"sb_"_qs))
        w->tab_Help->Build();
    // Buttons are tried first, and any other name is taken for an action, so a new row must name
    // one or the other.
    if (auto *b = w->findChild<QToolButton *>(entry))
        b->click();
    else
        w->findChild<QAction *>(entry)->trigger();
    // The whole list is compared, so the page must be opened exactly once. The opener is a process
    // of its own, hence the wait.
    QTRY_COMPARE_WITH_TIMEOUT(m_folder->Opened(), QStringList{m_folder->Utils().helpFolder() + page}, 10000);
    QVERIFY(!w->pc_Main->isTabVisible(w->pc_Main->indexOf(w->tab_Help)));
}

// CopyHelp is left out on purpose of the test: index.htm is absent, and the click must end in an
// error in the log and a prompt with the same text, without the opener being run.
void TestToolsMenu::missingHelpPageReported()
{
    m_folder->EditUI([](TUISettings &ui) { ui.ForceInternalHelp = false; });
    auto w = MakeWindow();
    w->b_Help->click();
    const QString index = m_folder->Utils().helpFolder() + u"index.htm"_qs;
    const TTranslator &tr = *w->Translator();
    // Message 466 is filled with the page's full path and the text for shell error 2, just as the
    // window is expected to build it.
    const QString text = FormatMessage(tr, 466, index, tr.ShellErrorMessage(2));
    QTRY_VERIFY_WITH_TIMEOUT(LoggedError(*w, text), 10000);
    QCOMPARE(m_prompts->Records(TScriptedPrompts::InfoPrompt).constFirst().Text, text);
    QVERIFY(m_folder->Opened().isEmpty());
}

// With "Force internal help" on, the pages show in the window's help page; nothing is opened.
void TestToolsMenu::helpPageInside()
{
    CopyHelp();
    // The setting is not edited here, unlike in helpThroughShell, so the window runs with the one
    // TWindowFolder provides.
    auto w = MakeWindow();
    w->b_Help->click();
    // Looked up only after the click, since the browser's page gets its controls when a page is
    // first shown.
    QTextBrowser *browser = w->findChild<QTextBrowser *>(u"wb_Help"_qs);
    QVERIFY(browser);
    QCOMPARE(w->pc_Main->currentWidget(), w->tab_Help);
    QVERIFY(w->pc_Main->isTabVisible(w->pc_Main->indexOf(w->tab_Help)));
    const QString index = m_folder->Utils().helpFolder() + u"index.htm"_qs;
    QCOMPARE(browser->source(), QUrl::fromLocalFile(index));
    QCOMPARE(w->tab_Help->sb_Help->currentMessage(), u"Vaultwyn 5.3 Server help"_qs);
    QVERIFY(browser->toPlainText().contains(u"Getting files back"_qs));

    // The tutorial, then back and forward.
    w->tab_Help->sb_Tutorial->click();
    QCOMPARE(browser->source(), QUrl::fromLocalFile(m_folder->Utils().tutorialFolder() + u"tutorial.htm"_qs));
    // The history now holds index and tutorial: Back must give the index, and Forward the tutorial
    // again.
    w->tab_Help->sb_Back->click();
    QCOMPARE(browser->source(), QUrl::fromLocalFile(index));
    w->tab_Help->sb_Forward->click();
    QVERIFY(browser->source().toLocalFile().endsWith(u"tutorial.htm"_qs));
    QVERIFY(!w->tab_Help->sb_Stop->isEnabled());

    // A page that is not there shows as such in the browser, without a report.
    QFile::remove(m_folder->Utils().helpFolder() + u"paypal.htm"_qs);
    w->m_Help_DonateClick();
    QVERIFY(browser->toPlainText().contains(u"paypal.htm"_qs));
    // Absence cannot be waited for, so a late opener or prompt gets 300 ms to turn up before the
    // checks that there is none.
    QTest::qWait(300);
    QVERIFY(m_folder->Opened().isEmpty());
    QVERIFY(m_prompts->Records().isEmpty());
    // Only the first five characters of the message are looked for, because the rest can depend on
    // the page and error filled in.
    QVERIFY(!LoggedError(*w, w->Translator()->Message(466).left(5)));
}

// The web site always goes to the shell; so does the forum, a web page the help page cannot show.
void TestToolsMenu::webAndForum()
{
    auto w = MakeWindow();
    w->m_Help_Web->trigger();
    // Waiting for the first address before the forum is clicked fixes the order of the record,
    // which the check of at(1) below relies on.
    QTRY_COMPARE_WITH_TIMEOUT(m_folder->Opened(), QStringList{u"https://www.example.test/"_qs}, 10000);
    w->tab_Help->Build();
    w->tab_Help->sb_Forum->click();
    QTRY_COMPARE_WITH_TIMEOUT(m_folder->Opened().size(), 2, 10000);
    QCOMPARE(m_folder->Opened().at(1), u"https://forum.example.test/board"_qs);
    // The forum button sits on the help page, but using it must not bring that page to the front.
    QCOMPARE(w->pc_Main->currentWidget(), w->tab_Properties);
}

// The decompressor gets the language as its only argument; the translator none; a missing one
// logs its message and shows the log.
void TestToolsMenu::siblingPrograms_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("program");
    QTest::addColumn<bool>("present");
    // What the fake program records, each argument in brackets. One argument gives "[english]";
    // with none, printf still runs its format once and gives "[]". Two would give "[a][b]".
    QTest::addColumn<QString>("arguments");
    // The failure message: it must be logged when the program is missing and must not be when it
    // is present.
    QTest::addColumn<int>("message");
    QTest::newRow("decompressor") << u"m_Tools_Decompressor"_qs << u"VWDecompressor"_qs << true << u"[english]"_qs << 539;
    QTest::newRow("decompressor missing") << u"m_Tools_Decompressor"_qs << u"VWDecompressor"_qs << false << QString() << 539;
    QTest::newRow("translator") << u"m_Tools_Translator"_qs << u"VWTranslator"_qs << true << u"[]"_qs << 540;
    QTest::newRow("translator missing") << u"m_Tools_Translator"_qs << u"VWTranslator"_qs << false << QString() << 540;
}

void TestToolsMenu::siblingPrograms()
{
    QFETCH(QString, entry);
    QFETCH(QString, program);
    QFETCH(bool, present);
    QFETCH(QString, arguments);
    QFETCH(int, message);
    const QString record = m_folder->Root() + u"/started.log"_qs;
    // The script writes to a .part file and renames it when done. The test waits only for the
    // record to exist, so without the rename it could read a half-written one.
    if (present)
        TWindowFolder::WriteScript(m_folder->Program() + program,
                                   "printf '[%s]' \"$@\" > \"" + record.toUtf8() + ".part\"; mv \"" + record.toUtf8() +
                                       ".part\" \"" + record.toUtf8() + "\"\n");
    auto w = MakeWindow();
    w->findChild<QAction *>(entry)->trigger();
    const QString failure = w->Translator()->Message(message);
    if (present) {
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(record), 10000);
        QFile f(record);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(f.readAll()), arguments);
        QVERIFY(!LoggedError(*w, failure));
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(LoggedError(*w, failure), 10000);
        QCOMPARE(w->pc_Main->currentWidget(), w->tab_Log);
    }
}

// The decryptor library: missing, not a library, without its entry, and the entry's arguments.
void TestToolsMenu::decryptor_data()
{
    QTest::addColumn<QString>("library"); // empty: none; "text": a file that is no library
    QTest::addColumn<int>("message");     // 0: the entry ran
    QTest::newRow("missing") << QString() << 289;
    QTest::newRow("not a library") << u"text"_qs << 290;
    QTest::newRow("no entry") << u"vwtest_decryptor_noentry"_qs << 291;
    QTest::newRow("entry") << u"vwtest_decryptor_entry"_qs << 0;
}

void TestToolsMenu::decryptor()
{
    QFETCH(QString, library);
    QFETCH(int, message);
    const QString target = m_folder->Program() + u"libVWDecryptorW.so"_qs;
    if (library == u"text"_qs) {
        QFile f(target);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("not a library\n");
    } else if (!library.isEmpty()) {
        // For example, vwtest_decryptor_entry is copied from libvwtest_decryptor_entry.so to the
        // name the window loads.
        QVERIFY(QFile::copy(QStringLiteral(VW_TEST_HELPER_DIR "/lib") + library + u".so"_qs, target));
    }
    const QString record = m_folder->Root() + u"/decryptor.log"_qs;
    // The helper library is loaded into this process, so it can read the record's path from the
    // environment; it must be set before the trigger.
    qputenv("VW_FAKE_DECRYPTOR_LOG", record.toUtf8());
    // With only errors logged, the failure messages below must still reach the log.
    m_folder->EditSettings([](TSettings &s) { s.SetLogErrorsOnly(true); });
    auto w = MakeWindow();
    // The tray menu is locked only while the library is in use.
    int lockedDuring = -1;
    // The lock shows as m_Exit being disabled for a while. It is over by the time trigger returns,
    // so it is caught through the change signal; -1 means it never happened.
    QObject::connect(w->m_Exit, &QAction::changed, w.get(), [&] {
        if (!w->m_Exit->isEnabled())
            lockedDuring = 1;
    });
    // The entry is expected to run to its end inside this call, so the record and the log are read
    // at once, without polling.
    w->m_Tools_Decryptor->trigger();
    QVERIFY(!w->TrayMenuLocked());
    const TTranslator &tr = *w->Translator();
    if (message == 0) {
        QFile f(record);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Four lines, each ended by a line break; the split leaves an empty fifth string after the
        // last one.
        QCOMPARE(QString::fromUtf8(f.readAll()).split(u'\n'),
                 (QStringList{m_folder->Program(), u"english"_qs, u"-1"_qs, u"window"_qs, QString()}));
        QCOMPARE(lockedDuring, 1);
        return;
    }
    QVERIFY(!QFileInfo::exists(record));
    // Message 291 is used as it stands, while 289 and 290 take the library's path.
    const QString expected = message == 291 ? tr.Message(291) : FormatMessage(tr, message, target);
    QVERIFY2(LoggedError(*w, expected), qPrintable(LogOf(*w)));
    // A missing file is reported before anything is locked. A file that is there locks the menu
    // even if it turns out to be unusable.
    QCOMPARE(lockedDuring, message == 289 ? -1 : 1);
    qunsetenv("VW_FAKE_DECRYPTOR_LOG");
}

// List > Import: the file dialog, the report, the list saved and the engine told.
void TestToolsMenu::importMenu_data()
{
    QTest::addColumn<QString>("fixture");
    // Format number given in the report; 0 means the format is not recognised, and then no tasks
    // are expected.
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("tasks");
    QTest::addColumn<int>("dropped");
    QTest::newRow("version 6") << u"v6.lst"_qs << 6 << 3 << 0;
    QTest::newRow("version 8, one block cut off") << u"truncated8.lst"_qs << 8 << 0 << 1;
    QTest::newRow("unknown") << u"unknown.lst"_qs << 0 << 0 << 0;
}

void TestToolsMenu::importMenu()
{
    QFETCH(QString, fixture);
    QFETCH(int, format);
    QFETCH(int, tasks);
    QFETCH(int, dropped);
    const QString path = m_folder->Root() + u"/"_qs + fixture;
    QVERIFY(QFile::copy(QStringLiteral(VW_TEST_DATA_DIR "/import/") + fixture, path));
    auto w = MakeWindow();
    // The scripted file dialog takes its answer from this queue, so it must be filled before the
    // trigger.
    m_prompts->QueueFiles({path});
    w->m_List_Import->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!m_prompts->Records(TScriptedPrompts::InfoPrompt).isEmpty(), 10000);
    const TTranslator &tr = *w->Translator();
    QCOMPARE(m_prompts->Records(TScriptedPrompts::FilePrompt).constFirst().Text, tr.Message(446));
    const QString log = LogOf(*w);
    QVERIFY(log.contains(FormatMessage(tr, 447, path)));
    const QString report = format ? FormatMessage(tr, 449, path, format) : FormatMessage(tr, 448, path);
    QCOMPARE(m_prompts->Records(TScriptedPrompts::InfoPrompt).constFirst().Text, report);
    // A recognised list is reported in the log; an unrecognised one must be there as an error.
    QVERIFY(format ? log.contains(report) : LoggedError(*w, report));
    // Checked both ways: message 700 must be logged as an error when blocks were dropped, and must
    // be absent when dropped is 0.
    QCOMPARE(LoggedError(*w, FormatMessage(tr, 700, dropped, path)), dropped > 0);
    QCOMPARE(w->Settings()->TaskCount(), tasks);
    QCOMPARE(w->TaskModel()->rowCount(), tasks);
    // Saved: a fresh read of the file holds the tasks.
    TSettings again(m_folder->Utils().settingsFolder(), m_folder->Utils().dbFolder(), m_folder->Program());
    again.LoadSettings();
    QVERIFY(again.LoadList());
    QCOMPARE(again.TaskCount(), tasks);
    const QList<QStringList> commands = w->RecentCommands();
    // Guards the index below. Only the last two commands matter, and their order: settings first,
    // then the list.
    QVERIFY(commands.size() >= 2);
    QCOMPARE(commands.at(commands.size() - 2).first(), u"CMD_RELOADINI"_qs);
    QCOMPARE(commands.constLast().first(), u"CMD_RELOADLIST"_qs);
}

// A large list: its tasks are appended off the window thread, which shows the progress meanwhile;
// blocks without a name are skipped and their number is part of the report.
void TestToolsMenu::importLargeList()
{
    // nameless must be at least twice named, since the loop below already writes two nameless
    // blocks after each named one.
    const int named = 5000, nameless = 50000;
    const QString path = m_folder->Root() + u"/large.lst"_qs;
    {
        QByteArray bytes;
        for (int i = 0; i < named; ++i)
            bytes += "{\r\nName=Task " + QByteArray::number(i) + "\r\n}\r\n{\r\n}\r\n{\r\n}\r\n";
        // The loop has written 2 * 5000 = 10000 nameless blocks, so 40000 more follow to make
        // 50000. The file holds 55000 blocks in all.
        bytes += QByteArray("{\r\n}\r\n").repeated(nameless - 2 * named);
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size());
    }
    auto w = MakeWindow();
    const TTranslator &tr = *w->Translator();
    m_prompts->QueueFiles({path});
    w->m_List_Import->trigger();
    // The window thread runs the timer that shows the progress while the tasks are appended.
    const QString progress = FormatMessage(tr, 839, 0, named).section(u' ', 0, 1);
    // The progress text is gone once the import is done, so it has to be caught before waiting for
    // the report.
    QTRY_VERIFY_WITH_TIMEOUT(w->status_Left->text().startsWith(progress), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!m_prompts->Records(TScriptedPrompts::InfoPrompt).isEmpty(), 120000);
    // The report has a second line here, with the number of skipped blocks.
    QCOMPARE(m_prompts->Records(TScriptedPrompts::InfoPrompt).constFirst().Text,
             FormatMessage(tr, 449, path, 7) + u'\n' + FormatMessage(tr, 838, nameless));
    QCOMPARE(w->Settings()->TaskCount(), named);
    QVERIFY(!w->status_Left->text().startsWith(progress));
}

QTEST_MAIN(TestToolsMenu)
#include "tst_toolsmenu.moc"
