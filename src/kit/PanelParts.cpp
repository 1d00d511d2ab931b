#include "kit/PanelParts.h"

#include "kit/DeskWindow.h"
#include "platform/ScreenGeometry.h"
#include "session/Palette.h"

#include "platform/Fonts.h"

#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <algorithm>

// ---- PressWidget ----

PressWidget::PressWidget(QWidget* parent) : QWidget(parent)
{
    setCursor(Qt::PointingHandCursor);
}

void PressWidget::enterEvent(QEnterEvent*)
{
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
    if (event->button() != Qt::LeftButton || !reacts() || !onTap)
        return;
    // From a copy: the action may rebuild what holds this control.
    const auto tap = onTap;
    tap();
}

namespace PanelParts {

namespace {

// Keeps the panels' levels. All panels share the window manager's layer of windows kept above others,
// where the last window raised is on top; so whenever a panel comes up (shown by the program, or
// activated by a click, on which the window manager raises it), the shown panels of higher levels are
// raised again above it, in their order.
class LevelKeeper final : public QObject {
public:
    static LevelKeeper& shared()
    {
        static auto* keeper = new LevelKeeper;
        return *keeper;
    }

    void add(DeskWindow* window, int level)
    {
        window->setProperty(kLevel, level);
        window->installEventFilter(this);
        order_.prepend(window);
        sortByLevel();
    }

    // `window` has just come up: it goes to the top of its level, and the levels above follow it.
    void cameUp(DeskWindow* window)
    {
        const qsizetype at = order_.indexOf(window);
        if (at < 0)
            return;
        order_.move(at, order_.size() - 1);
        sortByLevel();
        for (qsizetype i = order_.indexOf(window) + 1; i < order_.size(); ++i) {
            if (order_.at(i)->isVisible())
                order_.at(i)->raise();
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::WindowActivate) {
            if (auto* window = qobject_cast<DeskWindow*>(watched))
                cameUp(window);
        }
        return false;
    }

private:
    static constexpr const char* kLevel = "panelLevel";

    // Bottom to top; within one level, in the order the panels came up.
    void sortByLevel()
    {
        order_.removeAll(nullptr);
        std::stable_sort(order_.begin(), order_.end(),
                         [](const QPointer<DeskWindow>& a, const QPointer<DeskWindow>& b) {
                             return a->property(kLevel).toInt() < b->property(kLevel).toInt();
                         });
    }

    QList<QPointer<DeskWindow>> order_;
};

} // namespace

DeskWindow* makeWindow(const QString& objectName, const QString& title, const QSizeF& size, int level)
{
    auto* window = new DeskWindow(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint);
    window->setObjectName(objectName);
    window->setWindowTitle(title);
    window->setAttribute(Qt::WA_TranslucentBackground);
    window->resize(size.toSize());
    LevelKeeper::shared().add(window, level);
    return window;
}

std::optional<QRectF> anchorFrame(const QWidget* anchor)
{
    if (!anchor)
        return std::nullopt;
    return platform::qtToUp(QRectF(outerWindow(anchor)->geometry()), platform::firstScreenGeometry());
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
    window->activateWindow();
    LevelKeeper::shared().cameUp(window);
}

void paintPlate(QPainter& p, const QRectF& rect, qreal radius, qreal goldAlpha)
{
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

QTextOption paragraphOption()
{
    QTextOption option(Qt::AlignLeft | Qt::AlignTop);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    return option;
}

QRectF paragraphBounds(const QFont& font, const QRectF& box, const QString& text)
{
    // Measured by a painter, the way it will be drawn: font metrics alone cannot wrap inside a word.
    QImage canvas(1, 1, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&canvas);
    p.setFont(font);
    return p.boundingRect(box, text, paragraphOption());
}

} // namespace PanelParts
