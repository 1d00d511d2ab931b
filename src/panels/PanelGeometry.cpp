/*
 * Computes where panels stand on the screen and how the sheet and the whisper list divide their
 * space, purely from the values passed in. The frame functions pick a place relative to the
 * anchor, or to the visible frame without one, and then push it back inside the margins. In them a
 * larger y is higher up, while in sheetLayout and bubbleLayout a larger y is lower down, so
 * arithmetic cannot be copied between the two groups. bubbleLayout shares bubbleMaxWidth and
 * maxScroll with its callers, so that measuring and scrolling obey the limits used for placing.
 */
#include "panels/PanelGeometry.h"

#include <algorithm>
#include <cmath>

namespace PanelGeometry {

namespace {

// Bottom-up frames: y is the bottom edge, y + height the top.
qreal minY(const QRectF& r)
{
    return r.y();
}
qreal maxY(const QRectF& r)
{
    // This is the upper edge on the screen, although QRectF itself would call the same value
    // bottom().
    return r.y() + r.height();
}
qreal minX(const QRectF& r)
{
    return r.x();
}
qreal maxX(const QRectF& r)
{
    return r.x() + r.width();
}

// A panel of `height` standing at y, pulled down when its top would pass 8 below the frame's top.
qreal keptBelowTop(qreal y, qreal height, const QRectF& vf)
{
    // For a panel 552 high in a frame from 0 to 900, y = 408 would put the top at 960, past 892,
    // so y becomes 340. In a frame only 500 high the result is 8 and the top sticks out.
    if (y + height > maxY(vf) - 8)
        return std::max(minY(vf) + 8, maxY(vf) - height - 8);
    return y;
}

} // namespace

QRectF settingsFrame(const std::optional<QRectF>& anchor, const QRectF& vf)
{
    const QSizeF size = kSettingsSize;
    const qreal cx = anchor ? anchor->center().x() : vf.center().x();
    // The left margin is applied first and the right one last. With a frame from 0 to 1440 and an
    // anchor centred at x = 100, 100 - 230 = -130 is raised to 8.
    const qreal x = std::min(maxX(vf) - size.width() - 8, std::max(minX(vf) + 8, cx - size.width() / 2));
    const qreal y = anchor ? maxY(*anchor) + 8 : minY(vf) + 208;
    return {x, keptBelowTop(y, size.height(), vf), size.width(), size.height()};
}

QRectF askSheetFrame(const std::optional<QRectF>& anchor, const QRectF& vf, qreal height)
{
    const QPointF centre = anchor ? anchor->center() : vf.center();
    const qreal x =
        std::min(maxX(vf) - kSheetWidth - 8, std::max(minX(vf) + 8, centre.x() - kSheetWidth / 2));
    // The upper limit is applied last, so it decides when both cannot be met. A sheet 160 high
    // over a centre at y = 50 would start at -30 and is raised to 8.
    const qreal y = std::min(maxY(vf) - height - 8, std::max(minY(vf) + 8, centre.y() - height / 2));
    return {x, y, kSheetWidth, height};
}

QRectF pickerFrame(const std::optional<QRectF>& anchor, const QRectF& vf)
{
    const QSizeF size = kPickerSize;
    const qreal cx = anchor ? anchor->center().x() : vf.center().x();
    const qreal x = std::min(maxX(vf) - size.width() - 8, std::max(minX(vf) + 8, cx - size.width() / 2));
    const qreal y = (anchor ? maxY(*anchor) : minY(vf) + 240) + 8;
    return {x, keptBelowTop(y, size.height(), vf), size.width(), size.height()};
}

QRectF whisperFrame(const std::optional<QRectF>& anchor, const QRectF& vf)
{
    const QSizeF size = kWhisperSize;
    const qreal right = anchor ? maxX(*anchor) : maxX(vf);
    // An anchor ending at x = 1000 gives 1000 - 320 - 16 = 664, so the window ends at 984.
    const qreal x = std::min(maxX(vf) - size.width() - 8, std::max(minX(vf) + 8, right - size.width() - 16));
    const qreal y = (anchor ? maxY(*anchor) : minY(vf) + 240) + 8;
    return {x, y, size.width(), size.height()};
}

// Stacks title, message and buttons downward and derives the height from where the last button
// ends. A message 30 high with two buttons in a row puts them at y = 90 and makes the sheet 90 +
// 30 + 18 = 138 high.
SheetLayout sheetLayout(qreal messageHeight, int buttons, bool vertical)
{
    constexpr qreal pad = 18;
    constexpr qreal inner = kSheetWidth - 2 * pad; // 344
    SheetLayout layout;
    layout.title = QRectF(pad, pad, inner, 20);
    layout.message = QRectF(pad, 46, inner, messageHeight);
    qreal y = 46 + messageHeight + 14;
    qreal end = 0;
    if (vertical) {
        for (int i = 0; i < buttons; ++i) {
            layout.buttons << QRectF(pad, y, inner, 30);
            y += 34;
        }
        // Takes back the gap of 4 that the loop added after the last button.
        end = y - 4;
    } else {
        // At least one, so that the division below is valid without buttons; the row's height is
        // reserved even then.
        const int n = std::max(buttons, 1);
        // Up to three buttons get the full 96; four share the row at (344 - 24) / 4 = 80 each.
        const qreal w = std::min((inner - 8.0 * (n - 1)) / n, 96.0);
        // Starts the row where its last button ends at the right margin: two buttons stand at 162
        // and 266, and the second ends at 362.
        qreal x = pad + inner - n * w - 8.0 * (n - 1);
        for (int i = 0; i < buttons; ++i) {
            layout.buttons << QRectF(x, y, w, 30);
            x += w + 8;
        }
        end = y + 30;
    }
    layout.height = end + pad;
    return layout;
}

qreal bubbleMaxWidth(qreal listWidth)
{
    return std::max(0.7 * listWidth, 60.0);
}

qreal maxScroll(qreal contentH, qreal listHeight)
{
    // The extra 8 leaves a gap above the oldest bubble at full scroll. Content 300 high in a list
    // 172 high can move by 136, which puts that bubble's top at 172 - 300 + 136 = 8.
    return contentH - listHeight + 8;
}

BubbleLayout bubbleLayout(const QList<QSizeF>& textSizes, const QList<bool>& mine, const QSizeF& view,
                          qreal offset)
{
    BubbleLayout layout;
    const qreal W = view.width();
    const qreal H = view.height();
    const qreal maxW = bubbleMaxWidth(W);
    const qsizetype n = textSizes.size();
    QList<QRectF> bubbles(n);
    qreal cursor = H - 4;
    // Runs from the newest line up, since each bubble's place depends on the heights below it;
    // writing by index keeps the result oldest first.
    for (qsizetype i = n - 1; i >= 0; --i) {
        const qreal bw = std::min(std::ceil(textSizes.at(i).width()) + 17, maxW);
        const qreal bh = std::ceil(textSizes.at(i).height()) + 13;
        const bool own = i < mine.size() && mine.at(i);
        const qreal x = own ? W - 8 - bw : 8;
        bubbles[i] = QRectF(x, cursor - bh, bw, bh);
        cursor = cursor - bh - 5;
    }
    // The cursor has passed one gap of 5 too many, of which 4 stands for the bottom margin. One
    // bubble 30 high gives 35 - 1 = 34, its height plus that margin. Without lines the sum is -1,
    // hence the floor of 0.
    layout.contentH = std::max(H - 4 - cursor - 1, 0.0);
    // Only the upper end is limited here; DMListView::scrollBy is what keeps the offset from going
    // below 0.
    layout.offset = std::min(std::max(maxScroll(layout.contentH, H), 0.0), offset);
    if (layout.offset > 0) {
        for (QRectF& b : bubbles)
            b.translate(0, layout.offset);
    }
    layout.bubbles = bubbles;
    return layout;
}

} // namespace PanelGeometry
