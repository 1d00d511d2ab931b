/*
 * Supplies the current clock through one replaceable slot and reads both kinds of time from
 * std::chrono.
 */
#include "platform/Clock.h"

#include "platform/Installed.h"

#include <chrono>

namespace platform {

namespace {
Installed<Clock> installed;
} // namespace

Clock& Clock::shared()
{
    return installed.orDefault<SystemClock>();
}

void Clock::install(Clock* clock)
{
    installed.install(clock);
}

double SystemClock::nowMs() const
{
    using namespace std::chrono;
    // The floating-point duration keeps the fraction of a millisecond that a cast to whole
    // milliseconds would drop.
    return duration<double, std::milli>(system_clock::now().time_since_epoch()).count();
}

double SystemClock::uptime() const
{
    using namespace std::chrono;
    // steady_clock on Linux is CLOCK_MONOTONIC, which counts from boot.
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

} // namespace platform
