// The main window: start-up and shutdown, window services, the engine's reports and the tray.
#include "main/interface_Main.h"

#include "ui/BackgroundWork.h"
#include "main/EngineLink.h"
#include "main/HelpPage.h"
#include "main/HistoryPage.h"
#include "main/HotKey.h"
#include "ui/Clock.h"
#include "ui/ListViewW.h"
#include "main/LogPage.h"
#include "main/TaskListModel.h"
#include "main/RunController.h"
#include "main/TaskListPage.h"
#include "main/TrayIcon.h"
#include "main/UpdateChecks.h"
#include "platform/IpcNames.h"
#include "main/interface_Balloon.h"
#include "ui/DisplayTexts.h"
#include "model/CommaText.h"
#include "model/GlobalUtils.h"
#include "model/ProgramFolder.h"
#include "model/KesCommonW.h"
#include "model/Settings.h"
#include "model/Task.h"
#include "model/TextFormat.h"
#include "model/UISettings.h"
#include "model/bmConstants.h"
#include "model/bmTranslator.h"
#include "ui/KesBarW.h"
#include "ui/KesDialogsW.h"
#include "ui/FormEnvironment.h"
#include "options/FeatureDialogs.h"
#include "task/FeatureDialogs.h"
#include "options/interface_About.h"
#include "platform/NamedMutex.h"
#include "ui/interface_InputBox.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QCursor>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QRegularExpression>
#include <QLayout>
#include <QToolBar>
#include <QScreen>
#include <QScrollBar>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QWindowStateChangeEvent>

#include <cstdio>

using vw::ui::DateTimeText;

namespace {

QString Title()
{
    return vw::ui::ProductTitleText();
}

} // namespace

Tform_KB8_Main::Tform_KB8_Main(const TCommandLine &commandLine, QWidget *parent)
    : QMainWindow(parent), m_commandLine(commandLine), m_work(std::make_unique<vw::ui::TBackgroundWork>(this, vw::ui::TBackgroundWork::TOnClose::Leave))
{
    CreateComponents();
    StartUp();
}

Tform_KB8_Main::~Tform_KB8_Main()
{
    // ShutDown may have run already; its own flag makes this second call do nothing.
    ShutDown();
    m_trayIcon->timer_Animated->stop();
    // Results of work still running are dropped from here on.
    m_work.reset();
}

// ---------------------------------------------------------------------------------------------
// Start-up and shutdown

