/*
 * Turns the engine's reports into window and tray state, and posts the user's run commands to the
 * engine. A command leaves m_busy alone: the flag rises in BackupStartedAt and falls in
 * BackupFinished or DropBusy, so the window follows what the engine reports and not what was asked
 * for. When the engine goes away, DropBusy has to come first, and its result is handed to
 * EngineGone. The shutdown choice is stored when a run is posted, can be switched during the run,
 * and is acted on in BackupFinished.
 */
#include "main/RunController.h"

#include "link/EngineCommands.h"
#include "main/LogPage.h"
#include "main/MainHost.h"
#include "main/SoundModule.h"
#include "main/TaskListModel.h"
#include "main/TrayIcon.h"
#include "model/CommaText.h"
#include "model/KesCommonW.h"
#include "model/Settings.h"
#include "model/TextFormat.h"
#include "model/UISettings.h"
#include "model/bmTranslator.h"
#include "ui/DisplayTexts.h"
#include "ui/KesBarW.h"
#include "ui/KesDialogsW.h"
#include "ui/interface_SpecialDialog.h"
#include "ui/BackgroundWork.h"

#include <QApplication>
#include <QFileInfo>
#include <QLabel>

namespace {

QString Title()
{
    return vw::ui::ProductTitleText();
}

} // namespace

// The host, models, log and tray are held by reference, and the display's widgets by pointer. None
// is owned here, so they must outlive the controller.
TRunController::TRunController(IMainHost &host, TTaskListModel &tasks, TLogPage &log, TTrayIcon &tray,
                               const TDisplay &display, QObject *parent)
    : QObject(parent), m_host(host), m_tasks(tasks), m_log(log), m_tray(tray), m_display(display)
{
    setObjectName(QStringLiteral("run_Controller"));
}

void TRunController::SetIdleText(const QString &text)
{
    // Stored even during a backup, when the label shows progress: ResetProgressDisplay puts the
    // stored text up once the run ends.
    m_idleText = text;
    if (!m_busy)
        m_display.status->setText(m_idleText);
}

// ---------------------------------------------------------------------------------------------
// Engine reports

bool TRunController::DropBusy()
{
    // Read before it is cleared, because EngineGone needs the old state and can no longer find it
    // in m_busy.
    const bool wasBusy = m_busy;
    m_busy = false;
    return wasBusy;
}

void TRunController::EngineGone(bool wasBusy)
{
    // The display is reset even if no backup ran, but listeners hear of it only when the busy
    // state really changed.
    ResetProgressDisplay();
    if (wasBusy)
        emit BusyChanged(false);
}

void TRunController::NoteErrorLine()
{
    // Error lines that come before the start report are skipped here; BackupStartedAt counts them
    // from the log.
    if (m_busy)
        ++m_runErrorLines;
}

void TRunController::BackupStartedAt(quint64 arrival)
{
    // A repeated start report during a run is ignored, or it would clear the log and restart the
    // error count midway.
    if (m_busy)
        return;
    m_busy = true;
    // Must come before the colour is set, since the reset turns both bars silver.
    ResetProgressDisplay();
    m_display.total->SetColorScheme(TColorSchemeW::Brown);
    m_tray.StartAnimation();
    const TUISettings &ui = *m_host.UISettings();
    // The two feeds reach the window through two readers: lines that arrived after the start
    // may be written before it, and they belong to this backup.
    if (ui.ClearLogTabWhenABackupBegins)
        m_log.ClearArrivedUpTo(arrival);
    // Picks up the error lines that overtook the start report, which NoteErrorLine skipped while
    // m_busy was false. An arrival of 0 starts the count at 0 without asking the log.
    m_runErrorLines = arrival != 0 ? m_log.ErrorLinesArrivedAfter(arrival) : 0;
    if (ui.ShowBackupHints)
        m_tray.ShowBalloon(FormatMessage(*m_host.Translator(), 157, Title()), 5000);
    if (ui.AutomaticallyShowTheLogFile)
        m_host.ShowLogPage();
    emit BusyChanged(true);
}

