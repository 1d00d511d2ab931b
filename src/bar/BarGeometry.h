#pragma once

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <optional>

// Where the ball, the bar, its parts and its cards go. Screen frames here are bottom-up (origin at the
// bottom-left corner of the first screen, y growing upward; see platform/ScreenGeometry.h); rectangles
// inside the bar are top-down, in the bar's own coordinates. Pure functions, no state.
namespace BarGeometry {

constexpr qreal kBallSide = 68;
// A press whose pointer moves no further than this is still a click: only a longer move drags the ball
// or the bar.
constexpr qreal kDragThreshold = 1.5;
// The bar's height for each bar size step (0, 1, 2).
qreal barHeight(int scale);
// The bar's size for a number of people on the floor and the width of the screen's visible frame:
// the floor is 40 per person (at most 60 people) + 560 wide, limited by the screen to its width less
// 386, but never narrower than 520; the bar adds 330 to the floor.
QSizeF barSize(int people, qreal screenWidth, int scale);
// The bar window's first place: its right edge 22 left of the visible frame's right edge, its bottom
// 8 above the visible frame's bottom.
QRectF barFrame(const QRectF& visibleFrame, const QSizeF& size);
// A frame re-sized to `size` keeping its right and bottom edges and staying inside the visible frame
// (starting at its left or bottom edge when larger); none when both sides differ by 0.5 or less.
std::optional<QRectF> resizedKeepingRightBottom(const QRectF& frame, const QSizeF& size,
                                                const QRectF& visibleFrame);

// The ball's default place: 14 from the right edge and 30 above the bottom of the visible frame.
QPointF defaultBallOrigin(const QRectF& visibleFrame);
// The ball's frame from a saved origin: used when both coordinates are there and the ball would touch
// one of the screens' visible frames; otherwise the default place on the placement screen.
QRectF ballFrame(std::optional<double> savedX, std::optional<double> savedY,
                 const QList<QRectF>& visibleFrames, const QRectF& placementFrame);

// A card of `size` shown over the bar `above` (none: no bar window): its bottom `gap` above the bar's
// top (without a bar, `noBarBottom` above the visible frame's bottom, plus the gap). A card whose top
// would pass the visible frame's top (the bar was dragged to the top of the screen) goes `gap` below
// the bar instead, but never below the visible frame's bottom.
qreal cardBottom(const std::optional<QRectF>& above, const QRectF& visibleFrame, qreal height, qreal gap,
                 qreal noBarBottom);
// The login card: left edge 10 right of the bar's left end, at least 24 inside the visible frame.
QRectF loginCardFrame(const std::optional<QRectF>& above, const QRectF& visibleFrame, const QSizeF& size);

// The person card (396 × 100) for a pick at the screen point `near`: its bottom 6 above the bar's top
// (206 above the visible frame's bottom without a bar), centred under the pointer and kept 8 inside the
// frame's left and right edges. A visible whisper window (`whisper`) that it would overlap pushes it 8
// above that window, or, when its top would then come closer than 8 to the frame's top, 8 below that
// window, but never lower than 8 above the frame's bottom.
constexpr QSizeF kPersonCardSize{396, 100};
QRectF personCardFrame(const std::optional<QRectF>& above, const QRectF& visibleFrame, const QPointF& near,
                       const std::optional<QRectF>& whisper);

// The parts of the bar, top-down in a bar of `size` with `buttons` round buttons.
struct BarLayout {
    qreal step = 0;        // distance between the tops of two round buttons
    QRectF column;         // the round-button column
    QList<QRectF> buttons; // inside the column
    QRectF input;          // chat input and login button
    QRectF log;            // chat log
    QRectF floor;          // floor (never of negative width)
};
BarLayout barLayout(const QSizeF& size, int buttons = 5);

// A hint bubble of `bubble` size beside `anchor` in a bar of `bar` size: right of the anchor, else
// left of it, else at the bar's right end but never left of 6; centred on the anchor vertically and
// kept 4 inside the bar.
QPointF hintOrigin(const QRectF& anchor, const QSizeF& bubble, const QSizeF& bar);
// The hint bubble's width for a text of width `textWidth`.
qreal hintWidth(qreal textWidth);
// A toast plate for a text of width `textWidth` in a bar `barWidth` wide: centred, 12 below the top.
QRectF toastRect(qreal textWidth, qreal barWidth);
// The same plate re-centred after the bar changed width, keeping its own width unless too wide.
QRectF toastRecentred(const QRectF& toast, qreal barWidth);

// The chat log's rows: 15 high, as many as fit (at least one); the newest at the bottom.
constexpr qreal kLogLineHeight = 15;
struct LogRows {
    int first = 0; // index of the first line shown
    int count = 0;
};
LogRows logRows(int lines, qreal height);
// Opacity of row i of n (oldest first): from 0.3 + 0.7/n up to 1 for the newest.
qreal logRowAlpha(int i, int n);

} // namespace BarGeometry
