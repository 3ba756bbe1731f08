// Components of the main window: menus, toolbar, views, bottom bar and timers.
#include "main/interface_Main.h"

#include "main/HistoryPage.h"
#include "main/LogPage.h"
#include "main/RunController.h"
#include "main/TaskListPage.h"
#include "main/TaskListModel.h"
#include "main/TrayIcon.h"
#include "model/KesCommonW.h"
#include "model/TextFormat.h"
#include "model/Settings.h"
#include "model/bmTranslator.h"
#include "ui/Images.h"
#include "ui/ListViewW.h"
#include "ui/KesBarW.h"

#include <QActionGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QSplitter>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Builds the main window once and connects it: menus, tray menu, toolbar, task list, pages, bottom
// bar and UI timer. Objects are created without captions, in an order set by what they take from
// each other: images first, then the pages, then the run controller that works on them, and last
// the tools and options parts that insert themselves between existing entries. User actions from
// menus, toolbar and tray meet in shared slots. Menus and buttons don't hold the run state
// themselves; they ask the run controller and the task list for it, by timer or just before a menu
// opens. The task list's pop-up is left out until it is first needed.
QAction *action(QObject *parent, const char *name)
{
    auto *a = new QAction(parent);
    a->setObjectName(QLatin1String(name));
    return a;
}

// The parent owns the menu and deletes it. The name must be plain Latin-1 text, as QLatin1String
// takes it byte by byte.
QMenu *menu(QWidget *parent, const char *name)
{
    auto *m = new QMenu(parent);
    m->setObjectName(QLatin1String(name));
    return m;
}

// The caption is left empty here; with text beside the icon, the button grows once a translation
// sets it. The caller still has to add the button to the toolbar's layout, because being its child
// is not enough.
QToolButton *toolButton(QWidget *parent, const char *name, const QIcon &icon)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setIcon(icon);
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    b->setAutoRaise(true);
    return b;
}

} // namespace

