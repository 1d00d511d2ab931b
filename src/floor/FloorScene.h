#pragma once

#include "floor/Look.h"
#include "session/DeskNet.h"

#include <QHash>
#include <QList>
#include <QRectF>
#include <QSet>
#include <QSizeF>
#include <QStringList>
#include <optional>
#include <vector>

// One figure of a laid-out floor, ready to paint.
struct FloorFigure {
    DeskNet::Person person;
    Look look;
    qreal x = 0;    // left edge of the figure box
    qreal feet = 0; // bottom edge of the figure box
    qreal alpha = 1;
    qreal headX = 0;
    qreal headY = 0;
    qreal sway = 0;   // how far an idle sway moved the figure sideways, included in x
    bool hot = false; // halo: hovered, picked, or the own figure while dragged
    bool own = false; // ring under the feet
};

// One name plate of a laid-out floor.
struct FloorPlate {
    QString name;
    qreal cx = 0;
    qreal sway = 0; // its figure's sway, included in cx
    bool hot = false;
    bool away = false;
};

// Everything one paint of the floor shows.
struct FloorFrame {
    QSizeF size;
    bool painted = false; // false while the floor is too narrow to show anything
    int unread = 0;
    bool doorHot = false;
    qreal scale = 1;
    std::vector<FloorFigure> figures; // in painting order
    std::vector<FloorPlate> plates;   // painted after all figures
    qreal plateY = 0;
};

// The frame as it stands at rest: with the idle motions (nods, shakes, sways and bobs) taken out and
// everything else (entrances, hover, the door, the badge) kept.
FloorFrame atRest(FloorFrame frame);

// The state of the bar's floor, without a widget: the people it shows, their order and spacing, the
// idle motions, the newcomers' entrances, and the pointer's hover, picks and the drag of the own figure.
//
// Times are seconds of system uptime, passed in by the caller. Random numbers come from
// platform::Random::shared(), in closed ranges. Main thread only.
//
// The floor is laid out whenever what it shows changes (layout()): the order is brought up to date,
// spacing factors are made for people who need one, finished entrances are dropped, and the hit
// rectangles of the figures to paint replace the previous ones; the pointer is tested against those.
class FloorScene {
public:
    using Person = DeskNet::Person;

    // A running idle motion (kinds in FloorLayout::MotionKind).
    struct Motion {
        int kind = 0;
        double start = 0;
        double dur = 0;
        bool operator==(const Motion&) const = default;
    };
    // Where a painted figure answers the pointer, and whose it is.
    struct Hit {
        QRectF rect;
        Person person;
    };

    static constexpr double kEntranceSeconds = 1.15;

    // --- What the bar root hands the floor on every reload.

    // Notes newcomers first: when somebody was shown before, everybody new starts walking in from the
    // door at `now`; motions, rests and entrances of people who left are forgotten.
    void setPeople(const QList<Person>& people, double now);
    const QList<Person>& people() const { return people_; }
    void setMyID(const std::optional<QString>& id) { myID_ = id; }
    const std::optional<QString>& myID() const { return myID_; }
    void setMySlot(int slot) { mySlot_ = slot; }
    int mySlot() const { return mySlot_; }
    void setUnread(int unread) { unread_ = unread; }
    int unread() const { return unread_; }

    // --- Painting.

    // Lays the floor out for a view of `size` at bar size step `barScale`.
    FloorFrame layout(const QSizeF& size, int barScale, double now);

    // --- The timers.

    // The animation tick (every 0.05 s): starts, ends and rests the idle motions of everybody who is
    // not away and drops entrances whose walk is over. Answers whether the floor must be repainted:
    // while anyone moves or walks in, and once more when a walk ends. With `replayEntrance`, the first
    // person who is not away walks in again when more than 6 s passed since the last replay.
    bool tick(double now, bool replayEntrance);
    // The shuffle (every 60 s): about half as many random swaps of neighbours (one or two places
    // apart) as there are people who are not away, then new spacing for all of them. People who are
    // away keep their place. Answers whether anything may have changed.
    bool shuffle();

    // --- The pointer, in view coordinates.

    struct PointerChange {
        bool redraw = false;
        bool cursor = false;           // what the cursor should show may have changed
        std::optional<bool> doorHover; // the pointer came onto (true) or left (false) the door
    };
    PointerChange pointerMoved(QPointF point);
    PointerChange pointerLeft();

    enum class PressKind { Door, DragMe, Pick, Empty };
    struct Press {
        PressKind kind = PressKind::Empty;
        Person person; // the picked person, as painted
    };
    // A press on the door wins over any figure before it; one on the own figure starts dragging it; one
    // on another figure picks it (its halo stays until the next pick).
    Press press(QPointF point);
    // While the own figure is dragged: the new slot when the pointer's travel changes it.
    std::optional<int> drag(QPointF point);
    // Ends a drag; answers whether one was going on.
    bool release();
    // The cursor over a point: a pointing hand over the door and other people's figures, a
    // left-right arrow over the own figure, else the arrow.
    Qt::CursorShape cursorAt(QPointF point) const;

    // --- State, for the view and for tests.

    const std::vector<Hit>& hits() const { return hits_; }
    QRectF doorRect() const { return doorRect_; }
    bool doorHot() const { return doorHot_; }
    const std::optional<QString>& hoverID() const { return hoverID_; }
    const std::optional<QString>& selID() const { return selID_; }
    bool draggingMe() const { return draggingMe_; }
    qreal slotW() const { return slotW_; }
    int slotCount() const { return slotCount_; }
    const QStringList& order() const { return order_; }
    const QHash<QString, qreal>& gaps() const { return gap_; }
    const QHash<QString, Motion>& motions() const { return motion_; }
    const QHash<QString, double>& restUntil() const { return restUntil_; }
    const QHash<QString, double>& entering() const { return entering_; }

private:
    const Hit* hitAt(QPointF point) const;
    bool inDoor(QPointF point) const;

    QList<Person> people_;
    int unread_ = 0;
    std::optional<QString> myID_;
    int mySlot_ = 0;

    std::vector<Hit> hits_;
    std::optional<QString> hoverID_;
    std::optional<QString> selID_;
    QRectF doorRect_;
    bool doorHot_ = false;

    QStringList order_;
    QHash<QString, qreal> gap_;
    double lastEnter_ = 0;
    QHash<QString, Motion> motion_;
    QHash<QString, double> restUntil_;
    QHash<QString, double> entering_;
    QSet<QString> seen_;

    bool draggingMe_ = false;
    qreal dragStartX_ = 0;
    int dragBaseSlot_ = 0;
    qreal slotW_ = 60;
    int slotCount_ = 0;
};
