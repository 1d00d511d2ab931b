#pragma once

#include <QList>
#include <QSizeF>
#include <memory>
#include <optional>

namespace platform {

// One window on screen, as the window manager lists it.
struct ScreenWindow {
    std::optional<qint64> pid; // the owning process, when the window names it
    int layer = 0; // 0 for ordinary application windows; desktop, dock and panel windows are not 0
    std::optional<QSizeF> size; // when it could be read
    bool active = false; // the window the window manager has given the keyboard
};

// Whether the front application covers the screen: one of its ordinary windows (layer 0) is at least
// the screen's size minus 2 in both directions. Its windows are those of the front application's
// process, and the active window whatever it tells of itself: many games and players name no process.
// The program's own windows, or any window while the program is in front, never count.
bool frontAppCoversScreen(std::optional<qint64> frontPid, qint64 ownPid, const QList<ScreenWindow>& windows,
                          QSizeF screen);

// Reads which application is in front and which windows are on screen (mapped, on the current virtual
// desktop or on all of them), the active one marked. X11 through EWMH (_NET_ACTIVE_WINDOW,
// _NET_CLIENT_LIST_STACKING, _NET_WM_PID, _NET_WM_DESKTOP, _NET_WM_STATE); elsewhere it reports nothing
// in front. A window in the fullscreen state is reported as an ordinary window (layer 0) also when it
// asks to be kept above others. A window of a process that the program started itself (the web helper)
// is reported with the program's own process.
// Main thread.
class FullscreenProbe {
public:
    virtual ~FullscreenProbe() = default;
    virtual std::optional<qint64> frontPid() = 0;
    virtual QList<ScreenWindow> windows() = 0;

    // The probe for this display: X11 when the program runs there, else one that sees nothing.
    static std::unique_ptr<FullscreenProbe> create();
};

} // namespace platform
