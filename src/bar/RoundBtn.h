#pragma once

#include "kit/Fade.h"

#include <QWidget>

// One small round icon button of the bar's column: a marble plate with a gold edge and a red glyph.
// It acts on a left click released inside it, tells its owner when the pointer enters and leaves, and
// keeps a right click for itself where it takes them (setTakesRightClick), else hands it on to its
// parent. It never takes the keyboard.
class RoundBtn : public QWidget {
    Q_OBJECT
public:
    enum class Kind { Lock = 0, Panel = 1, Gear = 2, Office = 3, Chevron = 4 };

    explicit RoundBtn(QWidget* parent = nullptr);

    Kind kind() const { return kind_; }
    void setKind(Kind kind);
    // The lock glyph's state (true: locked); only the lock reads it.
    bool on() const { return on_; }
    void setOn(bool on);
    bool hovered() const { return hovered_; }
    bool pressed() const { return pressed_; }
    void setTakesRightClick(bool takes) { takesRightClick_ = takes; }

Q_SIGNALS:
    // A left click released inside the button.
    void tapped();
    // A right press, where the button takes them.
    void rightTapped();
    // The pointer came onto (true) or left (false) the button.
    void hoverChanged(bool inside);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    Kind kind_ = Kind::Panel;
    bool on_ = false;
    bool hovered_ = false;
    bool pressed_ = false;
    bool takesRightClick_ = false;
};

// The column that holds the round buttons. Its opacity is a fade value read by the buttons as they
// paint; while it is 0.05 or less the column and its buttons let every click through to what lies
// beneath. Repaints run only while a fade moves.
class HoverColumn : public QWidget {
    Q_OBJECT
public:
    explicit HoverColumn(QWidget* parent = nullptr);

    qreal alpha() const;
    void setAlpha(qreal alpha);
    void fadeTo(qreal target, double seconds, Fade::Curve curve);
    bool fading() const;
    bool passesClicks() const { return testAttribute(Qt::WA_TransparentForMouseEvents); }

Q_SIGNALS:
    // A fade has ended.
    void settled();

private:
    void refresh();

    FadeDriver fade_;
};
