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
};

// Whether the front application covers the screen: one of its ordinary windows (same process as the
// front application, layer 0) is at least the screen's size minus 2 in both directions. The program's
// own process, or no front application, never counts.
bool frontAppCoversScreen(std::optional<qint64> frontPid, qint64 ownPid, const QList<ScreenWindow>& windows,
                          QSizeF screen);

// Reads which application is in front and which windows are on screen (mapped, on the current virtual
// desktop or on all of them). X11 through EWMH (_NET_ACTIVE_WINDOW, _NET_CLIENT_LIST_STACKING,
// _NET_WM_PID, _NET_WM_DESKTOP); elsewhere it reports nothing in front. A window of a process that the
// program started itself (the web helper) is reported with the program's own process.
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
