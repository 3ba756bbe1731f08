#pragma once
#include <QString>
#include <memory>

class IEngineOwner;
class TEngineCommandQueue;
class TLinkThread;

// The three engine channels of the main window, in their pipe or shared-memory form: the log
// reader, the command queue with its worker, and the status reader.
class TEngineLink
{
public:
    TEngineLink(IEngineOwner *owner, bool usePipes);
    ~TEngineLink();

    void StartLogReader();
    void StartCommandWorker();
    void StartStatusReader();
    void StopStatusReader();
    void StopCommandWorker();
    void StopLogReader();

    // Appends to the queue; the worker hands it to the engine within about a second.
    void PostEngineCommand(const QString &word, const QString &p1, const QString &p2, const QString &p3);
    bool UsesPipes() const { return m_usePipes; }

private:
    IEngineOwner *m_owner;
    bool m_usePipes;
    std::unique_ptr<TLinkThread> m_logReader;
    std::unique_ptr<TEngineCommandQueue> m_queue;
    std::unique_ptr<TLinkThread> m_commandWorker;
    std::unique_ptr<TLinkThread> m_statusReader;
};
