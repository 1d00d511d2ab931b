#include "lan/Admission.h"

#include <gtest/gtest.h>

namespace {

using lan::Contender;
using lan::Seating;
using Stage = Contender::Stage;
using Group = std::vector<Contender>;

const qint64 kKiB = 1024;
const double kNever = std::numeric_limits<double>::infinity();

QHostAddress host(int n)
{
    return QHostAddress(QStringLiteral("10.0.%1.%2").arg(n / 256).arg(n % 256));
}

// `count` places, each from an address of its own counting up from `first` (or all from `first` with
// `perAddress`): in `stage`, taken `since` seconds ago, their peers having taken `moved` bytes lately.
Group places(int first, int count, Stage stage, double since, qint64 moved = 0, int perAddress = 1)
{
    Group group;
    for (int i = 0; i < count; ++i)
        group.push_back({host(first + i / perAddress), true, stage, since, moved, kNever});
    return group;
}
// Downloads at 16 KB/s over the last five seconds, from `count` addresses holding `count` places.
Group trickling(int first, int count, int perAddress = 1)
{
    return places(first, count, Stage::Download, 60, 80 * kKiB, perAddress);
}
Contender atDoor(int address, Stage stage, double since, double markedAgo = kNever)
{
    return {host(address), false, stage, since, 0, markedAgo};
}
Group joined(std::initializer_list<Group> parts)
{
    Group all;
    for (const Group& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}
// The same with one member changed.
Group with(Group group, int index, const std::function<void(Contender&)>& change)
{
    change(group[std::size_t(index)]);
    return group;
}

} // namespace

// When the server is full, a newcomer with a valid request takes the place of the connection that moved
// the fewest bytes lately among those past the grace, a connection still waiting for its head first;
// whatever the number of addresses that hold the places, and whatever their speed.
TEST(Admission, AWaiterTakesThePlaceOfTheSlowestPastTheGraceWhateverTheAddresses)
{
    const lan::AdmissionRules rules; // 64 places, 8 per address, 2 s of grace, 4 s of waiting
    const auto slower = [](qint64 moved) { return [moved](Contender& c) { c.movedLately = moved; }; };
    const auto young = [](double since) { return [since](Contender& c) { c.since = since; }; };
    const auto idle = [](Contender& c) {
        c.stage = Stage::Head;
        c.movedLately = 0;
    };
    const Group spread = trickling(100, 64);     // 64 addresses, one place each
    const Group crowded = trickling(100, 64, 8); // 8 addresses, eight places each
    const Group alone = trickling(100, 64, 64);  // one address holds every place
    const Group fast = places(100, 64, Stage::Download, 60, 500 * 1024 * kKiB);
    struct Case {
        const char* situation;
        Group open;    // the waiter is appended at the door
        int waiter;    // its address
        double waited; // seconds at the door
        Seating::Kind kind;
        int replaced;
    };
    const std::vector<Case> cases = {
        {"room", trickling(100, 63), 1, 0, Seating::Kind::Seat, -1},
        {"64 addresses at 16 KB/s: the one that took least", with(spread, 40, slower(70 * kKiB)), 1, 0,
         Seating::Kind::Seat, 40},
        {"8 addresses at 16 KB/s", with(crowded, 17, slower(10 * kKiB)), 1, 0, Seating::Kind::Seat, 17},
        {"one address holds all", with(alone, 63, slower(0)), 1, 0, Seating::Kind::Seat, 63},
        {"equals: the oldest", with(spread, 5, young(61)), 1, 0, Seating::Kind::Seat, 5},
        {"every download fast: still the one that took least", with(fast, 9, slower(400 * 1024 * kKiB)), 1, 0,
         Seating::Kind::Seat, 9},
        {"one still waiting for its head goes first", with(with(spread, 30, idle), 40, slower(0)), 1, 0,
         Seating::Kind::Seat, 30},
        {"the slowest is in its grace: it waits for it, and no faster one makes way",
         with(with(spread, 40, slower(0)), 40, young(1.9)), 1, 0, Seating::Kind::Wait, -1},
        {"the same once it is past its grace", with(with(spread, 40, slower(0)), 40, young(2)), 1, 0,
         Seating::Kind::Seat, 40},
        {"one that has just taken its place and moved nothing yet is waited for",
         with(with(spread, 7, slower(0)), 7, young(0.1)), 1, 0, Seating::Kind::Wait, -1},
        {"one that took 4 KB in its first tenth of a second counts as half a second in",
         with(with(spread, 7, slower(4 * kKiB)), 7, young(0.1)), 1, 0, Seating::Kind::Wait, -1},
        {"and 10 KB in it is more than 16 KB/s", with(with(spread, 7, slower(10 * kKiB)), 7, young(0.1)), 1,
         0, Seating::Kind::Seat, 0},
        {"a young one is judged by what it took a second: 10 KB in 1 s is slower than 16 KB/s",
         with(with(spread, 9, slower(10 * kKiB)), 9, young(1)), 1, 0, Seating::Kind::Wait, -1},
        {"and 20 KB in 1 s is not", with(with(spread, 9, slower(20 * kKiB)), 9, young(1)), 1, 0,
         Seating::Kind::Seat, 0},
        {"one waiting for its head in its grace is left too",
         with(with(with(spread, 30, idle), 30, young(1.9)), 12, slower(kKiB)), 1, 0, Seating::Kind::Seat, 12},
        {"a bodiless answer on its way out is never the one",
         with(with(spread, 3, [](Contender& c) { c.stage = Stage::Answered; }), 3, slower(0)), 1, 0,
         Seating::Kind::Seat, 0},
        {"every place in its grace: it waits", places(100, 64, Stage::Download, 1.5), 1, 3.9,
         Seating::Kind::Wait, -1},
        {"and is refused once it waited 4 s", places(100, 64, Stage::Download, 1.5), 1, 4,
         Seating::Kind::Refuse, -1},
        {"a ninth download of one address is refused, also with room",
         joined({trickling(100, 8, 8), trickling(200, 8)}), 100, 0, Seating::Kind::Refuse, -1},
        {"a ninth of one address takes the place of its own oldest still without a head",
         joined({trickling(200, 40), places(100, 6, Stage::Download, 60, 0, 8),
                 places(100, 1, Stage::Head, 3), places(100, 1, Stage::Head, 9), trickling(300, 16)}),
         100, 0, Seating::Kind::Seat, 47},
        {"but not one in its grace",
         joined({places(100, 7, Stage::Download, 60, 0, 8), places(100, 1, Stage::Head, 1)}), 100, 0,
         Seating::Kind::Refuse, -1},
    };
    for (const Case& c : cases) {
        Group open = c.open;
        open.push_back(atDoor(c.waiter, Stage::Asked, c.waited));
        const Seating s = lan::seat(open, int(open.size()) - 1, rules);
        EXPECT_EQ(int(s.kind), int(c.kind)) << c.situation;
        EXPECT_EQ(s.replaced, c.replaced) << c.situation;
    }
}

TEST(Admission, NewcomersTakeRoomOrAreHeardAtTheDoorWhichKeepsTheBestWhenItIsFull)
{
    lan::AdmissionRules rules;
    rules.maxHeard = 4;
    // Room.
    EXPECT_TRUE(lan::roomFor(trickling(100, 63), host(1), rules));
    EXPECT_FALSE(lan::roomFor(trickling(100, 64), host(1), rules));
    EXPECT_FALSE(lan::roomFor(joined({trickling(100, 8, 8), trickling(200, 8)}), host(100), rules));
    EXPECT_TRUE(lan::roomFor(joined({trickling(100, 8, 8), trickling(200, 8)}), host(101), rules));
    // A request waiting at the door comes before any newcomer; a door member still without its head
    // does not.
    EXPECT_FALSE(lan::roomFor(joined({trickling(100, 10), {atDoor(5, Stage::Asked, 0)}}), host(1), rules));
    EXPECT_TRUE(lan::roomFor(joined({trickling(100, 10), {atDoor(5, Stage::Head, 0)}}), host(1), rules));

    struct Case {
        const char* situation;
        Group door;  // after the places; the newcomer is the last
        int arrived; // the newcomer's address
        int leaving; // index in `door`, or -1
    };
    const double lately = 3;
    const double earlier = 30;
    const std::vector<Case> cases = {
        {"within bounds",
         {atDoor(1, Stage::Head, 2), atDoor(2, Stage::Asked, 1), atDoor(3, Stage::Head, 0),
          atDoor(4, Stage::Head, 0)},
         4,
         -1},
        {"full: the one marked most lately, also when it has a request",
         {atDoor(1, Stage::Head, 9), atDoor(2, Stage::Asked, 1, earlier), atDoor(3, Stage::Asked, 2, lately),
          atDoor(4, Stage::Head, 3, earlier), atDoor(5, Stage::Head, 0)},
         5,
         2},
        {"the newcomer itself when it is that one",
         {atDoor(1, Stage::Head, 9), atDoor(2, Stage::Asked, 1), atDoor(3, Stage::Asked, 2),
          atDoor(4, Stage::Head, 3, earlier), atDoor(5, Stage::Head, 0, lately)},
         5,
         4},
        {"equally marked: the one without a head that had the longest to send it",
         {atDoor(1, Stage::Head, 1), atDoor(2, Stage::Asked, 5), atDoor(3, Stage::Head, 2),
          atDoor(4, Stage::Asked, 3), atDoor(5, Stage::Head, 0)},
         5,
         2},
        {"one that has just come stays: the request that came last leaves",
         {atDoor(1, Stage::Asked, 1), atDoor(2, Stage::Asked, 0.5), atDoor(3, Stage::Asked, 2),
          atDoor(4, Stage::Asked, 3), atDoor(5, Stage::Head, 0)},
         5,
         1},
        {"of those that have just come, the one that came first",
         {atDoor(1, Stage::Head, 0.5), atDoor(2, Stage::Head, 0.2), atDoor(3, Stage::Head, 0.9),
          atDoor(4, Stage::Head, 0.1), atDoor(5, Stage::Head, 0)},
         5,
         2},
        {"all with requests: the one that came last",
         {atDoor(1, Stage::Asked, 1), atDoor(2, Stage::Asked, 0.5), atDoor(3, Stage::Asked, 2),
          atDoor(4, Stage::Asked, 3), atDoor(5, Stage::Asked, 0.7)},
         5,
         1},
        {"an address with more than eight at the door gives up its own, however the others are marked",
         joined({Group(7, atDoor(7, Stage::Asked, 1)),
                 {atDoor(7, Stage::Head, 5), atDoor(8, Stage::Head, 5, lately)},
                 {atDoor(7, Stage::Head, 0)}}),
         7, 7},
    };
    for (const Case& c : cases) {
        const Group open = joined({trickling(100, 64), c.door});
        const int leaving =
            lan::crowdedOut(open, host(c.arrived), c.arrived == 7 ? lan::AdmissionRules{} : rules);
        EXPECT_EQ(leaving, c.leaving < 0 ? -1 : 64 + c.leaving) << c.situation;
    }
}

TEST(Admission, WaitersAreSeatedUnmarkedFirstThenMarkedLongestAgoThenInTheOrderTheyCame)
{
    const Group places64 = trickling(100, 64);
    struct Case {
        const char* situation;
        Group door;
        int first; // index in `door`, or -1
    };
    const std::vector<Case> cases = {
        {"none waiting", {atDoor(1, Stage::Head, 5)}, -1},
        {"the one that came first",
         {atDoor(1, Stage::Asked, 1), atDoor(2, Stage::Asked, 3), atDoor(3, Stage::Head, 9)},
         1},
        {"one not marked lately before all marked",
         {atDoor(1, Stage::Asked, 3, 50), atDoor(2, Stage::Asked, 0.1), atDoor(3, Stage::Asked, 2, 1)},
         1},
        {"marked longest ago first", {atDoor(1, Stage::Asked, 3, 2), atDoor(2, Stage::Asked, 0.1, 40)}, 1},
    };
    for (const Case& c : cases) {
        const int first = lan::nextWaiter(joined({places64, c.door}));
        EXPECT_EQ(first, c.first < 0 ? -1 : 64 + c.first) << c.situation;
    }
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
