#pragma once

#include "kit/LineFit.h"
#include "kit/PanelParts.h"
#include "session/DeskNet.h"

#include <QList>
#include <QPainterPath>
#include <QWidget>
#include <optional>

// The dark capsule at the top of the person card: the person's name and status, centred in white.
// A text wider than the capsule is cut at its edges.
class PillView : public QWidget {
    Q_OBJECT
public:
    explicit PillView(QWidget* parent = nullptr);

    const QString& text() const { return text_; }
    void setText(const QString& text);

    // The capsule's width for a text: the text in its font + 26, rounded up, at most 380.
    static qreal widthFor(const QString& text);
    static constexpr qreal kMostWidth = 380;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    static LineFit fitted(const QString& text);

    QString text_;
    LineFit line_; // text_ as far as the widest capsule shows it, measured once
};

// One action of the person card: a pictogram over a short title, lit while the pointer is over it.
// It acts on the press (not the release), also in a window that does not have the keyboard, and shows
// the pointing hand.
class ActionItem : public PressWidget {
    Q_OBJECT
public:
    ActionItem(const QString& symbol, const QString& title, QWidget* parent = nullptr);

    const QString& symbol() const { return symbol_; }
    const QString& title() const { return title_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbol_;
    QString title_;
};

// The person card's content, 396 × 100: the capsule at the top and, below it, a dark translucent plate
// with the six actions in a row. It only draws and forwards taps, each cell's as a signal of its own.
class PersonCardView : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kWidth = 396;
    static constexpr qreal kHeight = 100;

    explicit PersonCardView(QWidget* parent = nullptr);

    std::optional<DeskNet::Person> person;

    PillView* pill;
    QList<ActionItem*> items;

    // What the card paints: the plate and the capsule (for windows that cannot be see-through).
    QPainterPath shape() const;

Q_SIGNALS:
    // A press on the cell of an action, in the order of the cells.
    void greetAsked();
    void whisperAsked();
    void fileAsked();
    void teaAsked();
    void gameAsked();
    void blockAsked();

protected:
    void paintEvent(QPaintEvent* event) override;
};