void Tform_KB8_Main::StartUp()
{
    // 1. Captions and initial state.
    setWindowTitle(Title());
    QGuiApplication::setApplicationDisplayName(Title());
    m_exitMarker = -1;
    pc_Main->setCurrentWidget(tab_Properties);
    timer_Animated->stop();
    m_enginePresent = true;
    m_lastPasswordTime = QDateTime();

    // 2. Hot key.
    m_hotKey = std::make_unique<vw::main::THotKey>(bm::HotKeyAtomName());
    connect(m_hotKey.get(), &vw::main::THotKey::Activated, this, &Tform_KB8_Main::ShowMainWindow);

    // 3. Folders.
    m_globalUtils = std::make_unique<TGlobalUtils>(ProgramFolderPath(), m_commandLine.serviceMode);
    m_globalUtils->EnsureFolders();

    // 4. Engine settings and the task list.
    m_settings = std::make_unique<TSettings>(m_globalUtils->settingsFolder(), m_globalUtils->dbFolder(),
                                             m_globalUtils->programFolder());
    QStringList startErrors;
    QString error;
    if (!m_settings->CreateError().isEmpty())
        startErrors << m_settings->CreateError();
    QStringList startNotes;
    if (!m_settings->LoadSettings(&error))
        startErrors << error;
    else if (m_settings->CurrentListDefaulted())
        startNotes << QStringLiteral("The engine settings name no task list; using %1").arg(m_settings->GetCurrentList());
    if (!m_settings->LoadList(&error))
        startErrors << error;

    // 5. Texts.
    m_translator = std::make_unique<TTranslator>(m_globalUtils->languagesFolder(), m_globalUtils->programFolder());
    if (!m_translator->CreateError().isEmpty())
        startErrors << m_translator->CreateError();
    if (!m_translator->SetLanguage(m_settings->GetLanguage(), &error))
        startErrors << error;
    // A user outside the engine's group reaches neither the engine nor the task lists: say so.
    for (const QString &folder : {m_globalUtils->securityAttributes().globalObjectFolder, m_globalUtils->dbFolder()}) {
        const QString group = vw::platform::GroupKeepingOut(folder);
        if (group.isEmpty())
            continue;
        QString why = FormatMessage(*m_translator, 692, group, folder);
        // Outside the group even the language files may stay shut (their mutex lives there).
        if (m_translator->Message(692) == TTranslator::NotFoundText())
            why = QStringLiteral("You are not a member of the group %1, to which %2 belongs, so the program cannot "
                                 "reach the backup engine or its task lists. Ask the administrator to add you to the "
                                 "group, then log in again.")
                      .arg(group, folder);
        startErrors << why;
        std::fprintf(stderr, "%s\n", why.toLocal8Bit().constData());
        m_groupProblem = why;
        break;
    }

    // 6. Interface settings and positions.
    QSize screen(1024, 768);
    if (QScreen *s = QGuiApplication::primaryScreen())
        screen = s->size();
    m_uiSettings = std::make_unique<TUISettings>(m_globalUtils->settingsFolder(), m_globalUtils->programFolder(),
                                                 screen.width(), screen.height());
    if (!m_uiSettings->CreateError().isEmpty())
        startErrors << m_uiSettings->CreateError();
    if (!m_uiSettings->LoadInterfaceSettings(&error))
        startErrors << error;
    if (!m_uiSettings->LoadWindowPositions(&error))
        startErrors << error;
    Forms::SetEnvironment(m_translator.get(), m_uiSettings.get());
    vw::options::InstallFeatureDialogs();
    vw::task::InstallFeatureDialogs();
    ApplyAppearance();
    ApplyPositions();

    // 7. The UI flag tells other processes that an interface runs; it is never waited for.
    m_uiFlagMutex = std::make_unique<vw::platform::TNamedMutex>(bm::UIFlagMutexName());
    m_uiFlagMutex->tryLock(0);

    // 8. One interface per logon session.
    m_instanceMutex = std::make_unique<vw::platform::TNamedMutex>();
    if (!m_instanceMutex->open(bm::SingleInstanceMutexName()) || !m_instanceMutex->tryLock(0)) {
        // Say why: another interface holds the lock, or the lock could not be made at all.
        const QString why = m_instanceMutex->isOpen()
                                ? QStringLiteral("Another interface holds the lock %1").arg(bm::SingleInstanceMutexName())
                                : m_instanceMutex->errorString();
        std::fprintf(stderr, "%s\n", why.toLocal8Bit().constData());
        LogLine(why, true);
        if (!QFileInfo::exists(m_globalUtils->settingsFolder() + u"warningflagdis"_qs))
            InfoBox(m_translator->Message(16));
        m_initialized = false;
        QMetaObject::invokeMethod(this, &Tform_KB8_Main::SecondInstanceClose, Qt::QueuedConnection);
        return;
    }

    // 9. Help browser, timers, tray icon and balloon.
    tab_Help->SetBrowserPresent(true);
    tim_UI->start();
    if (!m_commandLine.mainWindowMode) {
        if (TTrayIcon::AreaAvailable()) {
            m_trayIcon->AddIcon();
        } else {
            m_noTrayArea = true;
            tim_TrayArea = new QTimer(this);
            tim_TrayArea->setObjectName(QStringLiteral("tim_TrayArea"));
            tim_TrayArea->setInterval(3000);
            connect(tim_TrayArea, &QTimer::timeout, this, &Tform_KB8_Main::tim_TrayAreaTimer);
            tim_TrayArea->start();
        }
    }
    m_trayIcon->CreateBalloon();
    m_trayIcon->SetBalloonFont(m_uiSettings->FontName, m_uiSettings->FontSize, m_uiSettings->FontCharSet);

    // 10. Welcome.
    if (m_uiSettings->ShowWelcomeScreen)
        ShowBalloon(FormatMessage(*m_translator, 11, Title()), 5000);

    // 11. Toolkit and captions.
    m_tools = std::make_unique<TKesTools>();
    TranslateCaptions();

    // 12. Engine channels: log reader, command worker, then the status reader.
    m_usePipes = m_settings->GetUsePipes();
    m_link = std::make_unique<TEngineLink>(this, m_usePipes);
    m_link->StartLogReader();
    m_link->StartCommandWorker();
    EngineAbsent();
    m_link->StartStatusReader();

    // 13. The task list.
    RefreshTaskList();

    // 14. Ready. Files that could not be read are named once the log is there.
    for (const QString &e : std::as_const(startErrors))
        LogLine(e, true);
    for (const QString &n : std::as_const(startNotes))
        LogLine(n);
    LogLine(m_translator->Message(14));

    // 15. Scheduled backups missed while the program was not running.
    if (m_settings->GetRunOldBackups())
        StartOverdueCheck();

    // 16. Temporary folder.
    if (!m_settings->CheckTemporaryFolder(m_globalUtils->dbFolder()))
        LogLine(FormatMessage(*m_translator, 633, m_settings->GetTemporaryDirectory()), true);

    if (!m_groupProblem.isEmpty())
        QTimer::singleShot(0, this, [this] { InfoBox(m_groupProblem); });
}

