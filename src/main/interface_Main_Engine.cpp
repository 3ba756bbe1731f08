// The engine's reports and requests (IEngineOwner): presence, the backups' start, progress and
// end (shown by the run controller), programs to run and windows to close.
#include "main/interface_Main.h"

#include "link/EngineCommands.h"
#include "main/RunController.h"
#include "model/KesCommonW.h"
#include "model/TextFormat.h"
#include "model/bmTranslator.h"
#include "ui/BackgroundWork.h"

// ---------------------------------------------------------------------------------------------
// Engine reports

void Tform_KB8_Main::EnginePresent()
{
    ++m_presenceReports;
    if (m_enginePresent)
        return;
    ShowIdleIcon(true);
    m_enginePresent = true;
    LogLine(m_translator->Message(155));
}

void Tform_KB8_Main::EngineAbsent()
{
    ++m_presenceReports;
    if (!m_enginePresent)
        return;
    ShowIdleIcon(false);
    m_enginePresent = false;
    const bool wasBusy = m_run->DropBusy();
    LogLine(m_translator->Message(156), true);
    m_run->EngineGone(wasBusy);
}

void Tform_KB8_Main::BackupStarted()
{
    BackupStartedAt(0);
}

void Tform_KB8_Main::BackupStartedAt(quint64 arrival)
{
    m_run->BackupStartedAt(arrival);
}

void Tform_KB8_Main::ShowProgress(const QString &task, const QString &text, int partial, int total, int kind)
{
    m_run->ShowProgress(task, text, partial, total, kind);
}

void Tform_KB8_Main::BackupFinished()
{
    m_run->BackupFinished();
}

// The engine's requests wait for programs and windows (opening a document waits up to 5 s for
// its handler, closing a window up to 6 s, a program as long as it runs): each runs on a thread
// of its own and its result is logged when it comes. The program never waits for them at exit.
void Tform_KB8_Main::RunRequest(const QString &program, const QString &parameters)
{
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
                      PostEngineCommand(CMD_UIRESPONSE, QString::number(code));
                      if (done)
                          done();
                  });
}

void Tform_KB8_Main::CloseWindowRequest(const QString &window, bool force)
{
    m_work->Start([tools = *m_tools, window, force] { return tools.CloseProgram(window, force); },
                  [this, window](int result) {
                      if (result == 0)
                          LogLine(FormatMessage(*m_translator, 200, window));
                      else
                          LogLine(FormatMessage(*m_translator, 201, window,
                                                result == 1 ? m_translator->Message(202) : m_translator->Message(203)),
                                  true);
                  });
}

// ---------------------------------------------------------------------------------------------
// The run controller's commands and state, for the tests and the other windows

void Tform_KB8_Main::m_Task_RunAllClick() { m_run->m_Task_RunAllClick(); }
void Tform_KB8_Main::m_Task_RunSelectedClick() { m_run->m_Task_RunSelectedClick(); }
void Tform_KB8_Main::m_Task_AbortClick() { m_run->m_Task_AbortClick(); }
void Tform_KB8_Main::m_Task_ShutDownClick() { m_run->m_Task_ShutDownClick(); }
bool Tform_KB8_Main::IsBusy() const { return m_run->IsBusy(); }
bool Tform_KB8_Main::ShutdownAfterBackup() const { return m_run->ShutdownAfterBackup(); }
QString Tform_KB8_Main::LastSoundPlayed() const { return m_run->LastSoundPlayed(); }
