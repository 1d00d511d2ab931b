/*
 * Checks the arithmetic and the state of a floor scene without a widget or a running clock. Each
 * test hands people to a FloorScene, calls layout, tick, shuffle or the pointer methods, and
 * compares the returned frame and the scene's own records with worked numbers. layout has to come
 * before questions about figures under the pointer, because it sets the hit rectangles and the
 * door that these answers rest on. Times are plain arguments in seconds, so a walk, motion or rest
 * advances by passing a later number. Where chance matters, a ScriptedRandom records the ranges
 * drawn and can supply the values.
 */
#include "floor/FloorScene.h"

#include "ScriptedRandom.h"
#include "floor/FloorLayout.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

using floortest::ScriptedRandom;
using Person = DeskNet::Person;

namespace {

constexpr qreal S = 1.32; // bar size 1
// The width of a figure: 26 units at scale 1.32 make 34.32. The hit rectangles, the slot width and
// the smallest step between figures are checked against it.
constexpr qreal FW = 26 * S;

// The name is the id in capitals, so a test can tell which of the two is shown: id "a" must appear
// as "A" on its plate. An empty act stands for somebody present, "away" for somebody who neither
// idles nor is shuffled.
Person person(const QString& id, const QString& act = {})
{
    Person p;
    p.id = id;
    p.name = id.toUpper();
    p.act = act;
    return p;
}

QList<Person> people(const QStringList& ids)
{
    QList<Person> list;
    for (const QString& id : ids)
        list.append(person(id));
    return list;
}

QStringList rowOf(const FloorFrame& frame)
{
    QStringList ids;
    for (const FloorFigure& f : frame.figures)
        ids.append(f.person.id);
    return ids;
}

// Centre x of each figure of a frame.
std::vector<qreal> centres(const FloorFrame& frame)
{
    std::vector<qreal> xs;
    xs.reserve(frame.figures.size());
    // x is the left edge, and half of the 26 units times the frame's scale leads to the centre:
    // 353.84 + 13 · 1.32 = 371.
    for (const FloorFigure& f : frame.figures)
        xs.push_back(f.x + 13 * frame.scale);
    return xs;
}

} // namespace