void Tform_KB8_Main::ReportUnhandled(const QString &what)
{
    LogLine(FormatMessage(*m_translator, 488, what), true);
    ShowLogPage();
}

void Tform_KB8_Main::SecondInstanceClose()
{
    // The marker has to be set before close(): closeEvent runs inside that call and lets this case
    // through without a question and without saving positions.
    m_exitMarker = SecondInstanceMarker;
    m_closeRequested = true;
    close();
}

void Tform_KB8_Main::ShutDown()
{
    if (m_shutDown)
        return;
    m_shutDown = true;
    m_checks->StopWorkers();
    if (m_initialized) {
        if (m_link) {
            m_link->StopStatusReader();
            m_link->StopCommandWorker();
            LogLine(m_translator->Message(15));
            m_link->StopLogReader();
            m_link.reset();
        }
        m_tools.reset();
        m_trayIcon->DestroyBalloon();
        if (!m_commandLine.mainWindowMode)
            m_trayIcon->RemoveIcon();
    }
    if (m_instanceMutex) {
        m_instanceMutex->unlock();
        m_instanceMutex.reset();
    }
    if (m_uiFlagMutex) {
        m_uiFlagMutex->unlock();
        m_uiFlagMutex.reset();
    }
    Forms::SetEnvironment(nullptr, nullptr);
    m_uiSettings.reset();
    m_translator.reset();
    panel_Left->WaitForImport();
    m_settings.reset();
    m_globalUtils.reset();
    ClearHotKey();
    m_hotKey.reset();
}

// ---------------------------------------------------------------------------------------------
// Window services

void Tform_KB8_Main::LogLine(const QString &text, bool isError)
{
    LogLine(text, isError, false);
}

