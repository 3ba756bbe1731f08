#pragma once
#include "link/EngineCommands.h"
#include "link/KesPipesW.h"
#include "link/LinkProblems.h"
#include "link/LinkThread.h"
#include "platform/NamedMutex.h"
#include "platform/SharedMemory.h"

#include <memory>

// The command worker, shared-memory form: once a second it merges the queued commands behind
// whatever the engine has not taken yet from the slave block, under the block's mutex.
class TIPCMaster : public TLinkThread
{
    Q_OBJECT
public:
    // Creates the block and its mutex; the thread is started by the owner. The queue outlives it.
    // Create it on the owner's thread: when the block cannot be made, the owner is told why.
    explicit TIPCMaster(TEngineCommandQueue *queue, IEngineOwner *owner = nullptr, QObject *parent = nullptr);
    ~TIPCMaster() override;

    bool BlockOpen() const { return m_block.isOpen(); }

protected:
    void run() override;
    void OnStopRequested() override { m_problems.Cancel(); }

private:
    void deliver();

    TEngineCommandQueue *m_queue;
    TLinkProblems m_problems;
    vw::platform::TNamedMutex m_mutex;
    vw::platform::TSharedMemory m_block;
    QStringList m_batch;
};

// The command worker, pipe form: once a second it sends the queued commands as one message on
// the engine's command pipe.
class TIPCMasterPipe : public TLinkThread
{
    Q_OBJECT
public:
    // Create it on the owner's thread: when the pipe is refused as unsafe, the owner is told why.
    explicit TIPCMasterPipe(TEngineCommandQueue *queue, IEngineOwner *owner = nullptr, QObject *parent = nullptr);
    ~TIPCMasterPipe() override;

protected:
    void run() override;
    void OnStopRequested() override { m_problems.Cancel(); }

private:
    TEngineCommandQueue *m_queue;
    TLinkProblems m_problems;
    std::unique_ptr<TKesPipeClientW> m_client;
    QStringList m_batch;
};
