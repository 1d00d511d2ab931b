#pragma once

#include "kit/Fade.h"
#include "kit/LineFit.h"

#include <QImage>
#include <QWidget>
#include <functional>

// The bar's two kinds of short notice.

// A toast: a dark rounded plate with one line of white text; a text wider than the bar allows ends in
// "…". Clicks pass through. The text is measured once, when the toast is made, and only as far as it
// can show (LineFit); its picture is drawn once, on a worker, and arrives through the main queue, so
// no frame lays out or draws the text again (a notice of a thousand emoji would otherwise hold up every
// frame for a second or more). Until the picture arrives the plate shows alone.
class Toast : public QWidget {
    Q_OBJECT
public:
    // `room`: the widest the text may be.
    Toast(const QString& text, qreal room, QWidget* parent);
    QString text() const { return text_; }
    // What the plate is made for: the shown text's width, or, when the text was cut, more than any room.
    qreal textWidth() const;
    // The text as it shows, and whether its picture has arrived.
    QString shownText() const { return line_.shown; }
    bool pictureReady() const { return !picture_.isNull(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    LineFit line_;
    QImage picture_;
};

// The hint bubble: a small paper plate with a gold edge and a short dark text, 22 high and as wide as
// its text needs (at least 34). It fades in and out over 0.12 s; clicks pass through it.
class HintBubble : public QWidget {
    Q_OBJECT
public:
    explicit HintBubble(QWidget* parent = nullptr);

    QString text() const { return text_; }
    // Stores the text and sizes the bubble to it.
    void setText(const QString& text);

    qreal alpha() const;
    void setAlpha(qreal alpha);
    // Fades to `target` over 0.12 s; `done` runs when the fade has ended (not when another replaced it).
    void fadeTo(qreal target, std::function<void()> done = {});
    bool fading() const { return fade_.running(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    FadeDriver fade_;
    std::function<void()> done_;
};