void Tform_KB8_Main::LogLine(const QString &text, bool isError, bool asIs)
{
    tab_Log->AddLine(text, isError, asIs);
    // The line shows at once in an open window; a hidden one lays nothing out for it.
    if (!m_shutDown && isVisible())
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void Tform_KB8_Main::LogLines(const QString &commaText)
{
    const QStringList lines = FromCommaText(commaText);
    // Each item becomes a line of its own, passed with asIs set and never marked as an error.
    for (const QString &l : lines)
        LogLine(l, false, true);
}

void Tform_KB8_Main::WriteLogLine(const QString &line, bool isError)
{
    WriteLogLineAt(line, isError, 0);
}

void Tform_KB8_Main::WriteLogLineAt(const QString &line, bool isError, quint64 arrival)
{
    if (isError)
        m_run->NoteErrorLine();
    tab_Log->AddLine(line, isError, true, arrival);
    if (!m_shutDown && isVisible())
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void Tform_KB8_Main::LinkProblem(const QString &reason)
{
    // Already on standard error: the link printed it.
    LogLine(reason, true);
}

bool Tform_KB8_Main::CheckPassword()
{
    // Nothing is asked when the settings are already gone, when protection is off or when no
    // password is set.
    if (!m_settings || !m_settings->GetProtectUI() || m_settings->GetPassword().isEmpty())
        return true;
    if (m_lastPasswordTime.isValid()) {
        // Whole minutes, cut off: 239 seconds give 3 and pass, 240 give 4 and ask again. If the
        // clock was set back by a minute or more the result is negative, and the password is asked
        // for too.
        const qint64 minutes = m_lastPasswordTime.secsTo(vw::ui::Now()) / 60;
        if (minutes >= 0 && minutes <= 3)
            return true;
    }
    // The prompt runs its own event loop, so the hot key or the tray can lead here again while it
    // is open. The second request is refused rather than stacking another prompt.
    if (m_passwordPromptOpen)
        return false;
    m_passwordPromptOpen = true;
    QString entry;
    bool ok = false;
    {
        // The inner block ends the lock as soon as the prompt closes; the box for a wrong entry
        // takes a lock of its own.
        TTrayMenuLock lock(*this);
        ok = AskInput(Title(), m_translator->InterfaceText(3), true, entry);
    }
    m_passwordPromptOpen = false;
    if (!ok)
        return false;
    if (entry == m_settings->GetPassword()) {
        // Starts the period of grace. A wrong or cancelled entry leaves the earlier time as it
        // was.
        m_lastPasswordTime = vw::ui::Now();
        return true;
    }
    InfoBox(m_translator->Message(13));
    return false;
}

void Tform_KB8_Main::ShowPage(QWidget *page)
{
    // The help page is out of sight until a page is shown in it.
    const int index = pc_Main->indexOf(page);
    if (index >= 0 && !pc_Main->isTabVisible(index))
        pc_Main->setTabVisible(index, true);
    pc_Main->setCurrentWidget(page);
}

void Tform_KB8_Main::ShowLogPage()
{
    pc_Main->setCurrentWidget(tab_Log);
}

void Tform_KB8_Main::ShowMainWindow()
{
    if (m_settings && m_settings->GetProtectMainWindow()) {
        // An open prompt is tested first, so a second hot key press does not show the window while
        // the question is unanswered.
        if (m_passwordPromptOpen || !CheckPassword())
            return;
    }
    // A maximised window comes back maximised; only the minimised state is dropped.
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

// Dialogs nest (a status report may show a box while another dialog is open): the menu comes
// back only when the last of them has closed.
void Tform_KB8_Main::LockTrayMenu()
{
    // Counts the locks: with two dialogs nested the depth goes 1, 2, 1, 0, and the entries are
    // enabled again only at 0.
    ++m_trayLockDepth;
    for (QAction *a : {m_Exit, m_pop_About, m_Pop_RunAll, m_pop_Open})
        a->setEnabled(false);
}

void Tform_KB8_Main::UnlockTrayMenu()
{
    // The guard keeps the depth from going below 0 on an unmatched call, which would spoil the
    // count for the next lock.
    if (m_trayLockDepth > 0)
        --m_trayLockDepth;
    if (m_trayLockDepth > 0)
        return;
    for (QAction *a : {m_Exit, m_pop_About, m_Pop_RunAll, m_pop_Open})
        a->setEnabled(true);
}

void Tform_KB8_Main::InfoBox(const QString &text)
{
    // The lock is released by its destructor, so the tray menu comes back however this function is
    // left.
    TTrayMenuLock lock(*this);
    InfoBoxW(this, text, Title());
}

int Tform_KB8_Main::QuestionBox(const QString &text)
{
    TTrayMenuLock lock(*this);
    return QuestionBoxW(this, text, Title());
}

void Tform_KB8_Main::ApplyAppearance()
{
    const TUISettings &ui = *m_uiSettings;
    m_showHints = ui.ShowHints;
    QFont f = font();
    if (!ui.FontName.isEmpty())
        f.setFamily(ui.FontName);
    if (ui.FontSize > 0)
        f.setPointSize(ui.FontSize);
    setFont(f);
    SetHotKey(ui.HotKey);
    tab_Log->SetLogFont(ui.FontNameLog, ui.FontSizeLog);
    tab_Log->SetWordWrap(ui.WordWrap);
    QPalette tip = QToolTip::palette();
    const quint32 c = quint32(ui.HintColor);
    tip.setColor(QPalette::ToolTipBase, QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)));
    QToolTip::setPalette(tip);
    for (TKesBarW *bar : {pb_Partial, pb_Total}) {
        bar->SetShowPercent(ui.ShowPercent);
        bar->SetShowPosition(ui.ShowPercent);
    }
    panel_Left->lv_List->SetGridLines(ui.ShowGrid);
    panel_Left->lv_Properties->SetGridLines(ui.ShowGrid);
    tab_History->SetGridLines(ui.ShowGrid);
    panel_Left->lv_List->SetShowImages(ui.ShowIconsInTabs);
    panel_Left->lv_Properties->SetShowImages(ui.ShowIconsInTabs);
    tab_History->SetShowImages(ui.ShowIconsInTabs);
    m_trayIcon->SetBalloonFont(ui.FontName, ui.FontSize, ui.FontCharSet);
    ApplyOptionsAppearance();
    TranslateHints();
    m_checks->ApplyUpdateTimer();
}

void Tform_KB8_Main::ApplyPositions()
{
    const TUISettings &ui = *m_uiSettings;
    setGeometry(ui.Left, ui.Top, ui.Width, ui.Height);
    // A hidden window sizes its panes when it is first shown: sizing them measures every page.
    m_pendingSplitterSizes = {ui.VerticalMainSplitter, std::max(100, ui.Width - ui.VerticalMainSplitter)};
    if (isVisible()) {
        splitter_Main->setSizes(m_pendingSplitterSizes);
        m_pendingSplitterSizes.clear();
    }
    panel_Left->SetViewStyle(ui.MainListView);
    panel_Left->lv_List->SetColumnWidth(0, ui.MainColumn0);
    panel_Left->lv_List->SetColumnWidth(1, ui.MainColumn1);
    panel_Left->lv_List->SetColumnWidth(2, ui.MainColumn2);
    panel_Left->lv_Properties->SetColumnWidth(0, ui.PropertyColumn0);
    panel_Left->lv_Properties->SetColumnWidth(1, ui.PropertyColumn1);
    // The third history column is stored under "Property column 2".
    tab_History->SetColumnWidth(0, ui.HistoryColumn0);
    tab_History->SetColumnWidth(1, ui.HistoryColumn1);
    tab_History->SetColumnWidth(2, ui.PropertyColumn2);
}

void Tform_KB8_Main::SavePositions()
{
    TUISettings &ui = *m_uiSettings;
    const QRect g = normalGeometry().isValid() ? normalGeometry() : geometry();
    ui.Left = g.x();
    ui.Top = g.y();
    ui.Width = g.width();
    ui.Height = g.height();
    if (!m_pendingSplitterSizes.isEmpty())
        ui.VerticalMainSplitter = m_pendingSplitterSizes.constFirst();
    else if (!splitter_Main->sizes().isEmpty())
        ui.VerticalMainSplitter = splitter_Main->sizes().constFirst();
    ui.MainListView = panel_Left->lv_List->ViewStyle();
    ui.MainColumn0 = panel_Left->lv_List->ColumnWidth(0);
    ui.MainColumn1 = panel_Left->lv_List->ColumnWidth(1);
    ui.MainColumn2 = panel_Left->lv_List->ColumnWidth(2);
    ui.PropertyColumn0 = panel_Left->lv_Properties->ColumnWidth(0);
    ui.PropertyColumn1 = panel_Left->lv_Properties->ColumnWidth(1);
    ui.HistoryColumn0 = tab_History->ColumnWidth(0);
    ui.HistoryColumn1 = tab_History->ColumnWidth(1);
    ui.PropertyColumn2 = tab_History->ColumnWidth(2);
    QString error;
    if (!ui.SaveWindowPositions(false, &error))
        qWarning("%s", qPrintable(error));
    ui.WordWrap = tab_Log->WordWrap();
    if (!ui.SaveInterfaceSettings(false, &error))
        qWarning("%s", qPrintable(error));
}

void Tform_KB8_Main::TranslateHints()
{
    const TTranslator &tr = *m_translator;
    const QList<QPair<QWidget *, QString>> hints = {{b_RunAll, tr.InterfaceText(619)},
                                                    {b_RunSelected, tr.InterfaceText(620)},
                                                    {b_Abort, tr.InterfaceText(626)},
                                                    {b_New, tr.InterfaceText(621)},
                                                    {b_Options, tr.InterfaceText(622)},
                                                    {b_About, FormatInterfaceText(tr, 624, Title())}};
    // With hints switched off an empty text is set, which also removes a hint set earlier.
    for (const auto &h : hints)
        h.first->setToolTip(m_showHints ? h.second : QString());
    TranslateToolsHints();
}

void Tform_KB8_Main::TranslateCaptions()
{
    const TTranslator &tr = *m_translator;
    const QString title = Title();
    const QList<QPair<QMenu *, QString>> menus = {
        {m_List, tr.InterfaceText(1)}, {m_List_View, tr.InterfaceText(4)},
        {m_Help, tr.InterfaceText(74)},     {m_Task, tr.InterfaceText(76)},
        };
    for (const auto &m : menus)
        m.first->setTitle(m.second);
    const QList<QPair<QAction *, QString>> actions = {
        {m_Exit, tr.InterfaceText(2)},
        {m_List_ViewIcon, tr.InterfaceText(5)},
        {m_List_ViewList, tr.InterfaceText(6)},
        {m_List_ViewReport, tr.InterfaceText(7)},
        {m_List_ViewSmallIcon, tr.InterfaceText(8)},
        {m_Help_About, FormatInterfaceText(tr, 75, title)},
        {m_pop_About, FormatInterfaceText(tr, 75, title)},
        {m_Task_RunAll, tr.InterfaceText(446)},      {m_Pop_RunAll, tr.InterfaceText(446)},
        {m_Task_Delete, tr.InterfaceText(373)},      
        {m_Task_Abort, tr.InterfaceText(461)},
        {m_pop_Open, tr.InterfaceText(558)},
        {m_List_New, tr.InterfaceText(559)},         {m_List_Open, tr.InterfaceText(560)},
        {m_List_Save, tr.InterfaceText(561)},
        {m_Task_RunSelected, tr.InterfaceText(563)}, 
        {m_Task_Attributes, tr.InterfaceText(568)},  
        {m_Task_ShutDown, tr.InterfaceText(613)},
        {m_Task_New, tr.InterfaceText(77)},          
        {m_Task_Edit, tr.InterfaceText(372)},        
        {m_Task_Clone, tr.InterfaceText(618)},       
        {m_List_Refresh, tr.InterfaceText(690)},
        };
    for (const auto &a : actions)
        a.first->setText(a.second);

    TranslateListPopup();
    tab_Log->TranslateCaptions();
    pc_Main->setTabText(pc_Main->indexOf(tab_Properties), tr.InterfaceText(9));
    pc_Main->setTabText(pc_Main->indexOf(tab_Log), tr.InterfaceText(11));
    pc_Main->setTabText(pc_Main->indexOf(tab_History), tr.InterfaceText(10));
    tab_History->TranslateCaptions();
    panel_Left->TranslateCaptions();

    // The toolbar buttons carry the captions of their menu entries.
    b_RunAll->setText(m_Task_RunAll->text());
    b_RunSelected->setText(m_Task_RunSelected->text());
    b_Abort->setText(m_Task_Abort->text());
    b_New->setText(m_Task_New->text());
    b_About->setText(m_Help_About->text());
    TranslateToolsCaptions();
    TranslateOptionsCaptions();
    TranslateHints();
    // A hidden window fits its toolbar when it is first shown: measuring the captions loads fonts.
    if (m_shown)
        FitToolbar(true);
    else
        m_toolbarFitPending = true;
}

void Tform_KB8_Main::TranslateListPopup()
{
    if (!pop_Main || !m_translator)
        return;
    const TTranslator &tr = *m_translator;
    m_Style->setTitle(tr.InterfaceText(4));
    const QList<QPair<QAction *, int>> actions = {
        {m_StyleIcon, 5},       {m_StyleList, 6},   {m_StyleReport, 7},  {m_StyleSmallIcons, 8}, {m_Pop_Delete, 373},
        {m_Pop_RunSelected, 563}, {m_Pop_Reset, 568}, {m_Pop_Disable, 617}, {m_Pop_New, 77},         {m_Pop_Edit, 372},
        {m_Pop_Clone, 618}};
    for (const auto &a : actions)
        a.first->setText(tr.InterfaceText(a.second));
}

void Tform_KB8_Main::SetHotKey(int index)
{
    // An unchanged index is left alone, so applying the appearance again does not drop and
    // register the key anew.
    if (index == m_hotKeyIndex)
        return;
    // Index 0 stands for no hot key.
    if (index == 0) {
        ClearHotKey();
        return;
    }
    if (m_hotKey) {
        // The old key is given up before the new one is asked for, so that at most one is held.
        m_hotKey->Unregister();
        m_hotKey->Register(index);
    }
    m_hotKeyIndex = index;
}

void Tform_KB8_Main::ClearHotKey()
{
    if (m_hotKey)
        m_hotKey->Unregister();
    // Back at 0, a later SetHotKey with the same index as before is seen as a change and registers
    // again.
    m_hotKeyIndex = 0;
}

void Tform_KB8_Main::PostEngineCommand(const QString &command, const QString &p1, const QString &p2,
                                       const QString &p3)
{
    // The last 50 commands are kept, even those given while there is no link; the 51st pushes out
    // the oldest.
    m_recentCommands.append({command, p1, p2, p3});
    if (m_recentCommands.size() > 50)
        m_recentCommands.removeFirst();
    if (m_link)
        m_link->PostEngineCommand(command, p1, p2, p3);
}

// ---------------------------------------------------------------------------------------------
// Hiding instead of closing, exit

void Tform_KB8_Main::closeEvent(QCloseEvent *event)
{
    // A second instance, or a window whose start-up was not completed, closes at once: nothing is
    // asked, hidden or saved.
    if (m_exitMarker == SecondInstanceMarker || !m_initialized) {
        m_closeAccepted = true;
        event->accept();
        emit Closed();
        return;
    }
    const bool byProgram = m_closeRequested;
    // The request is used up by this one close. Left set, it would make the user's next click on
    // the close button end the program instead of hiding the window.
    m_closeRequested = false;
    if (m_commandLine.mainWindowMode) {
        // Without a tray there is nothing to hide into, so the user's own close counts as a chosen
        // exit.
        if (!byProgram)
            m_exitMarker = OkMarker;
    } else if (!byProgram && m_noTrayArea) {
        // Nothing would bring a hidden window back: it is minimised instead.
        event->ignore();
        // Does not end in hiding the window: changeEvent leaves a minimised window alone while
        // m_noTrayArea is set.
        showMinimized();
        return;
    } else if (!byProgram) {
        // Closing only hides the window.
        if (m_settings && m_settings->GetClearPasswordCache())
            m_lastPasswordTime = QDateTime();
        // The close is refused and the window only hidden. If the settings say so, the password
        // time has just been cleared, so opening a protected window asks again.
        event->ignore();
        hide();
        return;
    }

    // Close query.
    if (m_commandLine.serviceMode && m_exitMarker == OkMarker && m_uiSettings && m_uiSettings->ConfirmClose) {
        if (QuestionBox(m_translator->Message(12)) != KesBox::IdYes) {
            // The exit is taken back; otherwise a later close that goes through would still count
            // as the chosen exit.
            m_exitMarker = -1;
            event->ignore();
            return;
        }
    }

    // Close: in application mode the engine application ends too.
    if (!m_commandLine.serviceMode && m_exitMarker == OkMarker)
        PostCloseToWindow(bm::EngineWindowClassName());
    // A window that was never shown has no positions of its own, so the stored ones stay
    // untouched.
    if (m_shown && m_uiSettings)
        SavePositions();
    // Keeps SaveSessionState from saving the positions a second time.
    m_closeAccepted = true;
    event->accept();
    emit Closed();
}

void Tform_KB8_Main::SaveSessionState()
{
    // Saves only for a window that was started fully, has been shown and has not yet been closed
    // by closeEvent.
    if (m_closeAccepted || !m_initialized || !m_shown || !m_uiSettings)
        return;
    SavePositions();
}

void Tform_KB8_Main::changeEvent(QEvent *event)
{
    // With a tray icon to come back from, minimising becomes hiding. Main-window mode and a
    // session without a tray area keep the ordinary minimised window.
    if (event->type() == QEvent::WindowStateChange && !m_commandLine.mainWindowMode && !m_noTrayArea && isMinimized()) {
        if (m_settings && m_settings->GetClearPasswordCache())
            m_lastPasswordTime = QDateTime();
        // Put off until the event loop runs again, so the window is not hidden in the middle of
        // its own state change. Dropping the minimised state lets the next show bring it back at
        // its normal or maximised size.
        QTimer::singleShot(0, this, [this] {
            setWindowState(windowState() & ~Qt::WindowMinimized);
            hide();
        });
    }
    QMainWindow::changeEvent(event);
}

void Tform_KB8_Main::showEvent(QShowEvent *event)
{
    if (!m_pendingSplitterSizes.isEmpty()) {
        splitter_Main->setSizes(m_pendingSplitterSizes);
        m_pendingSplitterSizes.clear();
    }
    pc_Main->tabBar()->show();
    QMainWindow::showEvent(event);
    if (m_toolbarFitPending) {
        m_toolbarFitPending = false;
        FitToolbar(true);
    }
    m_shown = true;
    m_positionsPending = false;
    LayoutBottomBar();
    // The window may have been hidden for long: the sizes it shows are counted again.
    panel_Left->RecountSizes();
}

void Tform_KB8_Main::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    LayoutBottomBar();
}

