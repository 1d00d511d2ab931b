#pragma once

#include "platform/Random.h"

#include <deque>
#include <gtest/gtest.h>
#include <utility>
#include <vector>

namespace floortest {

// A random source that hands out scripted values and records the ranges asked for. Installed as the
// shared source while it lives. When a script runs dry it answers the low end of the range, or fails
// the test when `strict`.
class ScriptedRandom final : public platform::Random {
public:
    explicit ScriptedRandom(bool strict = false) : strict(strict) { platform::Random::install(this); }
    ~ScriptedRandom() override { platform::Random::install(nullptr); }

    // Whether running dry fails the test.
    bool strict;
    std::deque<int> ints;
    std::deque<double> doubles;
    std::vector<std::pair<int, int>> intRanges;
    std::vector<std::pair<double, double>> doubleRanges;

    int intIn(int lo, int hi) override
    {
        intRanges.emplace_back(lo, hi);
        return next(ints, lo, hi);
    }
    double doubleIn(double lo, double hi) override
    {
        doubleRanges.emplace_back(lo, hi);
        return next(doubles, lo, hi);
    }

private:
    template <typename T> T next(std::deque<T>& script, T lo, T hi)
    {
        if (script.empty()) {
            if (strict)
                ADD_FAILURE() << "no scripted value left for the range " << lo << " … " << hi;
            return lo;
        }
        const T v = script.front();
        script.pop_front();
        EXPECT_GE(v, lo);
        EXPECT_LE(v, hi);
        return v;
    }
};

} // namespace floortest
