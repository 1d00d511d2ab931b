#pragma once

#include "platform/Clock.h"
#include "platform/MainQueue.h"

#include <QMutex>
#include <functional>
#include <vector>

namespace testsupport {

// A main queue on a virtual clock. Nothing runs until the test says so: runReady() runs what is due
// now (and whatever that posts for now), advance() moves time forward and runs items as they come
// due, in (due time, posting order). It is also the clock, so code timed by the queue and code that
// reads the time agree. Installs itself as the shared queue and clock while it lives.
class FakeMainQueue final : public platform::MainQueue, public platform::Clock {
public:
    explicit FakeMainQueue(double startMs = 1'700'000'000'000.0);
    ~FakeMainQueue() override;

    void post(std::function<void()> fn) override;
    void after(double seconds, std::function<void()> fn) override;
    double nowMs() const override;
    double uptime() const override;

    // Runs every item due by now, including those posted while running. Returns how many ran.
    int runReady();
    // Moves the clock forward by `seconds`, running items as they come due.
    void advance(double seconds);
    // Items waiting (due or not).
    int pending() const;
    // Seconds of virtual time since the queue was made.
    double elapsed() const;

private:
    struct Item {
        double due;
        quint64 seq;
        std::function<void()> fn;
    };
    bool takeNext(double until, std::function<void()>& fn);

    mutable QMutex mutex_;
    std::vector<Item> items_;
    quint64 seq_ = 0;
    double now_ = 0;
    double startMs_;
};

} // namespace testsupport