TEST(FloorScene, LaysOneFigureOutInTheMiddleOfTheFreeWidth)
{
    // The scene is never handed this object, yet its draws are recorded here, so the object has to
    // exist while the scene draws.
    ScriptedRandom random;
    FloorScene scene;
    Person p = person("a");
    // The outfit goes in as JSON and must come out as a colour in the figure's look, "#123456" as
    // the parts 0x12, 0x34 and 0x56.
    p.outfit = QJsonDocument::fromJson(R"({"top": {"color": "#123456"}})").object();
    scene.setPeople({p}, 100);
    const FloorFrame frame = scene.layout(QSizeF(600, 156), 1, 100);
    ASSERT_TRUE(frame.painted);
    ASSERT_EQ(frame.figures.size(), 1u);
    const FloorFigure& f = frame.figures[0];
    EXPECT_DOUBLE_EQ(f.x + 13 * S, 371);
    EXPECT_DOUBLE_EQ(f.feet, 136);
    EXPECT_EQ(f.look.top, QColor(0x12, 0x34, 0x56));
    EXPECT_EQ(f.alpha, 1);
    EXPECT_FALSE(f.hot);
    EXPECT_FALSE(f.own);
    // A figure is 44 units high, here 58.08, and the plates stand 21 above the head: 136 − 58.08 −
    // 21 = 56.92.
    EXPECT_DOUBLE_EQ(frame.plateY, 136 - 44 * S - 21);
    ASSERT_EQ(frame.plates.size(), 1u);
    EXPECT_EQ(frame.plates[0].name, "A");
    EXPECT_DOUBLE_EQ(frame.plates[0].cx, 371);
    // This is FW + 46, so a slot does not grow to fill the floor when a single person is there.
    EXPECT_DOUBLE_EQ(scene.slotW(), 80.32);
    EXPECT_EQ(scene.slotCount(), 1);
    ASSERT_EQ(scene.hits().size(), 1u);
    // The rectangle leaves out 9% of the width on either side, but reaches 26 above the head and 4
    // below the feet: it runs from 51.92 to 140.
    EXPECT_EQ(scene.hits()[0].rect, QRectF(f.x + 0.09 * FW, 136 - 44 * S - 26, 0.82 * FW, 44 * S + 30));
    EXPECT_EQ(scene.doorRect(), QRectF(539, 71, 56, 65));
    // Nobody at a row position after the first: no spacing was drawn.
    EXPECT_TRUE(random.doubleRanges.empty());
}

TEST(FloorScene, NarrowOrEmptyFloorsShowNoFigures)
{
    FloorScene scene;
    scene.setPeople(people({"a", "b"}), 100);
    scene.layout(QSizeF(600, 156), 1, 100);
    ASSERT_EQ(scene.hits().size(), 2u);
    // 60 wide: nothing is painted and nothing changes.
    EXPECT_FALSE(scene.layout(QSizeF(60, 156), 1, 100).painted);
    // A layout that paints nothing must leave the earlier rectangles alone, so the pointer still
    // finds the figures last shown.
    EXPECT_EQ(scene.hits().size(), 2u);
    // 61 wide: the backdrop only; slot width and count keep the last layout's values.
    const FloorFrame narrow = scene.layout(QSizeF(61, 156), 1, 100);
    EXPECT_TRUE(narrow.painted);
    EXPECT_TRUE(narrow.figures.empty());
    // Here a frame was painted without figures, so the old rectangles must go; otherwise the
    // pointer would answer for people no longer drawn.
    EXPECT_TRUE(scene.hits().empty());
    EXPECT_EQ(scene.slotCount(), 2);
    // Nobody there: the backdrop only.
    scene.setPeople({}, 100);
    const FloorFrame empty = scene.layout(QSizeF(600, 156), 1, 100);
    EXPECT_TRUE(empty.painted);
    EXPECT_TRUE(empty.figures.empty());
    EXPECT_TRUE(scene.hits().empty());
}

TEST(FloorScene, CapacityCutsTheRowAndHidesAnOwnFigureBeyondIt)
{
    FloorScene scene;
    QStringList ids;
    for (int i = 0; i < 13; ++i)
        ids.append(QStringLiteral("p%1").arg(i));
    scene.setPeople(people(ids), 100);
    scene.setMyID(QStringLiteral("p0"));
    // The own figure is put into its slot before the row is cut. Slot 12 is the last of 13, so p0
    // falls behind p1 … p12 and is the one left out.
    scene.setMySlot(12);
    const FloorFrame frame = scene.layout(QSizeF(600, 156), 1, 100);
    EXPECT_EQ(frame.figures.size(), 12u);
    EXPECT_EQ(scene.slotCount(), 12);
    // Twelve figures share 242 as 11 steps and 0.6 of a slot, which gives 20.86. That is just
    // above the smallest step, 0.6 · FW = 20.59; a thirteenth figure would press it down to 242 /
    // 12.6 = 19.21.
    EXPECT_NEAR(scene.slotW(), 242 / 11.6, 1e-9);
    EXPECT_FALSE(rowOf(frame).contains("p0"));
    for (const FloorScene::Hit& hit : scene.hits())
        EXPECT_NE(scene.press(hit.rect.center()).kind, FloorScene::PressKind::DragMe);
    EXPECT_FALSE(scene.draggingMe());
}

TEST(FloorScene, OrderIsKeptAcrossReloadsWithNewcomersAtTheEnd)
{
    FloorScene scene;
    scene.setPeople(people({"a", "b", "c"}), 100);
    EXPECT_EQ(rowOf(scene.layout(QSizeF(800, 156), 1, 100)), QStringList({"a", "b", "c"}));
    // The order of the incoming list does not count for people already known: a, b and c keep
    // their places although they arrive reversed, and d goes behind them.
    scene.setPeople(people({"d", "c", "b", "a"}), 101);
    EXPECT_EQ(rowOf(scene.layout(QSizeF(800, 156), 1, 101)), QStringList({"a", "b", "c", "d"}));
    scene.setPeople(people({"c", "d"}), 102);
    EXPECT_EQ(rowOf(scene.layout(QSizeF(800, 156), 1, 102)), QStringList({"c", "d"}));
    EXPECT_EQ(scene.order(), QStringList({"c", "d"}));
    // Someone who comes back joins at the end.
    scene.setPeople(people({"a", "c", "d"}), 103);
    EXPECT_EQ(rowOf(scene.layout(QSizeF(800, 156), 1, 103)), QStringList({"c", "d", "a"}));
}

TEST(FloorScene, OwnFigureStandsAtItsSlotWithARing)
{
    FloorScene scene;
    scene.setPeople(people({"a", "b", "c"}), 100);
    struct Case {
        std::optional<QString> me;
        int slot;
        QStringList row;
        // The value −1 equals no index, so the loop below then expects no figure to be marked as
        // own.
        int ownIndex;
    };
    // The own figure is taken out of the row and put back at its slot, limited to the row's ends.
    // For a at 99 the others are b and c, so it lands at index 2; c at −5 lands at 0. An id that
    // is not there, or none at all, leaves the row unchanged whatever the slot says.
    const Case cases[] = {
        {"a", 1, {"b", "a", "c"}, 1},           {"a", 99, {"b", "c", "a"}, 2},
        {"c", -5, {"c", "a", "b"}, 0},          {"nobody", 0, {"a", "b", "c"}, -1},
        {std::nullopt, 2, {"a", "b", "c"}, -1},
    };
    // All cases share one scene, so each also shows that the previous own figure and slot left no
    // trace in the order.
    for (const Case& c : cases) {
        scene.setMyID(c.me);
        scene.setMySlot(c.slot);
        const FloorFrame frame = scene.layout(QSizeF(800, 156), 1, 100);
        EXPECT_EQ(rowOf(frame), c.row);
        for (int i = 0; i < int(frame.figures.size()); ++i) {
            EXPECT_EQ(frame.figures[i].own, i == c.ownIndex) << i;
            // The own figure's plate is hot; its halo only while it is dragged.
            EXPECT_EQ(frame.plates[i].hot, i == c.ownIndex);
            EXPECT_FALSE(frame.figures[i].hot);
        }
        // The order itself is untouched by the own figure's slot.
        EXPECT_EQ(scene.order(), QStringList({"a", "b", "c"}));
    }
}

TEST(FloorScene, SpacingIsDrawnOncePerPersonAndKept)
{
    ScriptedRandom random;
    // The factors for b, c and d in turn: both ends of the range and its middle.
    random.doubles = {0.0, 1.0, 0.5};
    FloorScene scene;
    scene.setPeople(people({"a", "b", "c", "d"}), 100);
    const FloorFrame first = scene.layout(QSizeF(600, 156), 1, 100);
    // b, c and d each get a spacing factor; a, first in the row, does not.
    ASSERT_EQ(random.doubleRanges.size(), 3u);
    for (const auto& range : random.doubleRanges)
        EXPECT_EQ(range, std::make_pair(0.0, 1.0));
    EXPECT_EQ(scene.gaps().value("b"), 0.0);
    EXPECT_EQ(scene.gaps().value("c"), 1.0);
    EXPECT_FALSE(scene.gaps().contains("a"));
    const std::vector<qreal> xs = centres(first);
    const qreal step = 0.6 * FW;
    // A factor of 0 gives the smallest step, 0.5 gives step + (slotW − step), which is exactly one
    // slot, and 1 gives 2 · slotW − step. Figures therefore vary around the slot width without
    // coming closer than 0.6 · FW.
    const qreal spread = 2 * (scene.slotW() - step);
    EXPECT_NEAR(xs[1] - xs[0], step, 1e-9);
    EXPECT_NEAR(xs[2] - xs[1], step + spread, 1e-9);
    EXPECT_NEAR(xs[3] - xs[2], step + 0.5 * spread, 1e-9);
    // The next paint draws nothing new and puts everybody at the same place.
    EXPECT_EQ(centres(scene.layout(QSizeF(600, 156), 1, 100)), xs);
    EXPECT_EQ(random.doubleRanges.size(), 3u);
}

TEST(FloorScene, NewcomerWalksInFromTheDoorWhileThePlateStaysLevel)
{
    FloorScene scene;
    scene.setPeople(people({"a"}), 100);
    EXPECT_TRUE(scene.entering().isEmpty()); // the first people are simply there
    scene.setPeople(people({"a", "b"}), 101);
    EXPECT_EQ(scene.entering().value("b"), 101);
    const QSizeF size(600, 156);
    const qreal slotB = centres(scene.layout(size, 1, 200))[1]; // where b will stand (entry dropped)
    // b has to leave and return to start a second walk. The last check relies on b getting the
    // same place as before.
    scene.setPeople(people({"a"}), 201);
    scene.setPeople(people({"a", "b"}), 300);

    const FloorFrame start = scene.layout(size, 1, 300);
    // The walk starts at the middle of the door, which spans 539 to 595 on a floor 600 wide.
    EXPECT_DOUBLE_EQ(centres(start)[1], 600 - 33);
    EXPECT_NEAR(start.figures[1].feet, 136, 1e-9);
    // A walk lasts 1.15 s, so this is a tenth of the way through it, where the hop lifts the feet
    // by 1.7.
    const FloorFrame hop = scene.layout(size, 1, 300 + 0.1 * 1.15);
    EXPECT_NEAR(hop.figures[1].feet, 136 - 1.7, 1e-9);
    EXPECT_DOUBLE_EQ(hop.plateY, start.plateY);
    EXPECT_DOUBLE_EQ(hop.plates[1].cx, centres(hop)[1]);
    // The walk starts fast and slows down: after a tenth of the time, 1 − 0.9³ = 0.271 of the
    // distance is covered.
    EXPECT_NEAR(centres(hop)[1], 567 + (1 - std::pow(0.9, 3)) * (slotB - 567), 1e-9);
    EXPECT_EQ(scene.hits()[1].rect.bottom(), 136 - 1.7 + 4); // hit rectangles follow the hop
    EXPECT_TRUE(scene.entering().contains("b"));
    // 1.2 s is past the 1.15 s of the walk, so b stands in its slot and this layout itself drops
    // the entry.
    const FloorFrame arrived = scene.layout(size, 1, 300 + 1.2);
    EXPECT_DOUBLE_EQ(centres(arrived)[1], slotB);
    EXPECT_FALSE(scene.entering().contains("b"));
}

TEST(FloorScene, PeopleWhoLeaveTakeTheirMotionsRestsAndEntrancesWithThem)
{
    ScriptedRandom random;
    FloorScene scene;
    scene.setPeople(people({"a"}), 100);
    // a has to be there first, because the first people on an empty floor get no entrance. Now b
    // and c have one that can be dropped or kept.
    scene.setPeople(people({"a", "b", "c"}), 100);
    scene.tick(100, false);
    // People still walking in get an idle motion too, so all three are counted.
    EXPECT_EQ(scene.motions().size(), 3);
    scene.setPeople(people({"c"}), 101);
    EXPECT_EQ(scene.motions().keys(), QList<QString>({"c"}));
    EXPECT_EQ(scene.entering().keys(), QList<QString>({"c"}));
    // An empty floor forgets who was there: the next people start no walk.
    scene.setPeople({}, 102);
    scene.setPeople(people({"x"}), 103);
    EXPECT_TRUE(scene.entering().isEmpty());
}

TEST(FloorScene, TickStartsMotionsByScriptedChoiceThenRests)
{
    ScriptedRandom random(true);
    FloorScene scene;
    scene.setPeople({person("n0"), person("n3"), person("s4"), person("s6"), person("b7"), person("b8"),
                     person("w9"), person("z", "away")},
                    50);
    // One number per person picks the kind of motion: 0 to 3 nod, 4 to 6 shake, 7 and 8 bob, 9
    // sway. The digits in the ids repeat the number each person should get, taken from both ends
    // of each group.
    random.ints = {0, 3, 4, 6, 7, 8, 9, 9};
    // Durations follow in the order of the people and sit at the ends of the ranges: 0.8 and 1.4
    // for nod, shake and bob, 1.8 as the lower end for a sway.
    random.doubles = {0.8, 1.4, 0.8, 1.4, 0.8, 1.4, 1.8};
    EXPECT_TRUE(scene.tick(100, false));
    // The away person is skipped; the last scripted choice is left over.
    EXPECT_EQ(random.ints.size(), 1u);
    random.ints.clear();
    const auto& m = scene.motions();
    EXPECT_EQ(m.value("n0"), (FloorScene::Motion{FloorLayout::Nod, 100, 0.8}));
    EXPECT_EQ(m.value("n3"), (FloorScene::Motion{FloorLayout::Nod, 100, 1.4}));
    EXPECT_EQ(m.value("s4"), (FloorScene::Motion{FloorLayout::Shake, 100, 0.8}));
    EXPECT_EQ(m.value("s6"), (FloorScene::Motion{FloorLayout::Shake, 100, 1.4}));
    EXPECT_EQ(m.value("b7"), (FloorScene::Motion{FloorLayout::Bob, 100, 0.8}));
    EXPECT_EQ(m.value("b8"), (FloorScene::Motion{FloorLayout::Bob, 100, 1.4}));
    EXPECT_EQ(m.value("w9"), (FloorScene::Motion{FloorLayout::Sway, 100, 1.8}));
    EXPECT_FALSE(m.contains("z"));
    for (const auto& r : random.intRanges)
        EXPECT_EQ(r, std::make_pair(0, 9));
    EXPECT_EQ(random.doubleRanges.back(), std::make_pair(1.8, 2.6));
    EXPECT_EQ(random.doubleRanges.front(), std::make_pair(0.8, 1.4));

    // The paint applies the running motions: a quarter into the nod, the head is 2.7·sin(π/4) lower.
    random.strict = false;
    const FloorFrame frame = scene.layout(QSizeF(900, 156), 1, 100 + 0.8 / 4);
    const auto n0 = std::find_if(frame.figures.begin(), frame.figures.end(),
                                 [](const FloorFigure& f) { return f.person.id == "n0"; });
    EXPECT_NEAR(n0->headY, 2.7 * std::sin(M_PI / 4), 1e-9);
    const auto z = std::find_if(frame.figures.begin(), frame.figures.end(),
                                [](const FloorFigure& f) { return f.person.id == "z"; });
    EXPECT_EQ(z->alpha, 0.62);
    // Plates and figures share their index, so the position of z among the figures finds its
    // plate.
    EXPECT_TRUE(frame.plates[z - frame.figures.begin()].away);

    // Motions that ended give way to rests of 1.2 … 4.2 s.
    random.strict = true;
    // n0 comes first and gets the shortest rest, the six others the longest, so that n0 alone
    // wakes up below.
    random.doubles = {1.2, 4.2, 4.2, 4.2, 4.2, 4.2, 4.2};
    // Even the sway ended at 101.8, so all motions end in this tick. Rests count from the tick and
    // not from the end of the motion: n0's nod was over at 100.8, yet it rests until 103 + 1.2 =
    // 104.2.
    EXPECT_TRUE(scene.tick(103, false));
    EXPECT_TRUE(scene.motions().isEmpty());
    EXPECT_EQ(scene.restUntil().value("n0"), 104.2);
    EXPECT_EQ(scene.restUntil().value("n3"), 107.2);
    EXPECT_EQ(random.doubleRanges.back(), std::make_pair(1.2, 4.2));
    // Everybody rests: nothing to repaint.
    EXPECT_FALSE(scene.tick(104, false));
    // After its rest, n0 starts again.
    random.ints = {5};
    random.doubles = {1.0};
    // 104.5 is past n0's rest, while the others rest until 107.2.
    EXPECT_TRUE(scene.tick(104.5, false));
    EXPECT_EQ(scene.motions().keys(), QList<QString>({"n0"}));
}

TEST(FloorScene, TickDoesNothingWithoutPeopleOrWhenEverybodyIsAway)
{
    ScriptedRandom random(true);
    FloorScene scene;
    EXPECT_FALSE(scene.tick(100, true));
    scene.setPeople({person("a", "away"), person("b", "away")}, 100);
    EXPECT_FALSE(scene.tick(100, false));
    EXPECT_FALSE(scene.tick(100, true)); // nobody to replay either
    EXPECT_TRUE(random.intRanges.empty());
}

TEST(FloorScene, EntranceKeepsRepaintingUntilItsTimeIsOverEvenWhenNeverPainted)
{
    FloorScene scene;
    QList<Person> list;
    // Everybody is away, so no idle motion can ask for a repaint and the results of tick below
    // come from the entrance alone.
    for (int i = 0; i < 12; ++i)
        list.append(person(QStringLiteral("p%1").arg(i), "away"));
    scene.setPeople(list, 100);
    scene.layout(QSizeF(600, 156), 1, 100);
    list.append(person("late", "away")); // beyond the capacity of 12: never painted
    scene.setPeople(list, 200);
    EXPECT_EQ(scene.layout(QSizeF(600, 156), 1, 200.5).figures.size(), 12u);
    // layout cannot end this walk, since it never places the thirteenth person; tick has to. The
    // walk runs until 200 + 1.15 = 201.15, so 200.5 is within it and 201.2 just after.
    EXPECT_TRUE(scene.tick(200.5, false));
    EXPECT_TRUE(scene.tick(201.2, false)); // the walk is over: dropped, one last repaint
    EXPECT_TRUE(scene.entering().isEmpty());
    EXPECT_FALSE(scene.tick(201.3, false));
}

TEST(FloorScene, ReplayLetsTheFirstPresentPersonWalkInAgainEverySixSeconds)
{
    ScriptedRandom random;
    FloorScene scene;
    scene.setPeople({person("a", "away"), person("b"), person("c")}, 100);
    EXPECT_TRUE(scene.tick(1000, true));
    EXPECT_EQ(scene.entering().value("b"), 1000);
    scene.tick(1005, true); // the walk is over, the next replay not yet due
    EXPECT_TRUE(scene.entering().isEmpty());
    // 6.1 s after the replay at 1000 the next one is due. a is away, so b is again the first who
    // can walk in.
    scene.tick(1006.1, true);
    EXPECT_EQ(scene.entering().value("b"), 1006.1);
}

TEST(FloorScene, ShuffleSwapsNeighboursOfPeopleWhoAreNotAway)
{
    struct Case {
        const char* what;
        QList<Person> present;
        std::deque<int> ints; // per attempt: index, direction (0: left, 1: right), distance
        QStringList expected;
        bool redraw;
    };
    // Five people who can move get two attempts, three get one. In the five-person row, 0, 1, 1
    // swaps a with its right neighbour, giving b a c d e; then 4, 0, 2 swaps e with the one two
    // places to its left, giving b a e d c. Distances count the away people as well, but a swap
    // that would land on one is dropped.
    const Case cases[] = {
        {"one person", {person("a")}, {}, {"a"}, false},
        {"one who is not away", {person("a"), person("b", "away")}, {}, {"a", "b"}, false},
        {"five: two attempts",
         people({"a", "b", "c", "d", "e"}),
         {0, 1, 1, 4, 0, 2},
         {"b", "a", "e", "d", "c"},
         true},
        {"the first person moving left stays", people({"a", "b", "c"}), {0, 0, 1}, {"a", "b", "c"}, true},
        {"the last moving right stays", people({"a", "b", "c"}), {2, 1, 2}, {"a", "b", "c"}, true},
        {"four with one away: one attempt, the away one stays",
         {person("a"), person("b", "away"), person("c"), person("d")},
         {0, 1, 1},
         {"a", "b", "c", "d"},
         true},
        {"a swap over the away one",
         {person("a"), person("b", "away"), person("c"), person("d")},
         {0, 1, 2},
         {"c", "b", "a", "d"},
         true},
    };
    for (const Case& c : cases) {
        ScriptedRandom random(true);
        random.ints = c.ints;
        // One spacing value for each person is enough, since those who are away draw none.
        random.doubles = std::deque<double>(c.present.size(), 0.5);
        FloorScene scene;
        scene.setPeople(c.present, 100);
        // The result is true even when a swap is dropped, because the spacing is drawn anew and
        // the row looks different anyway.
        EXPECT_EQ(scene.shuffle(), c.redraw) << c.what;
        // Each attempt takes three numbers, so any left over would mean fewer attempts than the
        // case expects.
        EXPECT_TRUE(random.ints.empty()) << c.what;
        if (c.redraw) {
            EXPECT_EQ(scene.order(), c.expected) << c.what;
            // Everybody who is not away gets new spacing.
            for (const Person& p : c.present)
                EXPECT_EQ(scene.gaps().contains(p.id), p.act != "away") << c.what;
        }
    }
}

TEST(FloorScene, PointerHoversPicksAndPrefersTheDoor)
{
    FloorScene scene;
    scene.setPeople(people({"a", "b", "me"}), 100);
    scene.setMyID(QStringLiteral("me"));
    scene.setMySlot(2);
    // Before any layout the door is nowhere.
    EXPECT_EQ(scene.cursorAt(QPointF(567, 100)), Qt::ArrowCursor);
    EXPECT_FALSE(scene.pointerMoved(QPointF(567, 100)).doorHover);
    // A floor so wide that the figures stand clear of the door; then the door over the last figure.
    scene.layout(QSizeF(600, 156), 1, 100);
    // A centre belongs to its own figure alone: half a hit rectangle is 14.07 wide, less than the
    // smallest step of 20.59.
    const QPointF a = scene.hits()[0].rect.center();
    const QPointF me = scene.hits()[2].rect.center();
    const QPointF door = scene.doorRect().center();

    FloorScene::PointerChange c = scene.pointerMoved(a);
    EXPECT_TRUE(c.redraw);
    EXPECT_EQ(scene.hoverID(), QString("a"));
    EXPECT_FALSE(c.doorHover);
    EXPECT_FALSE(scene.pointerMoved(a + QPointF(1, 1)).redraw); // same figure: nothing
    EXPECT_EQ(scene.cursorAt(a), Qt::PointingHandCursor);
    EXPECT_EQ(scene.cursorAt(me), Qt::SizeHorCursor);
    // The rectangles of standing figures begin at 51.92 and the door at 71, so a point at height 5
    // is above both.
    EXPECT_EQ(scene.cursorAt(QPointF(300, 5)), Qt::ArrowCursor);

    c = scene.pointerMoved(door);
    EXPECT_EQ(c.doorHover, true);
    // Reaching the door ends the hover of a figure, so the two are not highlighted together.
    EXPECT_FALSE(scene.hoverID());
    EXPECT_FALSE(scene.pointerMoved(door + QPointF(1, 0)).redraw);
    EXPECT_EQ(scene.layout(QSizeF(600, 156), 1, 100).doorHot, true);
    c = scene.pointerLeft();
    EXPECT_EQ(c.doorHover, false);
    EXPECT_FALSE(scene.pointerLeft().redraw);

    const FloorScene::Press pick = scene.press(a);
    EXPECT_EQ(pick.kind, FloorScene::PressKind::Pick);
    EXPECT_EQ(pick.person.id, "a");
    EXPECT_EQ(scene.selID(), QString("a"));
    EXPECT_TRUE(scene.layout(QSizeF(600, 156), 1, 100).figures[0].hot);
    EXPECT_EQ(scene.press(QPointF(300, 5)).kind, FloorScene::PressKind::Empty);
    EXPECT_EQ(scene.selID(), QString("a")); // kept until another pick
    EXPECT_EQ(scene.press(door).kind, FloorScene::PressKind::Door);
    EXPECT_FALSE(scene.draggingMe());
}

TEST(FloorScene, TheDoorWinsOverAFigureInFrontOfIt)
{
    // Figures stand clear of the door, except while they walk in through it.
    FloorScene scene;
    scene.setPeople(people({"me"}), 100);
    scene.setPeople(people({"me", "a"}), 100);
    scene.setMyID(QStringLiteral("me"));
    scene.layout(QSizeF(600, 156), 1, 100);
    ASSERT_EQ(scene.hits().size(), 2u);
    // a entered at the very time of this layout, so it is still centred on the door.
    const QRectF overlap = scene.hits()[1].rect.intersected(scene.doorRect());
    ASSERT_FALSE(overlap.isEmpty());
    EXPECT_EQ(scene.press(overlap.center()).kind, FloorScene::PressKind::Door);
    EXPECT_EQ(scene.cursorAt(overlap.center()), Qt::PointingHandCursor);
    EXPECT_FALSE(scene.selID());
    // Outside the door the walking figure answers.
    const QPointF below(overlap.center().x(), scene.doorRect().bottom() + 2);
    ASSERT_TRUE(scene.hits()[1].rect.contains(below));
    EXPECT_EQ(scene.press(below).kind, FloorScene::PressKind::Pick);
}

TEST(FloorScene, LaterFiguresWinWhereFiguresOverlap)
{
    FloorScene scene;
    scene.setPeople(people({"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l"}), 100);
    // Neighbours are at most 2 · 20.86 − 20.59 = 21.13 apart here, while a rectangle is 28.14
    // wide. They overlap by about 7 whatever spacing is drawn.
    scene.layout(QSizeF(600, 156), 1, 100); // twelve in a row of twelve: hit rectangles overlap
    const QRectF first = scene.hits()[0].rect;
    const QRectF second = scene.hits()[1].rect;
    const QRectF overlap = first.intersected(second);
    ASSERT_FALSE(overlap.isEmpty());
    scene.pointerMoved(overlap.center());
    EXPECT_EQ(scene.hoverID(), QString("b"));
    EXPECT_EQ(scene.press(overlap.center()).person.id, "b");
}

TEST(FloorScene, OwnFigureIsDraggedFromSlotToSlot)
{
    FloorScene scene;
    scene.setPeople(people({"a", "b", "me", "c", "d"}), 100);
    scene.setMyID(QStringLiteral("me"));
    scene.setMySlot(2);
    scene.layout(QSizeF(900, 156), 1, 100);
    ASSERT_EQ(scene.slotCount(), 5);
    const qreal w = scene.slotW();
    const QPointF start = scene.hits()[2].rect.center();
    EXPECT_EQ(scene.press(start).kind, FloorScene::PressKind::DragMe);
    // Taking hold of the own figure selects nobody, unlike a pick.
    EXPECT_FALSE(scene.selID());
    EXPECT_TRUE(scene.layout(QSizeF(900, 156), 1, 100).figures[2].hot);
    // The slot is the starting slot plus the distance from the press in slots, rounded: 2.4 stays
    // 2, 2.55 becomes 3 and 3.55 becomes 4. Height plays no part, and a result is returned only
    // when the slot changes, so 3.7 gives nothing after 4.
    EXPECT_EQ(scene.drag(start + QPointF(0.4 * w, 30)), std::nullopt);
    EXPECT_EQ(scene.drag(start + QPointF(0.55 * w, 0)), 3);
    EXPECT_EQ(scene.drag(start + QPointF(1.55 * w, 0)), 4);
    EXPECT_EQ(scene.drag(start + QPointF(1.7 * w, 0)), std::nullopt);
    EXPECT_EQ(scene.drag(start + QPointF(100 * w, 0)), std::nullopt); // already at the last slot
    // The distance counts from the press and not from the last move, so one jump to the left goes
    // straight from slot 4 to 0, the limit of the row.
    EXPECT_EQ(scene.drag(start - QPointF(100 * w, 0)), 0);
    EXPECT_EQ(scene.mySlot(), 0);
    // release tells whether a drag was under way, so a second call returns false and later moves
    // change nothing.
    EXPECT_TRUE(scene.release());
    EXPECT_FALSE(scene.release());
    EXPECT_EQ(scene.drag(start), std::nullopt);
    // A click on another figure never starts a drag.
    scene.layout(QSizeF(900, 156), 1, 100);
    EXPECT_EQ(scene.press(scene.hits()[4].rect.center()).kind, FloorScene::PressKind::Pick);
    EXPECT_FALSE(scene.draggingMe());
}
