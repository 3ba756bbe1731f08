/*
 * Runs the engine from start to stop: it takes commands, watches the schedule and works through a
 * queue of task IDs. Two timers on the engine's thread poll commands and due times, and both paths
 * end in the same queue, which the worker thread empties one task at a time. m_queueLock guards
 * the queue, the running ID and the busy flag, while the abort and stop flags are atomic because a
 * running backup reads them without that lock. A second lock guards the interface's answer to a
 * run-and-wait request. Start creates the log and settings before the threads that use them, and
 * Stop joins the worker before it takes down the feed pump.
 */
#include "engine/Engine.h"

#include "engine/EngineOptions.h"
#include "engine/FeedPump.h"
#include "link/EngineCommands.h"
#include "link/EngineSide.h"
#include "link/StatusFeed.h"
#include "model/CommaText.h"
#include "model/Conversions.h"
#include "model/GlobalUtils.h"
#include "model/History.h"
#include "model/KesCommonW.h"
#include "model/Settings.h"
#include "model/TextFile.h"
#include "model/bmConstants.h"
#include "platform/NamedMutex.h"
#include "platform/TopWindows.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>

namespace vw::engine {

namespace {

TScheduleRule scheduleOf(const TTask &t)
{
    // A copy of the schedule fields, so the rule can be used after the list lock is released.
    TScheduleRule s;
    s.type = t.ScheduleType;
    s.dateTime = t.DateTime;
    s.daysOfWeek = t.DayOfTheWeek;
    s.daysOfMonth = t.DayOfTheMonth;
    s.month = t.Month;
    s.timer = t.Timer;
    return s;
}

QString signatureOf(const TScheduleRule &s)
{
    // Covers every field of the rule, so a change to any of them gives a different text and makes
    // checkSchedule work out the next time again.
    return QStringList{QString::number(s.type), DateToBits(s.dateTime), s.daysOfWeek, s.daysOfMonth,
                       QString::number(s.month), QString::number(s.timer)}
        .join(u'|');
}

} // namespace

void TBackupWorker::run()
{
    // Returns only after Stop has set m_stopping and the queue is empty, which ends the thread.
    m_engine.workerLoop();
}

TEngine::TEngine(const QString &programFolder, bool serviceMode, QObject *parent)
    : QObject(parent), m_programFolder(programFolder), m_service(serviceMode)
{
}

TEngine::~TEngine()
{
    // Covers an owner that did not call Stop; after an earlier Stop this returns at once.
    Stop();
}

// Builds the parts in the order they depend on each other. Every failing return comes before the
// pump and the worker exist, so a Stop after a failed Start finds nothing to end.
bool TEngine::Start(QString *error)
{
    auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    m_utils = std::make_unique<TGlobalUtils>(m_programFolder, m_service);
    // Checked before the folders and the log are set up, so this failure is reported only through
    // *error.
    if (!m_utils->securityAttributes().valid)
        return fail(m_utils->securityAttributes().error);
    m_utils->EnsureFolders();
    m_log = std::make_unique<TEngineLog>(m_utils->dbFolder(), m_utils->programFolder());

    m_settings = std::make_unique<TSettings>(m_utils->settingsFolder(), m_utils->dbFolder(), m_utils->programFolder());
    QString why;
    if (!m_settings->LoadSettings(&why))
        return fail(QStringLiteral("Cannot read the engine settings %1: %2").arg(m_settings->FilePath(), why));
    m_log->SetOptions({m_settings->GetLog(), m_settings->GetLogErrorsOnly(), m_settings->GetLogVerbose(),
                       m_settings->GetLogRealTime()});
    logDefaultedList();

    // The engine's "window": only one engine runs at a time, and a close request ends it.
    m_registration = std::make_unique<vw::platform::TWindowRegistration>();
    if (!m_registration->registerWindow(bm::EngineWindowClassName(), QString::fromUtf16(bm::ProductTitle), &why))
        return fail(QStringLiteral("The engine cannot start: %1").arg(why));

    // Fixed until the next start, because the receiver and the pump are both built for one
    // transport; reloadSettings only logs that the setting changed.
    m_usePipes = m_settings->GetUsePipes();
    m_receiver = std::make_unique<TEngineCommandReceiver>(m_usePipes);
    m_pump = std::make_unique<TFeedPump>(m_usePipes, m_status, *m_log);
    // Not fatal: without feeds the engine still goes on to load the list and run the schedule.
    const QString feedError = m_pump->ErrorString();
    if (!feedError.isEmpty())
        m_log->Error(QStringLiteral("The status and log feeds cannot be created: %1").arg(feedError));

    m_log->Info(QStringLiteral("%1 engine started (%2, %3)")
                    .arg(QString::fromUtf16(bm::ProductTitle), m_service ? u"service"_qs : u"application"_qs,
                         m_usePipes ? u"pipes"_qs : u"shared memory"_qs));
    reloadList();

    m_pump->start();
    m_worker = std::make_unique<TBackupWorker>(*this);
    m_worker->start();

    connect(&m_commandTimer, &QTimer::timeout, this, &TEngine::pollCommands);
    connect(&m_scheduleTimer, &QTimer::timeout, this, &TEngine::checkSchedule);
    m_commandTimer.start(250);
    m_scheduleTimer.start(1000);
    // Checks once right away, so a task that is already due does not wait for the first timer
    // tick.
    checkSchedule();
    return true;
}

void TEngine::Stop()
{
    // True after an earlier Stop and after a Start that failed, so stopped() is not emitted in
    // those cases.
    if (!m_worker && !m_pump)
        return;
    m_commandTimer.stop();
    m_scheduleTimer.stop();
    {
        QMutexLocker lock(&m_queueLock);
        // Set under the lock, so the worker cannot test the flag, miss the wake-up and then sleep
        // on. Clearing the queue and refusing new IDs in enqueue leave it nothing more to take.
        m_stopping = true;
        m_queue.clear();
        if (m_busy)
            m_abort = true;
        m_queueChanged.wakeAll();
    }
    {
        QMutexLocker lock(&m_responseLock);
        // Lets WaitForUiResponse see the stop flag now instead of at the end of its 200 ms wait.
        m_responseArrived.wakeAll();
    }
    if (m_worker) {
        // There is no time limit: this blocks until the running job has noticed m_abort and
        // returned.
        m_worker->wait();
        m_worker.reset();
    }
    if (m_log)
        m_log->Info(QStringLiteral("%1 engine stopped").arg(QString::fromUtf16(bm::ProductTitle)));
    if (m_pump) {
        // The worker is gone by now, so no backup adds records any more. The final Flush comes
        // after the pump's thread has ended and after the stop line was logged, so that line can
        // still go out.
        m_pump->RequestStop();
        m_pump->wait();
        m_pump->Flush();
        m_pump.reset();
    }
    m_receiver.reset();
    m_registration.reset();
    emit stopped();
}

// --- commands ----------------------------------------------------------------------------------

void TEngine::pollCommands()
{
    if (!m_receiver)
        return;
    const int tooLong = m_receiver->TooLongMessages();
    // The receiver's count is compared with the last one seen, so several losses between two polls
    // give a single log line.
    if (tooLong != m_tooLongSeen) {
        m_tooLongSeen = tooLong;
        m_log->Error(QStringLiteral("A batch of commands was too long for one message and was lost"));
    }
    for (const TEngineCommand &c : m_receiver->TakeCommands(200))
        HandleCommand(c);
}

void TEngine::HandleCommand(const TEngineCommand &c)
{
    // Trimmed and upper-cased first, so a command matches whatever its case or surrounding blanks.
    const QString word = c.Word.trimmed().toUpper();
    m_log->Verbose(QStringLiteral("Command %1 received").arg(word));
    if (word == CMD_RELOADINI) {
        reloadSettings();
    } else if (word == CMD_RELOADLIST) {
        reloadList();
    } else if (word == CMD_BACKUPALL) {
        QStringList ids;
        {
            // Held only while the IDs are collected; enqueue takes m_queueLock after this lock is
            // released, so the two are not nested.
            QMutexLocker listLock(&m_settings->ListLock());
            for (int i = 0; i < m_settings->TaskCount(); ++i) {
                const TTask *t = m_settings->TaskAt(i);
                if (t && !t->Disabled)
                    ids << t->ID;
            }
        }
        if (ids.isEmpty())
            m_log->Info(QStringLiteral("There is no enabled task to run"));
        enqueue(ids);
    } else if (word == CMD_BACKUPSELECTED) {
        QStringList ids;
        // The IDs are not checked against the list here; the worker logs an error for one it
        // cannot find.
        for (const QString &id : FromCommaText(c.P1))
            if (!id.trimmed().isEmpty())
                ids << id.trimmed();
        enqueue(ids);
    } else if (word == CMD_ABORT) {
        abortRun();
    } else if (word == CMD_DELETELOG) {
        QString error;
        if (!m_log->DeleteLog(&error))
            m_log->Error(QStringLiteral("Cannot delete the log: %1").arg(error));
    } else if (word == CMD_COPYLOG) {
        copyLog(c.P1);
    } else if (word == CMD_UIRESPONSE) {
        QMutexLocker lock(&m_responseLock);
        // Stored even when nobody waits; SendRequest clears it before the next run-and-wait
        // request. -1 is the fallback value for a reply that is not a number.
        m_response = TextToIntDef(c.P1.trimmed(), -1);
        m_responseArrived.wakeAll();
    } else if (word == CMD_LUNONEWVERSION) {
        m_log->Info(QStringLiteral("Update check: this is the newest version"));
    } else if (word == CMD_LUNEWVERSIONWARNING) {
        m_log->Info(QStringLiteral("Update check: a new version is available: %1").arg(c.P1));
    } else if (word == CMD_LUERROR) {
        m_log->Error(QStringLiteral("Update check failed: %1").arg(c.P1));
    } else {
        m_log->Error(QStringLiteral("Unknown command \"%1\"").arg(c.Word));
    }
}

void TEngine::reloadSettings()
{
    // Taken before LoadSettings replaces it; the task list is read again only when its name has
    // changed.
    const QString oldList = m_settings->GetCurrentList();
    QString error;
    if (!m_settings->LoadSettings(&error)) {
        m_log->Error(QStringLiteral("Cannot read the engine settings: %1").arg(error));
        return;
    }
    m_log->SetOptions({m_settings->GetLog(), m_settings->GetLogErrorsOnly(), m_settings->GetLogVerbose(),
                       m_settings->GetLogRealTime()});
    m_log->Info(QStringLiteral("Engine settings reloaded"));
    logDefaultedList();
    // Compared with the transport in use, not with the previous setting, so the note repeats at
    // each reload while the two differ.
    if (m_settings->GetUsePipes() != m_usePipes)
        m_log->Info(QStringLiteral("Use pipes: the change takes effect when the engine starts again"));
    if (m_settings->GetCurrentList() != oldList)
        reloadList();
}

void TEngine::logDefaultedList()
{
    if (m_settings->CurrentListDefaulted())
        m_log->Info(QStringLiteral("The engine settings name no task list; using %1").arg(m_settings->GetCurrentList()));
}

void TEngine::reloadList()
{
    QString error;
    // No schedule state is touched here: checkSchedule compares signatures at its next tick and
    // picks up changed, new and removed tasks itself.
    if (!m_settings->LoadList(&error)) {
        m_log->Error(QStringLiteral("Cannot read the task list %1: %2").arg(m_settings->GetCurrentList(), error));
        return;
    }
    m_log->Info(QStringLiteral("Task list %1 loaded: %2 tasks").arg(m_settings->GetCurrentList()).arg(m_settings->TaskCount()));
}

void TEngine::enqueue(const QStringList &ids)
{
    QMutexLocker lock(&m_queueLock);
    if (m_stopping)
        return;
    // An ID that waits or runs is not added twice: with B running and A queued, a request for A, B
    // and C adds only C. Once B has finished it can be queued again.
    for (const QString &id : ids)
        if (!m_queue.contains(id) && m_running != id)
            m_queue << id;
    m_queueChanged.wakeAll();
}

void TEngine::abortRun()
{
    QMutexLocker lock(&m_queueLock);
    if (!m_busy && m_queue.isEmpty()) {
        m_log->Info(QStringLiteral("Abort: no backup is running"));
        return;
    }
    m_queue.clear();
    // Set only while a run is on. If tasks are queued but the worker has not taken one yet,
    // emptying the queue is enough, and a leftover flag would abort the next run.
    if (m_busy)
        m_abort = true;
    m_log->Error(QStringLiteral("Abort requested"));
    // Taken while m_queueLock is still held, so code that needs both locks must take them in this
    // order or risk a deadlock.
    QMutexLocker responseLock(&m_responseLock);
    m_responseArrived.wakeAll();
}

void TEngine::copyLog(const QString &target)
{
    // The copy goes only where the interface looks for it, never to a path the command chooses.
    const QString allowed = QDir(m_utils->dbFolder()).filePath(QStringLiteral("log_copy.txt"));
    // Compared after cleanPath, so spellings that differ only in "." , ".." or doubled separators
    // still match; the copy itself is written to the path built here.
    if (QDir::cleanPath(target) != QDir::cleanPath(allowed)) {
        m_log->Error(QStringLiteral("The log is copied only to %1, not to %2").arg(allowed, target));
        return;
    }
    QString error;
    if (!m_log->CopyLog(allowed, &error))
        m_log->Error(QStringLiteral("Cannot copy the log to %1: %2").arg(allowed, error));
}

QStringList TEngine::PendingTasks() const
{
    QMutexLocker lock(&m_queueLock);
    QStringList out;
    if (!m_running.isEmpty())
        out << m_running;
    return out + m_queue;
}

bool TEngine::Busy() const
{
    QMutexLocker lock(&m_queueLock);
    // Stays true between two tasks of the same run, not only while a job is working.
    return m_busy;
}

// --- schedule ------------------------------------------------------------------------------------

QDateTime TEngine::lastBackupTime(const QString &taskID) const
{
    const QString path = HistoryFilePath(m_utils->dbFolder(), taskID);
    if (!QFileInfo::exists(path))
        return {};
    QStringList lines;
    {
        // Held only for the read; the parsing below works on the copied lines.
        vw::platform::TNamedMutex listMutex(bm::ListMutexName());
        vw::platform::TNamedMutexLocker locker(listMutex);
        if (!ReadTextFile(path, lines))
            return {};
    }
    // Searches from the end, so the last line that parses wins and unreadable ones are skipped. If
    // none parses the result is an invalid time, and the caller counts from now.
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        TBackup b;
        if (b.Parse(*it))
            return DoubleToDateTime(b.BackupTime);
    }
    return {};
}

