/*
 * Sets and tests the stop flag under one mutex, so a worker about to sleep cannot miss the wake-up
 * from Stop().
 */
#include "link/LinkThread.h"

#include <QDeadlineTimer>

void TLinkThread::Stop()
{
    {
        QMutexLocker lock(&m_sleepLock);
        m_stop = true;
        m_wake.wakeAll();
    }
    OnStopRequested();
}

void TLinkThread::StopAndWait()
{
    Stop();
    wait();
}

bool TLinkThread::SleepSlice(int ms)
{
    QDeadlineTimer deadline(ms);
    QMutexLocker lock(&m_sleepLock);
    while (!m_stop && !deadline.hasExpired())
        m_wake.wait(&m_sleepLock, deadline);
    return !m_stop;
}
