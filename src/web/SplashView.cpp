/*
 * Paints the red splash card and its child widgets, and can fade them together as one picture.
 * setStatus and setAlpha change the state, and both go through applyLook, which derives from
 * failed_ and alpha_ which children show. Between show and hide a timer advances phase_ and hands
 * it to the dots. At alpha 1 paintEvent copies a cached card and the children paint themselves
 * over it; below 1 it draws only a snapshot while the children are hidden. Child positions are
 * reckoned from the bottom up and flipped for Qt.
 */
#include "web/SplashView.h"

#include "platform/Fonts.h"
#include "session/Palette.h"

#include <QLabel>
#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>
#include <QRadialGradient>
#include <cmath>

namespace {

const QColor kLoadingInk = QColor::fromRgbF(0.91f, 0.78f, 0.60f, 1);
const QColor kFailedInk = QColor::fromRgbF(0.98f, 0.82f, 0.72f, 1);
const QColor kGold = QColor::fromRgbF(0.85f, 0.65f, 0.24f, 1);
constexpr double kLineHeight = 18;

// A frame given bottom-up (origin at the bottom-left of a parent `height` high), as Qt's top-down one.
QRectF fromBottomUp(double x, double y, double w, double h, double height)
{
    // Qt wants the top edge: with height 400, a frame 18 high whose bottom is at 138 gets top 400
    // - 138 - 18 = 244.
    return QRectF(x, height - y - h, w, h);
}

// Where a line of text goes: centred on midX, moved by shift, its bottom at y (bottom-up) in a view h high.
struct LinePlace {
    double midX;
    // Half the letter spacing, because the measured width includes the gap after the last letter:
    // spacing 12 needs a shift of 6, spacing 2 a shift of 1.
    double shift;
    double y;
    double h;
};

void drawSpaced(QPainter& p, const QString& text, QFont font, double spacing, const QColor& color,
                LinePlace at)
{
    font.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
    const QFontMetricsF metrics(font);
    const QSizeF size(metrics.horizontalAdvance(text), metrics.height());
    p.setFont(font);
    p.setPen(color);
    p.drawText(
        fromBottomUp(at.midX - size.width() / 2 + at.shift, at.y, size.width() + 1, size.height(), at.h),
        Qt::AlignLeft | Qt::AlignTop, text);
}

} // namespace

// ---- DotsView ----

DotsView::DotsView(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

DotsView::Dot DotsView::dotAt(int i, double phase, QSizeF size)
{
    // A full swing takes 2π / 0.16, about 39 ticks or 2.2 seconds; each dot trails the one to its
    // left by 0.55 / 0.16, about 3.4 ticks.
    const double s = std::sin(0.16 * phase - 0.55 * i);
    // With s from -1 to 1 the alpha runs from 0.35 to 0.9. In the 60 by 12 view the centres are at
    // x 21, 30 and 39 and y stays within 4 to 8, so dots of radius 3 are not cut off.
    return {QPointF(size.width() / 2 - 9 + 9 * i, size.height() / 2 + 2 * s), (0.5 * s + 0.5) * 0.55 + 0.35};
}

void DotsView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 3; ++i) {
        const Dot dot = dotAt(i, phase, size());
        p.setBrush(withAlpha(kGold, dot.alpha));
        p.drawEllipse(QPointF(dot.centre.x(), height() - dot.centre.y()), 3.0, 3.0);
    }
}

// ---- GoldButton ----

GoldButton::GoldButton(const QString& title, QWidget* parent) : QPushButton(title, parent)
{
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    setFont(platform::systemFont(13, QFont::DemiBold));
}

QColor GoldButton::plateColor() const
{
    return isDown() ? QColor::fromRgbF(0.60f, 0.19f, 0.14f, 1) : QColor::fromRgbF(0.72f, 0.25f, 0.19f, 1);
}

void GoldButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a pixel inwards, so the whole width of the 1-pixel rim falls inside the widget.
    const QRectF plate = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(withAlpha(kGold, 0.75), 1));
    p.setBrush(plateColor());
    p.drawRoundedRect(plate, 9, 9);
    // This paintEvent replaces the one of QPushButton, so the keyboard focus has to be drawn here
    // too.
    if (hasFocus()) {
        p.setPen(QPen(withAlpha(kGold, 0.9), 1, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(plate.adjusted(3, 3, -3, -3), 6, 6);
    }
    p.setPen(QColor::fromRgbF(0.98f, 0.92f, 0.80f, 1));
    p.setFont(font());
    p.drawText(rect(), Qt::AlignCenter, text());
}

// ---- SplashView ----

const QString SplashView::kLoadingText = QStringLiteral("正在推开宫门…");

SplashView::SplashView(QWidget* parent)
    : QWidget(parent), statusLabel_(new QLabel(this)),
      retryButton_(new GoldButton(QStringLiteral("再试一次"), this)), dots_(new DotsView(this))
{
    // Markup in a status shows as typed, and each '\n' is a real line break, which the count in
    // layoutChildren relies on.
    statusLabel_->setTextFormat(Qt::PlainText);
    statusLabel_->setAlignment(Qt::AlignCenter);
    statusLabel_->setFont(platform::systemFont(12.5));
    statusLabel_->setText(kLoadingText);
    connect(retryButton_, &QPushButton::clicked, this, [this] { retryTapped(); });
    applyLook();
}

void SplashView::setStatus(const QString& text, bool failed)
{
    statusLabel_->setText(text);
    failed_ = failed;
    applyLook();
    // The number of lines may have changed without any resize, so the children are placed again
    // here.
    layoutChildren();
}

void SplashView::applyLook()
{
    QPalette palette = statusLabel_->palette();
    palette.setColor(QPalette::WindowText, failed_ ? kFailedInk : kLoadingInk);
    statusLabel_->setPalette(palette);
    // During a fade the children are already in the snapshot; left visible, they would paint at
    // full strength over it.
    const bool whole = alpha_ >= 1;
    statusLabel_->setVisible(whole);
    retryButton_->setVisible(whole && failed_);
    dots_->setVisible(whole && !failed_);
}

void SplashView::retryTapped()
{
    // The status is reset before the signal, so a slot that reports a new failure at once is not
    // overwritten.
    setStatus(kLoadingText, false);
    Q_EMIT retryAsked();
}

void SplashView::setAlpha(double alpha)
{
    alpha = std::clamp(alpha, 0.0, 1.0);
    // Taken only on the way down from 1 (1 to 0.8 grabs, 0.8 to 0.5 reuses the picture), and
    // before alpha_ changes: grab() renders through paintEvent, which below 1 would draw the old
    // snapshot, and applyLook would have hidden the children.
    if (alpha < 1 && alpha_ >= 1)
        snapshot_ = grab();
    alpha_ = alpha;
    if (alpha_ >= 1)
        snapshot_ = QPixmap();
    applyLook();
    update();
}

void SplashView::layoutChildren()
{
    const double w = width();
    const double h = height();
    // Each further line of the status goes below the first and takes the button down with it.
    const double extra = kLineHeight * double(statusLabel_->text().count(u'\n'));
    // The label grows downwards and its top stays at h / 2 - 44. With h 400 and two lines, extra
    // is 18: the label spans 120 to 156 bottom-up and the button 82 to 116, keeping the gap of 4.
    statusLabel_->setGeometry(fromBottomUp(0, h / 2 - 62 - extra, w, kLineHeight + extra, h).toRect());
    // The dots overlap the button's place for a one-line status, which works because applyLook
    // never shows both.
    dots_->setGeometry(fromBottomUp(w / 2 - 30, h / 2 - 92, 60, 12, h).toRect());
    retryButton_->setGeometry(fromBottomUp((w - 132) / 2, h / 2 - 100 - extra, 132, 34, h).toRect());
}

void SplashView::resizeEvent(QResizeEvent*)
{
    layoutChildren();
}

void SplashView::showEvent(QShowEvent*)
{
    timer_.every(kTick, [this] {
        // The count is not reset on hiding, so the wave resumes where it stopped.
        phase_ += 1;
        dots_->phase = phase_;
        dots_->update();
    });
}

void SplashView::hideEvent(QHideEvent*)
{
    timer_.stop();
}

void SplashView::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    if (alpha_ < 1) {
        p.setOpacity(alpha_);
        p.drawPixmap(0, 0, snapshot_);
        return;
    }
    // The card is painted once per size; the dots' ticks only copy the small piece behind them.
    const qreal dpr = devicePixelRatioF();
    // Both checks are needed: 800 by 600 at ratio 1 and 400 by 300 at ratio 2 have equally many
    // device pixels but need different drawings.
    if (card_.size() != size() * dpr || card_.devicePixelRatio() != dpr) {
        card_ = QPixmap(size() * dpr);
        // Set before the painter is opened, so paintCard can work in the widget's logical
        // coordinates.
        card_.setDevicePixelRatio(dpr);
        card_.fill(Qt::transparent);
        QPainter cardPainter(&card_);
        paintCard(cardPainter);
    }
    const QRect area = event->rect();
    // The target is in logical pixels, the source in device pixels: at ratio 2, a 60 by 12 area at
    // (10, 20) reads 120 by 24 pixels from (20, 40).
    p.drawPixmap(area, card_, QRectF(QPointF(area.topLeft()) * dpr, QSizeF(area.size()) * dpr).toRect());
}

