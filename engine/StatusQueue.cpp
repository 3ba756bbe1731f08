/*
 * Buffers encoded status records under one mutex until they are taken as a batch. Neighbouring
 * progress records shrink to the latest one, both on adding and when an undelivered batch comes
 * back, while all other records stay in order.
 */
#include "engine/StatusQueue.h"

#include "engine/FeedOrder.h"
#include "link/StatusFeed.h"

namespace vw::engine {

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
    TQueuedRecord item{EncodeStatusRecord(r), IsProgressCode(code), code, 0};
    QMutexLocker lock(&m_lock);
    // Numbered under the lock, so that records added from several threads draw their numbers in
    // the order in which they enter the queue.
    item.order = NextFeedOrder();
    if (item.progress && !m_items.isEmpty() && m_items.last().progress)
        m_items.last() = std::move(item);
    else
        m_items.append(std::move(item));
    if (m_items.size() > MaxQueued)
        compact();
}

QList<TQueuedRecord> TStatusQueue::Take()
{
    QMutexLocker lock(&m_lock);
    QList<TQueuedRecord> out;
    out.swap(m_items);
    return out;
}

void TStatusQueue::PutBack(const QList<TQueuedRecord> &records)
{
    if (records.isEmpty())
        return;
    QMutexLocker lock(&m_lock);
    QList<TQueuedRecord> merged = records;
    // The join is merged as Add would do it: [start, p1] put back before [p2, end] gives [start,
    // p2, end]. `merged` is never empty here, so last() is valid.
    for (const TQueuedRecord &r : m_items) {
        if (r.progress && merged.last().progress)
            merged.last() = r;
        else
            merged.append(r);
    }
    m_items.swap(merged);
    if (m_items.size() > MaxQueued)
        compact();
}

// Callers already hold m_lock; locking again here would deadlock, as QMutex is not recursive. The
// size can stay above MaxQueued when the records are not progress.
void TStatusQueue::compact()
{
    // Only the latest progress is worth showing; every other record keeps its place.
    QList<TQueuedRecord> kept;
    kept.reserve(m_items.size());
    for (qsizetype i = 0; i < m_items.size(); ++i)
        if (!m_items[i].progress || i == m_items.size() - 1)
            kept.append(m_items[i]);
    m_items.swap(kept);
}

bool TStatusQueue::IsEmpty() const
{
    QMutexLocker lock(&m_lock);
    return m_items.isEmpty();
}

qsizetype TStatusQueue::Size() const
{
    QMutexLocker lock(&m_lock);
    return m_items.size();
}

} // namespace vw::engine
