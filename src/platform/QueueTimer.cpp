#include "platform/QueueTimer.h"

#include "platform/MainQueue.h"

namespace platform {

struct QueueTimer::State {
    quint64 generation = 0;
    bool active = false;
    bool repeat = false;
    double seconds = 0;
    std::function<void()> fn;
};

QueueTimer::QueueTimer() : state_(std::make_shared<State>()) {}

QueueTimer::~QueueTimer()
{
    stop();
}

void QueueTimer::once(double seconds, std::function<void()> fn)
{
    state_->repeat = false;
    state_->fn = std::move(fn);
    arm(seconds);
}

void QueueTimer::every(double seconds, std::function<void()> fn)
{
    state_->repeat = true;
    state_->fn = std::move(fn);
    arm(seconds);
}

void QueueTimer::stop()
{
    ++state_->generation;
    state_->active = false;
}

bool QueueTimer::isActive() const
{
    return state_->active;
}

void QueueTimer::arm(double seconds)
{
    state_->active = true;
    state_->seconds = seconds;
    schedule(state_, ++state_->generation);
}

void QueueTimer::schedule(const std::shared_ptr<State>& state, quint64 generation)
{
    // The pending item holds the state weakly: a destroyed timer leaves nothing behind that could run,
    // and a restarted or stopped one is recognised by its generation.
    std::weak_ptr<State> weak = state;
    MainQueue::shared().after(state->seconds, [weak, generation] {
        const std::shared_ptr<State> s = weak.lock();
        if (!s || s->generation != generation || !s->active)
            return;
        if (s->repeat)
            schedule(s, ++s->generation);
        else
            s->active = false;
        // Copied: the callback may restart the timer with another function.
        const std::function<void()> fn = s->fn;
        if (fn)
            fn();
    });
}

} // namespace platform
