// Running, aborting and the progress display; the engine's requests.
#include "main/interface_Main.h"

#include "ui/BackgroundWork.h"
#include "main/LogPage.h"
#include "main/SoundModule.h"
#include "main/TaskListModel.h"
#include "ui/DisplayTexts.h"
#include "ui/Images.h"
#include "ui/ListViewW.h"
#include "model/CommaText.h"
#include "model/KesCommonW.h"
#include "model/Settings.h"
#include "model/TextFormat.h"
#include "model/UISettings.h"
#include "model/bmConstants.h"
#include "model/bmTranslator.h"
#include "ui/KesBarW.h"
#include "ui/KesDialogsW.h"
#include "ui/interface_SpecialDialog.h"

#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QTabWidget>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>

namespace {

// Turns the engine's reports into what the user sees and turns Run, Abort and shutdown clicks into
// engine commands. A click passes its checks and posts a command, but the busy state changes only
// when a report comes back: a start report sets it, and a finish report or the loss of the engine
// clears it. Between those, progress reports drive the bars, the tray tip and the status text. The
// shutdown choice is stored with a run request and used up by the finish report. Slow requests go
// to background work with a copy of the tools object, and their callbacks log the outcome.
QString Title()
{
    return vw::ui::ProductTitleText();
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Engine reports

void Tform_KB8_Main::EnginePresent()
{
    // Counts every report, even one that changes nothing; the rest of the method runs just on the
    // change from absent to present, so repeated reports neither log again nor touch the icon.
    ++m_presenceReports;
    if (m_enginePresent)
        return;
    ShowIdleIcon(true);
    m_enginePresent = true;
    LogLine(m_translator->Message(155));
}

// Losing the engine also ends a running backup, but without the finish hints, sound, history
// refresh or shutdown. Because m_busy is cleared here, a finish report that still arrives
// afterwards is dropped by the guard in BackupFinished.
void Tform_KB8_Main::EngineAbsent()
{
    ++m_presenceReports;
    if (!m_enginePresent)
        return;
    ShowIdleIcon(false);
    m_enginePresent = false;
    // Remembered before the flag is cleared, so that BusyChanged(false) is sent only if listeners
    // had a running backup to end.
    const bool wasBusy = m_busy;
    m_busy = false;
    LogLine(m_translator->Message(156), true);
    ResetProgressDisplay();
    if (wasBusy)
        emit BusyChanged(false);
}

// A start without a known arrival number: 0 makes BackupStartedAt begin the error count at zero
// instead of asking the log page for lines that came after the start.
void Tform_KB8_Main::BackupStarted()
{
    BackupStartedAt(0);
}

void Tform_KB8_Main::BackupStartedAt(quint64 arrival)
{
    // A second start report during a run is ignored; otherwise it would reset the bars and the
    // error count halfway through.
    if (m_busy)
        return;
    m_busy = true;
    ResetProgressDisplay();
    // Must follow the reset, which paints both bars silver. ShowProgress recolours the partial bar
    // alone, so the total bar keeps this colour until the next reset.
    pb_Total->SetColorScheme(TColorSchemeW::Brown);
    StartAnimation();
    // The two feeds reach the window through two readers: lines that arrived after the start
    // may be written before it, and they belong to this backup.
    if (m_uiSettings->ClearLogTabWhenABackupBegins)
        tab_Log->ClearArrivedUpTo(arrival);
    // Error lines that reached the log before this report was handled are counted in, so
    // BackupFinished can mention them. With arrival 0 there is no point to count from.
    m_runErrorLines = arrival != 0 ? tab_Log->ErrorLinesArrivedAfter(arrival) : 0;
    if (m_uiSettings->ShowBackupHints)
        ShowBalloon(FormatMessage(*m_translator, 157, Title()), 5000);
    if (m_uiSettings->AutomaticallyShowTheLogFile)
        pc_Main->setCurrentWidget(tab_Log);
    // Sent last, when the flag, the display and the log page are already in their running state
    // for whoever listens.
    emit BusyChanged(true);
}

// Shows one progress report on the bars, in the task list, in the tray tip and in the status text.
// The kind picks both the operation's name and the partial bar's colour; for example, kind 1 gives
// message 163 and blue.
void Tform_KB8_Main::ShowProgress(const QString &task, const QString &text, int partial, int total, int kind)
{
    pb_Partial->SetPosition(partial);
    pb_Total->SetPosition(total);
    const TTranslator &tr = *m_translator;
    QString operation;
    TColorSchemeW scheme = TColorSchemeW::Black;
    switch (kind) {
    case 0: operation = tr.Message(162); scheme = TColorSchemeW::Green; break;
    case 1: operation = tr.Message(163); scheme = TColorSchemeW::Blue; break;
    case 2: operation = tr.Message(164); scheme = TColorSchemeW::Violet; break;
    case 3: operation = tr.Message(165); scheme = TColorSchemeW::Red; break;
    case 4: operation = tr.Message(166); scheme = TColorSchemeW::Orange; break;
    case 5: operation = tr.Message(168); scheme = TColorSchemeW::Yellow; break;
    case 6: operation = tr.Message(169); scheme = TColorSchemeW::Pink; break;
    // An unknown kind still gets a name, and the scheme stays at the black it was initialised
    // with.
    default: operation = tr.Message(167); break;
    }
    pb_Partial->SetColorScheme(scheme);

    // The model is asked for the row and name only when the task changes, so the many reports
    // within one task reuse m_runningTaskName.
    if (task != m_taskModel->RunningTask()) {
        const int row = m_taskModel->SetRunning(task);
        m_runningTaskName = m_taskModel->TaskName(row);
    }

    // The bars got the raw values above; the texts and the tip are limited to 0..100. A partial of
    // 130 with a total of 40 therefore reads "100% (40%)" in the tip.
    const int p = std::clamp(partial, 0, 100);
    const int t = std::clamp(total, 0, 100);
    SetTrayTip(FormatText(u"%s - %s %d%% (%d%%)"_qs, {m_runningTaskName, operation, p, t}));
    status_Left->setText(FormatText(u"%s: %s"_qs, {operation, vw::ui::FileNamePart(text)}));
    emit ProgressShown(task, partial, total);
    // Lets the window repaint between reports that come in quick succession. User input is held
    // back, so a click cannot start a command in the middle of this call; other events, such as
    // timers, can still run here.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

// Puts the display into its idle state; used at the start, at the end and when the engine is lost.
// Clearing the running task makes the next run's first report look its task up again, even if it
// is the same task as before.
void Tform_KB8_Main::ResetProgressDisplay()
{
    pb_Partial->SetPosition(0);
    pb_Total->SetPosition(0);
    pb_Partial->SetColorScheme(TColorSchemeW::Silver);
    pb_Total->SetColorScheme(TColorSchemeW::Silver);
    status_Left->setText(m_idleStatusText);
    m_taskModel->SetRunning(QString());
    m_runningTaskName.clear();
}

void Tform_KB8_Main::BackupFinished()
{
    // Without a running backup there is nothing to finish, so a repeated report cannot play the
    // sound or shut the computer down twice.
    if (!m_busy)
        return;
    m_busy = false;
    ResetProgressDisplay();
    ShowIdleIcon(m_enginePresent);
    // A backup that reported errors must not read as a success.
    const QString errors = m_runErrorLines > 0 ? FormatMessage(*m_translator, 770, m_runErrorLines) : QString();
    // Cleared for the next run; the error text was built just above and is what the balloon and
    // the dialog use from here on.
    m_runErrorLines = 0;
    // Appends the error text on a line of its own, or returns the message unchanged when the run
    // had no errors.
    auto withErrors = [&errors](const QString &text) { return errors.isEmpty() ? text : text + u'\n' + errors; };
    if (m_uiSettings->ShowBackupHints)
        ShowBalloon(withErrors(FormatMessage(*m_translator, 158, Title())), 5000);
    if (m_uiSettings->PlaySound)
        PlayEndSound(m_uiSettings->FileToPlay);
    RefreshHistory();
    if (m_shutdownAfterBackup) {
        // The shutdown command may wait (for an authentication prompt, for instance): it runs on a
        // thread of its own and its result is logged when it comes.
        const bool force = m_settings->GetKillWhenShuttingDown();
        // The setting is read beforehand and captured by value, as is the tools object, so the
        // worker does not reach into the window's members.
        m_work->Start([tools = *m_tools, force] { return tools.ShutdownComputer(false, force); },
                      [this](int code) {
                          if (code != 0)
                              LogLine(FormatMessage(*m_translator, 499, m_tools->SystemErrorText(code)), true);
                          else
                              LogLine(m_translator->Message(498));
                      });
        // The choice is good for one backup; left set, it would shut the computer down after the
        // next one too.
        m_shutdownAfterBackup = false;
    }
    emit BusyChanged(false);
    // The dialog comes last, when the state is idle, listeners have been told and a requested
    // shutdown has been started.
    if (m_uiSettings->ShowADialogWhenABackupIsDone)
        InfoBox(withErrors(m_translator->Message(159)));
}

// Plays the given file, or falls back to the system beep when the name is empty, the file is
// missing, the module cannot play it or the program is built without the sound module. m_lastSound
// holds the file that was played and is empty after a beep.
void Tform_KB8_Main::PlayEndSound(const QString &file)
{
#ifdef VW_HAVE_SOUND_MODULE
    // The sound module (and with it Qt Multimedia) loads here, the first time a sound plays.
    if (!file.isEmpty() && QFileInfo(file).isFile()) {
        vw::main::TSoundModule &module = vw::main::ProgramSoundModule();
        if (module.Play(file)) {
            m_lastSound = file;
            return;
        }
        // Said once: the module stays unusable for the rest of the run.
        if (!module.Error().isEmpty() && !m_soundProblemLogged) {
            m_soundProblemLogged = true;
            LogLine(FormatMessage(*m_translator, 760, module.Error()), true);
        }
    }
#endif
    m_lastSound.clear();
    QApplication::beep();
}

// The engine's requests wait for programs and windows (opening a document waits up to 5 s for
// its handler, closing a window up to 6 s, a program as long as it runs): each runs on a thread
// of its own and its result is logged when it comes. The program never waits for them at exit.
void Tform_KB8_Main::RunRequest(const QString &program, const QString &parameters)
{
    // The result follows the Windows ShellExecute convention: values above 32 mean success and the
    // rest are error codes, so a result of 2 is logged as a failure with its shell message.
    m_work->Start([tools = *m_tools, program, parameters] { return tools.OpenWithShell(program, parameters); },
                  [this, program](int result) {
                      if (result <= 32)
                          LogLine(FormatMessage(*m_translator, 181, program, m_translator->ShellErrorMessage(result)),
                                  true);
                      else
                          LogLine(FormatMessage(*m_translator, 180, program));
                  });
}

void Tform_KB8_Main::RunAndWaitRequest(const QString &program, const QString &parameters, TRequestDone done)
{
    m_work->Start([tools = *m_tools, program, parameters] { return tools.RunAndWait(program, parameters, false); },
                  [this, program, done](int code) {
                      if (code != 0)
                          LogLine(FormatMessage(*m_translator, 184, program, m_tools->SystemErrorText(code)), true);
                      else
                          LogLine(FormatMessage(*m_translator, 183, program));
                      // The engine gets its answer whether the program succeeded or not, with the
                      // code as decimal text, for example "0" or "5". The optional done callback
                      // follows the answer.
                      PostEngineCommand(u"CMD_UIRESPONSE"_qs, QString::number(code));
                      if (done)
                          done();
                  });
}

void Tform_KB8_Main::CloseWindowRequest(const QString &window, bool force)
{
    m_work->Start([tools = *m_tools, window, force] { return tools.CloseProgram(window, force); },
                  [this, window](int result) {
                      // Result 0 means closed; 1 and the remaining values are failures that differ
                      // in the reason added to the message.
                      if (result == 0)
                          LogLine(FormatMessage(*m_translator, 200, window));
                      else
                          LogLine(FormatMessage(*m_translator, 201, window,
                                                result == 1 ? m_translator->Message(202) : m_translator->Message(203)),
                                  true);
                  });
}

// ---------------------------------------------------------------------------------------------
// Commands

bool Tform_KB8_Main::AskRunDialog(const QString &prompt, bool &shutdown)
{
    // Starts from the standing choice, so with confirmation switched off a run keeps the shutdown
    // setting it already had.
    shutdown = m_shutdownAfterBackup;
    if (!m_uiSettings->ConfirmRun)
        return true;
    TTrayMenuLock lock(*this);
    return AskCondition(Title(), prompt, m_translator->Message(496), shutdown, m_translator->Message(497));
}

// The checks shared by both Run commands: password, no backup running, the user's consent, engine
// present. The caller must store the shutdown value itself, and only after a true result.
bool Tform_KB8_Main::RunGuard(const QString &prompt, bool &shutdown)
{
    if (!CheckPassword())
        return false;
    if (m_busy) {
        InfoBox(m_translator->Message(450));
        return false;
    }
    if (!AskRunDialog(prompt, shutdown))
        return false;
    // Tested after the question, so an engine reported lost while the dialog was open is noticed
    // too.
    if (!m_enginePresent) {
        InfoBox(m_translator->Message(465));
        return false;
    }
    return true;
}

void Tform_KB8_Main::m_Task_RunAllClick()
{
    bool shutdown = false;
    if (!RunGuard(m_translator->Message(452), shutdown))
        return;
    // The choice holds only for a run that is asked for.
    m_shutdownAfterBackup = shutdown;
    LogLine(m_translator->Message(508));
    PostEngineCommand(u"CMD_BACKUPALL"_qs);
}

void Tform_KB8_Main::m_Task_RunSelectedClick()
{
    bool shutdown = false;
    if (!RunGuard(m_translator->Message(453), shutdown))
        return;
    // An empty selection ends the command before the shutdown choice is stored, so nothing is left
    // behind for a later run.
    const QList<int> rows = lv_List->SelectedRows();
    if (rows.isEmpty())
        return;
    QStringList ids;
    for (int r : rows)
        ids << m_taskModel->TaskID(r);
    m_shutdownAfterBackup = shutdown;
    LogLine(m_translator->Message(509));
    // The engine is given task IDs, not row numbers: rows 0 and 2 with the IDs A1 and C3 are sent
    // as one comma text of A1 and C3.
    PostEngineCommand(u"CMD_BACKUPSELECTED"_qs, ToCommaText(ids));
}

void Tform_KB8_Main::m_Task_AbortClick()
{
    if (!CheckPassword())
        return;
    if (!m_busy) {
        InfoBox(m_translator->Message(451));
        return;
    }
    if (m_uiSettings->ConfirmAbort) {
        const bool yes = QuestionBox(m_translator->Message(454)) == KesBox::IdYes;
        if (!yes)
            return;
    }
    // Dropped before the command goes out, because the finish report that follows an abort would
    // otherwise still shut the computer down. m_busy is left alone until the engine reports.
    m_shutdownAfterBackup = false;
    PostEngineCommand(u"CMD_ABORT"_qs);
}

void Tform_KB8_Main::m_Task_ShutDownClick()
{
    if (!CheckPassword())
        return;
    if (!m_busy)
        return;
    // Switches the choice on or off for the running backup; UpdateTaskMenu picks the entry's
    // caption from it the next time the menu opens.
    m_shutdownAfterBackup = !m_shutdownAfterBackup;
    LogLine(m_translator->Message(500));
}

void Tform_KB8_Main::status_LeftDblClick()
{
    InfoBox(FormatMessage(*m_translator, 138, m_settings->GetCurrentList()));
}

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
    m_Task_ShutDown->setText(m_shutdownAfterBackup ? m_translator->InterfaceText(614) : m_translator->InterfaceText(613));
    m_Task_Delete->setEnabled(selection);
    m_Task_Edit->setEnabled(selection);
    m_Task_Clone->setEnabled(selection);
    m_Task_Attributes->setEnabled(selection);
}

void Tform_KB8_Main::LayoutBottomBar()
{
    QRect partial, total;
    LayoutProgressBars(status_Right->width(), status_Right->height(), partial, total);
    pb_Partial->setGeometry(partial);
    pb_Total->setGeometry(total);
}
