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
    // Downloads are compared by what their peers took over this many seconds.
    double window = 5;
    // A newcomer with a valid request waits at the door at most this long for a place.
    double waitMost = 4;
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
    qint64 movedLately = 0; // bytes its peer took over the last `window` seconds
    // Seconds since a connection of its address was last closed for being slow or idle (made way for
    // a newcomer, fell below the floor, sent no head in time, was crowded out of the door); infinity
    // for none lately.
    double markedAgo = std::numeric_limits<double>::infinity();
};

// A newcomer takes a place at once when there is room: fewer than `maxConnections` places taken, fewer
// than `maxPerAddress` by its address, and nobody with a valid request waiting at the door. Else it
// is heard at the door, where it holds no place.
bool roomFor(const std::vector<Contender>& open, const QHostAddress& newcomer, const AdmissionRules& rules);

// The door holds at most `maxHeard` newcomers, and at most `maxPerAddress` of one address. With the
// newcomer from `arrived` heard, the one that leaves when it holds more (possibly the newcomer), or
// -1. The one that leaves is that of the address marked most lately (one never marked lately last); of
// one address, a connection that has not sent its head (the one that had the longest to send it)
// before one with a valid request (the one that came last). A peer that keeps the door full with
// connections that send nothing, or with more requests than there are places, crowds out only its
// own, once it has been marked.
int crowdedOut(const std::vector<Contender>& open, const QHostAddress& arrived, const AdmissionRules& rules);

// The waiter (at the door, with a valid request) that is seated first, or -1: the one of the address
// not marked lately, or marked longest ago; among equals the one that came first. A refusal never
// marks an address, so trying again is never worse than the try before.
int nextWaiter(const std::vector<Contender>& open);

// Where the waiter `waiter` goes:
// - its address holds `maxPerAddress` places: it takes the place of that address's oldest connection
//   past the grace that has not sent its head, or is refused;
// - there is room: it takes it;
// - otherwise it takes the place of, among the places past their first `grace` seconds, the oldest
//   that has not sent its head, else the download whose peer took the fewest bytes over the last
//   `window` seconds (the oldest among equals), whatever their speed and however many addresses hold
//   them;
// - when every place is younger than that, it waits; once it has waited `waitMost` seconds it is
//   refused.
// So peers that read slower than a real download, or not at all, from however many addresses and
// however often they come back, hold any place for at most `grace` seconds once a real download asks
// for it; and a real download is never the one that makes way while anyone slower holds a place.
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
