#pragma once

#include <QHostAddress>
#include <QtGlobal>
#include <vector>

// Who gets a place on the share server when peers on the network compete for it. Pure.
namespace lan {

struct AdmissionRules {
    int maxConnections = 64;
    int maxPerAddress = 8;
    // A download open at least `slowAfter` seconds whose peer took less than `slowBytes` in the last
    // `slowAfter` seconds may be closed for a newcomer.
    double slowAfter = 5;
    qint64 slowBytes = 64 * 1024;
    // A connection accepted less than this many seconds ago may not have had the time to send its
    // request yet.
    double headGrace = 1;
};

// One open connection as the rules see it.
struct OpenConnection {
    QHostAddress peer;
    bool waitingForHead = false; // else it has sent its request: a download (or its refusal)
    double openFor = 0;          // seconds since it was accepted
    qint64 takenLately = 0;      // bytes its peer took in the last `slowAfter` seconds
};

struct Admission {
    enum class Kind { Room, Replace, Refuse };
    Kind kind = Kind::Refuse;
    int replaced = -1; // with Replace: the index of the connection to close for the newcomer
};

// Where a newcomer from `newcomer` goes, given the open connections, oldest first:
// - its address already holds `maxPerAddress`: it takes the place of that address's oldest connection
//   still waiting for its head, or is refused;
// - the server holds fewer than `maxConnections`: there is room;
// - otherwise it takes the place of, in this order: the oldest connection still waiting for its head;
//   the download that took least of the address holding the most connections, when that address holds
//   at least two more than the newcomer's; the download open at least `slowAfter` seconds that took
//   less than `slowBytes` lately and least of all. Else it is refused.
// A newcomer whose address was turned away lately (`turnedAwayLately`: refused, or a connection of it
// closed for another or for being too slow, within the last `slowAfter` seconds) does not take a slow
// download's place, nor that of a connection younger than `headGrace` still waiting for its head:
// peers that connect again at once whenever they are closed, from as many addresses as there are
// places, would otherwise take each download's place the moment it turns `slowAfter` seconds old, so
// that every place stayed too young for anyone else, and would close a real client's connection in
// the moment between its acceptance and the arrival of its request.
// So no address keeps another out, however many addresses it uses, how often it connects again or
// how it paces its reads; and a download that keeps up is never the one closed for a newcomer unless
// its own address holds more than its share.
Admission admit(const std::vector<OpenConnection>& open, const QHostAddress& newcomer,
                const AdmissionRules& rules, bool turnedAwayLately = false);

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
