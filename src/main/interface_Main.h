#pragma once
#include <atomic>
#include <QDateTime>
#include <QIcon>
#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <memory>

#include "link/EngineOwner.h"
#include "main/CommandLine.h"
#include "ui/LongOperationHost.h"

class QAction;
class QLabel;
class QMenu;
class QSplitter;
class QTabWidget;
class QStatusBar;
class QTextBrowser;
class QTextEdit;
class QTimer;
class QToolBar;
class QToolButton;
class QWidget;
class TKesBarW;
class TListViewW;
class THistoryModel;
class TLogPage;
class TTaskListModel;
class TCalculator;
class TTrayIcon;

class TGlobalUtils;
class TSettings;
class TTranslator;
class TUISettings;
class TKesTools;
class TTask;
class TBackup;

namespace vw::platform {
class TNamedMutex;
}
namespace vw::main {
class THotKey;
}
namespace vw::ui {
class TBackgroundWork;
}
class TEngineLink;
class TImporter;
class TUpdater;
class TBackupForcer;

// The interface's main window: owns the stores, the engine link, the tray icon and the balloon
// for the whole run.
class Tform_KB8_Main : public QMainWindow, public IEngineOwner, public ILongOperationHost
{
    Q_OBJECT
public:
    static constexpr int OkMarker = 8080;
    static constexpr int SecondInstanceMarker = 9090;
    static constexpr int TrayCallbackMessage = 1804;
    static constexpr int SecondInstanceMessage = 1814;
    static constexpr int LongOperationAbortMessage = 7822;
    // Mouse messages of the tray callback.
    static constexpr int TrayDoubleClick = 0x0203;
    static constexpr int TrayRightButton = 0x0204;

    explicit Tform_KB8_Main(const TCommandLine &commandLine, QWidget *parent = nullptr);
    ~Tform_KB8_Main() override;

    // Window services for the rest of the program.
    void LogLine(const QString &text, bool isError = false) override;
    void LogLine(const QString &text, bool isError, bool asIs);
    void LogLines(const QString &commaText);
    bool CheckPassword();
    void ShowMainWindow();
    void LockTrayMenu() override;
    void UnlockTrayMenu() override;
    // The information box and the Yes/No question with the product title, tray menu locked.
    void InfoBox(const QString &text);
    int QuestionBox(const QString &text);
    void AbortLongOperation() override { m_longOperationAbort = true; }
    bool LongOperationAborted() const override { return m_longOperationAbort; }
    QWidget *HostWindow() override { return this; }
    const TSettings *EngineSettings() const override { return m_settings.get(); }
    void ApplyAppearance();
    void ApplyPositions();
    void SavePositions();
    // Saves what a close saves (positions, word wrap), unless the window has closed already:
    // the session is ending or the program is told to end.
    void SaveSessionState();
    void TranslateCaptions();
    void TranslateHints();
    void SetHotKey(int index);
    void ClearHotKey();
    void PostEngineCommand(const QString &command, const QString &p1 = QString(), const QString &p2 = QString(),
                           const QString &p3 = QString());

    // Task list and properties.
    void RefreshTaskList(const QString &id = QString());
    // The size calculator's end: the status line and the Properties page show the totals.
    void SizesCalculated(quint64 generation, qint64 files, qint64 bytes);
    int FindTaskRow(const QString &id);
    void RefreshProperties();
    // The History page for the selection, and the task sizes counted again (files may have changed).
    void RefreshHistory();
    void ReportUnhandled(const QString &what);
    void ReorderTaskListToView();
    void DropOnRow(int targetRow);
    // The task editor for a task (empty identifier: a new task with the initial sources).
    void OpenTaskEditor(const QString &id, const QString &initialSources);
    bool TaskEditorOpen() const { return m_taskEditorOpen; }
    // Files dropped on the window from a file manager: a new task with them as its sources.
    void DropFiles(const QStringList &names);
    void SortByColumn(int column);

    // Engine reports (called on the window thread by the link).
    void EnginePresent() override;
    void EngineAbsent() override;
    void BackupStarted() override;
    void BackupFinished() override;
    void BackupStartedAt(quint64 arrival) override;
    void ShowProgress(const QString &task, const QString &text, int partial, int total, int kind) override;
    void CloseRequest() override;
    void RunRequest(const QString &program, const QString &parameters) override;
    void RunAndWaitRequest(const QString &program, const QString &parameters, TRequestDone done) override;
    void CloseWindowRequest(const QString &window, bool force) override;
    void WriteLogLine(const QString &line, bool isError) override;
    void WriteLogLineAt(const QString &line, bool isError, quint64 arrival) override;
    void LinkProblem(const QString &reason) override;