void Tform_KB8_Main::CreateComponents()
{
    setObjectName(QStringLiteral("form_KB8_Main"));
    // Comes first because its images are used further down for the About button and the window
    // icon. timer_Animated is a second pointer to the tray icon's own timer, not another timer.
    m_trayIcon = new TTrayIcon(this);
    timer_Animated = m_trayIcon->timer_Animated;
    // Needed before the History page, the toolbar buttons and the task list page, which take their
    // icons from this set.
    m_taskImagesSmall = vw::ui::MakeTaskImages();

    // Menus.
    m_List = menu(this, "m_List");
    m_List_New = action(this, "m_List_New");
    m_List_Open = action(this, "m_List_Open");
    m_List_Save = action(this, "m_List_Save");
    m_List_Refresh = action(this, "m_List_Refresh");
    m_List_View = menu(this, "m_List_View");
    m_List_ViewIcon = action(this, "m_List_ViewIcon");
    m_List_ViewSmallIcon = action(this, "m_List_ViewSmallIcon");
    m_List_ViewList = action(this, "m_List_ViewList");
    m_List_ViewReport = action(this, "m_List_ViewReport");
    m_List->addAction(m_List_New);
    m_List->addAction(m_List_Open);
    m_List->addAction(m_List_Save);
    m_List->addSeparator();
    m_List->addAction(m_List_Refresh);
    m_List->addSeparator();
    m_List->addMenu(m_List_View);
    // The styles can be ticked but are in no QActionGroup, so Qt does not untick one when another
    // is chosen; the code that sets the ticks has to handle all four.
    for (QAction *a : {m_List_ViewIcon, m_List_ViewSmallIcon, m_List_ViewList, m_List_ViewReport}) {
        a->setCheckable(true);
        m_List_View->addAction(a);
    }

    m_Task = menu(this, "m_Task");
    m_Task_RunAll = action(this, "m_Task_RunAll");
    m_Task_RunSelected = action(this, "m_Task_RunSelected");
    m_Task_Abort = action(this, "m_Task_Abort");
    m_Task_ShutDown = action(this, "m_Task_ShutDown");
    m_Task_New = action(this, "m_Task_New");
    m_Task_Edit = action(this, "m_Task_Edit");
    m_Task_Clone = action(this, "m_Task_Clone");
    m_Task_Delete = action(this, "m_Task_Delete");
    m_Task_Attributes = action(this, "m_Task_Attributes");
    m_Task->addAction(m_Task_RunAll);
    m_Task->addAction(m_Task_RunSelected);
    m_Task->addAction(m_Task_Abort);
    m_Task->addAction(m_Task_ShutDown);
    m_Task->addSeparator();
    m_Task->addAction(m_Task_New);
    m_Task->addAction(m_Task_Edit);
    m_Task->addAction(m_Task_Clone);
    m_Task->addAction(m_Task_Delete);
    m_Task->addSeparator();
    m_Task->addAction(m_Task_Attributes);

    m_Help = menu(this, "m_Help");
    m_Help_About = action(this, "m_Help_About");
    m_Help->addAction(m_Help_About);

    // The Log page: its lines are kept from start-up on; it owns the Log menu's entries.
    tab_Log = new TLogPage();
    // Created without a parent; adding it to pc_Main further down gives it one. The host is set
    // right away, before the page's menu is used.
    tab_Log->SetHost(this);

    menuBar()->addMenu(m_List);
    menuBar()->addMenu(m_Task);
    // Created in the middle of the menu bar's set-up because the page brings its own menu. The
    // resulting order is List, Task, History, Log, Help, with Tools inserted before Help later.
    tab_History = new THistoryPage(*this, m_taskImagesSmall);
    menuBar()->addMenu(tab_History->Menu());
    menuBar()->addMenu(tab_Log->Menu());
    menuBar()->addMenu(m_Help);

    // Tray menu.
    pop_Tray = menu(this, "pop_Tray");
    m_pop_Open = action(this, "m_pop_Open");
    m_Pop_RunAll = action(this, "m_Pop_RunAll");
    m_pop_About = action(this, "m_pop_About");
    m_Exit = action(this, "m_Exit");
    pop_Tray->addAction(m_pop_Open);
    pop_Tray->addSeparator();
    pop_Tray->addAction(m_Pop_RunAll);
    pop_Tray->addSeparator();
    pop_Tray->addAction(m_pop_About);
    pop_Tray->addSeparator();
    pop_Tray->addAction(m_Exit);
    // font() returns a copy, so the changed font has to be set again. Bold type is the usual mark
    // for a tray menu's default entry.
    QFont bold = m_pop_Open->font();
    bold.setBold(true);
    m_pop_Open->setFont(bold);

    // Toolbar.
    tb_Main = new QToolBar(this);
    tb_Main->setObjectName(QStringLiteral("tb_Main"));
    tb_Main->setMovable(false);
    tb_Main->setIconSize(QSize(20, 20));
    // value() gives an empty icon when an image is missing, so a button would then show just its
    // text instead of failing.
    b_RunAll = toolButton(tb_Main, "b_RunAll", m_taskImagesSmall.value(vw::ui::imgRunning));
    b_RunSelected = toolButton(tb_Main, "b_RunSelected", m_taskImagesSmall.value(vw::ui::imgTask));
    b_Abort = toolButton(tb_Main, "b_Abort", m_taskImagesSmall.value(vw::ui::imgPropertyDisabled));
    b_New = toolButton(tb_Main, "b_New", m_taskImagesSmall.value(vw::ui::imgSummary));
    b_About = toolButton(tb_Main, "b_About", m_trayIcon->Images().value(0));
    tb_Main->addWidget(b_RunAll);
    tb_Main->addWidget(b_RunSelected);
    tb_Main->addWidget(b_Abort);
    tb_Main->addSeparator();
    tb_Main->addWidget(b_New);
    tb_Main->addSeparator();
    // About is added last, and the later parts look for it to insert themselves before it. The end
    // of the bar then reads New, separator, Options, the hidden Update, Help, About.
    tb_Main->addWidget(b_About);
    addToolBar(Qt::TopToolBarArea, tb_Main);
    // Events of the toolbar, and further down those of the two status widgets, go through this
    // window's eventFilter before the widgets get them.
    tb_Main->installEventFilter(this);

    // Task list on the left, pages on the right.
    splitter_Main = new QSplitter(Qt::Horizontal, this);
    splitter_Main->setObjectName(QStringLiteral("splitter_Main"));
    // Must exist before the pages are added, since it creates the Properties page, and before the
    // run controller, which works on its task model.
    panel_Left = new TTaskListPage(*this, m_taskImagesSmall, splitter_Main);
    // Files dragged from a file manager make a new task.
    setAcceptDrops(true);

    pc_Main = new QTabWidget(splitter_Main);
    pc_Main->setObjectName(QStringLiteral("pc_Main"));
    pc_Main->setDocumentMode(true);
    // The page tabs are measured when the window is first shown, not for every page added.
    pc_Main->tabBar()->hide();
    // The page is made by the task list page but displayed among the tabs; addTab hands it over to
    // pc_Main as its parent.
    tab_Properties = panel_Left->tab_Properties;

    // The titles are empty until the captions are translated. ApplyOptionsAppearance sets the
    // icons later and finds each page through indexOf.
    pc_Main->addTab(tab_Properties, QString());
    pc_Main->addTab(tab_History, QString());
    pc_Main->addTab(tab_Log, QString());
    // Fixes the order, list on the left and pages on the right, whatever order the two were
    // created in.
    splitter_Main->addWidget(panel_Left);
    splitter_Main->addWidget(pc_Main);
    // Index 1 is pc_Main: when the window is widened by 200 pixels, the pages take the extra width
    // and the task list keeps its own.
    splitter_Main->setStretchFactor(1, 1);
    setCentralWidget(splitter_Main);

    // Bottom bar: status text on the left, the two progress bars on the right.
    auto *statusBarW = new QStatusBar(this);
    status_Main = statusBarW;
    status_Main->setObjectName(QStringLiteral("status_Main"));
    statusBarW->setSizeGripEnabled(true);
    status_Left = new QLabel(status_Main);
    status_Left->setObjectName(QStringLiteral("status_Left"));
    status_Left->setMinimumWidth(50);
    // With the Ignored policy the label's text does not count for its width, so a long file name
    // from a progress report cannot push the window wider. The minimum of 50 keeps a little of it
    // visible.
    status_Left->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    status_Left->installEventFilter(this);
    status_Right = new QWidget(status_Main);
    status_Right->setObjectName(QStringLiteral("status_Right"));
    // The fixed 300 by 18 pixels are the area that LayoutBottomBar divides between the two bars.
    status_Right->setFixedWidth(300);
    status_Right->setFixedHeight(18);
    status_Right->installEventFilter(this);
    pb_Partial = new TKesBarW(status_Right);
    pb_Partial->setObjectName(QStringLiteral("pb_Partial"));
    pb_Total = new TKesBarW(status_Right);
    pb_Total->setObjectName(QStringLiteral("pb_Total"));
    // The stretch of 1 gives the text the free width, while the bars, added as a permanent widget,
    // stay at the right edge.
    statusBarW->addWidget(status_Left, 1);
    statusBarW->addPermanentWidget(status_Right, 0);
    setStatusBar(statusBarW);
    // The controller is handed the task model, the log page, the tray icon and the bottom bar's
    // widgets, so it can be created only after every one of them exists.
    m_run = new TRunController(*this, *panel_Left->TaskModel(), *tab_Log, *m_trayIcon, {status_Left, pb_Partial, pb_Total},
                               this);
    // The second half of a mutual link: the controller needs the page's task model to be built, so
    // the page learns about the controller afterwards.
    panel_Left->SetRunDisplay(m_run, status_Left);
    // Signal connected to signal: the controller's reports are sent on as the window's own, so
    // listeners can stay connected to the window.
    connect(m_run, &TRunController::BusyChanged, this, &Tform_KB8_Main::BusyChanged);
    connect(m_run, &TRunController::ProgressShown, this, &Tform_KB8_Main::ProgressShown);

    // Timers.
    tim_UI = new QTimer(this);
    tim_UI->setObjectName(QStringLiteral("tim_UI"));
    // One tick a second for the toolbar buttons, which may therefore lag behind a change by up to
    // a second. The timer is set up here but not started.
    tim_UI->setInterval(1000);

    setWindowIcon(m_trayIcon->Images().value(0));

    // Wiring.
    connect(m_Task_RunAll, &QAction::triggered, this, &Tform_KB8_Main::m_Task_RunAllClick);
    // The menu, the tray and the toolbar share one slot, so a run started from any of them goes
    // through the same checks.
    connect(m_Pop_RunAll, &QAction::triggered, this, &Tform_KB8_Main::m_Task_RunAllClick);
    connect(b_RunAll, &QToolButton::clicked, this, &Tform_KB8_Main::m_Task_RunAllClick);
    connect(m_Task_RunSelected, &QAction::triggered, this, &Tform_KB8_Main::m_Task_RunSelectedClick);
    connect(b_RunSelected, &QToolButton::clicked, this, &Tform_KB8_Main::m_Task_RunSelectedClick);
    connect(m_Task_Abort, &QAction::triggered, this, &Tform_KB8_Main::m_Task_AbortClick);
    connect(b_Abort, &QToolButton::clicked, this, &Tform_KB8_Main::m_Task_AbortClick);
    connect(m_Task_ShutDown, &QAction::triggered, this, &Tform_KB8_Main::m_Task_ShutDownClick);
    connect(m_Task_New, &QAction::triggered, this, &Tform_KB8_Main::m_Task_NewClick);
    connect(b_New, &QToolButton::clicked, this, &Tform_KB8_Main::m_Task_NewClick);
    connect(m_Task_Edit, &QAction::triggered, this, &Tform_KB8_Main::m_Task_EditClick);
    connect(m_Task_Clone, &QAction::triggered, this, &Tform_KB8_Main::m_Task_CloneClick);
    connect(m_Task_Delete, &QAction::triggered, this, &Tform_KB8_Main::m_Task_DeleteClick);
    connect(m_Task_Attributes, &QAction::triggered, this, &Tform_KB8_Main::m_Task_AttributesClick);
    connect(m_List_New, &QAction::triggered, this, &Tform_KB8_Main::m_List_NewClick);
    connect(m_List_Open, &QAction::triggered, this, &Tform_KB8_Main::m_List_OpenClick);
    connect(m_List_Save, &QAction::triggered, this, &Tform_KB8_Main::m_List_SaveClick);
    connect(m_List_Refresh, &QAction::triggered, this, &Tform_KB8_Main::m_List_RefreshClick);
    connect(m_Exit, &QAction::triggered, this, &Tform_KB8_Main::m_ExitClick);
    connect(m_pop_Open, &QAction::triggered, this, &Tform_KB8_Main::ShowMainWindow);
    connect(m_Help_About, &QAction::triggered, this, &Tform_KB8_Main::m_Help_AboutClick);
    connect(m_pop_About, &QAction::triggered, this, &Tform_KB8_Main::m_Help_AboutClick);
    connect(b_About, &QToolButton::clicked, this, &Tform_KB8_Main::m_Help_AboutClick);

    ConnectViewStyles({{m_List_ViewIcon, TListViewW::vsIcon},
                       {m_List_ViewSmallIcon, TListViewW::vsSmallIcon},
                       {m_List_ViewList, TListViewW::vsList},
                       {m_List_ViewReport, TListViewW::vsReport}});

    // The entries' state is worked out just before a menu opens, so it is up to date at that
    // moment without the timer having to touch the menus.
    connect(m_List, &QMenu::aboutToShow, this, &Tform_KB8_Main::UpdateListMenu);
    connect(m_Task, &QMenu::aboutToShow, this, &Tform_KB8_Main::UpdateTaskMenu);

    // A click that changes the selection refreshes the history shown for it; the page can also ask
    // for a refill itself through HistoryStale.
    connect(panel_Left->lv_List, &TListViewW::SelectionClicked, this, &Tform_KB8_Main::RefreshHistory);
    connect(panel_Left->lv_List, &TListViewW::ContextMenuAt, this, &Tform_KB8_Main::ShowListPopup);
    connect(panel_Left, &TTaskListPage::HistoryStale, tab_History, &THistoryPage::Fill);

    connect(tim_UI, &QTimer::timeout, this, &Tform_KB8_Main::tim_UITimer);
    // The two tray signals are turned into the codes that TrayCallback expects, so both kinds of
    // click are handled in one place.
    connect(m_trayIcon, &TTrayIcon::DoubleClicked, this, [this] { TrayCallback(TrayDoubleClick); });
    connect(m_trayIcon, &TTrayIcon::MenuRequested, this, [this] { TrayCallback(TrayRightButton); });
    // These two come last and in this order: the tools part needs the menus, b_About and the page
    // control made above, and the options part needs m_Tools and looks for the buttons that the
    // tools part adds.
    CreateToolsComponents();
    CreateOptionsComponents();
}