void TRunController::ShowProgress(const QString &task, const QString &text, int partial, int total, int kind)
{
    m_display.partial->SetPosition(partial);
    m_display.total->SetPosition(total);
    const TTranslator &tr = *m_host.Translator();
    QString operation;
    TColorSchemeW scheme = TColorSchemeW::Black;
    // The kind colours the partial bar; the total bar keeps the brown of the start. Message
    // numbers do not simply follow the kind: 4 takes 166 but 5 takes 168, as 167 belongs to
    // unknown kinds, which stay black.
    switch (kind) {
    case 0: operation = tr.Message(162); scheme = TColorSchemeW::Green; break;
    case 1: operation = tr.Message(163); scheme = TColorSchemeW::Blue; break;
    case 2: operation = tr.Message(164); scheme = TColorSchemeW::Violet; break;
    case 3: operation = tr.Message(165); scheme = TColorSchemeW::Red; break;
    case 4: operation = tr.Message(166); scheme = TColorSchemeW::Orange; break;
    case 5: operation = tr.Message(168); scheme = TColorSchemeW::Yellow; break;
    case 6: operation = tr.Message(169); scheme = TColorSchemeW::Pink; break;
    default: operation = tr.Message(167); break;
    }
    m_display.partial->SetColorScheme(scheme);

    // The mark and the caption are fetched when the task changes and reused for the reports that
    // follow.
    if (task != m_tasks.RunningTask()) {
        const int row = m_tasks.SetRunning(task);
        m_runningTaskName = m_tasks.TaskName(row);
    }

    // The tip's percentages are held within 0 to 100: a partial of 130 shows as 100, a total of -5
    // as 0. The bars and ProgressShown get the values as reported.
    const int p = std::clamp(partial, 0, 100);
    const int t = std::clamp(total, 0, 100);
    m_tray.SetTip(FormatText(u"%s - %s %d%% (%d%%)"_qs, {m_runningTaskName, operation, p, t}));
    m_display.status->setText(FormatText(u"%s: %s"_qs, {operation, vw::ui::FileNamePart(text)}));
    emit ProgressShown(task, partial, total);
    // Lets the window repaint between reports that come in quick succession. User input is held
    // back, but timers and other events are delivered, so this object can be entered again from
    // here; keep this call last.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TRunController::ResetProgressDisplay()
{
    m_display.partial->SetPosition(0);
    m_display.total->SetPosition(0);
    m_display.partial->SetColorScheme(TColorSchemeW::Silver);
    m_display.total->SetColorScheme(TColorSchemeW::Silver);
    m_display.status->setText(m_idleText);
    // Without a running task the next ShowProgress sees a change and fetches the caption again,
    // even for the same task as before.
    m_tasks.SetRunning(QString());
    m_runningTaskName.clear();
}

void TRunController::BackupFinished()
{
    // A finish report without a run plays no sound and starts no shutdown.
    if (!m_busy)
        return;
    m_busy = false;
    ResetProgressDisplay();
    m_tray.ShowIdleIcon(m_host.EngineIsPresent());
    const TTranslator &tr = *m_host.Translator();
    const TUISettings &ui = *m_host.UISettings();
    // A backup that reported errors must not read as a success.
    const QString errors = m_runErrorLines > 0 ? FormatMessage(tr, 770, m_runErrorLines) : QString();
    m_runErrorLines = 0;
    // The count is already in the text, so resetting it above loses nothing. With 3 error lines,
    // balloon and dialog both get message 770 on a line below their own; with none, their text is
    // unchanged.
    auto withErrors = [&errors](const QString &text) { return errors.isEmpty() ? text : text + u'\n' + errors; };
    if (ui.ShowBackupHints)
        m_tray.ShowBalloon(withErrors(FormatMessage(tr, 158, Title())), 5000);
    if (ui.PlaySound)
        PlayEndSound(ui.FileToPlay);
    m_host.RefreshHistory();
    if (m_shutdownAfterBackup) {
        // The shutdown command may wait (for an authentication prompt, for instance): it runs on a
        // thread of its own and its result is logged when it comes.
        const bool force = m_host.Settings()->GetKillWhenShuttingDown();
        // The worker gets copies of the tools and of the force choice, so it does not reach into
        // the host from its thread. A result of 0 counts as success.
        m_host.Work().Start([tools = *m_host.Tools(), force] { return tools.ShutdownComputer(false, force); },
                            [this](int code) {
                                const TTranslator &tr = *m_host.Translator();
                                if (code != 0)
                                    m_host.LogLine(FormatMessage(tr, 499, m_host.Tools()->SystemErrorText(code)), true);
                                else
                                    m_host.LogLine(tr.Message(498), false);
                            });
        // Good for one backup: the next run shuts the computer down only if that is chosen again.
        m_shutdownAfterBackup = false;
    }
    // Sent before the message box, so that listeners do not wait for the user's answer.
    emit BusyChanged(false);
    if (ui.ShowADialogWhenABackupIsDone)
        m_host.InfoBox(withErrors(tr.Message(159)));
}

// Falls back to a beep when the file is empty or missing, the module fails, or the build has no
// module. m_lastSound names a file only if the module took it.
void TRunController::PlayEndSound(const QString &file)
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
            m_host.LogLine(FormatMessage(*m_host.Translator(), 760, module.Error()), true);
        }
    }
