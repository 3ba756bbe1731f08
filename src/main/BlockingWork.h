#pragma once
#include <QMetaObject>
#include <QMutex>
#include <QObject>

#include <functional>
#include <memory>
#include <thread>
#include <utility>

// Runs work that may block (a process, a wait for a window) on a thread of its own and hands
// the result to the receiver's thread. Nothing ever waits for such a thread: once the receiver
// is gone, results are dropped, and a thread still running when the program ends ends with it.
class TBlockingWork
{
public:
    // context: the object on whose thread results are delivered; it must outlive this object.
    explicit TBlockingWork(QObject *context) : m_state(std::make_shared<State>())
    {
        m_state->context = context;
    }
    ~TBlockingWork()
    {
        QMutexLocker lock(&m_state->lock);
        m_state->context = nullptr;
    }
    TBlockingWork(const TBlockingWork &) = delete;
    TBlockingWork &operator=(const TBlockingWork &) = delete;

    // Runs work() on a new thread; deliver(result) then runs on the context's thread.
    template <class Work, class Deliver>
    void Start(Work work, Deliver deliver)
    {
        std::thread([state = m_state, work = std::move(work), deliver = std::move(deliver)]() mutable {
            auto result = work();
            QMutexLocker lock(&state->lock);
            if (state->context)
                QMetaObject::invokeMethod(
                    state->context,
                    [deliver = std::move(deliver), result = std::move(result)]() mutable { deliver(std::move(result)); },
                    Qt::QueuedConnection);
        }).detach();
    }

private:
    struct State
    {
        QMutex lock;
        QObject *context = nullptr;
    };
    std::shared_ptr<State> m_state;
};
