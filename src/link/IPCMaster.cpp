#include "link/IPCMaster.h"

#include "link/SharedBlock.h"
#include "model/CommaText.h"
#include "model/bmConstants.h"

TIPCMaster::TIPCMaster(TEngineCommandQueue *queue, IEngineOwner *owner, QObject *parent)
    : TLinkThread(parent), m_queue(queue), m_problems(owner)
{
    if (!m_mutex.open(bm::CommandMappingMutexName()))
        m_problems.Report(QStringLiteral("Commands cannot reach the engine: %1").arg(m_mutex.errorString()));
    else if (!m_block.create(bm::CommandMappingName(), SlaveBlockSize))
        m_problems.Report(QStringLiteral("Commands cannot reach the engine: %1").arg(m_block.errorString()));
}

TIPCMaster::~TIPCMaster()
{
    StopAndWait();
}

void TIPCMaster::run()
{
    while (!StopRequested()) {
        if (m_queue)
            m_batch += m_queue->TakeAll();
        if (!m_batch.isEmpty()) {
            deliver();
            // Whatever happened, the batch is not retried.
            m_batch.clear();
        }
        if (!SleepSlice(LinkCycleMs))
            break;
    }
}

void TIPCMaster::deliver()
{
    if (!m_mutex.isOpen())
        return;
    // The engine shares this mutex: wait in slices so that a stop still ends the thread.
    while (!m_mutex.tryLock(LinkCycleMs)) {
        if (StopRequested())
            return;
    }
    if (m_block.isOpen()) {
        QStringList merged = FromCommaText(ReadBlockText(m_block.data(), m_block.size()));
        merged += m_batch;
        const QString text = ToCommaText(merged);
        // Commands the engine has not taken stay in front; a batch that would overfill the block
        // is dropped and the block keeps what it had.
        if (text.size() < SlaveBlockTextLimit)
            WriteBlockText(m_block.data(), m_block.size(), text);
    }
    m_mutex.unlock();
}

TIPCMasterPipe::TIPCMasterPipe(TEngineCommandQueue *queue, IEngineOwner *owner, QObject *parent)
    : TLinkThread(parent), m_queue(queue), m_problems(owner), m_client(std::make_unique<TKesPipeClientW>(bm::CommandPipeName()))
{
    // A restarted engine must get the first command after its restart ("Run all").
    m_client->SetResendAfterHangUp(true);
}

TIPCMasterPipe::~TIPCMasterPipe()
{
    StopAndWait();
}

void TIPCMasterPipe::run()
{
    while (!StopRequested()) {
        if (m_queue)
            m_batch += m_queue->TakeAll();
        if (!m_batch.isEmpty()) {
            // No engine, a failed write or a batch too long for one message: the batch is lost.
            if (m_client->SendText(EncodeCommandBatch(m_batch), 0))
                m_problems.Clear();
            else if (!m_client->ErrorString().isEmpty())
                m_problems.Report(QStringLiteral("Commands cannot reach the engine: %1").arg(m_client->ErrorString()));
            m_batch.clear();
        }
        if (!SleepSlice(LinkCycleMs))
            break;
    }
}
