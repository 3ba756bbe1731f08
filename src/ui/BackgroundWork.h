#pragma once
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QMutex>
#include <QObject>
#include <QThread>
#include <QWaitCondition>

#include <atomic>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace vw::ui {

// What a job running on a worker thread sees of its owner.
class TJobControl
{
public:
    // Set by Cancel() and when the owner goes: a job that can stop early polls it.
    bool Cancelled() const { return m_cancel->load(); }
    const std::atomic_bool *CancelFlag() const { return m_cancel.get(); }
    // Runs f on the owner's thread later, unless the owner has gone by then.
    void Post(std::function<void()> f) const;

private:
    friend class TBackgroundWork;
    struct TShared;
    std::shared_ptr<TShared> m_shared;
    std::shared_ptr<std::atomic_bool> m_cancel;
};

// Runs work that may block (files, the network, processes, waits) off the window thread: each job
// on a QThread of its own (with an event dispatcher, for the network clients' local loops), its result handed to the owner's thread afterwards, unless the owner
// has gone by then. Create it on the owner's thread, as a member of the owner or owned by it.
//
// What destroying it does to jobs still running is fixed when it is made: Wait sets their cancel
// flags and waits for them (their jobs may use the owner); Leave drops their results and lets
// them end on their own (a program the user started may run for hours), so their jobs must hold
// only what they were given.
class TBackgroundWork : public QObject
{
    Q_OBJECT
public:
    enum class TOnClose { Wait, Leave };

    explicit TBackgroundWork(QObject *owner, TOnClose onClose = TOnClose::Wait);
    ~TBackgroundWork() override;
    TBackgroundWork(const TBackgroundWork &) = delete;
    TBackgroundWork &operator=(const TBackgroundWork &) = delete;

    // Runs work() (or work(const TJobControl &)) on a new thread; deliver(result), or deliver()
    // for work that returns nothing, then runs on the owner's thread. Busy() is false again
    // when deliver runs, so that deliver may start the next job.
    template <class Work, class Deliver>
    void Start(Work work, Deliver deliver)
    {
        auto control = NewJob();
        Launch([control, work = std::move(work), deliver = std::move(deliver)]() mutable {
            using Result = decltype(CallWork(work, *control));
            if constexpr (std::is_void_v<Result>) {
                CallWork(work, *control);
                return std::function<void()>([deliver = std::move(deliver)]() mutable { deliver(); });
            } else {
                auto result = CallWork(work, *control);
                return std::function<void()>(
                    [deliver = std::move(deliver), result = std::move(result)]() mutable { deliver(std::move(result)); });
            }
        }, control);
    }
    template <class Work>
    void Start(Work work)
    {
        Start(std::move(work), [](auto &&...) {});
    }

    // What destroying it does, at once: nothing more is delivered, every job's cancel flag is
    // set, and the jobs still running are waited for or left as TOnClose says.
    void Close();

    // Sets the cancel flag of every job not yet delivered; jobs started later get a fresh one.
    void Cancel();
    // Cancel() came after the latest Start().
    bool CancelRequested() const { return m_cancelRequested; }
    // Some job has not been delivered yet.
    bool Busy() const { return m_pending > 0; }

    // Blocks until every job's thread has ended, or until the deadline. Results not yet
    // delivered stay queued. True when none runs any more.
    bool Wait(QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever));
    // Runs a local event loop until every job has been delivered, or until the deadline; the
    // window keeps painting meanwhile. True when nothing is left to deliver.
    bool WaitWithEvents(QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever),
                        QEventLoop::ProcessEventsFlags flags = QEventLoop::AllEvents);

signals:
    // The last job outstanding has been delivered.
    void Idle();

private:
    template <class Work>
    static decltype(auto) CallWork(Work &work, const TJobControl &control)
    {
        if constexpr (std::is_invocable_v<Work &, const TJobControl &>)
            return work(control);
        else
            return work();
    }

    struct TThread
    {
        QThread *thread;   // owned here until it is joined, or left to delete itself
        std::shared_ptr<std::atomic_bool> ended;
    };

    std::shared_ptr<TJobControl> NewJob();
    void Launch(std::function<std::function<void()>()> job, const std::shared_ptr<TJobControl> &control);
    void Delivered(const std::shared_ptr<std::atomic_bool> &cancel);
    void ReapThreads(bool all);

    std::shared_ptr<TJobControl::TShared> m_shared;
    TOnClose m_onClose;
    int m_pending = 0;
    bool m_cancelRequested = false;
    bool m_closed = false;
    std::vector<std::shared_ptr<std::atomic_bool>> m_cancelFlags; // of the jobs not yet delivered
    std::vector<TThread> m_threads;
};

} // namespace vw::ui