void Tform_KB8_Main::ConnectViewStyles(const QList<QPair<QAction *, int>> &styles)
{
    for (const auto &s : styles) {
        // Copied into a local so that the lambda holds the number itself; a reference to s would
        // point into a list that is gone by the time the user clicks.
        const int style = s.second;
        connect(s.first, &QAction::triggered, this, [this, style] { panel_Left->SetViewStyle(style); });
    }
}

// The task list's pop-up is made when it first opens.
QMenu *Tform_KB8_Main::ListPopup()
{
    // Later calls return the same menu. Until the first call pop_Main and its entries do not
    // exist, so code that updates or translates them must allow for that.
    if (pop_Main)
        return pop_Main;
    pop_Main = menu(this, "pop_Main");
    m_Pop_RunSelected = action(this, "m_Pop_RunSelected");
    m_Pop_New = action(this, "m_Pop_New");
    m_Pop_Edit = action(this, "m_Pop_Edit");
    m_Pop_Clone = action(this, "m_Pop_Clone");
    m_Pop_Delete = action(this, "m_Pop_Delete");
    m_Pop_Disable = action(this, "m_Pop_Disable");
    m_Pop_Reset = action(this, "m_Pop_Reset");
    m_Style = menu(this, "m_Style");
    m_StyleIcon = action(this, "m_StyleIcon");
    m_StyleSmallIcons = action(this, "m_StyleSmallIcons");
    m_StyleList = action(this, "m_StyleList");
    m_StyleReport = action(this, "m_StyleReport");
    pop_Main->addAction(m_Pop_RunSelected);
    pop_Main->addSeparator();
    pop_Main->addAction(m_Pop_New);
    pop_Main->addAction(m_Pop_Edit);
    pop_Main->addAction(m_Pop_Clone);
    pop_Main->addAction(m_Pop_Delete);
    pop_Main->addAction(m_Pop_Disable);
    pop_Main->addAction(m_Pop_Reset);
    pop_Main->addSeparator();
    pop_Main->addMenu(m_Style);
    for (QAction *a : {m_StyleIcon, m_StyleSmallIcons, m_StyleList, m_StyleReport}) {
        a->setCheckable(true);
        m_Style->addAction(a);
    }

    // The pop-up's entries run the same slots as the Task menu, so checks and results are the same
    // from both; m_Pop_Reset runs the slot of m_Task_Attributes.
    connect(m_Pop_RunSelected, &QAction::triggered, this, &Tform_KB8_Main::m_Task_RunSelectedClick);
    connect(m_Pop_New, &QAction::triggered, this, &Tform_KB8_Main::m_Task_NewClick);
    connect(m_Pop_Edit, &QAction::triggered, this, &Tform_KB8_Main::m_Task_EditClick);
    connect(m_Pop_Clone, &QAction::triggered, this, &Tform_KB8_Main::m_Task_CloneClick);
    connect(m_Pop_Delete, &QAction::triggered, this, &Tform_KB8_Main::m_Task_DeleteClick);
    connect(m_Pop_Reset, &QAction::triggered, this, &Tform_KB8_Main::m_Task_AttributesClick);
    connect(m_Pop_Disable, &QAction::triggered, this, &Tform_KB8_Main::m_Pop_DisableClick);
    ConnectViewStyles({{m_StyleIcon, TListViewW::vsIcon},
                       {m_StyleSmallIcons, TListViewW::vsSmallIcon},
                       {m_StyleList, TListViewW::vsList},
                       {m_StyleReport, TListViewW::vsReport}});
    // Shares its update with the List menu, which carries the same four view styles.
    connect(pop_Main, &QMenu::aboutToShow, this, &Tform_KB8_Main::UpdateListMenu);
    // The entries were created without texts, and a translation done before the first opening
    // could not reach them, so they get their captions here.
    TranslateListPopup();
    return pop_Main;
}

