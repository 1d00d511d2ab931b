#pragma once

#include <memory>

class QWindow;

namespace platform {

// Passes the keyboard that the X server gives a top-level window on to a window inside it, each time:
// a window manager hands the keyboard to top-level windows only.
//
// It goes by the X server's own word, its focus and map events, and not by the toolkit's focus window,
// which can be wrong in two ways that lose the race now and then (more often at a scale above 1, where
// the first painting takes longer): Qt takes a copy of its own request that the outer window be
// activated (_NET_ACTIVE_WINDOW, sent to the root window and so to the program too) for the keyboard
// having come, while the X server keeps it on the inner window; and when the keyboard then does come
// back to the outer window, the focus window Qt reports does not change, and nothing says so. Such
// copies for the outer window are therefore kept from Qt: they say what was asked, not what happened,
// and Qt hears of the keyboard from the X server's focus events.
//
// The inner window takes the keyboard once it can (an unmapped window cannot): when the outer window
// gets it, and when the inner window is mapped while the outer one has it. Main thread; X11 only.
class KeyboardRelay {
public:
    // Starts passing on the keyboard `outer` gets to `inner`, which lies inside it. Both must have their
    // native windows. None elsewhere than on X11.
    static std::unique_ptr<KeyboardRelay> start(QWindow* outer, QWindow* inner);
    ~KeyboardRelay();
    KeyboardRelay(const KeyboardRelay&) = delete;
    KeyboardRelay& operator=(const KeyboardRelay&) = delete;

    struct State;

private:
    explicit KeyboardRelay(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

} // namespace platform
