/*
 * Keeps the floor's people with their order, spacing, idle motions and pointer state, and turns
 * them into a FloorFrame on each layout. The pointer methods test against the door and hit
 * rectangles stored by layout, so after a change the floor must be laid out again before a press
 * can find figures in their new places. The tick and the shuffle only alter this state and answer
 * whether it may look different; the caller then lays out. Motions and entrances are stored as
 * start times, so positions are worked out from `now` and never accumulate between ticks.
 */
#include "floor/FloorScene.h"

#include "floor/FloorBackdrop.h"
#include "floor/FloorLayout.h"
#include "floor/PixelFigure.h"
#include "platform/Random.h"

#include <utility>

namespace {

bool isAway(const DeskNet::Person& p)
{
    return p.act == QLatin1String("away");
}

template <typename Map> void keepOnly(Map& map, const QSet<QString>& ids)
{
    // Erasing hands back the iterator to the next entry, so the loop must step forward only when
    // it keeps one.
    for (auto it = map.begin(); it != map.end();) {
        if (ids.contains(it.key()))
            ++it;
        else
            it = map.erase(it);
    }
}

} // namespace

FloorFrame atRest(FloorFrame frame)
{
    for (FloorFigure& figure : frame.figures) {
        // The sway is already part of x, so it is subtracted and zeroed in one step: x 103 with
        // sway 3 becomes x 100 with sway 0. A second call then changes nothing.
        figure.x -= std::exchange(figure.sway, 0);
        figure.headX = 0;
        figure.headY = 0;
    }
    for (FloorPlate& plate : frame.plates)
        plate.cx -= std::exchange(plate.sway, 0);
    return frame;
}

void FloorScene::setPeople(const QList<Person>& people, double now)
{
    people_ = people;
    QSet<QString> ids;
    for (const Person& p : people_)
        ids.insert(p.id);
    // The first people after an empty floor are simply there; later ones walk in.
    if (!seen_.isEmpty()) {
        for (const QString& id : ids) {
            if (!seen_.contains(id))
                entering_[id] = now;
        }
    }
    // Replaced only after the newcomers were found by comparing against the previous set. An empty
    // list empties it too, so the next people to appear are simply there.
    seen_ = ids;
    keepOnly(motion_, ids);
    keepOnly(restUntil_, ids);
    keepOnly(entering_, ids);
}

FloorFrame FloorScene::layout(const QSizeF& size, int barScale, double now)
{
    FloorFrame frame;
    frame.size = size;
    const qreal W = size.width();
    const qreal H = size.height();
    if (W <= 60)
        return frame;
    frame.painted = true;
    frame.unread = unread_;
    frame.doorHot = doorHot_;
    const qreal S = FloorLayout::figureScale(barScale);
    frame.scale = S;
    doorRect_ = FloorBackdrop::doorRect(W, H);
    // Cleared before the returns below, so a floor without people or room for them leaves no old
    // figures answering the pointer.
    hits_.clear();
    if (people_.isEmpty())
        return frame;

    order_ = FloorLayout::currentOrder(order_, people_);
    QList<Person> row = FloorLayout::arrangeRow(people_, order_, myID_, mySlot_);
    const qreal fw = PixelFigure::kUnitsWide * S;
    const auto free = FloorLayout::freeWidth(W, fw);
    if (!free)
        return frame;
    const int n = FloorLayout::capacity(free->avail, fw);
    // People past the capacity get no figure, plate or hit rectangle in this frame, though they
    // stay in people_ and order_.
    if (row.size() > n)
        row.resize(n);
    const int k = int(row.size());
    slotCount_ = k;
    slotW_ = FloorLayout::slotWidth(free->avail, k, fw, S);

    // The first figure's factor stays 0. The others draw theirs once and keep it by id, so
    // repeated layouts do not make the row jitter; a shuffle draws new ones.
    std::vector<qreal> gaps(k, 0);
    for (int t = 1; t < k; ++t) {
        const QString& id = row[t].id;
        if (!gap_.contains(id))
            gap_.insert(id, platform::Random::shared().doubleIn(0, 1));
        gaps[t] = gap_.value(id);
    }
    const std::vector<qreal> xs = FloorLayout::slotCentres(gaps, slotW_, fw, *free);

    const qreal doorX = W - 33;
    const qreal ground = H - 20;
    for (int i = 0; i < k; ++i) {
        const Person& p = row[i];
        qreal x = xs[i];
        const bool own = myID_ && *myID_ == p.id;
        // An unset hover or pick compares unequal to every id, so no separate check is needed.
        const bool hot = p.id == hoverID_ || p.id == selID_ || (own && draggingMe_);
        const bool away = isAway(p);

        qreal hop = 0;
        if (const auto it = entering_.constFind(p.id); it != entering_.constEnd()) {
            // The share of the walk done: 0.46 s after the start it is 0.46 / 1.15 = 0.4. From 1
            // on the entry is dropped and x keeps its slot position.
            const qreal e = (now - *it) / kEntranceSeconds;
            if (e >= 1) {
                entering_.erase(it);
            } else {
                const FloorLayout::Walk walk = FloorLayout::entrance(e, x, doorX);
                x = walk.x;
                hop = walk.hop;
            }
        }
        FloorLayout::Idle idle;
        if (const auto it = motion_.constFind(p.id); it != motion_.constEnd())
            idle = FloorLayout::idleOffsets(it->kind, (now - it->start) / it->dur);

        FloorFigure figure;
        figure.person = p;
        figure.look = Look::from(p.outfit);
        // Here x is the slot's centre and the figure wants its left edge, 13 units further left:
        // centre 100 at scale 2 gives 74. Adding 13 * S back for the plate and the ring therefore
        // returns the centre, sway included.
        figure.x = x - 13 * S + idle.dx;
        figure.feet = ground + hop;
        figure.alpha = away ? 0.62 : 1;
        figure.headX = idle.headX;
        figure.headY = idle.headY;
        figure.sway = idle.dx;
        figure.hot = hot;
        figure.own = own;
        frame.plates.push_back({p.name, figure.x + 13 * S, idle.dx, hot || own, away});
        // Narrower than the figure box by 9% on each side, but reaching from 26 above the figure's
        // 44 units, where its name plate is, to 4 below the feet.
        hits_.push_back({QRectF(figure.x + 0.09 * fw, figure.feet - 44 * S - 26, 0.82 * fw, 44 * S + 30), p});
        // Moved last, because the plate and the hit rectangle above still read the figure's
        // fields.
        frame.figures.push_back(std::move(figure));
    }
    // Measured from the ground and not from the feet, so one height serves all plates and a
    // hopping newcomer's plate stays level.
    frame.plateY = ground - 44 * S - 21;
    return frame;
}

