#pragma once
#include <QDateTime>
#include <QIcon>
#include <QMainWindow>

#include <memory>

#include "link/EngineOwner.h"
#include "main/CommandLine.h"
#include "main/MainHost.h"

class QAction;
class QLabel;
class QMenu;
class QSplitter;
class QTabWidget;
class QTextEdit;
class QTimer;
class QToolBar;
class QToolButton;
class QWidget;
class TKesBarW;
class THelpPage;
class THistoryPage;
class TLogPage;
class TTaskListModel;
class TTaskListPage;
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
class TEngineLink;
namespace vw::ui {
class TBackgroundWork;
}
class TRunController;
class TUpdateChecks;

// The interface's main window: owns the stores, the engine link, the tray icon and the balloon
// for the whole run.
class Tform_KB8_Main : public QMainWindow, public IEngineOwner, public IMainHost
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
    void LogLines(const QString &commaText) override;
    bool CheckPassword() override;
    void ShowMainWindow();
    void LockTrayMenu() override;
    void UnlockTrayMenu() override;
    // The information box and the Yes/No question with the product title, tray menu locked.
    void InfoBox(const QString &text) override;
    int QuestionBox(const QString &text) override;
    void AbortLongOperation() override { m_longOperationAbort = true; }
    void ClearLongOperationAbort() override { m_longOperationAbort = false; }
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
                           const QString &p3 = QString()) override;
    void ShowPage(QWidget *page) override;
    void ShowLogPage() override;
    void StartSibling(const QString &exeName, const QString &parameters, bool decompressor) override;
    const TKesTools *Tools() const override { return m_tools.get(); }
    vw::ui::TBackgroundWork &Work() override { return *m_work; }

    // The task list and its commands (TTaskListPage).
    QString SingleSelectedTask() const override;
    int SelectedTaskCount() const override;
    QStringList SelectedTaskIDs() const override;
    void RefreshTaskList(const QString &id = QString());
    void SizesCalculated(quint64 generation, qint64 files, qint64 bytes);
    int FindTaskRow(const QString &id);
    void RefreshProperties();
    // The History page for the selection, and the task sizes counted again (files may have changed).
    void RefreshHistory() override;
    void ReportUnhandled(const QString &what);
    void ReorderTaskListToView();
    void DropOnRow(int targetRow);
    void OpenTaskEditor(const QString &id, const QString &initialSources);
    bool TaskEditorOpen() const;
    void DropFiles(const QStringList &names);
    void SortByColumn(int column);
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
    void m_List_ImportClick();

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
    QString LastSoundPlayed() const;
    void TrayCallback(int mouseMessage);

    // The rows of the task list; the size calculator writes its results into it.
    TTaskListModel *TaskModel() const;

    // Running backups (TRunController).
    TRunController *Run() const { return m_run; }
    void m_Task_RunAllClick();
    void m_Task_RunSelectedClick();
    void m_Task_AbortClick();
    void m_Task_ShutDownClick();

    // Commands.
    void m_ExitClick();
    void m_Help_AboutClick();
    void m_Tools_OptionsClick();
    bool OptionsOpen() const { return m_optionsOpen; }
    void status_LeftDblClick();
    // The Log page's commands (TLogPage).
    void m_Log_PrintClick();
    void m_Log_OpenClick();
    void m_Log_DeleteClick();
    // The History page's commands (THistoryPage).
    void m_History_PropertiesClick();
    void m_History_ParkClick();
    void m_History_DeleteClick();
    void m_History_RestoreClick();
    void StartRestore(const QString &taskID, const QString &backupID);
    void tim_UITimer();
    void timer_AnimatedTimer();
    // Looks for a notification area while the session has none; puts the icon there once one comes.
    void tim_TrayAreaTimer();
    // Without a notification area the window stays reachable: it says why, the first time for
    // each user with a box, and always on the Log page.
    void ExplainNoTrayArea();

    // The update and overdue checks (TUpdateChecks).
    TUpdateChecks *Checks() const { return m_checks; }
    void StartUpdateCheck(bool interactive);
    void tim_AutoLUTimer();
    bool UpdateGateAllows();
    void StartOverdueCheck();
    void OpenWithShellReported(const QString &address) override;
    void m_Tools_UpdateClick();
    void m_Tools_DecryptorClick();
    void m_Tools_DecompressorClick();
    void m_Tools_TranslatorClick();
    // The help page's commands (THelpPage).
    void m_Help_DonateClick();
    bool BrowserPresent() const;
    // Workers whose end has not been reported yet (update checks, the overdue check).
    int RunningWorkers() const;

    // State (read by tests and by the other windows).
    int ExitMarker() const { return m_exitMarker; }
    bool Initialized() const { return m_initialized; }
    bool IsBusy() const;
    bool EngineIsPresent() const override { return m_enginePresent; }
    bool ShutdownAfterBackup() const;
    bool TrayMenuLocked() const { return m_trayLockDepth > 0; }
    // The session has no notification area (yet): the window is shown and closing minimises it.
    bool NoTrayArea() const { return m_noTrayArea; }
    // The last commands posted to the engine (word and parameters), newest last.
    QList<QStringList> RecentCommands() const { return m_recentCommands; }
    // How many presence reports arrived, repeated ones included.
    int PresenceReports() const { return m_presenceReports; }

    TGlobalUtils *GlobalUtils() const override { return m_globalUtils.get(); }
    TSettings *Settings() const override { return m_settings.get(); }
    TTranslator *Translator() const override { return m_translator.get(); }
    TUISettings *UISettings() const override { return m_uiSettings.get(); }

    // Components.
    QMenu *m_List, *m_List_View, *m_Task, *m_Help;
    QAction *m_List_New, *m_List_Open, *m_List_Save, *m_List_Refresh;
    QAction *m_List_ViewIcon, *m_List_ViewSmallIcon, *m_List_ViewList, *m_List_ViewReport;
    QAction *m_Task_RunAll, *m_Task_RunSelected, *m_Task_Abort, *m_Task_ShutDown;
    QAction *m_Task_New, *m_Task_Edit, *m_Task_Clone, *m_Task_Delete, *m_Task_Attributes;
    QAction *m_Help_About;
    QAction *m_Tools_Options;
    QToolButton *b_Options;
    // The task list's pop-up ("pop_Main"), made when it first opens (or is asked for).
    QMenu *ListPopup();
    QMenu *pop_Main = nullptr, *m_Style = nullptr;
    QAction *m_Pop_New = nullptr, *m_Pop_Edit = nullptr;
    QAction *m_Pop_RunSelected = nullptr, *m_Pop_Clone = nullptr, *m_Pop_Delete = nullptr, *m_Pop_Disable = nullptr,
            *m_Pop_Reset = nullptr;
    QAction *m_StyleIcon = nullptr, *m_StyleSmallIcons = nullptr, *m_StyleList = nullptr, *m_StyleReport = nullptr;
    QMenu *pop_Tray;
    QAction *m_pop_Open, *m_Pop_RunAll, *m_pop_About, *m_Exit;
    QToolBar *tb_Main;
    QToolButton *b_RunAll, *b_RunSelected, *b_Abort, *b_New, *b_About;
    QSplitter *splitter_Main;
    TTaskListPage *panel_Left;
    QTabWidget *pc_Main;
    QWidget *tab_Properties;
    THistoryPage *tab_History;
    TLogPage *tab_Log;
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
    THelpPage *tab_Help;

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
    bool m_toolbarFitPending = false;
    int m_toolbarCaptionsWidth = 0;

    void CreateComponents();
    void FitToolbar(bool captionsChanged);
    void CreateToolsComponents();
    void TranslateToolsCaptions();
    void TranslateToolsHints();
    void StartUp();
    void ShutDown();
    void LayoutBottomBar();
    void ShowListPopup(const QPoint &globalPos);
    void ConnectViewStyles(const QList<QPair<QAction *, int>> &styles);
    void TranslateListPopup();
    // interface_Main_Options.cpp: the Tools menu's Options entry and its toolbar button (after
    // CreateToolsComponents, which makes the menu).
    void CreateOptionsComponents();
    void TranslateOptionsCaptions();
    void ApplyOptionsAppearance();
    void UpdateTaskMenu();
    void UpdateListMenu();
    void SecondInstanceClose();
    bool SaveSettingsLogged();
    void PostCloseToWindow(const QString &className);

    TCommandLine m_commandLine;
    int m_exitMarker = -1;
    bool m_initialized = true;
    bool m_positionsPending = true;
    QList<int> m_pendingSplitterSizes;
    bool m_usePipes = true;
    bool m_enginePresent = true;
    bool m_noTrayArea = false;
    QString m_groupProblem; // why the engine's folders are out of reach, shown once at start
    bool m_longOperationAbort = false;
    QDateTime m_lastPasswordTime;
    bool m_passwordPromptOpen = false;
    int m_hotKeyIndex = 0;
    int m_trayLockDepth = 0;
    bool m_shown = false;
    bool m_optionsOpen = false;
    bool m_shutDown = false;
    bool m_closeRequested = false;
    bool m_closeAccepted = false;
    bool m_showHints = true;
    QList<QStringList> m_recentCommands;
    int m_presenceReports = 0;

    QList<QIcon> m_taskImagesSmall;

    std::unique_ptr<TGlobalUtils> m_globalUtils;
    std::unique_ptr<TSettings> m_settings;
    std::unique_ptr<TTranslator> m_translator;
    std::unique_ptr<TUISettings> m_uiSettings;
    std::unique_ptr<vw::platform::TNamedMutex> m_uiFlagMutex;
    std::unique_ptr<vw::platform::TNamedMutex> m_instanceMutex;
    TTrayIcon *m_trayIcon = nullptr;
    std::unique_ptr<TKesTools> m_tools;
    std::unique_ptr<TEngineLink> m_link;
    std::unique_ptr<vw::main::THotKey> m_hotKey;
    std::unique_ptr<vw::ui::TBackgroundWork> m_work;
    TUpdateChecks *m_checks = nullptr;
    TRunController *m_run = nullptr;
};
