/*
 * Keeps posted work in one list and runs it only inside runReady() or advance(), on the thread
 * that calls them. Both loop over takeNext(), which picks the next item and moves the virtual
 * clock under the lock; the item then runs with the lock released, so it may post more or read the
 * time.
 */
#include "support/FakeMainQueue.h"

#include <algorithm>

namespace testsupport {

FakeMainQueue::FakeMainQueue(double startMs) : startMs_(startMs)
{
    platform::MainQueue::install(this);
    platform::Clock::install(this);
}

FakeMainQueue::~FakeMainQueue()
{
    platform::MainQueue::install(nullptr);
    platform::Clock::install(nullptr);
}

void FakeMainQueue::post(std::function<void()> fn)
{
    after(0, std::move(fn));
}

void FakeMainQueue::after(double seconds, std::function<void()> fn)
{
    QMutexLocker lock(&mutex_);
    // A negative delay counts as now; seq_ keeps items due at the same moment in posting order.
    items_.push_back({now_ + std::max(0.0, seconds), seq_++, std::move(fn)});
}

double FakeMainQueue::nowMs() const
{
    QMutexLocker lock(&mutex_);
    return startMs_ + now_ * 1000.0;
}

double FakeMainQueue::uptime() const
{
    QMutexLocker lock(&mutex_);
    return 1000.0 + now_;
}

bool FakeMainQueue::takeNext(double until, std::function<void()>& fn)
{
    QMutexLocker lock(&mutex_);
    auto best = items_.end();
    for (auto it = items_.begin(); it != items_.end(); ++it) {
        if (it->due > until)
            continue;
        if (best == items_.end() || it->due < best->due || (it->due == best->due && it->seq < best->seq))
            best = it;
    }
    if (best == items_.end())
        return false;
    // An item due at 3 moves a clock standing at 1 to 3; an overdue one leaves it alone.
    now_ = std::max(now_, best->due);
    fn = std::move(best->fn);
    items_.erase(best);
    return true;
}

int FakeMainQueue::runReady()
{
    int ran = 0;
    std::function<void()> fn;
    while (takeNext(elapsed(), fn)) {
        fn();
        ++ran;
    }
    return ran;
}

void FakeMainQueue::advance(double seconds)
{
    double until;
    {
        QMutexLocker lock(&mutex_);
        until = now_ + seconds;
    }
    std::function<void()> fn;
    while (takeNext(until, fn))
        fn();
    QMutexLocker lock(&mutex_);
    // With one item due at 2, advance(5) from 0 runs it at 2 and ends at 5.
    now_ = until;
}

int FakeMainQueue::pending() const
{
    QMutexLocker lock(&mutex_);
    return int(items_.size());
}

double FakeMainQueue::elapsed() const
{
    QMutexLocker lock(&mutex_);
    return now_;
}

} // namespace testsupport