// The only user of m_due, which therefore has no lock; it must stay on the engine's thread.
void TEngine::checkSchedule()
{
    const QDateTime now = QDateTime::currentDateTime();
    struct Item
    {
        QString id;
        QString name;
        TScheduleRule rule;
    };
    // Copied out under the lock, so reading history files and logging below do not hold up other
    // users of the list.
    QList<Item> items;
    {
        QMutexLocker listLock(&m_settings->ListLock());
        for (int i = 0; i < m_settings->TaskCount(); ++i) {
            const TTask *t = m_settings->TaskAt(i);
            if (t && !t->Disabled && t->ScheduleType >= 0 && t->ScheduleType <= 5 && !t->ID.isEmpty())
                items.append({t->ID, t->Name, scheduleOf(*t)});
        }
    }
    QSet<QString> present;
    for (const Item &it : items) {
        present.insert(it.id);
        // A new entry starts with an empty signature, which never equals a built one, so a task
        // seen for the first time gets its next time computed below.
        Due &d = m_due[it.id];
        const QString sig = signatureOf(it.rule);
        if (d.signature != sig) {
            d.signature = sig;
            if (it.rule.type == 5 && it.rule.timer > 0) {
                const QDateTime last = lastBackupTime(it.id);
                // The interval counts from the last backup, so restarting the engine does not
                // start it afresh. With a timer of 30 and a backup at 10:00, a check at 10:20
                // gives 10:30; a check at 11:00 gives a time already past, so the task is due in
                // this same pass.
                QDateTime next = (last.isValid() ? last : now).addSecs(qint64(it.rule.timer) * 60);
                d.next = next < now ? now : next;
            } else {
                d.next = NextOccurrence(it.rule, now);
            }
        }
        if (d.next && now >= *d.next) {
            m_log->Info(QStringLiteral("Task \"%1\" is due").arg(it.name));
            enqueue({it.id});
            // Moved on even when enqueue skipped the ID, or the task would be due again every
            // second. Counting from now also folds several missed times into one run. Without a
            // next time the task stays idle until its rule changes.
            d.next = NextOccurrence(it.rule, now);
        }
    }
    // Forgets tasks that were deleted, disabled or unscheduled. If a task disabled at 08:00 kept a
    // next time of 09:00, enabling it at noon would start it at once.
    for (auto it = m_due.begin(); it != m_due.end();) {
        if (!present.contains(it.key()))
            it = m_due.erase(it);
        else
            ++it;
    }
}

