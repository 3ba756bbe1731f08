#pragma once
#include <QPointer>

#include <functional>
#include <memory>

class QObject;

// Runs functions on the owner's thread (the thread that created this object) and waits until
// they have run. Cancel() makes every wait return at once and every later call do nothing, so a
// worker that is being stopped never waits for a window thread that is waiting for it.
class TOwnerCall
{
public:
    TOwnerCall();
    ~TOwnerCall();
    TOwnerCall(const TOwnerCall &) = delete;
    TOwnerCall &operator=(const TOwnerCall &) = delete;

    // False when cancelled before fn ran to its end.
    bool Run(std::function<void()> fn);
    // Runs fn on the owner's thread and waits until fn calls the done function it is given
    // (from any thread, at any later time). False when cancelled first.
    bool RunUntilDone(std::function<void(std::function<void()> done)> fn);
    // Runs fn on the owner's thread later, without waiting; dropped when cancelled or destroyed
    // first.
    void Post(std::function<void()> fn);

    void Cancel();
    bool Cancelled() const;

    struct Control;

private:
    std::shared_ptr<Control> m_control;
    QPointer<QObject> m_context;
};
