#pragma once
#include "link/EngineOwner.h"
#include "link/KesPipesW.h"
#include "link/LinkThread.h"
#include "link/OwnerCall.h"
#include "link/StatusFeed.h"
#include "platform/NamedMutex.h"

#include <memory>
#include <optional>

// Turns status batches into calls on the owner: presence changes, the started flag, and the
// dispatch by code. Each call runs on the owner's thread and is waited for.
class TStatusDispatcher
{
public:
    TStatusDispatcher(IEngineOwner *owner, TOwnerCall *call);

    // Reports the first state it is given, then only changes.
    void ReportPresence(bool present);
    // Handles every record of the batch in order; records without exactly five fields are skipped.
    void HandleBatch(QStringView batch);

private:
    bool handleRecord(const TStatusRecord &record);
    bool startIfNeeded();

    IEngineOwner *m_owner;
    TOwnerCall *m_call;
    std::optional<bool> m_present;
    bool m_started = false;
};

// The status reader, shared-memory form: once a second it takes the batch the engine left in
// the status block. The block's existence tells whether the engine runs.
class TInfoReader : public TLinkThread
{
    Q_OBJECT
public:
    // Create it on the owner's thread; the owner starts it.
    explicit TInfoReader(IEngineOwner *owner, QObject *parent = nullptr);
    ~TInfoReader() override;

protected:
    void run() override;
    void OnStopRequested() override { m_call.Cancel(); }

private:
    TOwnerCall m_call;
    TStatusDispatcher m_dispatcher;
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
    void OnStopRequested() override { m_call.Cancel(); }

private:
    TOwnerCall m_call;
    TStatusDispatcher m_dispatcher;
    std::unique_ptr<TKesPipeServerW> m_server;
};
