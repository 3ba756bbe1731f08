// Running, aborting and the progress display; the engine's requests.
#include "main/interface_Main.h"

#include "main/ListViewW.h"
#include "model/CommaText.h"
#include "model/KesCommonW.h"
#include "model/Settings.h"
#include "model/TextFormat.h"
#include "model/UISettings.h"
#include "model/bmConstants.h"
#include "model/bmTranslator.h"
#include "options/KesBarW.h"
#include "options/KesDialogsW.h"
#include "task/interface_SpecialDialog.h"

#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QTabWidget>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QtConcurrent/QtConcurrentRun>
#include <QFutureWatcher>
#ifdef VW_HAVE_MULTIMEDIA
#include <QSoundEffect>
#endif

namespace {

// Builds a new string at each call from the product title constant, which is stored as UTF-16.
QString Title()
{
    return QString::fromUtf16(bm::ProductTitle);
}

// Pairs the message number of an operation's name with its bar colour. The number becomes text
// through MsgText at the time of use.
struct OperationKind
{
    int message;
    TColorSchemeW scheme;
};

// The numbers can't be computed as 162 + kind: kind 4 gives 166, but 5 gives 168, because 167
// belongs to the default. An unknown kind such as 7 or -1 therefore shows message 167 in black.
OperationKind KindOf(int kind)
{
    switch (kind) {
    case 0: return {162, TColorSchemeW::Green};
    case 1: return {163, TColorSchemeW::Blue};
    case 2: return {164, TColorSchemeW::Violet};
    case 3: return {165, TColorSchemeW::Red};
    case 4: return {166, TColorSchemeW::Orange};
    case 5: return {168, TColorSchemeW::Yellow};
    case 6: return {169, TColorSchemeW::Pink};
    default: return {167, TColorSchemeW::Black};
    }
}

QString FileNamePart(const QString &path)
{
    // lastIndexOf gives -1 for a missing separator, so a text without one starts at 0 and is
    // returned whole. "C:\a\b.txt" has its last separator at 4 and yields "b.txt"; a path that
    // ends in a separator yields an empty string.
    const qsizetype i = std::max({path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')),
                                  path.lastIndexOf(QLatin1Char(':'))});
    return path.mid(i + 1);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Engine reports

void Tform_KB8_Main::EnginePresent()
{
    // A repeated report changes nothing, so the log gets one line per change of state.
    if (m_enginePresent)
        return;
    ShowIdleIcon(true);
    m_enginePresent = true;
    LogLine(MsgText(155));
}

void Tform_KB8_Main::EngineAbsent()
{
    if (!m_enginePresent)
        return;
    ShowIdleIcon(false);
    m_enginePresent = false;
    // Clearing the flag makes a BackupFinished that arrives later return at once, without its
    // sound, hint or shutdown.
    m_busy = false;
    LogLine(MsgText(156), true);
    ResetProgressDisplay();
}

void Tform_KB8_Main::BackupStarted()
{
    if (m_busy)
        return;
    m_busy = true;
    ResetProgressDisplay();
    // This must follow ResetProgressDisplay, which paints both bars silver.
    pb_Total->SetColorScheme(TColorSchemeW::Brown);
    StartAnimation();
    if (m_uiSettings->ClearLogTabWhenABackupBegins)
        re_Log->clear();
    if (m_uiSettings->ShowBackupHints)
        ShowBalloon(vw::FormatText(MsgText(157), {Title()}), 5000);
    if (m_uiSettings->AutomaticallyShowTheLogFile)
        pc_Main->setCurrentWidget(tab_Log);
}

// Works on the row of one running task at a time. The row's own icon is kept in m_runningTaskIcon
// while the running icon covers it, and is put back here when another task reports, or in
// ResetProgressDisplay.
void Tform_KB8_Main::ShowProgress(const QString &task, const QString &text, int partial, int total, int kind)
{
    pb_Partial->SetPosition(partial);
    pb_Total->SetPosition(total);
    const OperationKind op = KindOf(kind);
    const QString operation = MsgText(op.message);
    pb_Partial->SetColorScheme(op.scheme);

    if (task != m_runningTaskID) {
        if (!m_runningTaskID.isEmpty()) {
            // The row is looked up by ID again because its position in the list may differ from
            // when the task began.
            const int old = FindTaskRow(m_runningTaskID);
            if (old >= 0)
                lv_List->SetRowImage(old, m_runningTaskIcon);
        }
        const int row = FindTaskRow(task);
        if (row >= 0) {
            // Read the icon before SetRowImage below replaces it, or the row would keep the
            // running icon afterwards.
            m_runningTaskIcon = lv_List->RowImage(row);
            m_runningTaskID = task;
            m_runningTaskName = lv_List->Text(row, 0);
            lv_List->SetRowImage(row, vw::main::imgRunning);
        } else {
            // A task that isn't in the list leaves no ID behind, so its next report searches
            // again, and the tray tip shows an empty name.
            m_runningTaskID.clear();
            m_runningTaskName.clear();
            m_runningTaskIcon = -1;
        }
    }

    // Only the text is limited here; the bars above got the raw values. A partial of 130 reads as
    // 100%, and -5 as 0%.
    const int p = std::clamp(partial, 0, 100);
    const int t = std::clamp(total, 0, 100);
    SetTrayTip(vw::FormatText(u"%s - %s %d%% (%d%%)"_qs, {m_runningTaskName, operation, p, t}));
    status_Left->setText(vw::FormatText(u"%s: %s"_qs, {operation, FileNamePart(text)}));
    // Lets the window repaint between reports. User input is held back, so a click can't start a
    // command in the middle of this update.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void Tform_KB8_Main::ResetProgressDisplay()
{
    pb_Partial->SetPosition(0);
    pb_Total->SetPosition(0);
    pb_Partial->SetColorScheme(TColorSchemeW::Silver);
    pb_Total->SetColorScheme(TColorSchemeW::Silver);
    status_Left->setText(m_idleStatusText);
    // The icon is restored before the three fields are cleared, since it is found through them. A
    // stored icon of -1 means there is nothing to put back.
    if (!m_runningTaskID.isEmpty()) {
        const int row = FindTaskRow(m_runningTaskID);
        if (row >= 0 && m_runningTaskIcon >= 0)
            lv_List->SetRowImage(row, m_runningTaskIcon);
    }
    m_runningTaskID.clear();
    m_runningTaskName.clear();
    m_runningTaskIcon = -1;
}

void Tform_KB8_Main::BackupFinished()
{
    if (!m_busy)
        return;
    // Cleared first, so that a second report of the same end stops at the guard above.
    m_busy = false;
    ResetProgressDisplay();
    ShowIdleIcon(m_enginePresent);
    if (m_uiSettings->ShowBackupHints)
        ShowBalloon(vw::FormatText(MsgText(158), {Title()}), 5000);
    if (m_uiSettings->PlaySound)
        PlayEndSound(m_uiSettings->FileToPlay);
    RefreshHistory();
    if (m_shutdownAfterBackup) {
        const int code = ShutdownComputer(false, m_settings->KillWhenShuttingDown());
        if (code != 0)
            LogLine(vw::FormatText(MsgText(499), {SystemErrorText(code)}), true);
        else
            LogLine(MsgText(498));
        // The wish holds for one backup: it is dropped whether the shutdown call succeeded or not,
        // and the next backup starts without it.
        m_shutdownAfterBackup = false;
    }
    if (m_uiSettings->ShowADialogWhenABackupIsDone)
        InfoBoxW(MsgText(159), Title());
}

// Falls back to a beep when the name is empty, isn't a file, or the build has no multimedia
// support; m_lastSound is then empty.
void Tform_KB8_Main::PlayEndSound(const QString &file)
{
    if (!file.isEmpty() && QFileInfo(file).isFile()) {
#ifdef VW_HAVE_MULTIMEDIA
        auto *effect = new QSoundEffect(this);
        // playingChanged also fires when the sound starts, hence the test. deleteLater is needed
        // because the object is still sending its own signal at this point.
        connect(effect, &QSoundEffect::playingChanged, effect, [effect] {
            if (!effect->isPlaying())
                effect->deleteLater();
        });
        effect->setSource(QUrl::fromLocalFile(file));
        effect->play();
        m_lastSound = file;
        return;
#endif
    }
    m_lastSound.clear();
    QApplication::beep();
}

void Tform_KB8_Main::RefreshHistory()
{
    // The History page lists the selected task's backups; without it there is nothing to refresh.
}

void Tform_KB8_Main::CloseMainWindow()
{
    close();
}

void Tform_KB8_Main::RunRequest(const QString &program, const QString &parameters)
{
    const int result = OpenWithShell(program, parameters);
    // Follows the ShellExecute convention, where values up to 32 are errors and larger ones mean
    // success.
    if (result <= 32)
        LogLine(vw::FormatText(MsgText(181), {program, m_translator->ShellErrorMessage(result)}), true);
    else
        LogLine(vw::FormatText(MsgText(180), {program}));
}

void Tform_KB8_Main::RunAndWaitRequest(const QString &program, const QString &parameters)
{
    // The program runs on a worker; the window keeps handling its events until it ends.
    const QString commandLine = parameters.isEmpty() ? program : program + QLatin1Char(' ') + parameters;
    QFutureWatcher<int> watcher;
    QEventLoop loop;
    // Connected before the future is set, so the end of a very short program isn't missed. If it
    // is already over, the loop below is skipped.
    connect(&watcher, &QFutureWatcher<int>::finished, &loop, &QEventLoop::quit);
    // The worker gets its own copy of the command line and touches nothing of the window.
    watcher.setFuture(QtConcurrent::run([commandLine] { return RunAndWait(commandLine); }));
    if (!watcher.isFinished())
        loop.exec();
    const int code = watcher.result();
    if (code != 0)
        LogLine(vw::FormatText(MsgText(184), {program, SystemErrorText(code)}), true);
    else
        LogLine(vw::FormatText(MsgText(183), {program}));
    // The engine gets its answer in both cases, as a decimal exit or error code, with "0" for
    // success.
    PostEngineCommand(u"CMD_UIRESPONSE"_qs, QString::number(code));
}

void Tform_KB8_Main::CloseWindowRequest(const QString &window, const QString &force)
{
    // Only the word TRUE, in any case, forces the closing; an empty or different text does not.
    const int result = CloseProgram(window, force.compare(u"TRUE"_qs, Qt::CaseInsensitive) == 0);
    if (result == CloseProgramClosed)
        LogLine(vw::FormatText(MsgText(200), {window}));
    else
        LogLine(vw::FormatText(MsgText(201), {window, MsgText(result == CloseProgramNotFound ? 202 : 203)}), true);
}

// ---------------------------------------------------------------------------------------------
// Commands

bool Tform_KB8_Main::AskRunDialog(int prompt)
{
    // Without the question, the shutdown wish stays as it was.
    if (!m_uiSettings->ConfirmRun)
        return true;
    // The dialog edits a copy, so cancelling leaves m_shutdownAfterBackup unchanged.
    bool flag = m_shutdownAfterBackup;
    LockTrayMenu();
    const bool ok = AskCondition(Title(), MsgText(prompt), MsgText(496), MsgText(497), flag);
    // Unlock before either return, or the tray menu would stay locked.
    UnlockTrayMenu();
    if (!ok)
        return false;
    m_shutdownAfterBackup = flag;
    return true;
}

void Tform_KB8_Main::m_Task_RunAllClick()
{
    if (!CheckPassword())
        return;
    if (m_busy) {
        InfoBoxW(MsgText(450), Title());
        return;
    }
    if (!AskRunDialog(452))
        return;
    // Tested after the dialog, because the engine may come or go while the question is open.
    if (m_enginePresent) {
        LogLine(MsgText(508));
        PostEngineCommand(u"CMD_BACKUPALL"_qs);
    } else {
        InfoBoxW(MsgText(465), Title());
    }
}

void Tform_KB8_Main::m_Task_RunSelectedClick()
{
    if (!CheckPassword())
        return;
    if (m_busy) {
        InfoBoxW(MsgText(450), Title());
        return;
    }
    if (!AskRunDialog(453))
        return;
    if (m_enginePresent) {
        // The selection is read after the question is answered. An empty one ends the command
        // without a message.
        const QList<int> rows = lv_List->SelectedRows();
        if (rows.isEmpty())
            return;
        QStringList ids;
        // Column 1 holds the task's ID, while column 0 holds its name.
        for (int r : rows)
            ids << lv_List->Text(r, 1);
        LogLine(MsgText(509));
        PostEngineCommand(u"CMD_BACKUPSELECTED"_qs, ToCommaText(ids));
    } else {
        InfoBoxW(MsgText(465), Title());
    }
}

void Tform_KB8_Main::m_Task_AbortClick()
{
    if (!CheckPassword())
        return;
    if (!m_busy) {
        InfoBoxW(MsgText(451), Title());
        return;
    }
    if (m_uiSettings->ConfirmAbort) {
        LockTrayMenu();
        const bool yes = QuestionBoxW(MsgText(454), Title());
        UnlockTrayMenu();
        if (!yes)
            return;
    }
    // Dropped before the command goes out, so the end report of the aborted backup doesn't shut
    // the computer down. m_busy stays set until that report arrives or the engine goes away.
    m_shutdownAfterBackup = false;
    PostEngineCommand(u"CMD_ABORT"_qs);
}

void Tform_KB8_Main::m_Task_ShutDownClick()
{
    if (!CheckPassword())
        return;
    if (!m_busy)
        return;
    // A toggle that works only during a backup; BackupFinished acts on the value it finds at the
    // end.
    m_shutdownAfterBackup = !m_shutdownAfterBackup;
    LogLine(MsgText(500));
}

void Tform_KB8_Main::status_LeftDblClick()
{
    InfoBoxW(vw::FormatText(MsgText(138), {m_settings->CurrentList()}), Title());
}

// Polls the state, so the code that changes m_busy or the selection needn't touch the buttons. An
// absent engine doesn't disable them; the run commands report it when clicked.
void Tform_KB8_Main::tim_UITimer()
{
    const bool selection = lv_List->SelectedCount() > 0;
    b_Abort->setEnabled(m_busy);
    b_RunSelected->setEnabled(!m_busy && selection);
    b_RunAll->setEnabled(!m_busy);
}

void Tform_KB8_Main::UpdateTaskMenu()
{
    const bool selection = lv_List->SelectedCount() > 0;
    m_Task_RunAll->setEnabled(!m_busy);
    m_Task_RunSelected->setEnabled(!m_busy && selection);
    m_Task_Abort->setEnabled(m_busy);
    m_Task_ShutDown->setEnabled(m_busy);
    // The caption depends on the current wish: 614 when a shutdown is pending, 613 otherwise.
    m_Task_ShutDown->setText(IfText(m_shutdownAfterBackup ? 614 : 613));
    m_Task_Delete->setEnabled(selection);
    m_Task_Clone->setEnabled(selection);
    m_Task_Attributes->setEnabled(selection);
}

void Tform_KB8_Main::LayoutBottomBar()
{
    QRect partial, total;
    // Fills both rectangles through references from the current size of status_Right, so it has to
    // run again when that size changes.
    LayoutProgressBars(status_Right->width(), status_Right->height(), partial, total);
    pb_Partial->setGeometry(partial);
    pb_Total->setGeometry(total);
}