    // Tray.
    void ShowIdleIcon(bool enginePresent);
    void StartAnimation();
    void SetTrayTip(const QString &text);
    void ShowBalloon(const QString &text, int duration);
    QString LastSoundPlayed() const { return m_lastSound; }
    void TrayCallback(int mouseMessage);

    // The rows of the task list; the size calculator writes its results into it.
    TTaskListModel *TaskModel() const { return m_taskModel; }

    // Commands.
    void m_Task_RunAllClick();
    void m_Task_RunSelectedClick();
    void m_Task_AbortClick();
    void m_Task_ShutDownClick();
    void m_Task_NewClick();
    void m_Task_EditClick();
    void m_Task_CloneClick();
    void m_Task_DeleteClick();
    void m_Task_AttributesClick();
    void m_Pop_DisableClick();
    void m_List_NewClick();
    void m_List_OpenClick();
    void m_List_SaveClick();
    void m_List_RefreshClick();
    void m_ExitClick();
    void m_Help_AboutClick();
    void m_Tools_OptionsClick();
    bool OptionsOpen() const { return m_optionsOpen; }
    void status_LeftDblClick();
    void m_Log_ClearClick();
    void m_Log_SelectAllClick();
    void m_Log_CopyClick();
    void m_Log_WordWrapClick();
    void m_Log_PrintClick();
    void m_Log_OpenClick();
    void m_Log_DeleteClick();
    void m_History_PropertiesClick();
    void m_History_ParkClick();
    void m_History_DeleteClick();
    // Starts the decompressor's restore window for the selected backup.
    void m_History_RestoreClick();
    void StartRestore(const QString &taskID, const QString &backupID);
    void tim_UITimer();
    void timer_AnimatedTimer();
    // Looks for a notification area while the session has none; puts the icon there once one comes.
    void tim_TrayAreaTimer();
    // Without a notification area the window stays reachable: it says why, the first time for
    // each user with a box, and always on the Log page.
    void ExplainNoTrayArea();

    // Import, update and overdue checks, Tools and Help menus, help page.
    void m_List_ImportClick();
    void StartUpdateCheck(bool interactive);
    void tim_AutoLUTimer();
    // Whether the timer's check may run now (it also notes the time of an automatic check).
    bool UpdateGateAllows();
    void StartOverdueCheck();
    void OpenLink(const QString &address, bool useInternal, bool showPage);
    void OpenWithShellReported(const QString &address);
    void m_Tools_UpdateClick();
    void m_Tools_DecryptorClick();
    void m_Tools_DecompressorClick();
    void m_Tools_TranslatorClick();
    void m_Help_IndexClick();
    void m_Help_TutorialClick();
    void m_Help_DonateClick();
    void m_Help_SupportClick();
    void m_Help_WebClick();
    void sb_BackClick();
    void sb_ForwardClick();
    void sb_RefreshClick();
    void sb_PrintClick();
    bool BrowserPresent() const { return m_browserPresent; }
    // Workers of this window whose end has not been reported yet (update checks, the overdue check).
    int RunningWorkers() const;

    // State (read by tests and by the other windows).
    int ExitMarker() const { return m_exitMarker; }
    bool Initialized() const { return m_initialized; }
    bool IsBusy() const { return m_busy; }
    bool EngineIsPresent() const { return m_enginePresent; }
    bool ShutdownAfterBackup() const { return m_shutdownAfterBackup; }
    bool TrayMenuLocked() const { return m_trayLockDepth > 0; }
    // The session has no notification area (yet): the window is shown and closing minimises it.
    bool NoTrayArea() const { return m_noTrayArea; }
    // The last commands posted to the engine (word and parameters), newest last.
    QList<QStringList> RecentCommands() const { return m_recentCommands; }
    // How many presence reports arrived, repeated ones included.
    int PresenceReports() const { return m_presenceReports; }

    TGlobalUtils *GlobalUtils() const { return m_globalUtils.get(); }
    TSettings *Settings() const { return m_settings.get(); }
    TTranslator *Translator() const { return m_translator.get(); }
    TUISettings *UISettings() const { return m_uiSettings.get(); }

