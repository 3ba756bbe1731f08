#include "engine/StatusQueue.h"

#include "link/StatusFeed.h"

namespace vw::engine {

namespace {

// Records that the interface never gets (no interface, or a full block) are dropped rather than
// kept for later: a late run request or a stale end record would surprise a new interface.
constexpr qsizetype MaxQueued = 200;

} // namespace

bool TStatusQueue::IsProgressCode(int code)
{
    switch (code) {
    case StatusBackupEnded:
    case StatusCloseInterface:
    case StatusRunRequest:
    case StatusRunAndWaitRequest:
    case StatusCloseWindowRequest:
    case StatusBackupRunning:
        return false;
    default:
        return true;
    }
}

void TStatusQueue::Add(const QString &task, const QString &text, int code, int partial, int total)
{
    TStatusRecord r;
    r.Task = task;
    r.Text = text;
    r.Code = code;
    r.Partial = partial;
    r.Total = total;
    const QString encoded = EncodeStatusRecord(r);
    const bool progress = IsProgressCode(code);
    QMutexLocker lock(&m_lock);
    if (progress && m_lastIsProgress && !m_items.isEmpty())
        m_items.last() = encoded;
    else
        m_items.append(encoded);
    m_lastIsProgress = progress;
    if (m_items.size() > MaxQueued)
        m_items.remove(0, m_items.size() - MaxQueued);
}

QStringList TStatusQueue::Take()
{
    QMutexLocker lock(&m_lock);
    QStringList out;
    out.swap(m_items);
    m_lastIsProgress = false;
    return out;
}

bool TStatusQueue::IsEmpty() const
{
    QMutexLocker lock(&m_lock);
    return m_items.isEmpty();
}

} // namespace vw::engine
