#pragma once

#include <functional>
#include <memory>

class QObject;

namespace platform {

// The program's main queue: work handed to it runs on the main thread, one item at a time, in the order
// it was posted (items that are due at the same moment keep their posting order). Callable from any
// thread. Production code reaches it through MainQueue::shared(); tests install a FakeMainQueue.
class MainQueue {
public:
    virtual ~MainQueue() = default;

    // Runs fn on the main thread after everything posted before it.
    virtual void post(std::function<void()> fn) = 0;
    // Runs fn on the main thread once the given number of seconds has passed.
    virtual void after(double seconds, std::function<void()> fn) = 0;

    // The queue in use; a QtMainQueue made on first use unless one was installed.
    static MainQueue& shared();
    // Installs a queue (not owned); nullptr returns to the Qt queue.
    static void install(MainQueue* queue);
};

// Posts through the Qt event loop of the thread that owns the context object (the main thread).
class QtMainQueue final : public MainQueue {
public:
    explicit QtMainQueue(QObject* context);
    void post(std::function<void()> fn) override;
    void after(double seconds, std::function<void()> fn) override;

private:
    QObject* context_;
};

// Runs a function in a later turn of the main queue, once however often it was asked for before that
// turn came, so the several changes of one turn are answered together. Destroying it cancels what is
// pending; the function may destroy it. Main thread.
class NextTurn {
public:
    explicit NextTurn(std::function<void()> fn);
    NextTurn(const NextTurn&) = delete;
    NextTurn& operator=(const NextTurn&) = delete;

    void request();

private:
    struct State {
        std::function<void()> fn;
        bool pending = false;
    };
    std::shared_ptr<State> state_;
};

} // namespace platform