// --- the worker ------------------------------------------------------------------------------

void TEngine::workerLoop()
{
    // These three outlive a single task. A run lasts from the first task taken while idle until
    // the queue is empty or an abort or stop ends it, and its power request and abort state are
    // gathered over all its tasks.
    TPowerRequest power;
    bool runAborted = false;
    QString lastTask;
    for (;;) {
        QString id;
        {
            QMutexLocker lock(&m_queueLock);
            // A loop, because a wait can wake without cause and enqueue also wakes it when it
            // added nothing.
            while (m_queue.isEmpty() && !m_stopping)
                m_queueChanged.wait(&m_queueLock);
            // Nothing queued at this point means that the engine is stopping.
            if (m_queue.isEmpty())
                return;
            if (!m_busy) {
                m_busy = true;
                power = {};
                runAborted = false;
            }
            id = m_queue.takeFirst();
            // Set in the same locked step that takes the ID off the queue, so enqueue and
            // PendingTasks never find it in neither place.
            m_running = id;
        }
        lastTask = id;
        TTask task;
        // The job works on its own copy, so the list can be reloaded while it runs. An unknown ID
        // is logged and the run goes on.
        if (!m_settings->CopyTask(id, task)) {
            m_log->Error(QStringLiteral("There is no task with the ID %1").arg(id));
        } else {
            m_currentTask = id;
            m_status.Add(id, task.Name, StatusBackupRunning, 0, 0);
            const TEngineOptions options = OptionsFromSettings(*m_settings, m_service);
            TEventRunner events(options, *m_log, *this, m_abort);
            TBackupJob job(task, options, *m_log, *this, events, m_abort);
            const TJobResult r = job.Run(power);
            runAborted = runAborted || r.aborted;
        }
        bool end = false;
        bool aborted = false;
        {
            QMutexLocker lock(&m_queueLock);
            m_running.clear();
            // Deciding the end and clearing the flags under one lock keeps an abort from leaking
            // into the next run. If an abort empties the queue and task C is then queued while the
            // old job winds down, the old run ends as aborted and C begins a new one.
            end = m_queue.isEmpty() || m_abort || m_stopping;
            if (end) {
                aborted = runAborted || m_abort;
                m_busy = false;
                m_abort = false;
            }
        }
        // Done without the lock, so commands can still be queued while the power request is
        // carried out.
        if (end) {
            m_status.Add(lastTask, QString(), StatusBackupEnded, 0, 100);
            endRun(power, aborted);
        }
    }
}

