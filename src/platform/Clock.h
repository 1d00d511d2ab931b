#pragma once

namespace platform {

// Time as the program reads it. Wall-clock time is for time stamps shown to people and sent to the
// server; uptime (monotonic, counted from boot) is for animations and intervals, which must not jump
// when the user changes the clock.
class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds since 1970-01-01 UTC.
    virtual double nowMs() const = 0;
    // Seconds of system uptime.
    virtual double uptime() const = 0;

    // The clock in use; the system clock unless one was installed.
    static Clock& shared();
    // Installs a clock (not owned); nullptr returns to the system clock.
    static void install(Clock* clock);
};

class SystemClock final : public Clock {
public:
    double nowMs() const override;
    double uptime() const override;
};

} // namespace platform