    // Components.
    QMenu *m_List, *m_List_View, *m_Task, *m_Log, *m_Help;
    QAction *m_List_New, *m_List_Open, *m_List_Save, *m_List_Refresh;
    QAction *m_List_ViewIcon, *m_List_ViewSmallIcon, *m_List_ViewList, *m_List_ViewReport;
    QAction *m_Task_RunAll, *m_Task_RunSelected, *m_Task_Abort, *m_Task_ShutDown;
    QAction *m_Task_New, *m_Task_Edit, *m_Task_Clone, *m_Task_Delete, *m_Task_Attributes;
    QAction *m_Log_Clear, *m_Log_SelectAll, *m_Log_Copy, *m_Log_WordWrap;
    QAction *m_Log_Print, *m_Log_Open, *m_Log_Delete;
    QMenu *m_History, *pop_History;
    QAction *m_History_Properties, *m_History_Park, *m_History_Delete, *m_History_Restore;
    QAction *m_Pop_HProperties, *m_Pop_HPark, *m_Pop_HDelete, *m_Pop_HRestore;
    QAction *m_Help_About;
    QAction *m_Tools_Options;
    QToolButton *b_Options;
    QMenu *pop_Main, *m_Style;
    QAction *m_Pop_New, *m_Pop_Edit;
    QAction *m_Pop_RunSelected, *m_Pop_Clone, *m_Pop_Delete, *m_Pop_Disable, *m_Pop_Reset;
    QAction *m_StyleIcon, *m_StyleSmallIcons, *m_StyleList, *m_StyleReport;
    QMenu *pop_Log;
    QAction *m_Pop_Clear, *m_Pop_SelectAll, *m_Pop_Copy, *m_Pop_Wrap;
    QMenu *pop_Tray;
    QAction *m_pop_Open, *m_Pop_RunAll, *m_pop_About, *m_Exit;
    QToolBar *tb_Main;
    QToolButton *b_RunAll, *b_RunSelected, *b_Abort, *b_New, *b_About;
    QSplitter *splitter_Main;
    QWidget *panel_Left;
    TListViewW *lv_List;
    QTabWidget *pc_Main;
    QWidget *tab_Properties, *tab_History;
    TLogPage *tab_Log;
    TListViewW *lv_History;
    TListViewW *lv_Properties;
    QWidget *status_Main;
    QLabel *status_Left;
    QWidget *status_Right;
    TKesBarW *pb_Partial, *pb_Total;
    QTimer *tim_UI, *timer_Animated;
    QTimer *tim_TrayArea = nullptr;
    QAction *m_List_Import;
    QMenu *m_Tools;
    QAction *m_Tools_Update, *m_Tools_Decryptor, *m_Tools_Decompressor, *m_Tools_Translator;
    QAction *m_Help_Index, *m_Help_Tutorial, *m_Help_Web, *m_Help_Support, *m_Help_Donate;
    QToolButton *b_Update, *b_Help;
    QWidget *tab_Help;
    QToolBar *tb_Help;
    QToolButton *sb_Back, *sb_Forward, *sb_Refresh, *sb_Stop, *sb_Index, *sb_Web, *sb_Forum, *sb_Tutorial,
        *sb_Print;
    QStatusBar *sb_Help;
    QTextBrowser *wb_Help = nullptr;
    QTimer *tim_AutoLU;

signals:
    // The window accepted its close: the program ends.
    void Closed();
    // A backup began (true) or ended (false), as the engine reported it.
    void BusyChanged(bool busy);
    // A progress report was shown.
    void ProgressShown(const QString &task, int partial, int total);
    // An update check or the overdue check has reported (tests wait for it).
    void UpdateCheckEnded();
    void OverdueCheckEnded();

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool event(QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    bool m_fittingToolbar = false;
    int m_toolbarCaptionsWidth = 0;
    // Keeps the tray menu locked while a dialog is open, whichever way the dialog ends.
    class TTrayMenuLock
    {
    public:
        explicit TTrayMenuLock(Tform_KB8_Main &window) : m_window(window) { m_window.LockTrayMenu(); }
        ~TTrayMenuLock() { m_window.UnlockTrayMenu(); }
        TTrayMenuLock(const TTrayMenuLock &) = delete;
        TTrayMenuLock &operator=(const TTrayMenuLock &) = delete;

    private:
        Tform_KB8_Main &m_window;
    };

    void CreateComponents();
    void FitToolbar(bool captionsChanged);
    void CreateToolsComponents();
    void CreateHelpBrowser();
    QTextBrowser *HelpBrowser();
    void TranslateToolsCaptions();
    void TranslateToolsHints();
    void ApplyUpdateTimer();
    void StopWorkers();
    void ImportRead(TImporter &importer);
    void UpdateEnded(TUpdater *updater);
    void OverdueEnded(TBackupForcer *forcer);
    void StartSibling(const QString &exeName, const QString &parameters, bool decompressor);
    void StartUp();
    void ShutDown();
    void ResetProgressDisplay();
    void LayoutBottomBar();
    void ShowListPopup(const QPoint &globalPos);
    void CreateHistoryComponents();
    // interface_Main_Options.cpp: the Tools menu's Options entry and its toolbar button (after
    // CreateToolsComponents, which makes the menu).
    void CreateOptionsComponents();
    void TranslateOptionsCaptions();
    void ApplyOptionsAppearance();
    void UpdateHistoryMenu();
    // The History page alone; RefreshHistory also counts the sizes again.
    void FillHistory();
    // Counts the task sizes again unless a count runs or sizes are not counted.
    void RecountSizes();
    // The selected task when exactly one is selected, else empty.
    QString SingleSelectedTask() const;
    // The backup IDs of the selected history rows, top to bottom.
    QStringList SelectedBackupIDs() const;
    bool HistoryCommandAllowed();
    void OpenLogCopy(const QString &copy);
    void UpdateTaskMenu();
    void UpdateListMenu();
    void SetViewStyle(int style);
    // The run dialog; shutdown: the check box's state on OK (left as it is without the dialog).
    bool AskRunDialog(const QString &prompt, bool &shutdown);
    // What Run all and Run selected check first: the password, a running backup, the run
    // dialog, the engine. True when the command may go on; shutdown is the choice to keep
    // when the command is posted.
    bool RunGuard(const QString &prompt, bool &shutdown);
    QString SelectedTaskID(int row) const;
    // False when a record had to stay (its backup could not be deleted).
    bool DeleteTaskBackups(const QString &taskID);
    void AddPropertyRow(const QString &caption, const QString &value, int image = 3);
    void ShowTaskProperties(const QString &id, const QString &size);
    QString ListFileFilter() const;
    QString PickListFile(bool save, const QString &title);
    void AfterListChange(bool reloadIni);
    void SecondInstanceClose();
    bool SaveListLogged();
    bool LoadListLogged();
    bool SwitchToList(const QString &path, QString &why);
    bool SaveSettingsLogged();
    void PlayEndSound(const QString &file);
    void PostCloseToWindow(const QString &className);

    TCommandLine m_commandLine;
    int m_exitMarker = -1;
    bool m_initialized = true;
    bool m_positionsPending = true;
    QList<int> m_pendingSplitterSizes;
    bool m_soundProblemLogged = false;
    bool m_usePipes = true;
    bool m_enginePresent = true;
    bool m_noTrayArea = false;
    QString m_groupProblem; // why the engine's folders are out of reach, shown once at start
    bool m_busy = false;
    bool m_taskEditorOpen = false;
    bool m_shutdownAfterBackup = false;
    int m_runErrorLines = 0; // the engine's error lines since the backup began
    bool m_longOperationAbort = false;
    QDateTime m_lastPasswordTime;
    bool m_passwordPromptOpen = false;
    int m_hotKeyIndex = 0;
    QString m_idleStatusText;
    QString m_listStatusText; // the idle text before the sizes are known: the list's file name
    QString m_runningTaskName;
    int m_sortColumn = -1;
    bool m_sortReverse = true;
    int m_trayLockDepth = 0;
    bool m_shown = false;
    bool m_optionsOpen = false;
    bool m_shutDown = false;
    bool m_closeRequested = false;
    bool m_closeAccepted = false;
    bool m_showHints = true;
    QString m_lastSound;
    QList<QStringList> m_recentCommands;
    int m_presenceReports = 0;

    QList<QIcon> m_taskImagesSmall;
    QList<QIcon> m_taskImagesLarge;

    std::unique_ptr<TGlobalUtils> m_globalUtils;
    std::unique_ptr<TSettings> m_settings;
    std::unique_ptr<TTranslator> m_translator;
    std::unique_ptr<TUISettings> m_uiSettings;
    std::unique_ptr<vw::platform::TNamedMutex> m_uiFlagMutex;
    std::unique_ptr<vw::platform::TNamedMutex> m_instanceMutex;
    TTrayIcon *m_trayIcon = nullptr;
    TTaskListModel *m_taskModel = nullptr;
    THistoryModel *m_historyModel = nullptr;
    TCalculator *m_calculator = nullptr;   // sizes of the tasks, on a thread of its own
    std::unique_ptr<TKesTools> m_tools;
    std::unique_ptr<TEngineLink> m_link;
    std::unique_ptr<vw::main::THotKey> m_hotKey;
    std::unique_ptr<vw::ui::TBackgroundWork> m_work;
    // The import running on a worker thread (it appends to m_settings), its end flag, and the
    // timer that shows its progress.
    std::shared_ptr<TImporter> m_import;
    std::shared_ptr<std::atomic_bool> m_importDone;
    QTimer *m_importProgress = nullptr;
    QString m_importStatus;
    void ShowImportProgress();
    void WaitForImport();
    bool m_browserPresent = false;
    double m_lastAutoCheck = 0; // the last automatic update check, days since 1899-12-30
    QList<QPointer<QThread>> m_workers;
};
