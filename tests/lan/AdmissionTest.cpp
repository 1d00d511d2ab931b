#include "lan/Admission.h"

#include <gtest/gtest.h>

namespace {

using lan::Admission;
using lan::OpenConnection;

const qint64 kKiB = 1024;

QHostAddress host(int n)
{
    return QHostAddress(QStringLiteral("10.0.0.%1").arg(n));
}

// `count` connections from one address: waiting for their heads, or downloads open `openFor`
// seconds whose peers took `taken` bytes lately.
std::vector<OpenConnection> waiting(int address, int count, double openFor = 1)
{
    return std::vector<OpenConnection>(std::size_t(count), {host(address), true, openFor, 0});
}
std::vector<OpenConnection> downloads(int address, int count, double openFor, qint64 taken)
{
    return std::vector<OpenConnection>(std::size_t(count), {host(address), false, openFor, taken});
}
std::vector<OpenConnection> joined(std::initializer_list<std::vector<OpenConnection>> parts)
{
    std::vector<OpenConnection> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

} // namespace

TEST(Admission, ANewcomerReplacesWaitersThenTheCrowdedThenTheSlowAndIsRefusedOtherwise)
{
    const lan::AdmissionRules rules;
    // Eight addresses with eight fast downloads each: the server is full.
    std::vector<std::vector<OpenConnection>> fastParts;
    for (int a = 2; a <= 9; ++a)
        fastParts.push_back(downloads(a, 8, 60, 50 * 1024 * kKiB));
    std::vector<OpenConnection> fast;
    for (const auto& part : fastParts)
        fast.insert(fast.end(), part.begin(), part.end());
    // 64 addresses with one download each.
    std::vector<OpenConnection> spread;
    for (int a = 0; a < 64; ++a)
        spread.push_back({host(100 + a), false, 10, a == 40 ? 10 * kKiB : a == 50 ? 5 * kKiB : 100 * kKiB});

    struct Case {
        const char* situation;
        std::vector<OpenConnection> open;
        int newcomer;
        Admission::Kind kind;
        int replaced;
    };
    std::vector<OpenConnection> withWaiters = fast;
    withWaiters[20].waitingForHead = true;
    withWaiters[30].waitingForHead = true;
    std::vector<OpenConnection> youngAndSlow = spread;
    youngAndSlow[50].openFor = 4.9;
    std::vector<OpenConnection> twoFromOne = spread;
    twoFromOne[7].peer = twoFromOne[6].peer;
    const std::vector<Case> cases = {
        {"room", waiting(2, 63), 1, Admission::Kind::Room, -1},
        {"full: the oldest waiting for its head", withWaiters, 1, Admission::Kind::Replace, 20},
        {"full of downloads from 8 addresses: one of the most crowded one's", fast, 1,
         Admission::Kind::Replace, 0},
        {"the same, for a ninth connection from one of them", fast, 3, Admission::Kind::Refuse, -1},
        {"one download each: the slowest that took under 64 KiB in 5 s", spread, 1, Admission::Kind::Replace,
         50},
        {"the slowest is younger than 5 s: the next slowest", youngAndSlow, 1, Admission::Kind::Replace, 40},
        {"an address two ahead of the newcomer's gives up its slowest", twoFromOne, 1,
         Admission::Kind::Replace, 6},
        {"one ahead is not enough", twoFromOne, 101, Admission::Kind::Replace, 50},
        {"an address at its limit replaces its own oldest waiting",
         joined({downloads(2, 2, 60, 0), waiting(2, 6), waiting(3, 1)}), 2, Admission::Kind::Replace, 2},
        {"an address at its limit with no one waiting is refused, even with room",
         joined({downloads(2, 8, 60, 0)}), 2, Admission::Kind::Refuse, -1},
    };
    for (const Case& c : cases) {
        const Admission a = lan::admit(c.open, host(c.newcomer), rules);
        EXPECT_EQ(int(a.kind), int(c.kind)) << c.situation;
        EXPECT_EQ(a.replaced, c.replaced) << c.situation;
    }

    // An address turned away lately (it comes back at once whenever it is closed) takes no slow
    // download's place, so the places can grow old enough for others; it still takes free room, a
    // place still waiting for its head, and one of an address two ahead of it.
    EXPECT_EQ(int(lan::admit(spread, host(1), rules, true).kind), int(Admission::Kind::Refuse));
    EXPECT_EQ(lan::admit(withWaiters, host(1), rules, true).replaced, 20);
    // Nor a connection that has just been accepted and may not have sent its request yet.
    std::vector<OpenConnection> justAccepted = fast;
    justAccepted[10] = {host(50), true, 0.2, 0};
    EXPECT_EQ(lan::admit(justAccepted, host(1), rules, false).replaced, 10);
    EXPECT_EQ(lan::admit(justAccepted, host(1), rules, true).replaced, 0); // the crowded address's instead
    EXPECT_EQ(lan::admit(twoFromOne, host(1), rules, true).replaced, 6);
    EXPECT_EQ(int(lan::admit(waiting(2, 63), host(1), rules, true).kind), int(Admission::Kind::Room));

    // A full server of fast downloads from 64 addresses keeps every one of them.
    std::vector<OpenConnection> allFast = spread;
    for (OpenConnection& c : allFast)
        c.takenLately = 64 * kKiB;
    EXPECT_EQ(int(lan::admit(allFast, host(1), rules).kind), int(Admission::Kind::Refuse));
}

TEST(Admission, TakenHistoryReadsWhatWasTakenOverARecentStretch)
{
    lan::TakenHistory history;
    history.record(0, 0);
    history.record(1, 1000);
    history.record(2, 1000);
    history.record(3, 4000);
    EXPECT_EQ(history.takenOver(3, 1, 4000), 3000);
    EXPECT_EQ(history.takenOver(3.5, 2, 5000), 4000);   // from 1.5, halfway between 1 and 2, to now
    EXPECT_EQ(history.takenOver(3.5, 0.25, 5000), 500); // since the last sample, read as a line to now
    EXPECT_EQ(history.takenOver(3, 10, 4000), 4000);    // older than the first sample: from the first
    // Samples older than the span go, but one at or before its start stays.
    for (int t = 4; t <= 40; ++t)
        history.record(t, 4000 + (t - 3) * 100);
    EXPECT_EQ(history.takenOver(40, 30, 7700), 3000);
}
