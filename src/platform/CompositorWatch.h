#pragma once

#include <QObject>

namespace platform {

// Whether translucent windows show what lies behind them, and when that changes while the program runs.
// On X11 they do while a compositing manager runs, which holds the screen's _NET_WM_CM_S<screen>
// selection; one can start or quit at any time, and the X server tells the program of each new owner
// of the selection (the XFixes extension). Without XFixes the answer is the one found at the start and
// never changes. Elsewhere than on X11 translucency always works. One for the program; main thread.
class CompositorWatch : public QObject {
    Q_OBJECT
public:
    static CompositorWatch& shared();

    bool translucent() const { return translucent_; }

Q_SIGNALS:
    // translucent() changed to `translucent`.
    void changed(bool translucent);

protected:
    CompositorWatch() = default;
    void set(bool translucent);

private:
    bool translucent_ = true;
};

} // namespace platform
