#pragma once

#include "platform/QueueTimer.h"

#include <QPixmap>
#include <QPushButton>
#include <QWidget>

class QLabel;

// Three small gold dots that rise and fall in a wave, one step per `phase`.
class DotsView final : public QWidget {
public:
    explicit DotsView(QWidget* parent = nullptr);
    double phase = 0;

    // The centre (in the view's own y-up coordinates: origin bottom-left) and alpha of dot i (0…2).
    struct Dot {
        QPointF centre;
        double alpha;
    };
    static Dot dotAt(int i, double phase, QSizeF size);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The retry button of the splash: a red plate with a gold rim and a cream title. Made only with a title.
class GoldButton final : public QPushButton {
public:
    explicit GoldButton(const QString& title, QWidget* parent = nullptr);

    // The plate's colour: darker while pressed.
    QColor plateColor() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The splash that covers the town web window while its first page loads and after a load failed: a
// red card with the name and a subtitle, one status line, and either three bobbing dots (loading) or
// the button "再试一次" (failed). The dots move 18 times a second while the splash is on screen; only
// they are repainted then. The splash can fade as a whole (alpha), for the window to hide it gently.
// Main thread.
class SplashView final : public QWidget {
    Q_OBJECT
public:
    static constexpr double kTick = 1.0 / 18;
    static const QString kLoadingText; // "正在推开宫门…"

    explicit SplashView(QWidget* parent = nullptr);

    // Shows a status in the loading look (dots, warm label) or the failed look (retry button, lighter
    // label). Each line break adds a line below the first; the button moves down by as much.
    void setStatus(const QString& text, bool failed);

    // 1: the splash as it is; below 1: a picture of it, that transparent (its controls are off meanwhile).
    void setAlpha(double alpha);
    double alpha() const { return alpha_; }

    bool failed() const { return failed_; }
    double phase() const { return phase_; }
    bool animating() const { return timer_.isActive(); }
    QLabel* statusLabel() const { return statusLabel_; }
    GoldButton* retryButton() const { return retryButton_; }
    DotsView* dots() const { return dots_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

Q_SIGNALS:
    // The user pressed the retry button; the status has returned to loading before.
    void retryAsked();

private:
    void retryTapped();
    void layoutChildren();
    void applyLook();
    void paintCard(QPainter& p) const;

    QLabel* statusLabel_;
    GoldButton* retryButton_;
    DotsView* dots_;
    double phase_ = 0;
    bool failed_ = false;
    double alpha_ = 1;
    QPixmap snapshot_;
    QPixmap card_;
    platform::QueueTimer timer_;
};
