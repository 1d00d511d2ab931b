/*
 * Checks the arithmetic that places people on the floor: who stands in the row and in which order,
 * how wide the slots are, and how figures move while entering, idling or being dragged. The
 * functions under test take plain values and return plain values, so the cases are mostly tables
 * of inputs and results worked out by hand. The helpers people and ids turn id lists into persons
 * and back, which keeps the tables readable.
 */
#include "floor/FloorLayout.h"

#include <gtest/gtest.h>

using namespace FloorLayout;

namespace {

// Keeps repeated ids, which some cases pass on purpose. The braces fill Person by position, so a
// change to its field order must be followed here.
QList<Person> people(const QStringList& ids)
{
    QList<Person> list;
    for (const QString& id : ids)
        list.append(Person{id, id.toUpper(), {}, {}, {}, 0, {}, {}});
    return list;
}

QStringList ids(const QList<Person>& row)
{
    QStringList list;
    for (const Person& p : row)
        list.append(p.id);
    return list;
}

} // namespace

TEST(FloorLayout, FigureScaleFollowsTheBarSize)
{
    EXPECT_DOUBLE_EQ(figureScale(0), 1.14);
    EXPECT_DOUBLE_EQ(figureScale(1), 1.32);
    EXPECT_DOUBLE_EQ(figureScale(2), 1.54);
    // Sizes outside 0 to 2 take the nearest valid scale.
    EXPECT_DOUBLE_EQ(figureScale(-1), 1.14);
    EXPECT_DOUBLE_EQ(figureScale(7), 1.54);
}

