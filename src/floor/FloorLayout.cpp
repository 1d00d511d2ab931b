/*
 * Computes the floor's row in steps that build on each other: an order of ids, the people arranged
 * by it, the free width, the slot width for a number of figures, and the centres. Separate
 * functions give the offsets of walking and idling figures and the slot a drag points to. Nothing
 * is kept between calls, so a result depends on the arguments alone.
 */
#include "floor/FloorLayout.h"

#include <QSet>
#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <utility>
#include <vector>

namespace FloorLayout {

qreal figureScale(int barScale)
{
    static constexpr qreal scales[3] = {1.14, 1.32, 1.54};
    return scales[std::clamp(barScale, 0, 2)];
}

// With order C, A, X, A and people A, B, C the result is C, A, B: X has left, the second A is
// dropped and B joins at the end.
QStringList currentOrder(const QStringList& order, const QList<Person>& people)
{
    QSet<QString> present;
    for (const Person& p : people)
        present.insert(p.id);
    QStringList result;
    QSet<QString> placed;
    for (const QString& id : order) {
        if (present.contains(id) && !placed.contains(id)) {
            result.append(id);
            placed.insert(id);
        }
    }
    for (const Person& p : people) {
        if (!placed.contains(p.id)) {
            result.append(p.id);
            placed.insert(p.id);
        }
    }
    return result;
}

QList<Person> arrangeRow(const QList<Person>& people, const QStringList& order,
                         const std::optional<QString>& myID, int mySlot)
{
    QHash<QString, qsizetype> index;
    // Walked backwards because insert() overwrites: an id listed twice ends up with its first
    // place.
    for (qsizetype i = order.size() - 1; i >= 0; --i)
        index.insert(order[i], i);
    // Each person's place is looked up once, not at every comparison: the floor lays out 20 times a
    // second while anybody moves.
    std::vector<std::pair<qsizetype, qsizetype>> places; // (place in the order, index in people)
    places.reserve(size_t(people.size()));
    for (qsizetype i = 0; i < people.size(); ++i)
        places.emplace_back(index.value(people[i].id, std::numeric_limits<qsizetype>::max()), i);
    std::stable_sort(places.begin(), places.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    QList<Person> row;
    row.reserve(people.size());
    for (const auto& [place, i] : places)
        row.append(people[i]);
    if (myID) {
        const auto me = std::find_if(row.begin(), row.end(), [&](const Person& p) { return p.id == *myID; });
        if (me != row.end()) {
            // Taken out before the slot is applied, so mySlot counts among the others only: in A,
            // me, B a slot of 2 gives A, B, me.
            Person own = std::move(*me);
            row.erase(me);
            row.insert(std::min<qsizetype>(std::max(mySlot, 0), row.size()), std::move(own));
        }
    }
    return row;
}

std::optional<FreeWidth> freeWidth(qreal width, qreal fw)
{
    // A floor 800 wide gives left = 250 and avail = 442; one 300 wide gives 135 and 57.
    const qreal left = std::min(0.45 * width, 250.0);
    const qreal avail = width - 108 - left;
    if (avail <= fw)
        return std::nullopt;
    return FreeWidth{left, avail};
}

// Neighbours may overlap down to 0.6·fw: 442 / 30 is 14.7 for fw = 50, so 15 figures fit. fw must
// be above zero.
int capacity(qreal avail, qreal fw)
{
    return std::max(1, int(avail / (0.6 * fw)) + 1);
}

qreal slotWidth(qreal avail, int k, qreal fw, qreal scale)
{
    const qreal q = k - 0.4 >= 1 ? avail / (k - 0.4) : avail;
    // The upper bound is applied last and wins. With avail = 442, fw = 50 and scale = 1.14, ten
    // figures get 46 each, while three would get 170 and are held at 75.64.
    return std::min(std::max(0.6 * fw, q), 26 * scale + 46);
}

std::vector<qreal> slotCentres(const std::vector<qreal>& gaps, qreal slotW, qreal fw, const FreeWidth& free)
{
    std::vector<qreal> xs(gaps.size());
    if (xs.empty())
        return xs;
    const qreal step = 0.6 * fw;
    // The factor 2 makes a gap of 0.5 give exactly slotW: for fw = 50 and slotW = 46 that is 30 +
    // 0.5·32 = 46.
    const qreal spread = std::max(0.0, 2 * (slotW - step));
    xs[0] = 0;
    for (size_t t = 1; t < xs.size(); ++t)
        xs[t] = xs[t - 1] + step + gaps[t] * spread;
    qreal span = xs.back() - xs.front();
    if (span > free.avail && span > 0) {
        // Distances shrink in proportion, so the uneven spacing survives, though figures may now
        // stand closer than 0.6·fw.
        for (qreal& x : xs)
            x = xs.front() + (x - xs.front()) * free.avail / span;
        span = free.avail;
    }
    const qreal shift = free.left + std::max(0.0, (free.avail - span) / 2) - xs.front();
    for (qreal& x : xs)
        x += shift;
    return xs;
}

// The sine is zero at e = 0 and e = 1, so the figure starts and lands on the ground. At e = 0.1 it
// is 27% of the way and at the top of its first hop. Only the lower end of e is limited, so it
// must not exceed 1.
Walk entrance(qreal e, qreal slotX, qreal doorX)
{
    const qreal done = 1 - std::pow(1 - std::max(e, 0.0), 3);
    return {doorX + done * (slotX - doorX), -1.7 * std::abs(std::sin(5 * std::numbers::pi * e))};
}

Idle idleOffsets(int kind, qreal u)
{
    Idle idle;
    // Written as a negation so that a NaN progress also gives no motion.
    if (!(u >= 0 && u <= 1))
        return idle;
    // a rises and falls once and is zero at both ends, so a motion starts and stops at rest; b
    // swings once each way. A nod is at 1.9 for u = 0.25 and at −1.9 for u = 0.75.
    const qreal a = std::sin(std::numbers::pi * u);
    const qreal b = std::sin(2 * std::numbers::pi * u);
    switch (kind) {
    case Nod:
        idle.headY = 2.7 * a * b;
        break;
    case Shake:
        idle.headX = 2.5 * a * b;
        break;
    case Sway:
        idle.dx = 9 * a * b;
        idle.headY = 0.8 * a * std::abs(b);
        break;
    default:
        idle.headY = a;
        break;
    }
    return idle;
}

int dragSlot(qreal dx, qreal slotW, int baseSlot, int slotCount)
{
    // Clamped as a double before the cast, so a huge travel cannot overflow int. For dx = −100,
    // slotW = 46 and baseSlot = 1 the steps are −2, and the result is 0.
    const double steps = std::round(dx / std::max(slotW, 1.0));
    return int(std::clamp(baseSlot + steps, 0.0, double(std::max(slotCount - 1, 0))));
}

} // namespace FloorLayout