void TEngine::endRun(const TPowerRequest &power, bool aborted)
{
    if (m_settings->GetMailLog())
        m_log->Error(QStringLiteral("Mail log: mailing the log is not supported by this engine"));
    if (!power.any())
        return;
    // One abort anywhere in the run cancels the shutdown or restart, even if an earlier task that
    // asked for it had finished.
    if (aborted) {
        m_log->Info(QStringLiteral("The backups were aborted: the computer is not %1").arg(power.restart ? u"restarted"_qs : u"shut down"_qs));
        return;
    }
    // The end record goes out first: the interface learns that the backups are done.
    if (m_pump)
        m_pump->Flush();
    const int rc = TKesTools().ShutdownComputer(power.restart, power.force);
    if (rc != 0)
        m_log->Error(QStringLiteral("Cannot %1 the computer: %2").arg(power.restart ? u"restart"_qs : u"shut down"_qs, TKesTools().SystemErrorText(rc)));
    else
        m_log->Info(QStringLiteral("The computer %1").arg(power.restart ? u"restarts"_qs : u"shuts down"_qs));
}

// --- what the backups ask of the engine ----------------------------------------------------------

void TEngine::Progress(const QString &taskID, const QString &text, int kind, int partial, int total)
{
    m_status.Add(taskID, text, kind, partial, total);
}

