/*
 * Works out sizes and places for the bar, the ball and the cards around them as pure functions of
 * their arguments, with no window touched. Screen frames count upwards, so there bottom() is a
 * frame's upper edge and top() its lower one. The button column, log, input, hints and toasts are
 * placed within the bar instead. The bar's width and its inner layout share the same fixed margins
 * and must change together.
 */
#include "bar/BarGeometry.h"

#include <algorithm>
#include <cmath>

namespace BarGeometry {

qreal barHeight(int scale)
{
    switch (scale) {
    case 0:
        return 140;
    case 2:
        return 184;
    default:
        return 156;
    }
}

QSizeF barSize(int people, qreal screenWidth, int scale)
{
    // Ten people want 960. A screen 1440 wide has room for 1054, so the floor is 960 and the bar
    // 1290; at 1200 the room of 814 decides. Below 520 the floor does not shrink, even if the
    // screen is narrower.
    const qreal wanted = std::min(people, 60) * 40 + 560;
    const qreal room = screenWidth - 322 - 64;
    const qreal floor = (room < 520 || wanted < 520) ? 520 : std::min(room, wanted);
    return {floor + 322 + 8, barHeight(scale)};
}

QRectF barFrame(const QRectF& vf, const QSizeF& size)
{
    return {vf.right() - size.width() - 22, vf.top() + 8, size.width(), size.height()};
}

std::optional<QRectF> resizedKeepingRightBottom(const QRectF& frame, const QSizeF& size, const QRectF& vf)
{
    // Differences of up to half a point count as no change, and the empty result tells the caller
    // to leave the frame alone.
    if (std::abs(frame.width() - size.width()) <= 0.5 && std::abs(frame.height() - size.height()) <= 0.5)
        return std::nullopt;
    // Bottom-up: QRectF's "top" is the lowest y, "bottom" the highest.
    qreal x = frame.right() - size.width();
    qreal y = frame.top();
    // The inner max matters when the bar is wider than the screen: the upper limit would fall
    // below the left edge, so the bar is set against the left edge instead.
    x = std::min(std::max(x, vf.left()), std::max(vf.right() - size.width(), vf.left()));
    y = std::min(std::max(y, vf.top()), std::max(vf.bottom() - size.height(), vf.top()));
    return QRectF(x, y, size.width(), size.height());
}

QPointF defaultBallOrigin(const QRectF& vf)
{
    return {vf.right() - kBallSide - 14, vf.top() + 30};
}

QRectF ballFrame(std::optional<double> savedX, std::optional<double> savedY, const QList<QRectF>& frames,
                 const QRectF& placement)
{
    // A saved place needs both coordinates and some overlap with a screen. If its screen is gone,
    // the ball returns to the default corner of `placement`.
    if (savedX && savedY) {
        const QRectF candidate(*savedX, *savedY, kBallSide, kBallSide);
        for (const QRectF& vf : frames) {
            if (candidate.intersects(vf))
                return candidate;
        }
    }
    return {defaultBallOrigin(placement), QSizeF(kBallSide, kBallSide)};
}

qreal cardBottom(const std::optional<QRectF>& above, const QRectF& vf, qreal height, qreal gap,
                 qreal noBarBottom)
{
    // With a gap of 8, a bar from 8 to 164 puts the card at 172. For a bar from 700 to 856 on a
    // screen ending at 900, a card 300 high does not fit above and goes below, at 392.
    const qreal y = (above ? above->bottom() : vf.top() + noBarBottom) + gap;
    if (!above || y + height <= vf.bottom())
        return y;
    return std::max(vf.top(), above->top() - gap - height);
}

QRectF loginCardFrame(const std::optional<QRectF>& above, const QRectF& vf, const QSizeF& size)
{
    const qreal y = cardBottom(above, vf, size.height(), 8, 200);
    const qreal x = std::max(vf.left() + 24, (above ? above->left() : vf.left()) + 10);
    return {x, y, size.width(), size.height()};
}

QRectF personCardFrame(const std::optional<QRectF>& above, const QRectF& vf, const QPointF& near,
                       const std::optional<QRectF>& whisper)
{
    const qreal w = kPersonCardSize.width();
    const qreal h = kPersonCardSize.height();
    qreal y = (above ? above->bottom() : vf.top() + 200) + 6;
    // Centred on the pointed-at place, but kept 8 inside the screen's sides.
    const qreal x = std::min(vf.right() - w - 8, std::max(vf.left() + 8, near.x() - w / 2));
    // A whisper window in the way moves the card above it, or below it when the screen's upper
    // edge is too near.
    if (whisper && whisper->intersects(QRectF(x, y, w, h))) {
        y = whisper->bottom() + 8;
        if (y + h > vf.bottom() - 8)
            y = std::max(vf.top() + 8, whisper->top() - h - 8);
    }
    return {x, y, w, h};
}

BarLayout barLayout(const QSizeF& size, int buttons)
{
    const qreal W = size.width();
    const qreal H = size.height();
    BarLayout out;
    // One button or none has no step, which also avoids dividing by zero. At a height of 156, five
    // buttons stand 27.5 apart; four would get 36.7 and are held to 34.
    out.step = buttons <= 1 ? 0 : std::min((std::max(H - 12 - 10, 24.0) - 24) / (buttons - 1), 34.0);
    out.column = QRectF(12, 12, 28, std::max(buttons - 1, 0) * out.step + 24);
    // Counted from the column's own corner, not the bar's.
    for (int i = 0; i < buttons; ++i)
        out.buttons << QRectF(0, i * out.step, 28, 24);
    out.input = QRectF(50, H - 44, 264, 34);
    out.log = QRectF(50, 10, 264, H - 60);
    // Takes off the 322 and 8 that barSize() added, so a bar of 1290 gives back its floor of 960.
    out.floor = QRectF(322, 0, std::max(W - 322 - 8, 0.0), H);
    return out;
}

QPointF hintOrigin(const QRectF& anchor, const QSizeF& bubble, const QSizeF& bar)
{
    const qreal w = bubble.width();
    const qreal h = bubble.height();
    // Right of the anchor first, then left of it; if neither fits, against the bar's right edge,
    // but at least 6 in.
    qreal x = anchor.right() + 6;
    if (x + w > bar.width() - 6)
        x = anchor.left() - w - 6;
    if (x < 6)
        x = std::max(bar.width() - w - 6, 6.0);
    const qreal y = std::min(std::max(anchor.center().y() - h / 2, 4.0), std::max(bar.height() - h - 4, 4.0));
    return {x, y};
}

qreal hintWidth(qreal textWidth)
{
    return std::max(std::ceil(textWidth) + 18, 34.0);
}

QRectF toastRect(qreal textWidth, qreal barWidth)
{
    const qreal w = std::min(textWidth + 26, barWidth - 40);
    return {(barWidth - w) / 2, 12, w, 24};
}

QRectF toastRecentred(const QRectF& toast, qreal barWidth)
{
    // The toast's width already includes its padding, so it is only capped again, not padded
    // twice.
    const qreal w = std::min(barWidth - 40, toast.width());
    return {(barWidth - w) / 2, 12, w, toast.height()};
}

LogRows logRows(int lines, qreal height)
{
    // At least one line shows, however low the log is. With 20 lines and room for 6, the result is
    // start 14, count 6: the last lines win.
    const int k = std::max(int(std::floor(height / kLogLineHeight)), 1);
    const int n = std::min(lines, k);
    return {lines - n, n};
}

qreal logRowAlpha(int i, int n)
{
    // The last row is fully opaque and earlier ones fade: four rows get 0.475, 0.65, 0.825 and 1.
    // `n` must be at least 1.
    return 0.3 + 0.7 * (i + 1) / n;
}

} // namespace BarGeometry
