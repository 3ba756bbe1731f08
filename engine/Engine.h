#pragma once
#include "engine/BackupJob.h"
#include "engine/EngineLog.h"
#include "engine/EventRunner.h"
#include "engine/Schedule.h"
#include "engine/StatusQueue.h"

#include <QDateTime>
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QStringList>
#include <QThread>
#include <QTimer>
#include <QWaitCondition>

#include <atomic>
#include <memory>
#include <optional>

class TEngineCommandReceiver;
class TGlobalUtils;
class TSettings;
struct TEngineCommand;

namespace vw::platform {
class TWindowRegistration;
}

namespace vw::engine {

class TFeedPump;
class TEngine;

// Runs the queued backups one after another on its own thread.
class TBackupWorker : public QThread
{
public:
    explicit TBackupWorker(TEngine &engine) : m_engine(engine) {}

protected:
    void run() override;

private:
    TEngine &m_engine;
};

// The engine: reads its settings and task list, serves the command channel, runs backups when
// asked and when they are due, and reports through the status and log feeds.
class TEngine : public QObject, public IProgressSink, public IEventHost
{
    Q_OBJECT

public:
    TEngine(const QString &programFolder, bool serviceMode, QObject *parent = nullptr);
    ~TEngine() override;

    // Starts everything; false with *error when the engine cannot run (another engine runs,
    // the object folders are unsafe, ...).
    bool Start(QString *error);
    // Aborts a running backup, waits for it and lets go of the channels.
    void Stop();

    void HandleCommand(const TEngineCommand &command);

    // The task IDs waiting to run, the running one first.
    QStringList PendingTasks() const;
    bool Busy() const;

    // IProgressSink / IEventHost, called on the worker thread.
    void Progress(const QString &taskID, const QString &text, int kind, int partial, int total) override;
    bool SendRequest(int code, const QString &field0, const QString &field1, QString *why) override;
    std::optional<int> WaitForUiResponse() override;
    void Progress(int kind, const QString &text) override;
    int CloseProgram(const QString &name, bool force) override;

signals:
    void stopped();

private:
    friend class TBackupWorker;

    void pollCommands();
    void checkSchedule();
    void reloadSettings();
    void reloadList();
    void logDefaultedList();
    void enqueue(const QStringList &ids);
    void abortRun();
    void copyLog(const QString &target);
    void workerLoop();
    void endRun(const TPowerRequest &power, bool aborted);
    QDateTime lastBackupTime(const QString &taskID) const;

    QString m_programFolder;
    bool m_service;
    std::unique_ptr<TGlobalUtils> m_utils;
    std::unique_ptr<TSettings> m_settings;
    std::unique_ptr<TEngineLog> m_log;
    std::unique_ptr<vw::platform::TWindowRegistration> m_registration;
    std::unique_ptr<TEngineCommandReceiver> m_receiver;
    std::unique_ptr<TFeedPump> m_pump;
    std::unique_ptr<TBackupWorker> m_worker;
    TStatusQueue m_status;
    bool m_usePipes = true;

    QTimer m_commandTimer;
    QTimer m_scheduleTimer;

    // Run queue, shared with the worker.
    mutable QMutex m_queueLock;
    QWaitCondition m_queueChanged;
    QStringList m_queue;
    QString m_running;
    bool m_busy = false;
    std::atomic_bool m_stopping{false};
    int m_tooLongSeen = 0;
    std::atomic_bool m_abort{false};
    QString m_currentTask;

    // Answer of the interface to a run-and-wait request.
    QMutex m_responseLock;
    QWaitCondition m_responseArrived;
    std::optional<int> m_response;
    quint64 m_requestLost = 0;   // interfaces lost when the request went out

    struct Due
    {
        QString signature;
        std::optional<QDateTime> next;
    };
    QHash<QString, Due> m_due;
};

} // namespace vw::engine