#endif
    m_lastSound.clear();
    QApplication::beep();
}

// ---------------------------------------------------------------------------------------------
// Commands

bool TRunController::AskRunDialog(const QString &prompt, bool &shutdown)
{
    // Preset to the current choice, so that the check box opens with it and it survives when
    // ConfirmRun is off.
    shutdown = m_shutdownAfterBackup;
    if (!m_host.UISettings()->ConfirmRun)
        return true;
    TTrayMenuLock lock(m_host);
    const TTranslator &tr = *m_host.Translator();
    return AskCondition(Title(), prompt, tr.Message(496), shutdown, tr.Message(497));
}

bool TRunController::RunGuard(const QString &prompt, bool &shutdown)
{
    if (!m_host.CheckPassword())
        return false;
    if (m_busy) {
        m_host.InfoBox(m_host.Translator()->Message(450));
        return false;
    }
    if (!AskRunDialog(prompt, shutdown))
        return false;
    // Tested after the dialog, which may have stood open for a while, so that the answer is fresh
    // when the command is posted.
    if (!m_host.EngineIsPresent()) {
        m_host.InfoBox(m_host.Translator()->Message(465));
        return false;
    }
    return true;
}

void TRunController::m_Task_RunAllClick()
{
    bool shutdown = false;
    if (!RunGuard(m_host.Translator()->Message(452), shutdown))
        return;
    // The choice holds only for a run that is asked for.
    m_shutdownAfterBackup = shutdown;
    m_host.LogLine(m_host.Translator()->Message(508), false);
    m_host.PostEngineCommand(CMD_BACKUPALL);
}

void TRunController::m_Task_RunSelectedClick()
{
    bool shutdown = false;
    if (!RunGuard(m_host.Translator()->Message(453), shutdown))
        return;
    // Read after the dialog has closed. With nothing selected the command ends here, before the
    // shutdown choice is stored.
    const QStringList ids = m_host.SelectedTaskIDs();
    if (ids.isEmpty())
        return;
    m_shutdownAfterBackup = shutdown;
    m_host.LogLine(m_host.Translator()->Message(509), false);
    m_host.PostEngineCommand(CMD_BACKUPSELECTED, ToCommaText(ids));
}

void TRunController::m_Task_AbortClick()
{
    if (!m_host.CheckPassword())
        return;
    if (!m_busy) {
        m_host.InfoBox(m_host.Translator()->Message(451));
        return;
    }
    if (m_host.UISettings()->ConfirmAbort) {
        const bool yes = m_host.QuestionBox(m_host.Translator()->Message(454)) == KesBox::IdYes;
        if (!yes)
            return;
    }
    // An aborted run must not end in a shutdown. m_busy stays true until the engine reports the
    // end.
    m_shutdownAfterBackup = false;
    m_host.PostEngineCommand(CMD_ABORT);
}

void TRunController::m_Task_ShutDownClick()
{
    if (!m_host.CheckPassword())
        return;
    // The choice can be switched here only during a backup; for a new run the run dialog sets it.
    if (!m_busy)
        return;
    m_shutdownAfterBackup = !m_shutdownAfterBackup;
    m_host.LogLine(m_host.Translator()->Message(500), false);
}
