#pragma once

#include <memory>

namespace platform {

// A source of random numbers in closed ranges, so tests can script the values including both ends.
class Random {
public:
    virtual ~Random() = default;
    // A whole number in lo...hi, both ends included (lo <= hi).
    virtual int intIn(int lo, int hi) = 0;
    // A number in lo...hi, both ends included.
    virtual double doubleIn(double lo, double hi) = 0;

    static Random& shared();
    // Installs a source (not owned); nullptr returns to the system source.
    static void install(Random* random);
};

class SystemRandom final : public Random {
public:
    SystemRandom();
    ~SystemRandom() override;
    int intIn(int lo, int hi) override;
    double doubleIn(double lo, double hi) override;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace platform
