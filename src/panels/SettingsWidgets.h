#pragma once

#include "kit/DeskWindow.h"
#include "kit/Fade.h"
#include "kit/PanelParts.h"
#include "kit/WidgetParts.h"

#include <QStringList>
#include <QWidget>

class QLabel;

// The kit of the settings panes. Every widget is built in code with its origin at the top-left, lives
// as long as the pane that made it (the settings window builds a new pane at every render) and reports
// the user's actions only through its signals; a receiver that renders the pane anew deletes the old
// one only later (deleteLater), since the widget is still handling the press. Clickable widgets act on
// the mouse press, not on the release, and show the pointing hand. Main thread only.

// The base of the five panes: one column of children, each 14 in from both sides, stacked from the
// top by a cursor. A pane builds its whole content in its constructor and ends with finish(), which
// makes it at least as tall as its visible height.
class PaneBase : public QWidget {
    Q_OBJECT
public:
    PaneBase(qreal width, qreal height, QWidget* parent = nullptr);

    qreal paneWidth() const { return width_; }
    qreal paneHeight() const { return height_; }
    FlippedView* stack() const { return stack_; }
    qreal cursor = 0;

    // Places a view at (14, cursor, width − 28, height) in the stack and moves the cursor down by
    // height + gap. Returns the view's top.
    qreal put(QWidget* view, qreal height, qreal gap);
    void space(qreal amount);
    // Sizes the stack and the pane to (width, max(cursor, height)).
    void finish();

private:
    qreal width_;
    qreal height_;
    FlippedView* stack_;
};

// A row with a title and a grey subtitle (hidden when empty, the title then centred), an optional
// control at its right end and an optional chevron. A row made tappable highlights under the pointer,
// shows the pointing hand and sends `tapped` on a press; any other does none of these.
class SettingRow : public PressWidget {
    Q_OBJECT
public:
    SettingRow(const QString& title, const QString& sub, bool chevron, QWidget* parent = nullptr);

    // Makes the row answer the pointer, for a row with an action.
    void setTappable(bool tappable);

    // Puts a control at the row's right end (replacing the one there), width × height, centred
    // vertically.
    void attach(QWidget* view, qreal width, qreal height);

    QLabel* title() const { return title_; }
    QLabel* sub() const { return sub_; }
    QWidget* trailing() const { return trailing_; }
    bool showsChevron() const { return showsChevron_; }

protected:
    bool reacts() const override { return tappable_; }
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void layoutParts();

    QLabel* title_;
    QLabel* sub_;
    QWidget* trailing_ = nullptr;
    qreal trailingW_ = 0;
    bool showsChevron_;
    bool tappable_ = false;
};

// An on/off switch, 40 × 23: green with the knob right when on, grey with the knob left when off. A
// press anywhere flips it, sends the new state through `flipped`, then glides the knob over 0.16 s.
class Toggle : public QWidget {
    Q_OBJECT
public:
    explicit Toggle(bool on, QWidget* parent = nullptr);

    bool on() const { return on_; }
    // Where the knob is drawn now (at rest: x 19 when on, 2 when off).
    QRectF knobFrame() const;
    // The track's colour now.
    QColor trackColor() const;

Q_SIGNALS:
    void flipped(bool on);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    bool on_;
    FadeDriver slide_;
};

// A segmented chooser: equal segments, the chosen one a white rounded plate with a red title. A press
// picks the segment under it (past the last one: the last) and sends `picked` only when that changes
// the choice.
class Seg : public QWidget {
    Q_OBJECT
public:
    Seg(const QStringList& titles, int index, QWidget* parent = nullptr);

    const QStringList& titles() const { return titles_; }
    int index() const { return index_; }

Q_SIGNALS:
    void picked(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QStringList titles_;
    int index_;
};

// A small text button: plain (white, outlined) or filled (red, cream title); it lightens under the
// pointer and sends `tapped` on a press.
class MiniButton : public PressWidget {
    Q_OBJECT
public:
    MiniButton(const QString& title, bool filled, QWidget* parent = nullptr);

    const QString& title() const { return title_; }
    bool filled() const { return filled_; }
    // The plate's fill now.
    QColor fillColor() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString title_;
    bool filled_;
};

// The boxed one-line text input of the panes: white, outlined, rounded, a grey hint while empty.
// Return reports through returnPressed().
class BoxField : public VertField {
    Q_OBJECT
public:
    BoxField(const QString& placeholder, const QString& value, QWidget* parent = nullptr);
};

// The white translucent rounded plate behind the me pane's profile.
class Card : public QWidget {
    Q_OBJECT
public:
    explicit Card(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The small grey heading over a list.
class SectionTitle : public QWidget {
    Q_OBJECT
public:
    explicit SectionTitle(const QString& text, QWidget* parent = nullptr);
    const QString& text() const { return text_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
};
