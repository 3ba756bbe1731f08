#include "ui/BackgroundWork.h"

#include <QMutexLocker>
#include <QTimer>

#include <algorithm>
#include <limits>

namespace vw::ui {

struct TJobControl::TShared
{
    QMutex lock;
    QWaitCondition ended;
    int running = 0;                      // threads whose job has not returned yet
    TBackgroundWork *context = nullptr;   // null once the owner has gone
};

void TJobControl::Post(std::function<void()> f) const
{
    QMutexLocker lock(&m_shared->lock);
    if (m_shared->context)
        QMetaObject::invokeMethod(m_shared->context, std::move(f), Qt::QueuedConnection);
}

TBackgroundWork::TBackgroundWork(QObject *owner, TOnClose onClose)
    : m_shared(std::make_shared<TJobControl::TShared>()), m_onClose(onClose)
{
    if (owner)
        moveToThread(owner->thread());
    m_shared->context = this;
}

TBackgroundWork::~TBackgroundWork()
{
    Close();
}

void TBackgroundWork::Close()
{
    m_closed = true;
    {
        QMutexLocker lock(&m_shared->lock);
        m_shared->context = nullptr;
    }
    for (const auto &flag : m_cancelFlags)
        flag->store(true);
    if (m_onClose == TOnClose::Wait)
        Wait();
    // Left: what still runs ends on its own, finds nobody to deliver to and deletes its thread.
    for (TThread &t : m_threads) {
        // Under the lock a job that has not ended cannot end (and its thread cannot finish)
        // before the connection is made.
        QMutexLocker lock(&m_shared->lock);
        if (t.thread && !t.ended->load()) {
            QObject::connect(t.thread, &QThread::finished, t.thread, &QObject::deleteLater);
            t.thread = nullptr;
        }
    }
    ReapThreads(true);
}

std::shared_ptr<TJobControl> TBackgroundWork::NewJob()
{
    auto control = std::make_shared<TJobControl>();
    control->m_shared = m_shared;
    control->m_cancel = std::make_shared<std::atomic_bool>(false);
    m_cancelFlags.push_back(control->m_cancel);
    return control;
}

void TBackgroundWork::Launch(std::function<std::function<void()>()> job, const std::shared_ptr<TJobControl> &control)
{
    ReapThreads(false);
    ++m_pending;
    m_cancelRequested = false;
    {
        QMutexLocker lock(&m_shared->lock);
        ++m_shared->running;
    }
    auto ended = std::make_shared<std::atomic_bool>(false);
    QThread *thread = QThread::create([shared = m_shared, job = std::move(job), cancel = control->m_cancel, ended]() mutable {
        std::function<void()> deliver = job();
        job = nullptr; // what the job held goes here, on the worker
        {
            QMutexLocker lock(&shared->lock);
            if (TBackgroundWork *self = shared->context) {
                QMetaObject::invokeMethod(
                    self,
                    [self, deliver = std::move(deliver), cancel]() mutable {
                        if (self->m_closed)
                            return;
                        self->Delivered(cancel);
                        deliver();
                        if (!self->Busy())
                            emit self->Idle();
                    },
                    Qt::QueuedConnection);
            }
            --shared->running;
            ended->store(true);
            shared->ended.wakeAll();
        }
        deliver = nullptr; // a result nobody takes any more
    });
    m_threads.push_back({thread, std::move(ended)});
    thread->start();
}

void TBackgroundWork::Delivered(const std::shared_ptr<std::atomic_bool> &cancel)
{
    m_cancelFlags.erase(std::remove(m_cancelFlags.begin(), m_cancelFlags.end(), cancel), m_cancelFlags.end());
    --m_pending;
    ReapThreads(false);
}

void TBackgroundWork::Cancel()
{
    m_cancelRequested = true;
    for (const auto &flag : m_cancelFlags)
        flag->store(true);
}

bool TBackgroundWork::Wait(QDeadlineTimer deadline)
{
    {
        QMutexLocker lock(&m_shared->lock);
        while (m_shared->running > 0)
            if (!m_shared->ended.wait(&m_shared->lock, deadline))
                break;
        if (m_shared->running > 0)
            return false;
    }
    ReapThreads(false);
    return true;
}

bool TBackgroundWork::WaitWithEvents(QDeadlineTimer deadline, QEventLoop::ProcessEventsFlags flags)
{
    if (Busy()) {
        QEventLoop loop;
        connect(this, &TBackgroundWork::Idle, &loop, &QEventLoop::quit);
        QTimer timer;
        if (!deadline.isForever()) {
            timer.setSingleShot(true);
            connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
            timer.start(int(std::clamp<qint64>(deadline.remainingTime(), 0, std::numeric_limits<int>::max())));
        }
        loop.exec(flags);
    }
    ReapThreads(false);
    return !Busy();
}

// Joins and deletes the threads whose jobs have ended; with `all`, forgets those left to delete
// themselves too.
void TBackgroundWork::ReapThreads(bool all)
{
    for (auto it = m_threads.begin(); it != m_threads.end();) {
        if (it->thread && it->ended->load()) {
            it->thread->wait();
            delete it->thread;
        } else if (!all || it->thread) {
            ++it;
            continue;
        }
        it = m_threads.erase(it);
    }
}

} // namespace vw::ui
