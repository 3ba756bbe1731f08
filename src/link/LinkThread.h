#pragma once
#include <QMutex>
#include <QThread>
#include <QWaitCondition>

#include <atomic>

// A worker of the engine link. It is created idle, started by its owner, told to stop and waited
// for; every wait inside it is cut into slices that end early when a stop is requested.
class TLinkThread : public QThread
{
    Q_OBJECT
public:
    using QThread::QThread;

    // Asks the thread to stop; sleeping slices end at once.
    void Stop();
    // Stop() and wait until the thread has ended.
    void StopAndWait();
    bool StopRequested() const { return m_stop.load(); }

protected:
    // Sleeps at most ms; false when a stop was requested.
    bool SleepSlice(int ms);
    // Runs in the thread that calls Stop(), after the flag is set.
    virtual void OnStopRequested() {}

private:
    std::atomic<bool> m_stop{false};
    QMutex m_sleepLock;
    QWaitCondition m_wake;
};

// The channel workers and readers wake once a second.
inline constexpr int LinkCycleMs = 1000;
