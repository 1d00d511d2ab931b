#pragma once

#include <QObject>
#include <QPointer>
#include <QRegion>

#include <memory>

class QWidget;
class QWindow;

namespace platform {
class KeyboardRelay;
class WindowMirror;
}

// A translucent window held inside an opaque top-level one. Where the desktop cannot show translucent
// windows (X11 without a compositing manager), a window cut to what it paints follows its content with
// shape changes; on a translucent window itself each part that joins the shape comes back empty and the
// X server asks for it again, a round trip per change. Held inside an opaque window that takes the
// cut, the translucent window keeps its whole picture and a joining part shows at once.
//
// The holder keeps everything a top-level window has (place, size, stacking, desktop hints, moves by
// the window manager); the content fills it, shows and hides with it, and takes the keyboard whenever
// the window manager gives it to the holder. Between the two lies a bare window of its own: without
// it the toolkit would send the content's keyboard and activation to the holder, whose widgets are not
// the content's. Keys the X server sends the holder before the keyboard is passed on go to the content.
// The program copies the content onto the window between, where the X server allows it (see
// platform/WindowMirror.h). Main thread.
class HeldWindow : public QObject {
    Q_OBJECT
public:
    explicit HeldWindow(QWidget* holder);
    // Takes the content with it; call before the holder goes.
    ~HeldWindow() override;

    // The translucent window that fills the holder; give it the holder's content.
    QWidget* content() const { return content_.get(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void focusMoved(QWindow* focused);
    // `area` of the content in its window's native pixels, every pixel it touches.
    QRegion native(const QRegion& area) const;

    QPointer<QWidget> holder_;
    // The content's window lies inside `between_`: declared after it, the content goes first.
    std::unique_ptr<QWindow> between_; // put inside the holder when the holder first shows
    std::unique_ptr<QWidget> content_;
    // Copies the content onto `between_` where the X server would otherwise, at a cost per frame that
    // grows with the holder's outline (see platform/WindowMirror.h). Goes before the windows it copies.
    std::unique_ptr<platform::WindowMirror> mirror_;
    // Passes the keyboard the window manager gives the holder on to the content (see
    // platform/KeyboardRelay.h).
    std::unique_ptr<platform::KeyboardRelay> keyboard_;
};
