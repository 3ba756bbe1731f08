#pragma once
#include "link/OwnerCall.h"

#include <QMutex>
#include <QString>

class IEngineOwner;

// Says why a channel of the engine link cannot work. Each new reason is printed on standard
// error and handed to the owner's LinkProblem on the owner's thread, without waiting; the same
// reason is not said again until another one (or Clear) came in between.
class TLinkProblems
{
public:
    // Create it on the owner's thread. Without an owner, reasons only go to standard error.
    explicit TLinkProblems(IEngineOwner *owner);

    // From any thread; an empty reason does nothing.
    void Report(const QString &reason);
    // The problem is over: the next reason is said even when it is the same again.
    void Clear();
    // Stops handing reasons to the owner (the worker is being stopped).
    void Cancel() { m_call.Cancel(); }

private:
    IEngineOwner *m_owner;
    TOwnerCall m_call;
    QMutex m_lock;
    QString m_last;
};
