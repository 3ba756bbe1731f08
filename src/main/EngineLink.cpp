/*
 * Creates, starts and stops the threads that exchange data with the engine, with one flag fixed at
 * construction choosing the pipe form or the other. Starting twice or stopping twice does nothing
 * the second time. Commands pass through a queue that lives only as long as the command worker.
 * Without pipes the status reader borrows that queue, so the worker has to start before it and end
 * after it.
 */
#include "main/EngineLink.h"

#include "link/EngineCommands.h"
#include "link/IPCMaster.h"
#include "link/InfoReader.h"
#include "link/LogReader.h"

TEngineLink::TEngineLink(IEngineOwner *owner, bool usePipes) : m_owner(owner), m_usePipes(usePipes) {}

TEngineLink::~TEngineLink()
{
    StopStatusReader();
    StopCommandWorker();
    StopLogReader();
}

void TEngineLink::StartLogReader()
{
    if (m_logReader)
        return;
    m_logReader = std::make_unique<TLogReader>(m_owner, m_usePipes);
    m_logReader->start();
}

void TEngineLink::StartCommandWorker()
{
    if (m_commandWorker)
        return;
    // The queue comes first because the worker is built on a raw pointer to it.
    m_queue = std::make_unique<TEngineCommandQueue>();
    if (m_usePipes)
        m_commandWorker = std::make_unique<TIPCMasterPipe>(m_queue.get(), m_owner);
    else
        m_commandWorker = std::make_unique<TIPCMaster>(m_queue.get(), m_owner);
    m_commandWorker->start();
}

void TEngineLink::StartStatusReader()
{
    if (m_statusReader)
        return;
    if (m_usePipes)
        m_statusReader = std::make_unique<TInfoReaderPipe>(m_owner);
    else
        m_statusReader = std::make_unique<TInfoReader>(m_owner, m_queue.get());
    m_statusReader->start();
}

void TEngineLink::StopStatusReader()
{
    if (m_statusReader) {
        m_statusReader->StopAndWait();
        m_statusReader.reset();
    }
}

void TEngineLink::StopCommandWorker()
{
    // The status reader answers refused requests through the queue: it goes first.
    StopStatusReader();
    if (m_commandWorker) {
        m_commandWorker->StopAndWait();
        m_commandWorker.reset();
    }
    // Freed last, once both threads given its pointer have stopped.
    m_queue.reset();
}

void TEngineLink::StopLogReader()
{
    if (m_logReader) {
        m_logReader->StopAndWait();
        m_logReader.reset();
    }
}

void TEngineLink::PostEngineCommand(const QString &word, const QString &p1, const QString &p2, const QString &p3)
{
    // Before the worker starts and after it stops there is no queue, and the command is dropped
    // silently.
    if (m_queue)
        m_queue->PostEngineCommand(word, p1, p2, p3);
}
