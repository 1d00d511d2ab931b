/*
 * Shares one random source across the process, an installed one or else a SystemRandom, whose
 * engine is seeded once per instance and drawn from under a mutex, so threads can call it at the
 * same time.
 */
#include "platform/Random.h"

#include "platform/Installed.h"

#include <cmath>
#include <limits>
#include <mutex>
#include <random>

namespace platform {

namespace {
Installed<Random> installed;
} // namespace

struct SystemRandom::State {
    std::mutex mutex;
    std::mt19937_64 engine{std::random_device{}()};
};

Random& Random::shared()
{
    return installed.orDefault<SystemRandom>();
}

void Random::install(Random* random)
{
    installed.install(random);
}

SystemRandom::SystemRandom() : state_(std::make_unique<State>()) {}
SystemRandom::~SystemRandom() = default;

int SystemRandom::intIn(int lo, int hi)
{
    std::lock_guard lock(state_->mutex);
    return std::uniform_int_distribution<int>(lo, hi)(state_->engine);
}

double SystemRandom::doubleIn(double lo, double hi)
{
    std::lock_guard lock(state_->mutex);
    // uniform_real_distribution is half-open; widen the top by one step so hi itself can come out.
    const double top = std::nextafter(hi, std::numeric_limits<double>::infinity());
    const double v = std::uniform_real_distribution<double>(lo, top)(state_->engine);
    // Rounding inside the distribution can yield `top` itself, one step above `hi`; the clamp
    // keeps the promised range.
    return v > hi ? hi : v;
}

} // namespace platform
