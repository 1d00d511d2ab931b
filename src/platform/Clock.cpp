#include "platform/Clock.h"

#include <atomic>
#include <chrono>

namespace platform {

namespace {
std::atomic<Clock*> installed{nullptr};
} // namespace

Clock& Clock::shared()
{
    if (Clock* c = installed.load())
        return *c;
    static SystemClock system;
    return system;
}

void Clock::install(Clock* clock)
{
    installed.store(clock);
}

double SystemClock::nowMs() const
{
    using namespace std::chrono;
    return duration<double, std::milli>(system_clock::now().time_since_epoch()).count();
}

double SystemClock::uptime() const
{
    using namespace std::chrono;
    // steady_clock on Linux is CLOCK_MONOTONIC, which counts from boot.
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

} // namespace platform