bool Tform_KB8_Main::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == status_Left && event->type() == QEvent::MouseButtonDblClick) {
        status_LeftDblClick();
        return true;
    }
    // The resize cases only adjust the layout and let the event go on, while the double click
    // above is used up.
    if (watched == status_Right && event->type() == QEvent::Resize)
        LayoutBottomBar();
    if (watched == tb_Main && event->type() == QEvent::Resize)
        FitToolbar(false);
    return QMainWindow::eventFilter(watched, event);
}

// The toolbar's buttons show their captions while they all fit, else only their pictures (the
// hints name them): a button hidden behind the toolbar's overflow arrow is one a user never finds,
// and the overflow's pop-up covers the page tabs.
void Tform_KB8_Main::FitToolbar(bool captionsChanged)
{
    // Changing the button style can resize the toolbar, which leads back here through eventFilter;
    // the flag ends that loop.
    if (m_fittingToolbar)
        return;
    m_fittingToolbar = true;
    QList<QToolButton *> buttons;
    // Actions shown by something other than a tool button, such as separators, are left out.
    for (QAction *a : tb_Main->actions())
        if (auto *b = qobject_cast<QToolButton *>(tb_Main->widgetForAction(a)))
            buttons << b;
    const auto setStyle = [&](Qt::ToolButtonStyle style) {
        for (QToolButton *b : buttons)
            b->setToolButtonStyle(style);
        tb_Main->layout()->invalidate();
    };
    bool showingCaptions = buttons.isEmpty() || buttons.first()->toolButtonStyle() == Qt::ToolButtonTextBesideIcon;
    // New captions have to be measured, and a toolbar showing only pictures cannot tell their
    // width, so the captions are switched on for the measurement.
    if (captionsChanged && !showingCaptions) {
        setStyle(Qt::ToolButtonTextBesideIcon);
        showingCaptions = true;
    }
    // Measured only while captions are showing and remembered otherwise. If they need 900, a
    // toolbar of 800 goes to pictures; widened to 950 it shows them again, as 900 still stands as
    // the needed width.
    if (showingCaptions)
        m_toolbarCaptionsWidth = tb_Main->sizeHint().width();
    const bool fit = m_toolbarCaptionsWidth <= tb_Main->width();
    // The style is set only when it has to change, which spares a layout on most resizes.
    if (fit != showingCaptions)
        setStyle(fit ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonIconOnly);
    m_fittingToolbar = false;
}

