#include "platform/MainQueue.h"

#include "platform/Installed.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <QTimer>
#include <cmath>

namespace platform {

namespace {
Installed<MainQueue> installed;
} // namespace

MainQueue& MainQueue::shared()
{
    // The application object lives on the main thread for the whole run; it is the context.
    return installed.orDefault<QtMainQueue>(QCoreApplication::instance());
}

void MainQueue::install(MainQueue* queue)
{
    installed.install(queue);
}

QtMainQueue::QtMainQueue(QObject* context) : context_(context) {}

void QtMainQueue::post(std::function<void()> fn)
{
    QMetaObject::invokeMethod(context_, std::move(fn), Qt::QueuedConnection);
}

void QtMainQueue::after(double seconds, std::function<void()> fn)
{
    // Work due at once is posted: a timer, even one of no time, runs after what is posted later.
    if (seconds <= 0) {
        post(std::move(fn));
        return;
    }
    const int ms = static_cast<int>(std::lround(seconds * 1000.0));
    QObject* ctx = context_;
    // The timer must be made on the main thread: from another one it hops there first. Most timers
    // are asked for on the main thread itself (the floor's tick, twenty times a second), and a hop
    // would wake the main loop once more for nothing.
    if (QThread::currentThread() == ctx->thread()) {
        QTimer::singleShot(ms, Qt::PreciseTimer, ctx, std::move(fn));
        return;
    }
    post([ctx, ms, fn = std::move(fn)]() mutable {
        QTimer::singleShot(ms, Qt::PreciseTimer, ctx, std::move(fn));
    });
}

NextTurn::NextTurn(std::function<void()> fn) : state_(std::make_shared<State>(State{std::move(fn)})) {}

void NextTurn::request()
{
    if (state_->pending)
        return;
    state_->pending = true;
    MainQueue::shared().post([weak = std::weak_ptr<State>(state_)] {
        // Held while it runs, in case the function destroys its owner.
        const std::shared_ptr<State> state = weak.lock();
        if (!state)
            return;
        state->pending = false;
        state->fn();
    });
}

} // namespace platform
