#pragma once

#include <QHostAddress>
#include <QtGlobal>
#include <limits>
#include <vector>

// Who gets a place on the share server when peers on the network compete for it. Pure: the server
// hands over what it sees of its connections, and acts on the answers.
namespace lan {

struct AdmissionRules {
    int maxConnections = 64; // places
    int maxPerAddress = 8;   // places of one address, and newcomers of one address heard at the door
    int maxHeard = 64;       // newcomers heard at the door at once while the server is full
    // A place is never given up for a newcomer in its first `grace` seconds: a download that has just
    // started gets its chance to show how fast it is taken.
    double grace = 2;
    // Downloads are compared by what their peers took a second over the last `window` seconds, or over
    // their time in their place when that is shorter, but at least `shortestSpan` seconds (one that
    // has just started has not taken much yet).
    double window = 5;
    double shortestSpan = 0.5;
    // A newcomer with a valid request waits at the door at most this long for a place.
    double waitMost = 4;
    // A newcomer is given this long at the door to send its head before it counts as idle there.
    double freshHead = 1;
};

// One open connection as the rules see it.
struct Contender {
    enum class Stage {
        Head,     // its request head has not arrived yet
        Asked,    // at the door with a valid request, waiting for a place
        Download, // in its place, sending
        Answered, // a bodiless answer is on its way out; it closes at once
    };
    QHostAddress peer;
    bool seated = false; // holds a place; else heard at the door
    Stage stage = Stage::Head;
    double since = 0;       // seconds since it took its place, or came to the door
    qint64 movedLately = 0; // bytes its peer took over the last `window` seconds (or since it came)
    // Seconds since a connection of its address was last closed for being slow or idle (made way for
    // a newcomer, fell below the floor, sent no head in time, was crowded out of the door), or since
    // the address came back sooner than a refusal told it to; infinity for none lately.
    double markedAgo = std::numeric_limits<double>::infinity();
};

// A newcomer takes a place at once when there is room: fewer than `maxConnections` places taken, fewer
// than `maxPerAddress` by its address, and nobody with a valid request waiting at the door. Else it
// is heard at the door, where it holds no place.
bool roomFor(const std::vector<Contender>& open, const QHostAddress& newcomer, const AdmissionRules& rules);

// The door holds at most `maxHeard` newcomers, and at most `maxPerAddress` of one address. With the
// newcomer from `arrived` heard, the one that leaves when it holds more (possibly the newcomer), or
// -1. The one that leaves is that of the address marked most lately (one never marked lately last);
// among those marked alike, a connection that had `freshHead` seconds to send its head and did not
// (the one that had the longest), then one with a valid request (the one that came last), then one
// that has just come (the one that came first). Peers that keep the door full with connections that
// send nothing, or with more requests than there are places, crowd out their own once they have been
// marked, not the newcomers of others.
int crowdedOut(const std::vector<Contender>& open, const QHostAddress& arrived, const AdmissionRules& rules);

// The waiter (at the door, with a valid request) that is seated first, or -1: the one of the address
// not marked lately, or marked longest ago; among equals the one that came first. A refusal marks no
// address: trying again when the refusal says is never worse than the try before.
int nextWaiter(const std::vector<Contender>& open);

// Where the waiter `waiter` goes:
// - its address holds `maxPerAddress` places: it takes the place of that address's oldest connection
//   past the grace that has not sent its head, or is refused;
// - there is room: it takes it;
// - otherwise it takes the place of the oldest connection past its first `grace` seconds that has not
//   sent its head; else that of the download whose peer took the fewest bytes a second over the last
//   `window` seconds (the oldest among equals), whatever its speed and however many addresses hold
//   the places, once that download is past its grace;
// - until then it waits; once it has waited `waitMost` seconds it is refused.
// So peers that read slower than a real download, or not at all, from however many addresses and
// however often they come back, hold a place for at most `grace` seconds once a real download asks
// for it; and a real download is never the one that makes way while anyone slower holds a place, not
// even one that has just taken its place.
struct Seating {
    enum class Kind { Seat, Wait, Refuse };
    Kind kind = Kind::Refuse;
    int replaced = -1; // with Seat: the index of the place to close for the waiter, or -1 for room
};
Seating seat(const std::vector<Contender>& open, int waiter, const AdmissionRules& rules);

} // namespace lan

namespace lan {

// What the peer of one connection has taken over time, sampled now and then (the server samples every
// second): how much it took over a recent stretch, read between the samples as a straight line. Pure.
class TakenHistory {
public:
    // Keeps samples back to `span` seconds before the newest.
    explicit TakenHistory(double span = 31) : span_(span) {}

    void record(double now, qint64 taken);
    // Bytes taken between `seconds` ago and now, `takenNow` being the count now. From the first sample
    // when there is none as old.
    qint64 takenOver(double now, double seconds, qint64 takenNow) const;

private:
    struct Sample {
        double at;
        qint64 taken;
    };
    double span_;
    std::vector<Sample> samples_; // oldest first
};

} // namespace lan
