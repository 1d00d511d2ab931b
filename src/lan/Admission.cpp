#include "lan/Admission.h"

#include <QHash>
#include <functional>

namespace lan {

namespace {

using Test = std::function<bool(const OpenConnection&)>;

int oldest(const std::vector<OpenConnection>& open, const Test& among)
{
    for (int i = 0; i < int(open.size()); ++i) {
        if (among(open[i]))
            return i;
    }
    return -1;
}

// The one that took least lately; the oldest among equals.
int slowest(const std::vector<OpenConnection>& open, const Test& among)
{
    int found = -1;
    for (int i = 0; i < int(open.size()); ++i) {
        if (among(open[i]) && (found < 0 || open[i].takenLately < open[found].takenLately))
            found = i;
    }
    return found;
}

Admission replace(int index)
{
    return index >= 0 ? Admission{Admission::Kind::Replace, index} : Admission{};
}

} // namespace

Admission admit(const std::vector<OpenConnection>& open, const QHostAddress& newcomer,
                const AdmissionRules& rules, bool turnedAwayLately)
{
    const auto waiting = [](const OpenConnection& c) { return c.waitingForHead; };
    const auto replaceable = [&](const OpenConnection& c) {
        return c.waitingForHead && (!turnedAwayLately || c.openFor >= rules.headGrace);
    };
    QHash<QHostAddress, int> held;
    const QHostAddress* most = nullptr;
    for (const OpenConnection& c : open) {
        const int n = ++held[c.peer];
        if (!most || n > held.value(*most))
            most = &c.peer;
    }
    const int mine = held.value(newcomer);
    if (mine >= rules.maxPerAddress)
        return replace(
            oldest(open, [&](const OpenConnection& c) { return waiting(c) && c.peer == newcomer; }));
    if (int(open.size()) < rules.maxConnections)
        return {Admission::Kind::Room, -1};
    if (const int i = oldest(open, replaceable); i >= 0)
        return replace(i);
    if (most && held.value(*most) >= mine + 2) {
        const QHostAddress crowded = *most;
        return replace(slowest(open, [&](const OpenConnection& c) { return c.peer == crowded; }));
    }
    if (turnedAwayLately)
        return {};
    return replace(slowest(open, [&](const OpenConnection& c) {
        return c.openFor >= rules.slowAfter && c.takenLately < rules.slowBytes;
    }));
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
