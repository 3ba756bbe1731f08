#pragma once
#include "link/EngineOwner.h"
#include "link/KesPipesW.h"
#include "link/LinkProblems.h"
#include "link/LinkThread.h"
#include "link/OwnerCall.h"
#include "link/StatusFeed.h"
#include "platform/NamedMutex.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class TEngineCommandQueue;

// Turns status batches into calls on the owner: presence changes, the started flag, and the
// dispatch by code. Each call runs on the owner's thread and is waited for.
class TStatusDispatcher
{
public:
    TStatusDispatcher(IEngineOwner *owner, TOwnerCall *call);

    // Reports the first state it is given, then only changes. An engine reported absent has no
    // backup running any more: the next start is reported again.
    void ReportPresence(bool present);
    // Handles every record of the batch in order; records without exactly five fields are skipped.
    // arrival: the batch's arrival number (FeedArrival.h), handed on with a start.
    void HandleBatch(QStringView batch, quint64 arrival = 0);

    // Requests to run a program (-300, -400) are refused, and said why through `problems`,
    // while `guard` returns a reason. A refused -400 is answered on `answers` (when given) with
    // the code of a denied access, so that the engine does not wait for it.
    void RefuseRunRequestsWhen(std::function<QString()> guard, TLinkProblems *problems, TEngineCommandQueue *answers);

private:
    bool handleRecord(const TStatusRecord &record, quint64 arrival);
    bool startIfNeeded(quint64 arrival);
    bool refused(const TStatusRecord &record);

    IEngineOwner *m_owner;
    TOwnerCall *m_call;
    std::optional<bool> m_present;
    // Set by batches, cleared by presence: two threads in the pipe form.
    std::atomic<bool> m_started{false};
    std::function<QString()> m_guard;
    TLinkProblems *m_problems = nullptr;
    TEngineCommandQueue *m_answers = nullptr;
};

// The status reader, shared-memory form: once a second it takes the batch the engine left in
// the status block. The block's existence tells whether the engine runs. Anyone who may write
// in the object folder may write into the block: while that folder is shared with other
// accounts, requests to run programs are refused (the pipe form checks its writers).
class TInfoReader : public TLinkThread
{
    Q_OBJECT
public:
    // Create it on the owner's thread; the owner starts it. A refused run-and-wait request is
    // answered on `answers` when given.
    explicit TInfoReader(IEngineOwner *owner, TEngineCommandQueue *answers = nullptr, QObject *parent = nullptr);
    ~TInfoReader() override;

protected:
    void run() override;
    void OnStopRequested() override
    {
        m_call.Cancel();
        m_problems.Cancel();
    }

private:
    TOwnerCall m_call;
    TStatusDispatcher m_dispatcher;
    TLinkProblems m_problems;
    vw::platform::TNamedMutex m_mutex;
};

// The status reader, pipe form: the server of the status pipe. Batches are handled as they
// arrive; the engine counts as present while a writer is connected.
class TInfoReaderPipe : public TLinkThread
{
    Q_OBJECT
public:
    explicit TInfoReaderPipe(IEngineOwner *owner, QObject *parent = nullptr);
    ~TInfoReaderPipe() override;

    TKesPipeServerW *Server() const { return m_server.get(); }

protected:
    void run() override;
    void OnStopRequested() override
    {
        m_call.Cancel();
        m_problems.Cancel();
    }

private:
    TOwnerCall m_call;
    TStatusDispatcher m_dispatcher;
    TLinkProblems m_problems;
    std::unique_ptr<TKesPipeServerW> m_server;
};
