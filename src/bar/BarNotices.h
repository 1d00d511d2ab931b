#pragma once

#include "kit/Fade.h"

#include <QWidget>
#include <functional>

// The bar's two kinds of short notice.

// A toast: a dark rounded plate with one line of white text, clipped at its edges. Clicks pass through.
class Toast : public QWidget {
    Q_OBJECT
public:
    Toast(const QString& text, QWidget* parent);
    QString text() const { return text_; }
    // The width of a text in the toast's font.
    static qreal textWidth(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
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