bool FloorScene::tick(double now, bool replayEntrance)
{
    if (people_.isEmpty())
        return false;
    platform::Random& random = platform::Random::shared();
    bool changed = false;
    for (const Person& p : std::as_const(people_)) {
        if (isAway(p))
            continue;
        if (const auto it = motion_.find(p.id); it != motion_.end()) {
            if (it->dur <= now - it->start) {
                motion_.erase(it);
                // Keeps the next motion from starting at once; the random length also stops people
                // from moving in step.
                restUntil_[p.id] = now + random.doubleIn(1.2, 4.2);
            }
            // Also set on the tick that ends a motion, since the figure needs one more paint to
            // return to its resting pose.
            changed = true;
        } else if (const auto rest = restUntil_.constFind(p.id);
                   rest != restUntil_.constEnd() && *rest > now) {
            // resting
        } else {
            // Both ends are included, so of ten equally likely values four give a nod, three a
            // shake, two a bob and one a sway.
            const int r = random.intIn(0, 9);
            Motion m;
            m.start = now;
            if (r <= 3)
                m.kind = FloorLayout::Nod;
            else if (r <= 6)
                m.kind = FloorLayout::Shake;
            else if (r <= 8)
                m.kind = FloorLayout::Bob;
            else
                m.kind = FloorLayout::Sway;
            m.dur = m.kind == FloorLayout::Sway ? random.doubleIn(1.8, 2.6) : random.doubleIn(0.8, 1.4);
            motion_[p.id] = m;
            changed = true;
        }
    }
    // A walk is over after its time whether or not it was painted: a newcomer beyond the floor's
    // capacity is never painted and would otherwise keep the floor repainting. One more paint puts a
    // figure whose walk just ended onto its slot.
    for (auto it = entering_.begin(); it != entering_.end();) {
        if (now - *it >= kEntranceSeconds) {
            it = entering_.erase(it);
            changed = true;
        } else {
            ++it;
        }
    }
    // Read after the finished walks are dropped, so it stands for walks still under way; the
    // ending ones have already set `changed`.
    const bool pending = !entering_.isEmpty();
    if (replayEntrance && now - lastEnter_ > 6) {
        const auto first =
            std::find_if(people_.cbegin(), people_.cend(), [](const Person& p) { return !isAway(p); });
        if (first != people_.cend()) {
            entering_[first->id] = now;
            lastEnter_ = now;
            return true;
        }
    }
    return changed || pending;
}

