/*
 * Takes status batches from the engine, through shared memory or a pipe, and turns their records
 * into calls on the owner. In the shared-memory form the thread empties the block under the mutex,
 * unlocks, reports presence and then dispatches. In the pipe form the server's readers push
 * batches into the dispatcher while the thread only polls the writer count. The dispatcher's
 * m_started flag pairs starts with ends, and an owner call that does not run ends the batch.
 */
#include "link/InfoReader.h"

#include "link/EngineCommands.h"
#include "link/FeedArrival.h"
#include "link/SharedBlock.h"
#include "model/CommaText.h"
#include "model/Conversions.h"
#include "model/bmConstants.h"
#include "platform/IpcNames.h"
#include "platform/SharedMemory.h"

#include <cerrno>

using vw::platform::TSharedMemory;

// --- TStatusDispatcher -------------------------------------------------------------------------

TStatusDispatcher::TStatusDispatcher(IEngineOwner *owner, TOwnerCall *call) : m_owner(owner), m_call(call)
{
}

void TStatusDispatcher::ReportPresence(bool present)
{
    // An empty optional equals neither true nor false, so the first state gets through even when
    // it is "absent".
    if (m_present == present)
        return;
    IEngineOwner *owner = m_owner;
    const bool ran = m_call->Run([owner, present] {
        if (present)
            owner->EnginePresent();
        else
            owner->EngineAbsent();
    });
    // Stored only once the owner has been told; otherwise a later report of the same state would
    // be taken for a repeat.
    if (ran) {
        m_present = present;
        // The engine that went away ended its backup with it, whether it said so or not.
        if (!present)
            m_started = false;
    }
}

void TStatusDispatcher::RefuseRunRequestsWhen(std::function<QString()> guard, TLinkProblems *problems, TEngineCommandQueue *answers)
{
    m_guard = std::move(guard);
    m_problems = problems;
    m_answers = answers;
}

bool TStatusDispatcher::refused(const TStatusRecord &r)
{
    // Evaluated for each request, so the answer follows the current state; no guard or an empty
    // reason lets the request pass.
    const QString why = m_guard ? m_guard() : QString();
    if (why.isEmpty())
        return false;
    if (m_problems)
        m_problems->Report(QStringLiteral("The engine asked to run \"%1\"; refused: %2").arg(r.Task, why));
    // Only the run-and-wait form has an engine waiting; it gets EACCES as decimal text, "13" on
    // Linux.
    if (r.Code == StatusRunAndWaitRequest && m_answers)
        m_answers->PostEngineCommand(CMD_UIRESPONSE, QString::number(EACCES));
    return true;
}

void TStatusDispatcher::HandleBatch(QStringView batch, quint64 arrival)
{
    for (const QString &item : FromCommaText(batch)) {
        TStatusRecord record;
        if (!DecodeStatusRecord(item, record))
            continue;
        if (!handleRecord(record, arrival))
            return; // stopping
    }
}

bool TStatusDispatcher::startIfNeeded(quint64 arrival)
{
    if (m_started)
        return true;
    IEngineOwner *owner = m_owner;
    if (!m_call->Run([owner, arrival] { owner->BackupStartedAt(arrival); }))
        return false;
    m_started = true;
    return true;
}

// Returns false only when an owner call did not run, which makes HandleBatch drop the rest. A
// refused request or a stray end returns true, so the records behind it are still handled.
bool TStatusDispatcher::handleRecord(const TStatusRecord &r, quint64 arrival)
{
    IEngineOwner *owner = m_owner;
    switch (r.Code) {
    case StatusBackupRunning:
        return startIfNeeded(arrival);
    case StatusBackupEnded:
        // An end without a reported start is swallowed, also when ReportPresence(false) has
        // already cleared the flag.
        if (!m_started)
            return true;
        if (!m_call->Run([owner] { owner->BackupFinished(); }))
            return false;
        m_started = false;
        return true;
    case StatusCloseInterface:
        return m_call->Run([owner] { owner->CloseRequest(); });
    case StatusRunRequest:
        if (refused(r))
            return true;
        return m_call->Run([owner, r] { owner->RunRequest(r.Task, r.Text); });
    case StatusRunAndWaitRequest:
        if (refused(r))
            return true;
        // Nothing else is handled until the program has ended; the owner's thread stays free.
        return m_call->RunUntilDone([owner, r](std::function<void()> done) { owner->RunAndWaitRequest(r.Task, r.Text, std::move(done)); });
    case StatusCloseWindowRequest:
        return m_call->Run([owner, r] { owner->CloseWindowRequest(r.Task, TextToBool(r.Text)); });
    default:
        // Progress implies a running backup, so it stands in for a missing start: with none
        // reported yet, progress, progress, ended gives BackupStartedAt, ShowProgress twice, then
        // BackupFinished.
        if (!startIfNeeded(arrival))
            return false;
        return m_call->Run([owner, r] { owner->ShowProgress(r.Task, r.Text, r.Partial, r.Total, r.Code); });
    }
}

