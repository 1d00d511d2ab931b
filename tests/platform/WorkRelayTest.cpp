#include "platform/WorkRelay.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using platform::WorkRelay;

namespace {

// Waits, without blocking forever, until `flag` is set.
bool waitFor(const std::atomic<bool>& flag)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!flag.load() && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    return flag.load();
}

} // namespace

TEST(WorkRelay, TakesResultsInOnTheCallingThreadInTheOrderSubmitted)
{
    const std::thread::id caller = std::this_thread::get_id();
    std::vector<int> taken;
    std::vector<std::thread::id> takenOn;
    std::atomic<bool> thirdDone{false};
    std::atomic<bool> firstSawThird{false};
    std::atomic<int> underWay{0};
    std::atomic<int> mostUnderWay{0};
    {
        WorkRelay relay(4, 3);
        for (int i = 0; i < 40; ++i) {
            relay.submit(
                [&, i](int helper) {
                    EXPECT_NE(std::this_thread::get_id(), caller);
                    EXPECT_GE(helper, 0);
                    EXPECT_LT(helper, 4);
                    const int now = ++underWay;
                    int most = mostUnderWay.load();
                    while (now > most && !mostUnderWay.compare_exchange_weak(most, now)) {
                    }
                    // The first piece finishes only after the third: the helpers work side by side.
                    if (i == 0)
                        firstSawThird = waitFor(thirdDone);
                    --underWay;
                    if (i == 2)
                        thirdDone = true;
                },
                [&, i] {
                    taken.push_back(i);
                    takenOn.push_back(std::this_thread::get_id());
                });
        }
        relay.finish();
    }
    EXPECT_TRUE(firstSawThird);
    std::vector<int> expected(40);
    for (int i = 0; i < 40; ++i)
        expected[size_t(i)] = i;
    EXPECT_EQ(taken, expected);
    EXPECT_EQ(takenOn, std::vector<std::thread::id>(40, caller));
    EXPECT_LE(mostUnderWay.load(), 3) << "no more pieces under way than the window";
}

TEST(WorkRelay, KeepsTheDeclaredCostUnderWayWithinTheBudget)
{
    std::atomic<int> underWay{0};
    std::atomic<int> mostUnderWay{0};
    int taken = 0;
    WorkRelay relay(4, 8, 100);
    for (int i = 0; i < 12; ++i) {
        relay.submit(
            [&](int) {
                const int now = ++underWay;
                int most = mostUnderWay.load();
                while (now > most && !mostUnderWay.compare_exchange_weak(most, now)) {
                }
                std::this_thread::yield();
                --underWay;
            },
            [&] { ++taken; }, 60);
    }
    // A piece dearer than the whole budget still runs, alone.
    relay.submit([](int) {}, [&] { ++taken; }, 500);
    relay.finish();
    EXPECT_EQ(taken, 13);
    EXPECT_EQ(mostUnderWay.load(), 1);
}
