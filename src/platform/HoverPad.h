#pragma once

#include <QObject>
#include <QRect>
#include <memory>

class QWindow;

namespace platform {

// An invisible place on the screen that tells when the pointer comes onto it and when it leaves: the
// part of a window that must answer to the pointer where nothing of it is painted, once the window is
// cut to its painted parts (X11 without a compositing manager shows no transparent pixels). On X11 it
// is an input-only window, which shows nothing, stacked right under the window it belongs to, so the
// window's painted parts keep the pointer and the clicks and nothing above that window is covered; a
// click on the pad itself goes to no window. Elsewhere it does nothing. Main thread; reports arrive on
// the main queue.
class HoverPad : public QObject {
    Q_OBJECT
public:
    explicit HoverPad(QObject* parent = nullptr);
    ~HoverPad() override;

    // Puts the pad over `area` (global coordinates) right under `window`, and shows it.
    void show(const QRect& area, QWindow* window);
    void hide();
    bool isShown() const { return shown_; }
    QRect area() const { return area_; }

Q_SIGNALS:
    // The pointer came onto the pad (true) or left it (false), while the pad is shown.
    void hoverChanged(bool inside);

private:
    class Native;
    std::unique_ptr<Native> native_;
    bool shown_ = false;
    QRect area_;
};

} // namespace platform
