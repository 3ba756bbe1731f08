#pragma once
#include <QString>

#include <functional>

// What the engine link asks of the main window. The readers call these on the thread that created
// them (the window thread), one call at a time, and wait until each has returned.
class IEngineOwner
{
public:
    // Called once the request is finished; may be called from any thread.
    using TRequestDone = std::function<void()>;

    virtual ~IEngineOwner() = default;

    // Presence of the engine, judged from the status feed: reported once at start, then on
    // every change.
    virtual void EnginePresent() = 0;
    virtual void EngineAbsent() = 0;

    // A backup started (busy state, tray animation, balloon) and ended.
    virtual void BackupStarted() = 0;
    virtual void BackupFinished() = 0;
    // The start as the status reader reports it: with the arrival number (FeedArrival.h) of the
    // batch that brought it. Log lines that arrived later belong to the backup that starts.
    virtual void BackupStartedAt(quint64 arrival)
    {
        Q_UNUSED(arrival)
        BackupStarted();
    }
    // The current operation: task, current file or item, percent of the item and of the whole
    // backup, and the kind of operation.
    virtual void ShowProgress(const QString &task, const QString &text, int partial, int total, int kind) = 0;

    // The engine asks the interface to end: close the main window, leaving the exit marker as it is.
    // The shutdown may stop and free the status reader from inside this call.
    virtual void CloseRequest() = 0;
    // Run a program or open a document with its parameters (empty: none); log the result.
    virtual void RunRequest(const QString &program, const QString &parameters) = 0;
    // Run a program and wait for it, without blocking the window thread while it runs: start it,
    // return, and when it has ended (or could not start) log the result, post "CMD_UIRESPONSE"
    // with the error code ("0" when it ran), then call done. The status feed handles nothing
    // else until done is called.
    virtual void RunAndWaitRequest(const QString &program, const QString &parameters, TRequestDone done) = 0;
    // Close the named window, ending its process when forced and it is still there; log the result.
    virtual void CloseWindowRequest(const QString &window, bool force) = 0;

    // One line of the engine's log, exactly as received; error lines are shown as errors.
    virtual void WriteLogLine(const QString &line, bool isError) = 0;
    // The line as the log reader hands it over: with the arrival number of its batch.
    virtual void WriteLogLineAt(const QString &line, bool isError, quint64 arrival)
    {
        Q_UNUSED(arrival)
        WriteLogLine(line, isError);
    }

    // Why a channel cannot work (an unsafe object folder, a pipe that cannot be served) or why
    // the link refused a request of the engine. Already printed on standard error; called on
    // the owner's thread without the worker waiting for it. Each reason comes once.
    virtual void LinkProblem(const QString &reason) { Q_UNUSED(reason) }
};
