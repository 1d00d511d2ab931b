#pragma once

#include "kit/WidgetParts.h"

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>
#include <QTextOption>
#include <QWidget>
#include <memory>
#include <optional>

class DeskWindow;
class QLabel;
class QPainter;

// A small control drawn by the program that acts on the mouse press (not the release), through
// `tapped`, and shows the pointing hand. While it reacts it keeps `hot` true under the pointer and
// repaints when that changes.
class PressWidget : public QWidget {
    Q_OBJECT
public:
    explicit PressWidget(QWidget* parent = nullptr);

    bool hot() const { return hot_; }

Q_SIGNALS:
    // A left press while the control reacts. A receiver that rebuilds what holds the control deletes
    // the control only later (deleteLater): it is still handling the press.
    void tapped();

protected:
    // Whether the control reacts to the pointer now (always, unless a subclass says otherwise).
    virtual bool reacts() const { return true; }
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    bool hot_ = false;
};

// What the floating panels (settings window, ask sheet, game picker, whisper window) share: their
// window, their placement over an anchor window, their paper plate and their plain labels.
namespace PanelParts {

// How high a floating panel stands among the others: a panel of a higher level stays above every
// panel of a lower one, whichever was shown or clicked last; among panels of one level the last one
// shown or clicked is on top.
constexpr int kWhisperLevel = 3;
constexpr int kPickerLevel = 5;
constexpr int kSettingsLevel = 6; // the settings window and the ask sheet

// A floating panel's window at a level: frameless, translucent (the content paints its own rounded
// plate), above ordinary windows, out of the taskbar. Hidden until presented; hidden again rather than
// closed. A window made without a level stays out of the levels: it neither moves others nor is moved.
std::unique_ptr<DeskWindow> makeWindow(const QString& objectName, const QString& title, const QSizeF& size,
                                       std::optional<int> level);
// The anchor window's frame, bottom-up; none without an anchor.
std::optional<QRectF> anchorFrame(const QWidget* anchor);
// The visible frame of the anchor's screen, else of the main screen, else 1440 × 900; bottom-up.
QRectF visibleFrame(const QWidget* anchor);
// Moves the window to a bottom-up frame, clips it to its plate where translucency does not work,
// shows it above the others of its level and below those of higher levels, and gives it the keyboard.
// A shown panel of a higher level that would cover it whole is put away first, so it is never shown
// unseen.
void present(DeskWindow* window, const QRectF& frameUp, qreal radius);

// The paper plate behind a panel: the rectangle inset by 0.5, rounded, paper fill, gold edge of
// width 1.2 at the given alpha.
void paintPlate(QPainter& painter, const QRectF& rect, qreal radius, qreal goldAlpha);

// A one-line label of plain text (remote text never turns into markup) in a font and colour.
QLabel* label(QWidget* parent, const QString& text, const QFont& font, const QColor& color);
// The same, cut with an ellipsis at its end when too long.
ElidedLabel* elidedLabel(QWidget* parent, const QString& text, const QFont& font, const QColor& color);
// A text button on a rounded plate; it never takes the keyboard.
PlateButton* plateButton(QWidget* parent, const QString& title, const QFont& font, const QColor& titleColor,
                         const Plate& plate = {});
// The small "✕" on a paper plate that closes the game picker and the whisper window.
PlateButton* closeCross(QWidget* parent);

// How the panels wrap a paragraph (a whisper, a sheet's message): between words, and inside a word
// that is wider than the line (a link, a long number), so no text runs out of its box.
QTextOption paragraphOption();
// The rectangle a paragraph takes when drawn in `font` into `box` with paragraphOption(); it can be
// taller than the box.
QRectF paragraphBounds(const QFont& font, const QRectF& box, const QString& text);

} // namespace PanelParts
