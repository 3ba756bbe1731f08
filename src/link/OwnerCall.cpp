/*
 * Queues functions to a QObject that lives on the creating thread, and lets the calling thread
 * wait on a condition until they report completion. Run is RunUntilDone with completion signalled
 * right after the function; Post uses the same queue without a wait. Cancellation is one flag in
 * the shared Control, tested before queuing, again when the queued call starts, and during the
 * wait.
 */
#include "link/OwnerCall.h"

#include <QMetaObject>
#include <QMutex>
#include <QObject>
#include <QThread>
#include <QWaitCondition>

// Held by shared pointer in queued calls and done functions, so they can still lock and test it
// after the TOwnerCall is gone.
struct TOwnerCall::Control
{
    QMutex lock;
    QWaitCondition changed;
    bool cancelled = false;
};

namespace {

struct CallState
{
    bool started = false;
    bool done = false;
};

// Lets the window thread run a stop (for example while closing) from inside a call without a
// deadlock: waits are cut into slices and end when the call is cancelled.
constexpr int WaitSliceMs = 200;

} // namespace

TOwnerCall::TOwnerCall() : m_control(std::make_shared<Control>()), m_context(new QObject)
{
}

TOwnerCall::~TOwnerCall()
{
    Cancel();
    if (!m_context)
        return;
    // A QObject may be deleted directly only on its own thread; elsewhere its event loop must do
    // it. Calls still queued for it vanish with it.
    if (m_context->thread() == QThread::currentThread())
        delete m_context.data();
    else
        m_context->deleteLater();
}

void TOwnerCall::Cancel()
{
    QMutexLocker lock(&m_control->lock);
    m_control->cancelled = true;
    m_control->changed.wakeAll();
}

bool TOwnerCall::Cancelled() const
{
    QMutexLocker lock(&m_control->lock);
    return m_control->cancelled;
}

bool TOwnerCall::Run(std::function<void()> fn)
{
    return RunUntilDone([fn = std::move(fn)](std::function<void()> done) {
        fn();
        done();
    });
}

bool TOwnerCall::RunUntilDone(std::function<void(std::function<void()> done)> fn)
{
    auto control = m_control;
    auto state = std::make_shared<CallState>();
    // Owns its state, so calling it long after the waiter gave up is harmless.
    auto done = [control, state] {
        QMutexLocker lock(&control->lock);
        state->done = true;
        control->changed.wakeAll();
    };
    auto call = [control, state, fn = std::move(fn), done] {
        {
            // The lock ends before fn runs: fn may call done or Cancel(), and both take this
            // non-recursive mutex.
            QMutexLocker lock(&control->lock);
            if (control->cancelled)
                return;
            state->started = true;
        }
        fn(done);
    };
    if (Cancelled() || !m_context)
        return false;
    if (m_context->thread() == QThread::currentThread()) {
        // Already on the owner's thread: a wait here could never end.
        call();
        return true;
    }
    QMetaObject::invokeMethod(m_context.data(), std::move(call), Qt::QueuedConnection);
    QMutexLocker lock(&control->lock);
    while (!state->done && !control->cancelled)
        control->changed.wait(&control->lock, WaitSliceMs);
    // done decides, not cancelled: a function that finished just before a cancel still yields
    // true.
    return state->done;
}

void TOwnerCall::Post(std::function<void()> fn)
{
    auto control = m_control;
    if (Cancelled() || !m_context)
        return;
    QMetaObject::invokeMethod(
        m_context.data(),
        [control, fn = std::move(fn)] {
            {
                QMutexLocker lock(&control->lock);
                if (control->cancelled)
                    return;
            }
            fn();
        },
        Qt::QueuedConnection);
}
