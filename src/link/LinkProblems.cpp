/*
 * Drops repeats by comparing with the last reason under a lock, then prints and posts after the
 * lock is released.
 */
#include "link/LinkProblems.h"

#include "link/EngineOwner.h"

#include <cstdio>

TLinkProblems::TLinkProblems(IEngineOwner *owner) : m_owner(owner)
{
}

void TLinkProblems::Report(const QString &reason)
{
    if (reason.isEmpty())
        return;
    {
        QMutexLocker lock(&m_lock);
        if (reason == m_last)
            return;
        // Stored before printing, so two threads reporting the same reason together say it once.
        m_last = reason;
    }
    std::fprintf(stderr, "%s\n", reason.toLocal8Bit().constData());
    std::fflush(stderr);
    if (IEngineOwner *owner = m_owner)
        m_call.Post([owner, reason] { owner->LinkProblem(reason); });
}

void TLinkProblems::Clear()
{
    QMutexLocker lock(&m_lock);
    m_last.clear();
}
