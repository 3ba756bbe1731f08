#pragma once
#include "engine/EngineOptions.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <optional>

namespace vw::engine {

class TEngineLog;

// What the events need from the engine around them.
class IEventHost
{
public:
    virtual ~IEventHost() = default;
    // Hands a request record (-300, -400, -500) to the interface, waiting while its reader is
    // busy; false with *why when no interface took it.
    virtual bool SendRequest(int code, const QString &field0, const QString &field1, QString *why) = 0;
    // Waits for "CMD_UIRESPONSE" after a run-and-wait request: its code, or none when the backup
    // was aborted or the interface went away meanwhile.
    virtual std::optional<int> WaitForUiResponse() = 0;
    virtual void Progress(int kind, const QString &text) = 0;
    // Closes a program's window (0 closed, 1 not found, 2 still running).
    virtual int CloseProgram(const QString &name, bool force) = 0;
};

// A restart or shutdown asked for by an event; carried out once the run of backups has ended.
struct TPowerRequest
{
    bool restart = false;
    bool shutdown = false;
    bool force = false;
    bool any() const { return restart || shutdown; }
};

// Runs the "before backup" and "after backup" events of a task, in order. Every event entry is the
// comma text of a keyword and two parameters.
class TEventRunner
{
public:
    TEventRunner(const TEngineOptions &options, TEngineLog &log, IEventHost &host, const std::atomic_bool &abort);

    // Runs the events; returns the number of events that failed. After an aborted backup the
    // events that only wait or end the session (PAUSE, RESTART, SHUTDOWN) are skipped, the others
    // still run so that what the events before it stopped is started again.
    int Run(const QString &taskName, const QStringList &events, bool after, bool backupAborted, TPowerRequest &power);

private:
    bool runOne(const QString &keyword, const QString &p1, const QString &p2, TPowerRequest &power);
    bool pause(int seconds);
    bool execute(const QString &program, const QString &parameters, bool wait);
    bool closeProgram(const QString &name, bool force);
    bool useInterface() const;

    const TEngineOptions &m_options;
    TEngineLog &m_log;
    IEventHost &m_host;
    const std::atomic_bool &m_abort;
};

} // namespace vw::engine
