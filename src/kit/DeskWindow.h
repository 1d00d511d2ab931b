#pragma once

#include <QWidget>

// The frameless window of the ball, the bar, the cards and the small panels. It takes keyboard focus
// when activated, so its text fields take typing. Everything else (stacking, transparency, shadow,
// taskbar and desktop hints) is set by whoever makes it.
//
// A request to close it (Alt+F4, the window manager's close) never closes it: it hides the window, as the
// panels and cards hide themselves, unless told to stay (setHidesOnCloseRequest), and then emits
// closeRequested. A closed window would lose its native window, and with it any window held inside it,
// while the program still counts on both.
class DeskWindow : public QWidget {
    Q_OBJECT
public:
    explicit DeskWindow(QWidget* parent = nullptr, Qt::WindowFlags extra = {});

    // Whether a close request hides the window (the default) or leaves it to the owner.
    void setHidesOnCloseRequest(bool hides) { hidesOnCloseRequest_ = hides; }

    // The window's frame in bottom-up screen coordinates (see platform/ScreenGeometry.h).
    QRectF frameUp() const;
    void setFrameUp(const QRectF& frame);
    // Shows the window above the others without taking the keyboard from another program, as a desktop
    // accessory (out of the taskbar, on every desktop; see platform/WindowHints.h).
    void orderFront();
    // Where translucent windows show black instead of what lies behind them (no compositing manager),
    // clips the window to a rounded rectangle of its current size, so its plate has no dark corners;
    // elsewhere clears any clip. Call after the window got its size.
    void clipToRoundedRect(qreal radius);
    // Gives the window a new native window, translucent (with an alpha channel, through which a
    // compositing manager shows what lies behind it) or opaque: the X server fixes the kind of a window
    // when it makes it. The window is hidden on the way; the caller shows it again.
    void remake(bool translucent);

Q_SIGNALS:
    // Alt+F4 or the window manager's close, after the window was hidden where it hides on one.
    void closeRequested();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    bool hidesOnCloseRequest_ = true;
};

// The top-level window that shows `widget`: the widget's own window, or the window holding that one
// where a window lives inside another (the bar's content, see bar/NookBar.h). Null for null.
QWidget* outerWindow(const QWidget* widget);

// A plain container whose origin is the top-left corner and that draws nothing. (Every Qt widget is
// top-left based; the class keeps the name the panels use for their content.)
class FlippedView : public QWidget {
    Q_OBJECT
public:
    explicit FlippedView(QWidget* parent = nullptr);
};