bool Tform_KB8_Main::event(QEvent *event)
{
    return QMainWindow::event(event);
}

void Tform_KB8_Main::m_ExitClick()
{
    if (!CheckPassword())
        return;
    // The marker records a chosen exit, and the request tells closeEvent not to hide the window.
    // Both are needed, and both must be set before close().
    m_exitMarker = OkMarker;
    m_closeRequested = true;
    close();
}

void Tform_KB8_Main::CloseRequest()
{
    // Sets no exit marker and asks for no password: the close goes through without the question
    // that closeEvent keeps for a chosen exit.
    m_closeRequested = true;
    close();
}

void Tform_KB8_Main::PostCloseToWindow(const QString &className)
{
    // The tools exist only from step 11 of start-up until ShutDown frees them.
    if (!m_tools)
        return;
    const vw::platform::TTopWindow window = m_tools->FindWindowByParts(QString(), className);
    if (!window.isNull())
        m_tools->PostCloseMessage(window);
}

// A help command: no password.
void Tform_KB8_Main::m_Help_AboutClick()
{
    if (findChild<Tform_About *>())
        return; // one about box at a time
    // Holds the tray menu's entries disabled until the modal box has closed.
    TTrayMenuLock lock(*this);
    Tform_About about(this);
    about.exec();
}