void TEngine::Progress(int kind, const QString &text)
{
    // The event side passes no task ID, so the record is filed under the task the worker set last.
    m_status.Add(m_currentTask, text, kind, 0, 0);
}

bool TEngine::SendRequest(int code, const QString &field0, const QString &field1, QString *why)
{
    auto refuse = [why](const QString &reason) {
        if (why)
            *why = reason;
        return false;
    };
    if (!m_pump)
        return refuse(QStringLiteral("the status feed is not running"));
    TStatusRecord r;
    r.Task = field0;
    r.Text = field1;
    r.Code = code;
    const QString encoded = EncodeStatusRecord(r);
    // A record the feed cannot carry would never reach the interface, and nobody would answer it.
    if (encoded.size() > m_pump->MaxRecordLength())
        return refuse(QStringLiteral("the request is too long for one message (%1 characters, at most %2)")
                          .arg(encoded.size())
                          .arg(m_pump->MaxRecordLength()));
    // Done before sending, so a late answer to an earlier request is not taken for this one, and
    // an interface lost during the send already counts as lost in WaitForUiResponse.
    if (code == StatusRunAndWaitRequest) {
        QMutexLocker lock(&m_responseLock);
        m_response.reset();
        m_requestLost = m_pump->InterfacesLost();
    }
    // The callback lets a send that is still waiting give up as soon as an abort or stop is
    // requested.
    switch (m_pump->SendRequest(encoded, [this] { return m_abort.load() || m_stopping.load(); })) {
    case TFeedPump::Delivery::Sent:
        return true;
    case TFeedPump::Delivery::Cancelled:
        return refuse(QStringLiteral("the backup was aborted before the interface took the request"));
    default:
        return refuse(QStringLiteral("no interface is there to carry it out on the desktop"));
    }
}

std::optional<int> TEngine::WaitForUiResponse()
{
    // Waits for the exit code of the request sent last; no value means that no answer is to be
    // expected. While the same interface stays present there is no time limit, since the program
    // it runs may take long.
    int absentChecks = 0;
    QMutexLocker lock(&m_responseLock);
    for (;;) {
        // Looked at first, so an answer that is already there is returned even if an abort came
        // with it.
        if (m_response) {
            const int code = *m_response;
            m_response.reset();
            return code;
        }
        if (m_abort || m_stopping)
            return std::nullopt;
        // An interface that went away will never answer, even when another one has come.
        if (m_pump && m_pump->InterfacesLost() != m_requestLost)
            return std::nullopt;
        absentChecks = m_pump && m_pump->InterfacePresent() ? 0 : absentChecks + 1;
        // Fifteen absent checks in a row are allowed, about 3 seconds at 200 ms each, and the
        // sixteenth gives up. One check that finds an interface starts the count again.
        if (absentChecks > 15)
            return std::nullopt;
        m_responseArrived.wait(&m_responseLock, 200);
    }
}

int TEngine::CloseProgram(const QString &name, bool force)
{
    return TKesTools().CloseProgram(name, force);
}

} // namespace vw::engine
