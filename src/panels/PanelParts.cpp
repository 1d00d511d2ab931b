/*
 * Supplies the shared pieces floating panels are made of: a control that acts on mouse press, a
 * topmost tool window, plates, labels and text measuring. To place a panel, a caller gets
 * bottom-up rectangles from anchorFrame and visibleFrame, works out a frame and passes it to
 * present. The widget factories set the look and the parent but leave geometry to the caller. Text
 * measured by paragraphBounds has to be drawn with paragraphOption, or its line breaks will
 * differ.
 */
#include "panels/PanelParts.h"

#include "app/DeskWindow.h"
#include "app/Palette.h"
#include "platform/ScreenGeometry.h"

#include "platform/Fonts.h"

#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

// ---- PressWidget ----

PressWidget::PressWidget(QWidget* parent) : QWidget(parent)
{
    setCursor(Qt::PointingHandCursor);
}

void PressWidget::enterEvent(QEnterEvent*)
{
    // reacts() is asked on entry and again on press, so a control disabled under the pointer keeps
    // its highlight until the pointer leaves but no longer acts.
    if (!reacts()) {
        unsetCursor();
        return;
    }
    setCursor(Qt::PointingHandCursor);
    hot_ = true;
    update();
}

void PressWidget::leaveEvent(QEvent*)
{
    if (hot_) {
        hot_ = false;
        update();
    }
}

void PressWidget::mousePressEvent(QMouseEvent* event)
{
    // Returning without ignoring the event keeps it accepted, so even a press that does nothing
    // here is not passed on to the parent widget.
    if (event->button() != Qt::LeftButton || !reacts() || !onTap)
        return;
    // From a copy: the action may rebuild what holds this control.
    const auto tap = onTap;
    // Keep this the last statement: if the action deletes the control, its members can no longer
    // be used.
    tap();
}

namespace PanelParts {

DeskWindow* makeWindow(const QString& objectName, const QString& title, const QSizeF& size)
{
    // Created without a parent, so no other widget deletes it.
    auto* window = new DeskWindow(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint);
    window->setObjectName(objectName);
    window->setWindowTitle(title);
    // Areas the content leaves unpainted, such as those outside rounded corners, show what lies
    // behind instead of a filled background.
    window->setAttribute(Qt::WA_TranslucentBackground);
    window->resize(size.toSize());
    return window;
}

std::optional<QRectF> anchorFrame(const QWidget* anchor)
{
    if (!anchor)
        return std::nullopt;
    // Uses the top-level window's geometry, so a widget nested deep inside a window still anchors
    // the panel to the whole window.
    return platform::qtToUp(QRectF(anchor->window()->geometry()), platform::firstScreenGeometry());
}

QRectF visibleFrame(const QWidget* anchor)
{
    return platform::visibleFrameUp(anchor ? anchor->screen() : nullptr);
}

void present(DeskWindow* window, const QRectF& frameUp, qreal radius)
{
    window->setFrameUp(frameUp);
    window->clipToRoundedRect(radius);
    window->orderFront();
    // Comes last because Qt ignores activation of a window that is not visible yet.
    window->activateWindow();
}

void paintPlate(QPainter& p, const QRectF& rect, qreal radius, qreal goldAlpha)
{
    // The painter's pen, brush and hints are restored at the end, so the caller can go on drawing
    // with its own.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(withAlpha(Ink::gold(), goldAlpha), 1.2));
    p.setBrush(Ink::paper());
    p.drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    p.restore();
}

QLabel* label(QWidget* parent, const QString& text, const QFont& font, const QColor& color)
{
    auto* l = new QLabel(parent);
    // Without this QLabel guesses the format, and a text that looks like markup would be rendered
    // as rich text.
    l->setTextFormat(Qt::PlainText);
    l->setText(text);
    l->setFont(font);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, color);
    l->setPalette(pal);
    return l;
}

ElidedLabel* elidedLabel(QWidget* parent, const QString& text, const QFont& font, const QColor& color)
{
    auto* l = new ElidedLabel(parent);
    l->setFont(font);
    l->setColor(color);
    l->setText(text);
    return l;
}

PlateButton* plateButton(QWidget* parent, const QString& title, const QFont& font, const QColor& titleColor,
                         const Plate& plate)
{
    auto* b = new PlateButton(parent);
    b->setText(title);
    b->setFont(font);
    b->setTitleColor(titleColor);
    b->setPlate(plate);
    return b;
}

PlateButton* closeCross(QWidget* parent)
{
    return plateButton(parent, QStringLiteral("✕"), platform::systemFont(11, QFont::DemiBold), Ink::text2(),
                       {Ink::paper2(), Qt::transparent, 9});
}

QColor withAlpha(QColor color, qreal alpha)
{
    // Replaces the colour's alpha instead of multiplying it: a half transparent colour passed with
    // 0.5 stays at 0.5. The argument is a copy, so the caller's colour is untouched.
    color.setAlphaF(float(alpha));
    return color;
}

QTextOption paragraphOption()
{
    QTextOption option(Qt::AlignLeft | Qt::AlignTop);
    // Breaks between words where possible and inside a word only when it is too long for a line,
    // so a long unbroken string still fits the width.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    return option;
}

QRectF paragraphBounds(const QFont& font, const QRectF& box, const QString& text)
{
    // Measured by a painter, the way it will be drawn: font metrics alone cannot wrap inside a word.
    QImage canvas(1, 1, QImage::Format_ARGB32_Premultiplied);
    // A single pixel is enough, because boundingRect draws nothing and only needs an active
    // painter. The image is declared first so that it outlives the painter using it.
    QPainter p(&canvas);
    p.setFont(font);
    return p.boundingRect(box, text, paragraphOption());
}

} // namespace PanelParts
