#pragma once

#include "session/DeskNet.h"

#include <QList>
#include <QStringList>
#include <optional>
#include <vector>

// The arithmetic of the floor: which people stand where, how wide the slots are, how a newcomer
// walks in from the door and how an idle figure moves. Pure functions; coordinates are the floor
// view's (origin top-left, y down), lengths in logical pixels.
namespace FloorLayout {

using Person = DeskNet::Person;

// Points per grid unit of a figure for the bar size step 0, 1 or 2 (others are clamped).
qreal figureScale(int barScale);

// The left-to-right order to use now: the ids of `order` that belong to someone in `people`, in that
// order, then everybody else in the order of `people` (each id once). People who left drop out,
// newcomers join at the right end, everybody else keeps their place.
QStringList currentOrder(const QStringList& order, const QList<Person>& people);

// The row in painting order: `people` sorted stably by their place in `order` (ids missing from it
// last), then the first person whose id is `myID`, if any, moved to index
// min(max(mySlot, 0), number of the others).
QList<Person> arrangeRow(const QList<Person>& people, const QStringList& order,
                         const std::optional<QString>& myID, int mySlot);

// The width the row may use in a floor `width` wide, beside the pavilion and the tree and before the
// door: it starts at min(0.45·width, 250) and runs for width − 108 − that. None when it is not wider
// than one figure (fw).
struct FreeWidth {
    qreal left = 0;
    qreal avail = 0;
};
std::optional<FreeWidth> freeWidth(qreal width, qreal fw);

// How many figures fit: avail / (0.6·fw), truncated, plus one.
int capacity(qreal avail, qreal fw);

// Slot width for k figures: avail / (k − 0.4) (avail itself when k − 0.4 < 1), kept within
// 0.6·fw … 26·scale + 46.
qreal slotWidth(qreal avail, int k, qreal fw, qreal scale);

// Centre x of each of k figures. Figure t > 0 stands 0.6·fw + gaps[t]·max(0, 2·(slotW − 0.6·fw))
// right of figure t − 1 (gaps[0] is not used); a row wider than avail is squeezed to it; the row is
// centred in the free width.
std::vector<qreal> slotCentres(const std::vector<qreal>& gaps, qreal slotW, qreal fw, const FreeWidth& free);

// A newcomer's walk from the door (centre doorX) to its slot x, at progress e (0 … 1, elapsed time
// over the walk's 1.15 s): x eases out (1 − (1 − e)³) and the figure hops five times, up to 1.7
// pixels (hop is negative: up).
struct Walk {
    qreal x = 0;
    qreal hop = 0;
};
Walk entrance(qreal e, qreal slotX, qreal doorX);

// Idle motions: nod 0, shake 1, sway 2, bob 3.
enum MotionKind { Nod = 0, Shake = 1, Sway = 2, Bob = 3 };
// Offsets of an idle motion of `kind` at progress u (0 … 1; none outside): head offsets in grid
// units, dx in pixels for the whole figure.
struct Idle {
    qreal headX = 0;
    qreal headY = 0;
    qreal dx = 0;
};
Idle idleOffsets(int kind, qreal u);

// The slot the own figure is dragged to: the pointer's travel dx in slots (slotW, at least 1),
// rounded half away from zero, added to baseSlot and kept within 0 … slotCount − 1.
int dragSlot(qreal dx, qreal slotW, int baseSlot, int slotCount);

} // namespace FloorLayout
