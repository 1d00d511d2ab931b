#include "lan/Admission.h"

#include <algorithm>
#include <functional>

namespace lan {

namespace {

using Stage = Contender::Stage;
using Test = std::function<bool(const Contender&)>;

int count(const std::vector<Contender>& open, const Test& which)
{
    return int(std::count_if(open.begin(), open.end(), which));
}

bool heard(const Contender& c)
{
    return !c.seated && (c.stage == Stage::Head || c.stage == Stage::Asked);
}

// The first of `open` that `which` picks and that no other it picks comes before.
int first(const std::vector<Contender>& open, const Test& which,
          const std::function<bool(const Contender&, const Contender&)>& before)
{
    int found = -1;
    for (int i = 0; i < int(open.size()); ++i) {
        if (which(open[i]) && (found < 0 || before(open[i], open[std::size_t(found)])))
            found = i;
    }
    return found;
}

// Which of two door members leaves first when the door holds too many: of the address marked most
// lately; among those marked alike, one that had `freshHead` seconds to send its head and did not (the
// one that had the longest), then one with a request (the one that came last), then one that has just
// come (the one that came first).
bool leavesBefore(const Contender& a, const Contender& b, double freshHead)
{
    if (a.markedAgo != b.markedAgo)
        return a.markedAgo < b.markedAgo;
    const auto order = [&](const Contender& c) {
        return c.stage == Stage::Asked ? 1 : c.since >= freshHead ? 0 : 2;
    };
    if (order(a) != order(b))
        return order(a) < order(b);
    return order(a) == 1 ? a.since < b.since : a.since > b.since;
}

} // namespace

bool roomFor(const std::vector<Contender>& open, const QHostAddress& newcomer, const AdmissionRules& rules)
{
    return count(open, [](const Contender& c) { return c.seated; }) < rules.maxConnections &&
           count(open, [&](const Contender& c) { return c.seated && c.peer == newcomer; }) <
               rules.maxPerAddress &&
           count(open, [](const Contender& c) { return !c.seated && c.stage == Stage::Asked; }) == 0;
}

int crowdedOut(const std::vector<Contender>& open, const QHostAddress& arrived, const AdmissionRules& rules)
{
    const auto mine = [&](const Contender& c) { return heard(c) && c.peer == arrived; };
    const auto before = [&](const Contender& a, const Contender& b) {
        return leavesBefore(a, b, rules.freshHead);
    };
    if (count(open, mine) > rules.maxPerAddress)
        return first(open, mine, before);
    if (count(open, heard) > rules.maxHeard)
        return first(open, heard, before);
    return -1;
}

int nextWaiter(const std::vector<Contender>& open)
{
    return first(
        open, [](const Contender& c) { return !c.seated && c.stage == Stage::Asked; },
        [](const Contender& a, const Contender& b) {
            return a.markedAgo != b.markedAgo ? a.markedAgo > b.markedAgo : a.since > b.since;
        });
}

Seating seat(const std::vector<Contender>& open, int waiter, const AdmissionRules& rules)
{
    const Contender& w = open[std::size_t(waiter)];
    const auto pastGrace = [&](const Contender& c) { return c.seated && c.since >= rules.grace; };
    const auto idle = [&](const Contender& c) { return pastGrace(c) && c.stage == Stage::Head; };
    const auto oldest = [](const Contender& a, const Contender& b) { return a.since > b.since; };
    const auto wait = [&] {
        return Seating{w.since >= rules.waitMost ? Seating::Kind::Refuse : Seating::Kind::Wait, -1};
    };
    if (count(open, [&](const Contender& c) { return c.seated && c.peer == w.peer; }) >=
        rules.maxPerAddress) {
        const int own = first(
            open, [&](const Contender& c) { return idle(c) && c.peer == w.peer; }, oldest);
        return own >= 0 ? Seating{Seating::Kind::Seat, own} : Seating{};
    }
    if (count(open, [](const Contender& c) { return c.seated; }) < rules.maxConnections)
        return {Seating::Kind::Seat, -1};
    if (const int replaced = first(open, idle, oldest); replaced >= 0)
        return {Seating::Kind::Seat, replaced};
    // The slowest download, the oldest among equals; one still in its grace is waited for.
    const auto pace = [&](const Contender& c) {
        return double(c.movedLately) / std::clamp(c.since, rules.shortestSpan, rules.window);
    };
    const int slowest = first(
        open, [](const Contender& c) { return c.seated && c.stage == Stage::Download; },
        [&](const Contender& a, const Contender& b) {
            return pace(a) != pace(b) ? pace(a) < pace(b) : a.since > b.since;
        });
    return slowest >= 0 && pastGrace(open[std::size_t(slowest)]) ? Seating{Seating::Kind::Seat, slowest}
                                                                 : wait();
}

} // namespace lan

namespace lan {

void TakenHistory::record(double now, qint64 taken)
{
    samples_.push_back({now, taken});
    // One sample at or before the span's start stays, so the start can still be read.
    std::size_t drop = 0;
    while (drop + 1 < samples_.size() && samples_[drop + 1].at <= now - span_)
        ++drop;
    samples_.erase(samples_.begin(), samples_.begin() + qsizetype(drop));
}

qint64 TakenHistory::takenOver(double now, double seconds, qint64 takenNow) const
{
    const double from = now - seconds;
    if (samples_.empty() || from <= samples_.front().at)
        return samples_.empty() ? takenNow : takenNow - samples_.front().taken;
    // The count now is the last point of the line.
    Sample before = samples_.front();
    for (std::size_t i = 1; i <= samples_.size(); ++i) {
        const Sample after = i < samples_.size() ? samples_[i] : Sample{now, takenNow};
        if (from <= after.at) {
            const double share = after.at > before.at ? (from - before.at) / (after.at - before.at) : 1;
            return takenNow - (before.taken + qint64(share * double(after.taken - before.taken)));
        }
        before = after;
    }
    return 0;
}

} // namespace lan