// --- TInfoReader -------------------------------------------------------------------------------

TInfoReader::TInfoReader(IEngineOwner *owner, TEngineCommandQueue *answers, QObject *parent)
    : TLinkThread(parent), m_dispatcher(owner, &m_call), m_problems(owner), m_mutex(bm::StatusMappingMutexName())
{
    if (!m_mutex.isOpen())
        m_problems.Report(QStringLiteral("The engine's status cannot be read: %1").arg(m_mutex.errorString()));
    m_dispatcher.RefuseRunRequestsWhen(
        [] {
            const QString dir = vw::platform::GlobalObjectDir();
            if (!vw::platform::ObjectDirShared(dir))
                return QString();
            return QStringLiteral("the object folder %1 is shared with other accounts, and in the shared-memory form "
                                  "anyone of them may have written the request. Use pipes to let the engine run programs.")
                .arg(dir);
        },
        &m_problems, answers);
}

TInfoReader::~TInfoReader()
{
    StopAndWait();
}

void TInfoReader::run()
{
    const QString mapping = bm::StatusMappingName();
    while (!StopRequested()) {
        // The engine shares the mutex: wait in slices so that a stop still ends the thread.
        bool locked = m_mutex.isOpen();
        while (locked && !m_mutex.tryLock(LinkCycleMs)) {
            if (StopRequested())
                return;
        }
        if (locked) {
            bool present = false;
            QString batch;
            quint64 arrival = 0;
            {
                // Opened anew each cycle, since the block's existence is the sign of a running
                // engine; the scope closes it before the mutex is released.
                TSharedMemory block;
                if (block.open(mapping)) {
                    present = true;
                    batch = ReadBlockText(block.data(), block.size());
                    // Numbered before the engine can see the block empty.
                    if (!batch.isEmpty())
                        arrival = TakeFeedArrival();
                    // Cleared under the same lock as the read, so a batch is taken only once.
                    ClearBlockText(block.data(), block.size());
                } else if (block.refused()) {
                    // A planted or foreign file is not the engine's block.
                    m_problems.Report(QStringLiteral("The engine's status cannot be read: %1").arg(block.errorString()));
                } else {
                    // A block that exists but cannot be mapped counts as present and empty.
                    present = TSharedMemory::exists(mapping);
                }
            }
            // Released before the owner is called: a run-and-wait request lasts until its program
            // ends, and the engine shares this mutex.
            m_mutex.unlock();
            // Presence goes first, so the owner hears EnginePresent before a start from the same
            // batch.
            m_dispatcher.ReportPresence(present);
            if (present && !batch.isEmpty())
                m_dispatcher.HandleBatch(batch, arrival);
        }
        if (!SleepSlice(LinkCycleMs))
            break;
    }
}

// --- TInfoReaderPipe ---------------------------------------------------------------------------

TInfoReaderPipe::TInfoReaderPipe(IEngineOwner *owner, QObject *parent)
    : TLinkThread(parent), m_dispatcher(owner, &m_call), m_problems(owner),
      m_server(std::make_unique<TKesPipeServerW>(bm::StatusPipeName()))
{
    m_server->SetOnMessage([this](const QString &text, quint8) {
        // A text over 4001 code units arrives empty with kind 255, so this test drops it too.
        if (!text.isEmpty())
            m_dispatcher.HandleBatch(text, m_server->MessageArrival());
    });
    m_server->SetOnProblem(
        [this](const QString &reason) { m_problems.Report(QStringLiteral("The engine's status cannot be received: %1").arg(reason)); });
}

TInfoReaderPipe::~TInfoReaderPipe()
{
    // Must precede the reset: run() still uses m_server, and a reader waiting in an owner call
    // would hold up the server's destructor.
    StopAndWait();
    // Pending calls are cancelled, so readers inside a handler return at once.
    m_server.reset();
}

void TInfoReaderPipe::run()
{
    while (!StopRequested()) {
        // One writer or several give the same true; the dispatcher filters repeats, so polling
        // every cycle adds no owner calls.
        m_dispatcher.ReportPresence(m_server->ClientCount() > 0);
        if (!SleepSlice(LinkCycleMs))
            break;
    }
}
