#pragma once
#include <QObject>
#include <QString>

class IMainHost;
class QLabel;
class TKesBarW;
class TLogPage;
class TTaskListModel;
class TTrayIcon;

// Running backups: the Run all, Run selected, Abort and "shut down when done" commands, and what
// the window shows while a backup runs (the status line, the two progress bars, the running
// task's mark, the tray icon's animation and tip, the balloons, the end sound).
class TRunController : public QObject
{
    Q_OBJECT
public:
    // What the controller shows on: the window's status line and progress bars.
    struct TDisplay
    {
        QLabel *status;
        TKesBarW *partial;
        TKesBarW *total;
    };
    TRunController(IMainHost &host, TTaskListModel &tasks, TLogPage &log, TTrayIcon &tray, const TDisplay &display,
                   QObject *parent = nullptr);

    bool IsBusy() const { return m_busy; }
    bool ShutdownAfterBackup() const { return m_shutdownAfterBackup; }
    QString LastSoundPlayed() const { return m_lastSound; }
    // The status line's text while no backup runs (the list's name and sizes).
    void SetIdleText(const QString &text);
    QString IdleText() const { return m_idleText; }

    // The engine's reports.
    void BackupStartedAt(quint64 arrival);
    void BackupFinished();
    void ShowProgress(const QString &task, const QString &text, int partial, int total, int kind);
    // The engine went away: no backup runs any more. Returns whether one ran.
    bool DropBusy();
    // After DropBusy: the display goes back to idle and a run that was going is said to have ended.
    void EngineGone(bool wasBusy);
    // An error line of the engine (counted while a backup runs).
    void NoteErrorLine();
    void ResetProgressDisplay();

    // Commands.
    void m_Task_RunAllClick();
    void m_Task_RunSelectedClick();
    void m_Task_AbortClick();
    void m_Task_ShutDownClick();

signals:
    void BusyChanged(bool busy);
    void ProgressShown(const QString &task, int partial, int total);

private:
    // The run dialog; shutdown: the check box's state on OK (left as it is without the dialog).
    bool AskRunDialog(const QString &prompt, bool &shutdown);
    // What Run all and Run selected check first: the password, a running backup, the run
    // dialog, the engine. True when the command may go on; shutdown is the choice to keep
    // when the command is posted.
    bool RunGuard(const QString &prompt, bool &shutdown);
    void PlayEndSound(const QString &file);

    IMainHost &m_host;
    TTaskListModel &m_tasks;
    TLogPage &m_log;
    TTrayIcon &m_tray;
    TDisplay m_display;
    bool m_busy = false;
    bool m_shutdownAfterBackup = false;
    int m_runErrorLines = 0; // the engine's error lines since the backup began
    QString m_runningTaskName;
    QString m_idleText;
    QString m_lastSound;
    bool m_soundProblemLogged = false;
};