// May depend on nothing but the size, since the result is cached; anything that varies with status
// or phase would go stale here.
void SplashView::paintCard(QPainter& p) const
{
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QRectF b = rect();
    const double h = b.height();
    const double midX = b.center().x();
    const double midY = h / 2; // the same bottom-up and top-down

    // Red at the top, dark red at the bottom.
    QLinearGradient wall(0, 0, 0, h);
    wall.setColorAt(0, QColor::fromRgbF(0.66f, 0.22f, 0.16f, 1));
    wall.setColorAt(1, QColor::fromRgbF(0.43f, 0.12f, 0.09f, 1));
    p.fillRect(b, wall);

    // A warm glow from a point above the top edge.
    const QPointF glowCentre(midX, -0.1 * h);
    // Straight below its centre the glow fades out at -0.1 h + 0.85 h, three quarters of the way
    // down.
    QRadialGradient glow(glowCentre, 0.85 * h, glowCentre, 8);
    glow.setColorAt(0, QColor::fromRgbF(0.95f, 0.72f, 0.40f, 0.2f));
    glow.setColorAt(1, QColor::fromRgbF(0.95f, 0.72f, 0.40f, 0));
    p.fillRect(b, glow);

    // The card's outline.
    p.setPen(QPen(withAlpha(kGold, 0.3), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(b.adjusted(26, 26, -26, -26), 10, 10);

    // The name; `shift` puts the letters, not the space after the last one, in the middle.
    drawSpaced(p, QStringLiteral("青苔坞"), platform::headingFont(42), 12,
               QColor::fromRgbF(0.97f, 0.90f, 0.75f, 1), {midX, 6, midY + 18, h});

    // The rule under the name.
    p.setPen(QPen(withAlpha(kGold, 0.55), 1));
    p.drawLine(QPointF(midX - 30, h - (midY - 2)), QPointF(midX + 30, h - (midY - 2)));

    drawSpaced(p, QStringLiteral("推开宫门，进园逛逛"), platform::systemFont(12.5), 2,
               QColor::fromRgbF(0.88f, 0.72f, 0.55f, 0.85f), {midX, 1, midY - 26, h});
}