TEST(FloorLayout, CurrentOrderKeepsPlacesDropsLeaversAndAppendsNewcomers)
{
    struct Case {
        QStringList order;
        QStringList present;
        QStringList expected;
    };
    // In the third case c has left, a and b keep their places, and d and e join at the end. The
    // two cases after it show that an id repeated among the people or in the order is listed once.
    const Case cases[] = {
        {{}, {"a", "b", "c"}, {"a", "b", "c"}},
        {{"c", "a", "b"}, {"a", "b", "c"}, {"c", "a", "b"}},
        {{"c", "a", "b"}, {"a", "d", "b", "e"}, {"a", "b", "d", "e"}},
        {{"a", "b"}, {"b", "b", "c", "c"}, {"b", "c"}},
        {{"a", "a", "b"}, {"b", "a"}, {"a", "b"}},
        {{"a"}, {}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(currentOrder(c.order, people(c.present)), c.expected) << c.order.join(",").toStdString();
}

TEST(FloorLayout, RowFollowsTheOrderAndPutsTheOwnFigureAtItsSlot)
{
    struct Case {
        QStringList present;
        QStringList order;
        std::optional<QString> me;
        int slot;
        QStringList expected;
    };
    // The slot counts places among the others: with a taken out of a, b, c, slot 2 is behind c.
    // Slots beyond either end go to that end, and an id that is not present changes nothing.
    // Repeated people stay in the row, unlike in currentOrder.
    const Case cases[] = {
        {{"a", "b", "c"}, {"c", "b", "a"}, std::nullopt, 0, {"c", "b", "a"}},
        // Ids missing from the order go last, in the order of the people.
        {{"x", "a", "y", "b"}, {"b", "a"}, std::nullopt, 0, {"b", "a", "x", "y"}},
        {{"a", "b", "c"}, {"a", "b", "c"}, "a", 2, {"b", "c", "a"}},
        {{"a", "b", "c"}, {"a", "b", "c"}, "c", 0, {"c", "a", "b"}},
        {{"a", "b", "c"}, {"a", "b", "c"}, "b", 9, {"a", "c", "b"}},
        {{"a", "b", "c"}, {"a", "b", "c"}, "b", -4, {"b", "a", "c"}},
        {{"a", "b", "c"}, {"a", "b", "c"}, "zz", 0, {"a", "b", "c"}},
        {{"a", "b", "a"}, {"a", "b"}, "a", 2, {"a", "b", "a"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ids(arrangeRow(people(c.present), c.order, c.me, c.slot)), c.expected)
            << c.present.join(",").toStdString() << " me " << c.me.value_or("-").toStdString() << " slot "
            << c.slot;
}

TEST(FloorLayout, FreeWidthCapacityAndSlotWidth)
{
    const qreal S = 1.32;
    const qreal fw = 26 * S;
    const auto free = freeWidth(600, fw);
    ASSERT_TRUE(free);
    EXPECT_DOUBLE_EQ(free->left, 250);
    EXPECT_DOUBLE_EQ(free->avail, 242);
    // Twelve is the largest k whose slot 242 / (k - 0.4) is not below 0.6·fw = 20.592: twelve
    // gives about 20.86, thirteen only 19.21.
    EXPECT_EQ(capacity(242, fw), 12);
    EXPECT_DOUBLE_EQ(slotWidth(242, 1, fw, S), 26 * S + 46); // 242 capped at 80.32
    EXPECT_NEAR(slotWidth(242, 12, fw, S), 242 / 11.6, 1e-9);
    EXPECT_DOUBLE_EQ(slotWidth(30, 12, fw, S), 0.6 * fw); // never narrower than 0.6·fw
    EXPECT_DOUBLE_EQ(slotWidth(40, 1, 10, 1), 40);        // k − 0.4 below 1: the whole width

    // At W = 200 the row has 2 points; figures need W above about 258.8 at bar size 1.
    EXPECT_FALSE(freeWidth(200, fw));
    EXPECT_FALSE(freeWidth(258.7, fw));
    EXPECT_TRUE(freeWidth(258.9, fw));
    EXPECT_EQ(capacity(fw + 0.1, fw), 2);
    EXPECT_EQ(capacity(0.5 * fw, fw), 1);
    // A wide bar: left stops at 250.
    EXPECT_DOUBLE_EQ(freeWidth(1200, fw)->left, 250);
    // The free width ends 108 before the right edge in both bars: 250 + 242 = 600 - 108 and 250 +
    // 842 = 1200 - 108.
    EXPECT_DOUBLE_EQ(freeWidth(1200, fw)->avail, 842);
}

TEST(FloorLayout, SlotCentresSpreadByGapAndCentreTheRow)
{
    const qreal S = 1.32;
    const qreal fw = 26 * S;
    const FreeWidth free{250, 242};
    // One figure stands in the middle of the free width.
    EXPECT_EQ(slotCentres({0}, 80.32, fw, free), std::vector<qreal>{371});

    // Twelve: each step is 0.6·fw plus up to 2·(slotW − 0.6·fw) ≈ 0.54.
    const qreal slotW = 242 / 11.6;
    std::vector<qreal> gaps(12, 0.0);
    // A gap belongs to the space before its figure, so this one widens the step from figure 4 to
    // figure 5.
    gaps[5] = 1;
    const std::vector<qreal> xs = slotCentres(gaps, slotW, fw, free);
    const qreal step = 0.6 * fw;
    EXPECT_NEAR(xs[1] - xs[0], step, 1e-9);
    EXPECT_NEAR(xs[5] - xs[4], step + 2 * (slotW - step), 1e-9);
    const qreal span = xs.back() - xs.front();
    EXPECT_NEAR(xs.front(), 250 + (242 - span) / 2, 1e-9);

    // A row wider than the free width is squeezed into it.
    const std::vector<qreal> squeezed = slotCentres({0, 1, 1}, 100, 20, FreeWidth{10, 50});
    EXPECT_NEAR(squeezed.front(), 10, 1e-9);
    EXPECT_NEAR(squeezed.back(), 60, 1e-9);
    EXPECT_NEAR(squeezed[1], 35, 1e-9);
    EXPECT_TRUE(slotCentres({}, 60, 20, free).empty());
}

TEST(FloorLayout, NewcomersWalkFromTheDoorWithFiveHops)
{
    const qreal door = 567;
    const qreal slot = 300;
    EXPECT_DOUBLE_EQ(entrance(0, slot, door).x, door);
    EXPECT_NEAR(entrance(0, slot, door).hop, 0, 1e-12);
    // The walk slows towards the slot as 1 - (1 - e)³: halfway in time, 1 - 0.125 = 0.875 of the
    // way is done.
    EXPECT_DOUBLE_EQ(entrance(0.5, slot, door).x, door + 0.875 * (slot - door));
    // Hops peak at 1.7 every fifth of the walk and touch the ground in between.
    for (const qreal e : {0.1, 0.3, 0.5, 0.7, 0.9})
        EXPECT_NEAR(entrance(e, slot, door).hop, -1.7, 1e-9) << e;
    for (const qreal e : {0.2, 0.4, 0.6, 0.8})
        EXPECT_NEAR(entrance(e, slot, door).hop, 0, 1e-9) << e;
    EXPECT_NEAR(entrance(0.999, slot, door).x, slot, 1e-6);
    // A start in the future stays at the door.
    EXPECT_DOUBLE_EQ(entrance(-0.2, slot, door).x, door);
}

TEST(FloorLayout, IdleOffsetsOfEachMotion)
{
    // sin(πu) lets a motion start and end at rest, and sin(2πu) turns it round halfway. A nod at
    // 0.25 is 2.7 · 0.7071 · 1, about 1.91, and the same with a minus at 0.75.
    const qreal a = std::sin(M_PI / 4); // at u = 0.25, sin(πu); sin(2πu) is 1
    struct Case {
        int kind;
        qreal u;
        Idle expected;
    };
    // Sway's headY has no sin(2πu) factor and keeps its sign in both halves. An unknown kind moves
    // like Bob, and a u outside 0 to 1 or not a number gives no offset.
    const Case cases[] = {
        {Nod, 0.25, {0, 2.7 * a, 0}},
        {Nod, 0.75, {0, -2.7 * a, 0}},
        {Shake, 0.25, {2.5 * a, 0, 0}},
        {Shake, 0.75, {-2.5 * a, 0, 0}},
        {Sway, 0.25, {0, 0.8 * a, 9 * a}},
        {Sway, 0.75, {0, 0.8 * a, -9 * a}},
        {Bob, 0.5, {0, 1, 0}},
        {7, 0.5, {0, 1, 0}},
        {Nod, 0, {0, 0, 0}},
        {Bob, 1.0001, {0, 0, 0}},
        {Bob, -0.01, {0, 0, 0}},
        {Bob, std::nan(""), {0, 0, 0}},
    };
    for (const Case& c : cases) {
        const Idle idle = idleOffsets(c.kind, c.u);
        EXPECT_NEAR(idle.headX, c.expected.headX, 1e-9) << c.kind << " " << c.u;
        EXPECT_NEAR(idle.headY, c.expected.headY, 1e-9) << c.kind << " " << c.u;
        EXPECT_NEAR(idle.dx, c.expected.dx, 1e-9) << c.kind << " " << c.u;
    }
}

TEST(FloorLayout, DragStepsRoundHalfAwayFromZeroAndStayInTheRow)
{
    struct Case {
        qreal dx, slotW;
        int base, count, expected;
    };
    // 60 / 40 = 1.5 rounds to 2 steps, so base 2 becomes 4. A slot narrower than 1 counts as 1: 3
    // with width 0.5 moves 3 places, not 6. An empty row yields 0, and 1e300 must be limited
    // before it becomes an int, which could not hold it.
    const Case cases[] = {
        {1.5 * 40, 40, 2, 5, 4}, {0.5 * 40, 40, 2, 5, 3}, {-0.5 * 40, 40, 2, 5, 1}, {1.49 * 40, 40, 2, 5, 3},
        {-1000, 40, 2, 5, 0},    {1000, 40, 2, 5, 4},     {3, 0.5, 0, 9, 3},        {-2.5, 0, 4, 9, 1},
        {100, 40, 0, 0, 0},      {1e300, 40, 0, 5, 4},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dragSlot(c.dx, c.slotW, c.base, c.count), c.expected) << c.dx << " / " << c.slotW;
}
