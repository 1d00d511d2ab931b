#pragma once

#include <QtGlobal>
#include <functional>
#include <memory>

namespace platform {

// A timer that runs on the program's main queue (MainQueue::after), so tests drive it with a
// virtual-time queue instead of waiting. One-shot or repeating; starting it again replaces what was
// pending, stopping or destroying it cancels it. The callback may stop, restart or destroy the timer.
// Main thread only.
class QueueTimer {
public:
    QueueTimer();
    ~QueueTimer();
    QueueTimer(const QueueTimer&) = delete;
    QueueTimer& operator=(const QueueTimer&) = delete;

    // Runs `fn` once after `seconds`.
    void once(double seconds, std::function<void()> fn);
    // Runs `fn` every `seconds`, the first time after `seconds`.
    void every(double seconds, std::function<void()> fn);
    void stop();
    bool isActive() const;

    struct State;

private:
    void arm(double seconds);
    static void schedule(const std::shared_ptr<State>& state, quint64 generation);
    std::shared_ptr<State> state_;
};

} // namespace platform
