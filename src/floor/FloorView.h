#pragma once

#include "floor/FloorPainter.h"
#include "floor/FloorScene.h"
#include "platform/MainQueue.h"
#include "platform/QueueTimer.h"
#include "session/DeskNet.h"

#include <QSet>
#include <QWidget>
#include <optional>

// The floor strip of the bar: the user and the people online stand on it as pixel figures in one
// row, in front of the palace backdrop with its door at the right end.
//
// The bar root hands it, on every reload, the people to show, the user's own id and slot and the
// number of unread mails; the floor keeps its own left-to-right order across reloads, walks newcomers
// in from the door, lets idle figures nod, shake, sway and bob, and lets neighbours swap places every
// minute. It reports picks, presses on bare floor, moves of the own figure and the door through its
// signals. It never takes keyboard focus.
//
// Two timers run on the main queue while the floor is shown (animation every 0.05 s; the shuffle
// every 60 s, not under ORLO_DBG) and stop while it is hidden. The floor repaints only while
// something moves or walks in, at most once per animation tick and then only where figures moved,
// and when its inputs or the pointer change it. It is laid out when what it shows changes, never while
// painting, so every paint, of a part or of all of it, shows the same frame. With ORLO_DBG set every
// person is logged once with the screen position (from the first screen's top-left corner) where it
// was first laid out while on screen.
class FloorView : public QWidget {
    Q_OBJECT
public:
    using Person = DeskNet::Person;

    explicit FloorView(QWidget* parent = nullptr);
    ~FloorView() override;

    // The people to show, in the bar root's order. Notes newcomers and repaints.
    void setPeople(const QList<Person>& people);
    const QList<Person>& people() const { return scene_.people(); }
    // Unread mails, shown over the door. Repaints.
    void setUnread(int unread);
    int unread() const { return scene_.unread(); }
    // The logged-in user's id (none when logged out).
    void setMyID(const std::optional<QString>& id) { scene_.setMyID(id); }
    const std::optional<QString>& myID() const { return scene_.myID(); }
    // Where the own figure stands in the row. Repaints.
    void setMySlot(int slot);
    int mySlot() const { return scene_.mySlot(); }

    // The door, as the last layout placed it; empty before the first layout.
    QRectF doorRect() const { return scene_.doorRect(); }

    // The handlers of the two timers; public so self-test aids and tests can run them.
    void tick();
    void shuffle();
    bool timersRunning() const;

    const FloorScene& scene() const { return scene_; }

    // The floor as it stands at rest, for a window cut to the bar's outline that should not change
    // its cut for every nod: while on, the floor paints its frame without the idle motions (see
    // atRest in FloorScene.h).
    void setPaintingAtRest(bool on) { atRest_ = on; }
    // The part of the floor repainted since the last call only because figures idled: the floor at
    // rest looks the same there. Floor coordinates.
    QRegion takeIdleRegion();

Q_SIGNALS:
    // A press on another person's figure, with that person as painted.
    void picked(const DeskNet::Person& person);
    // A press on neither the door nor a figure (the bar may start moving its window).
    void emptyPressed(QMouseEvent* press);
    // The own figure was dragged into another slot (reported at every change while dragging).
    void mySlotDragged(int slot);
    // A press on the door.
    void doorPressed();
    // The pointer came onto (true) or left (false) the door.
    void doorHoverChanged(bool inside);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    // Lays the floor out anew and paints all of it.
    void refresh();
    // Lays the floor out anew, without painting.
    void layOut();
    // What follows a new frame: the pointer's cursor and, with ORLO_DBG, the new people's positions
    // (in the next turn of the main queue).
    void frameChanged();
    void showCursorFor(QPointF point);
    void logNewHits();

    FloorScene scene_;
    FloorPainter painter_;
    // The frame the floor shows (or shows once the pending paint is done); none before the first
    // layout.
    std::optional<FloorFrame> frame_;
    platform::QueueTimer animTimer_;
    platform::QueueTimer shuffleTimer_;
    QSet<QString> loggedHits_;
    platform::NextTurn hitLog_{[this] { logNewHits(); }};
    std::optional<QPointF> pointer_;
    bool atRest_ = false;
    QRegion idle_;   // repainted for idle motions since takeIdleRegion
    QRegion steady_; // repainted for anything else since then
};
