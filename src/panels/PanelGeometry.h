#pragma once

#include <QList>
#include <QRectF>
#include <QSizeF>
#include <optional>

// Where the floating panels go, and how the sheet and the whisper list arrange their contents. Screen
// frames are bottom-up (origin at the bottom-left corner of the first screen, y growing upward; see
// platform/ScreenGeometry.h): `anchor` is the frame of the window a panel is shown over (none: shown
// on its own), `vf` the visible frame of that window's screen (else the main screen's). Rectangles
// inside a view are top-down in the view's own coordinates. Pure functions, no state.
namespace PanelGeometry {

constexpr QSizeF kSettingsSize{460, 552};
constexpr QSizeF kPickerSize{364, 452};
constexpr QSizeF kWhisperSize{320, 276};
constexpr qreal kSheetWidth = 380;

// The settings window: centred on the anchor (on the screen without one), 8 above the anchor's top
// (208 above the visible frame's bottom without one), kept 8 inside the visible frame; when its top
// would pass the frame's top it ends 8 below that top, but never starts lower than 8 above the bottom.
// On a frame narrower than 476 the right-edge rule wins.
QRectF settingsFrame(const std::optional<QRectF>& anchor, const QRectF& vf);
// The ask sheet of a height: centred on the anchor (or the visible frame), 8 inside the frame on every
// side; a sheet taller than the frame keeps its top 8 below the frame's top.
QRectF askSheetFrame(const std::optional<QRectF>& anchor, const QRectF& vf, qreal height);
// The game picker: centred on the anchor, 8 above it (248 above the frame's bottom without one), pulled
// down below the frame's top as the settings window is.
QRectF pickerFrame(const std::optional<QRectF>& anchor, const QRectF& vf);
// The whisper window: 8 above the anchor (248 above the frame's bottom without one), even when its top
// then leaves the frame; its right edge 16 left of the anchor's right edge (of the frame's without
// one), kept 8 inside the frame.
QRectF whisperFrame(const std::optional<QRectF>& anchor, const QRectF& vf);

// The ask sheet's content for a message of a measured height and a number of buttons, in a column
// (vertical) or right-aligned in a row.
struct SheetLayout {
    QRectF title;
    QRectF message;
    QList<QRectF> buttons;
    qreal height = 0;
};
SheetLayout sheetLayout(qreal messageHeight, int buttons, bool vertical);

// The whisper list's bubbles, newest at the bottom. `textSizes` are the measured sizes of the lines'
// texts, oldest first; `mine` says which lines are the user's own (right side). The bubbles are
// stacked upward from 4 above the view's bottom with 5 between them and moved down by the scroll
// offset, which is first clamped to what the content allows.
struct BubbleLayout {
    QList<QRectF> bubbles; // one per line, oldest first
    qreal contentH = 0;    // from the oldest bubble's top to the view's bottom
    qreal offset = 0;      // the clamped scroll offset
};
// The widest a bubble may be in a list of that width, and the width of its text box.
qreal bubbleMaxWidth(qreal listWidth);
BubbleLayout bubbleLayout(const QList<QSizeF>& textSizes, const QList<bool>& mine, const QSizeF& view,
                          qreal offset);
// The largest scroll offset for a content height in a list of that height (≤ 0: nothing to scroll).
qreal maxScroll(qreal contentH, qreal listHeight);

} // namespace PanelGeometry
