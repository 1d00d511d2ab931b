#pragma once

#include "session/DeskNet.h"

#include <QAbstractButton>
#include <QColor>
#include <QLineEdit>
#include <QWidget>

class QLabel;
class QPainter;

// Small views that the bar's cards share with the panels.

// A rounded plate behind a field or a button: fill, a one-pixel edge, corner radius.
struct Plate {
    QColor fill = Qt::transparent;
    QColor edge = Qt::transparent;
    qreal radius = 0;
    // Paints the plate inside `rect` (inset by half the edge).
    void paint(QPainter& painter, const QRectF& rect) const;
};

// The rounded paper plate behind a card's content (corner radius 14, paper fill, thin gold edge).
class PaperView : public QWidget {
    Q_OBJECT
public:
    explicit PaperView(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A one-line text field whose text sits centred in its height, 11 in from each side, on a plate of its
// own colours. A click into it brings its window forward and takes the keyboard, even in a window that
// was not active. It reports the end of editing only when the user moved on inside the window (Return
// is reported through returnPressed, Tab or a click elsewhere through editingEnded), never because the
// window merely lost activation, a menu opened or the field was hidden.
class VertField : public QLineEdit {
    Q_OBJECT
public:
    explicit VertField(QWidget* parent = nullptr);

    // The plate drawn behind the text.
    void setPlate(const Plate& plate);
    void setPlaceholderColor(const QColor& color);
    void setTextColor(const QColor& color);

Q_SIGNALS:
    // Editing ended because the keyboard moved to another view of the window (Tab, a click).
    void editingEnded();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    Plate plate_;
};

// A button drawn as a rounded plate with a centred title; it never takes the keyboard, so a click on
// it leaves the text field beside it editing.
class PlateButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit PlateButton(QWidget* parent = nullptr);
    void setPlate(const Plate& plate);
    void setTitleColor(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    Plate plate_;
    QColor title_;
};

// One line of plain text cut with an ellipsis at its end when it is too long.
class ElidedLabel : public QWidget {
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const { return text_; }
    void setColor(const QColor& color);
    // The text as drawn in the current width.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    QColor color_;
    // The shown text for the font and width in shownKey_.
    mutable QString shown_;
    mutable QString shownKey_;
    mutable bool shownValid_ = false;
};

// A centred, wrapping grey note where a list is empty; its label keeps 12 from the sides and 8 from
// the top and bottom.
class EmptyNote : public QWidget {
    Q_OBJECT
public:
    explicit EmptyNote(const QString& text, QWidget* parent = nullptr);
    QLabel* label() const { return label_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QLabel* label_;
};

// A coloured rounded square with the first character of a text: a person's avatar in a list.
class AvatarDot : public QWidget {
    Q_OBJECT
public:
    explicit AvatarDot(QWidget* parent = nullptr);
    QString text = QStringLiteral("客");
    QColor color;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A person in a list, with greet and chat buttons, whose clicks it passes on as greetAsked and chatAsked.
class PersonRow : public QWidget {
    Q_OBJECT
public:
    explicit PersonRow(QWidget* parent = nullptr);

    // Where a person is and what the person does: "在桌面打字中", "在桌面" or "在小镇里", followed by
    // " · " and the note when there is one.
    static QString status(const DeskNet::Person& person);

    AvatarDot* av;
    QLabel* name;
    QLabel* sub;
    PlateButton* hi;
    PlateButton* chat;

Q_SIGNALS:
    void greetAsked();
    void chatAsked();

protected:
    void resizeEvent(QResizeEvent* event) override;
};

// One chat bubble: the user's own on the right in red, others' on the left in white.
class ChatRow : public QWidget {
    Q_OBJECT
public:
    ChatRow(const DeskNet::ChatLine& line, bool mine, QWidget* parent = nullptr);

    // "HH:mm" of a time in seconds since 1970, or in milliseconds when above 1e11, in local time.
    static QString clock(double time);
    // The bubble's width for a text in a row: the text's width in the 12-pixel system font + 22, at
    // most 72 % of the row less 16.
    static qreal bubbleWidth(const QString& text, qreal rowWidth);

    const DeskNet::ChatLine line;
    const bool mine;
    QLabel* meta;
    QLabel* body;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
};

// One mailbox entry.
class MailRow : public QWidget {
    Q_OBJECT
public:
    explicit MailRow(const DeskNet::MailItem& item, QWidget* parent = nullptr);
    QLabel* icon;
    QLabel* from;
    QLabel* text;

protected:
    void resizeEvent(QResizeEvent* event) override;
};