// ---------------------------------------------------------------------------------------------
// Tray and balloon

void Tform_KB8_Main::TrayCallback(int mouseMessage)
{
    if (mouseMessage == TrayDoubleClick) {
        ShowMainWindow();
    } else if (mouseMessage == TrayRightButton) {
        // The position is taken before the waiting events are handled, so the menu opens where the
        // click was even if the pointer has moved on meanwhile.
        const QPoint at = QCursor::pos();
        QCoreApplication::processEvents();
        pop_Tray->popup(at);
    }
}

void Tform_KB8_Main::tim_TrayAreaTimer()
{
    if (!m_noTrayArea || !TTrayIcon::AreaAvailable())
        return;
    tim_TrayArea->stop();
    m_noTrayArea = false;
    m_trayIcon->AddIcon();
    if (!m_run->IsBusy())
        m_trayIcon->ShowIdleIcon(m_enginePresent);
    LogLine(m_translator->Message(691));
}

void Tform_KB8_Main::ExplainNoTrayArea()
{
    if (!m_noTrayArea || !m_globalUtils)
        return;
    LogLine(m_translator->Message(690));
    // Once for each user: a flag file beside the user's settings.
    const QString flag = m_globalUtils->settingsFolder() + m_globalUtils->userName() + u" Tray Notice.flag"_qs;
    // The log line above is written on each call, but the box is left out once the flag file
    // exists.
    if (QFileInfo::exists(flag))
        return;
    QFile file(flag);
    // NewOnly creates the file and fails if it is already there. If it cannot be created, the box
    // still appears and will come again next time.
    if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        file.close();
    InfoBox(m_translator->Message(690));
}

