#pragma once

#include <QList>
#include <QPointF>
#include <QRect>

class QWindow;

namespace platform {

// Makes a shown top-level window a desktop accessory: left out of the taskbar and the pager, present
// on every virtual desktop and kept above ordinary windows. On X11 this asks the window manager through
// the EWMH client messages (so it also works after the window is mapped; Qt rewrites the window's state
// property when it shows the window). Elsewhere (offscreen, Wayland) it does nothing. Main thread; call
// after the window has been shown, every time it is shown again.
void makeAccessory(QWindow* window);

// Whether the program runs on an X11 display.
bool onX11();

// Whether translucent windows show what lies behind them: on X11 only while a compositing manager
// runs (it owns the _NET_WM_CM_S<screen> selection); elsewhere always. Without one, the transparent
// parts of a window would show black, so windows mask them away. Main thread.
bool translucencyWorks();

// Sends the display the questions that the first window's placement and translucency will need answered
// (the EWMH atoms, the compositing manager's selection atom) without waiting: their answers travel while
// start-up goes on, and the first makeAccessory() or translucencyWorks() reads them. Nothing elsewhere
// than on X11. Main thread, once the application object is made.
void askDesktopEarly();

// The shape of a top-level window: the parts of it that show and take the pointer, as rectangles in
// the window's own (logical) coordinates that may overlap. setWindowShape replaces the shape (an empty
// list shows nothing of the window); changeWindowShape first adds and then takes away, so a part that
// stays is never missing on the way; clearWindowShape shows the whole window again. On X11 through the
// shape extension, on the window the program made (the window manager's frame follows it); elsewhere
// nothing. The window must have its native window. Main thread.
void setWindowShape(QWindow* window, const QList<QRect>& parts);
void changeWindowShape(QWindow* window, const QList<QRect>& add, const QList<QRect>& remove);
void clearWindowShape(QWindow* window);

// Moves of a top-level window by the window manager, which knows the desktop's edges and other windows:
// on X11 through _NET_WM_MOVERESIZE; elsewhere, and without a window manager that takes such moves,
// startWindowMove refuses and the caller moves the window itself. Main thread.
//
// Asks the window manager to move `window` with the pointer as if the left button had been pressed at
// `pressGlobal` (Qt's global coordinates), so the window lands exactly as far from where it stands as
// the pointer from the press, whatever window inside it had the press. Refuses when the left button is
// already up as the X server sees it: the release would reach no one and the move would never end.
bool startWindowMove(QWindow* window, const QPointF& pressGlobal);
// Whether a move asked for is over: false while the left button is held. Once it is up, a move the
// window manager still runs (it took the pointer too late to see the release) is cancelled, and the
// window goes back to where the move began.
bool windowMoveEnded(QWindow* window);
// Cancels the window manager's move of `window`, for a release that the program itself received and the
// window manager therefore never saw.
void cancelWindowMove(QWindow* window);

} // namespace platform