// Takes screen coordinates, as QMenu::popup expects. popup() returns at once, while the menu is
// still open; the chosen entry arrives later through its triggered signal.
void Tform_KB8_Main::ShowListPopup(const QPoint &globalPos)
{
    // Called for its effect: it makes sure pop_Main and its entries exist before the next two
    // lines use them.
    ListPopup();
    UpdateListMenu();
    pop_Main->popup(globalPos);
}

// ---------------------------------------------------------------------------------------------
// The toolbar, the Task menu and the bottom bar follow the state

void Tform_KB8_Main::status_LeftDblClick()
{
    InfoBox(FormatMessage(*m_translator, 138, m_settings->GetCurrentList()));
}

void Tform_KB8_Main::tim_UITimer()
{
    // Abort is the opposite of Run all, and Run selected also needs a selection. Idle with two
    // tasks selected enables both Run buttons; idle without a selection leaves Run all; during a
    // backup only Abort remains.
    const bool selection = panel_Left->SelectedTaskCount() > 0;
    b_Abort->setEnabled(m_run->IsBusy());
    b_RunSelected->setEnabled(!m_run->IsBusy() && selection);
    b_RunAll->setEnabled(!m_run->IsBusy());
}

void Tform_KB8_Main::UpdateTaskMenu()
{
    const bool selection = panel_Left->SelectedTaskCount() > 0;
    // Follows the same rules as the toolbar buttons in tim_UITimer, so a change to one belongs in
    // the other as well.
    m_Task_RunAll->setEnabled(!m_run->IsBusy());
    m_Task_RunSelected->setEnabled(!m_run->IsBusy() && selection);
    m_Task_Abort->setEnabled(m_run->IsBusy());
    m_Task_ShutDown->setEnabled(m_run->IsBusy());
    // The caption depends on whether a shutdown is already set for this backup, since the same
    // entry switches it on and off.
    m_Task_ShutDown->setText(m_run->ShutdownAfterBackup() ? m_translator->InterfaceText(614) : m_translator->InterfaceText(613));
    // These four depend on the selection alone, not on the run state, so they stay available
    // during a backup.
    m_Task_Delete->setEnabled(selection);
    m_Task_Edit->setEnabled(selection);
    m_Task_Clone->setEnabled(selection);
    m_Task_Attributes->setEnabled(selection);
}

void Tform_KB8_Main::LayoutBottomBar()
{
    QRect partial, total;
    // Fills the two rectangles from the size of status_Right. The bars are children of that
    // widget, so the positions are relative to its top left corner and not to the window.
    LayoutProgressBars(status_Right->width(), status_Right->height(), partial, total);
    pb_Partial->setGeometry(partial);
    pb_Total->setGeometry(total);
}
