#pragma once

// Barriers on the X display for checks that something did NOT happen. They need the xcb platform of a
// test run on a display with a window manager.

#include <cstdint>

namespace testsupport {

// Returns once the window manager has handled every event the X server gave it before the call (a
// pointer move, a shape or stacking change it must follow), and this program has handled the events
// the X server sent it up to then. It asks the window manager for the frame extents of a fresh window
// of its own: the manager answers in turn by setting a property on it, so once the property is there
// everything queued for the manager before the question has been dealt with, and what that made the
// X server do is done. False when no answer came in 10 s (no manager, or one that does not answer).
bool windowManagerCaughtUp();

// Returns once the program that owns the top-level X window `window` (another process, say) has
// handled every event the X server gave it before the call, and the window manager has handled what
// that made the program ask for: a window move it began, for one. It pings the window the way a window
// manager checks that a program still answers (_NET_WM_PING, which Qt answers in its turn from the
// program's event queue). False when no answer came in 10 s.
bool programCaughtUp(uint32_t window);

} // namespace testsupport