void Tform_KB8_Main::ShowIdleIcon(bool enginePresent)
{
    m_trayIcon->ShowIdleIcon(enginePresent);
}

void Tform_KB8_Main::StartAnimation()
{
    m_trayIcon->StartAnimation();
}

void Tform_KB8_Main::SetTrayTip(const QString &text)
{
    m_trayIcon->SetTip(text);
}

void Tform_KB8_Main::timer_AnimatedTimer()
{
    m_trayIcon->NextFrame();
}

void Tform_KB8_Main::ShowBalloon(const QString &text, int duration)
{
    m_trayIcon->ShowBalloon(text, duration);
}

// ---------------------------------------------------------------------------------------------
// The Log page's commands, for the tests and the other windows

void Tform_KB8_Main::m_Log_PrintClick() { tab_Log->m_Log_PrintClick(); }
void Tform_KB8_Main::m_Log_OpenClick() { tab_Log->m_Log_OpenClick(); }
void Tform_KB8_Main::m_Log_DeleteClick() { tab_Log->m_Log_DeleteClick(); }

// The History page's commands, for the tests

void Tform_KB8_Main::m_History_PropertiesClick() { tab_History->m_History_PropertiesClick(); }
void Tform_KB8_Main::m_History_ParkClick() { tab_History->m_History_ParkClick(); }
void Tform_KB8_Main::m_History_DeleteClick() { tab_History->m_History_DeleteClick(); }
void Tform_KB8_Main::m_History_RestoreClick() { tab_History->m_History_RestoreClick(); }
void Tform_KB8_Main::StartRestore(const QString &taskID, const QString &backupID) { tab_History->StartRestore(taskID, backupID); }
