#pragma once

// A window of another X client, for tests of how the program meets other programs' windows. It needs
// the xcb platform of a test run on a display with a window manager.

#include <QSize>

#include <cstdint>
#include <memory>

namespace testsupport {

// A top-level window on a connection of its own that tells the window manager nothing of its process,
// as many games and players do: no _NET_WM_PID, no WM_CLASS, no window type. It is mapped at once, as
// its look asks.
class ForeignWindow {
public:
    struct Look {
        bool fullscreen = false; // in the window manager's fullscreen state
        bool above = false; // kept above other windows
        bool frameless = false; // without the window manager's frame (Motif hints)
    };
    ForeignWindow(QSize size, Look look);
    ~ForeignWindow();
    ForeignWindow(const ForeignWindow&) = delete;
    ForeignWindow& operator=(const ForeignWindow&) = delete;

    uint32_t id() const;
    // Asks the window manager to make the window the active one until it is; false when it is not so
    // within 10 s.
    bool activate();

private:
    struct X;
    std::unique_ptr<X> x_;
};

} // namespace testsupport
