#pragma once

#include <QRegion>
#include <QSize>

#include <memory>

class QWindow;

namespace platform {

// Copies a translucent window onto the opaque window that holds it, where the X server would otherwise
// do so itself. The X server composites a translucent window inside an opaque one onto it after every
// drawing, and each time works through the opaque window's whole outline several times over; with an
// outline of thousands of rectangles (a window cut to what it paints) and twenty frames a second, that
// costs the X server more than the drawing. Here the program takes the copying over: the translucent
// window's picture stays off screen, and each part the program has drawn is copied onto the holding
// window, clipped to that part, so the X server works through the outline about twice per copy. The
// look is the same: the translucent pixels replace the opaque window's, as the X server's own copy does.
//
// Inside the cut, the content shows over the desktop behind the window: its wallpaper, where the desktop
// names one on the root window (_XROOTPMAP_ID), else the colour of the root window where no window covers
// it. So what the content leaves transparent inside the cut (where a figure on the floor has moved away
// from the place the cut follows) shows the desktop rather than black, and what it paints half
// transparent shows over the desktop. A window that lies between the bar and the desktop is not seen
// there: the X server keeps no picture of it.
//
// Whatever part of the holding window the X server uncovers (a part that joins the shape of the
// top-level window, a window moving away) it fills at once, without waiting for the program, from a
// copy of the content that is the holding window's background; the program then copies that part
// anew. The background is brought up to date before every change of the top-level window's shape and
// whenever the X server uncovers a part, and otherwise at every third copy (kept up at every copy, it
// took back much of what the copying saves the X server): a part that another window uncovers may
// show, until the program has copied it in its next turn, the content of up to two frames before.
//
// Coordinates are the windows' native pixels. Main thread; X11 only.
class WindowMirror {
public:
    // Starts copying `content` (a translucent window filling `target` from its top-left corner) onto
    // `target`, which lies inside the top-level window `shaped`. None where the X server lacks what it takes
    // (the composite and render extensions) or the program does not run on X11: the X server then keeps
    // copying by itself.
    static std::unique_ptr<WindowMirror> start(QWindow* content, QWindow* target, QWindow* shaped);
    // Gives the copying back to the X server.
    ~WindowMirror();
    WindowMirror(const WindowMirror&) = delete;
    WindowMirror& operator=(const WindowMirror&) = delete;

    // Copies `area` of the content, which the program has drawn, once the current turn of the event
    // loop is done: after the toolkit has sent its drawing, and together with the other parts drawn
    // in the same turn.
    void painted(const QRegion& area);
    // The shape of the top-level window `shaped` is about to change: where a mirror copies into it, its
    // background catches up, so that the parts joining the shape show the content as it is.
    static void shapeChanging(QWindow* shaped);
    // The target's new size: the background picture follows it, filled anew from the content.
    void resized(QSize size);
    // The windows were shown again: the desktop is looked at anew (its colour may have changed meanwhile).
    void shownAgain();
    // The top-level window moved: over a wallpaper, everything is copied anew from where it now stands.
    void moved();

    struct State;

private:
    explicit WindowMirror(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

} // namespace platform