bool FloorScene::shuffle()
{
    QStringList o = FloorLayout::currentOrder(order_, people_);
    if (o.size() <= 1)
        return false;
    QSet<QString> away;
    for (const Person& p : std::as_const(people_)) {
        if (isAway(p))
            away.insert(p.id);
    }
    QStringList movable;
    for (const QString& id : std::as_const(o)) {
        if (!away.contains(id))
            movable.append(id);
    }
    if (movable.size() <= 1)
        return false;
    platform::Random& random = platform::Random::shared();
    const int count = int(o.size());
    // Each round is one attempt and failed ones are not repeated: five movable people give two
    // attempts, and possibly no swap at all.
    for (qsizetype attempt = 0; attempt < movable.size() / 2; ++attempt) {
        const int i = random.intIn(0, count - 1);
        const int s = random.intIn(0, 1) == 0 ? -1 : 1;
        const int d = random.intIn(1, 2);
        const int j = i + s * d;
        // The range check has to come first, as j can be -2 or count + 1 and would index outside
        // the list. Both partners must be present, or someone away would lose their place.
        if (j < 0 || j >= count || away.contains(o[i]) || away.contains(o[j]))
            continue;
        o.swapItemsAt(i, j);
    }
    order_ = o;
    for (const QString& id : std::as_const(movable))
        gap_[id] = random.doubleIn(0, 1);
    return true;
}

const FloorScene::Hit* FloorScene::hitAt(QPointF point) const
{
    // Searched backwards because later figures are painted over earlier ones: where two rectangles
    // overlap, the one in front answers.
    for (auto it = hits_.rbegin(); it != hits_.rend(); ++it) {
        if (it->rect.contains(point))
            return &*it;
    }
    return nullptr;
}

bool FloorScene::inDoor(QPointF point) const
{
    return !doorRect_.isEmpty() && doorRect_.contains(point);
}

FloorScene::PointerChange FloorScene::pointerMoved(QPointF point)
{
    PointerChange change;
    std::optional<QString> id;
    if (const Hit* hit = hitAt(point))
        id = hit->person.id;
    // Also true when the pointer goes from a figure to bare floor, as an empty id differs from a
    // set one.
    if (id != hoverID_) {
        hoverID_ = id;
        change.redraw = true;
        change.cursor = true;
    }
    const bool door = inDoor(point);
    if (door != doorHot_) {
        doorHot_ = door;
        change.redraw = true;
        change.cursor = true;
        // Filled only on a crossing, so callers hear of the door once per entry or exit and not on
        // every move.
        change.doorHover = door;
    }
    return change;
}

FloorScene::PointerChange FloorScene::pointerLeft()
{
    PointerChange change;
    if (hoverID_) {
        hoverID_.reset();
        change.redraw = true;
    }
    if (doorHot_) {
        doorHot_ = false;
        change.redraw = true;
        change.doorHover = false;
    }
    return change;
}

FloorScene::Press FloorScene::press(QPointF point)
{
    if (inDoor(point))
        return {PressKind::Door, {}};
    const Hit* hit = hitAt(point);
    if (!hit)
        return {PressKind::Empty, {}};
    if (myID_ && hit->person.id == *myID_) {
        draggingMe_ = true;
        // The press point and the slot at that moment stay fixed for the whole drag, so drag()
        // measures total travel and small moves add up instead of being lost to rounding.
        dragStartX_ = point.x();
        dragBaseSlot_ = mySlot_;
        return {PressKind::DragMe, hit->person};
    }
    selID_ = hit->person.id;
    return {PressKind::Pick, hit->person};
}

std::optional<int> FloorScene::drag(QPointF point)
{
    if (!draggingMe_)
        return std::nullopt;
    const int slot = FloorLayout::dragSlot(point.x() - dragStartX_, slotW_, dragBaseSlot_, slotCount_);
    // Most small moves stay within a slot; answering nothing for them spares the caller a new
    // layout and a repeated report.
    if (slot == mySlot_)
        return std::nullopt;
    mySlot_ = slot;
    return slot;
}

bool FloorScene::release()
{
    if (!draggingMe_)
        return false;
    draggingMe_ = false;
    return true;
}

Qt::CursorShape FloorScene::cursorAt(QPointF point) const
{
    // Asked in the same order as in press(), door before figures, so the cursor matches what a
    // press there would do.
    if (inDoor(point))
        return Qt::PointingHandCursor;
    if (const Hit* hit = hitAt(point))
        return myID_ && hit->person.id == *myID_ ? Qt::SizeHorCursor : Qt::PointingHandCursor;
    return Qt::ArrowCursor;
}
