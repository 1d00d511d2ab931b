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
#include <QWindow>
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
    if (event->button() != Qt::LeftButton || !reacts())
        return;
    Q_EMIT tapped();
}

namespace PanelParts {

namespace {

// Keeps the panels' levels. All panels share the window manager's layer of windows kept above others,
// where the last window raised is on top; so whenever a panel comes up (shown by the program, activated,
// or clicked: a window manager may raise a window on every click, active or not), the shown panels of
// higher levels are raised again above it, in their order.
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

    // A panel about to be shown at `frame` (Qt coordinates) by the user's doing would lie unseen under a
    // shown panel of a higher level that covers it whole: such a panel is put away first, as a chat
    // opened from the friends list puts the settings window away. One that covers it in part stays
    // above it.
    void clearAbove(DeskWindow* window, const QRect& frame)
    {
        if (!window->property(kLevel).isValid())
            return; // out of the levels
        const int level = window->property(kLevel).toInt();
        for (const QPointer<DeskWindow>& other : std::as_const(order_)) {
            if (other && other != window && other->isVisible() && other->property(kLevel).toInt() > level &&
                other->frameGeometry().contains(frame))
                other->hide();
        }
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
        switch (event->type()) {
        case QEvent::WindowActivate:
            if (auto* window = qobject_cast<DeskWindow*>(watched))
                cameUp(window);
            break;
        case QEvent::Show:
            // A press reaches the native window first, whichever widget inside takes it.
            if (auto* window = qobject_cast<DeskWindow*>(watched); window && window->windowHandle())
                window->windowHandle()->installEventFilter(this);
            break;
        case QEvent::MouseButtonPress:
            if (auto* handle = qobject_cast<QWindow*>(watched)) {
                for (const QPointer<DeskWindow>& window : std::as_const(order_)) {
                    if (window && window->windowHandle() == handle) {
                        cameUp(window);
                        break;
                    }
                }
            }
            break;
        default:
            break;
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

std::unique_ptr<DeskWindow> makeWindow(const QString& objectName, const QString& title, const QSizeF& size,
                                       std::optional<int> level)
{
    auto window = std::make_unique<DeskWindow>(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint);
    window->setObjectName(objectName);
    window->setWindowTitle(title);
    window->setAttribute(Qt::WA_TranslucentBackground);
    window->resize(size.toSize());
    if (level)
        LevelKeeper::shared().add(window.get(), *level);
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
    LevelKeeper::shared().clearAbove(window,
                                     platform::upToQt(frameUp, platform::firstScreenGeometry()).toRect());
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
