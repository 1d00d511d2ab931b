/*
 * Runs the settings window: a rail of tabs, a header and a scroller holding one pane at a time.
 * selectTab updates the rail and the header and then has render replace the pane; a session change
 * reaches render only if it alters the signature. Requests to close travel outwards, from a pane
 * or the close button to closeRequested, on which SettingsPanel hides the window. Each new pane
 * must be followed by layoutParts, which sizes the scrolled area from the pane's height.
 */
#include "panels/NookSettings.h"

#include "kit/DeskWindow.h"
#include "kit/PanelParts.h"
#include "kit/WidgetParts.h"
#include "panels/PanelGeometry.h"
#include "panels/SettingsPanes.h"
#include "platform/Fonts.h"
#include "platform/Symbols.h"
#include "session/Palette.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>

// ---- RailItem ----

RailItem::RailItem(const QString& title, const QString& symbol, QWidget* parent)
    : PressWidget(parent), title_(title), symbol_(symbol)
{
}

void RailItem::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal W = width();
    // Selection wins over the pointer: a selected item keeps its white plate and gold outline
    // while hovered. An item that is neither gets no plate.
    if (selected || hot()) {
        p.setPen(selected ? QPen(withAlpha(Ink::gold(), 0.45), 1) : QPen(Qt::NoPen));
        p.setBrush(selected ? QColor(Qt::white) : withAlpha(Ink::paper(), 0.7));
        p.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 9, 9);
    }
    const QColor ink = selected ? Ink::red() : Ink::text2();
    const QImage symbol = platform::symbolImage(symbol_, 15, ink, devicePixelRatioF());
    // With no image for the symbol, the title is still drawn in its usual place.
    if (!symbol.isNull()) {
        const QSizeF size = symbol.deviceIndependentSize();
        p.drawImage(QPointF((W - size.width()) / 2, 9), symbol);
    }
    p.setFont(platform::systemFont(10.5, selected ? QFont::DemiBold : QFont::Normal));
    p.setPen(ink);
    p.drawText(QRectF(0, 31, W, height() - 31), Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, title_);
}

// ---- SettingsRoot ----

SettingsRoot::SettingsRoot(DeskNet& net, QWidget* parent)
    : QWidget(parent), net_(net), rail_(new FlippedView(this)), header_(nullptr),
      closeBtn_(PanelParts::plateButton(this, QStringLiteral("×"), platform::systemFont(17, QFont::Light),
                                        Ink::text2())),
      host_(new FlippedView), scroller_(new QScrollArea(this)),
      overlayBar_(new QScrollBar(Qt::Vertical, this))
{
    resize(PanelGeometry::kSettingsSize.toSize());

    for (int i = 0; i < SettingsState::kTabCount; ++i) {
        const Tab tab = Tab(i);
        auto* item = new RailItem(SettingsState::tabTitle(tab), SettingsState::tabSymbol(tab), rail_);
        connect(item, &PressWidget::tapped, this,
                [this, i] { selectTab(SettingsState::tabFromRaw(i).value_or(Tab::Me)); });
        railItems_ << item;
    }

    header_ = PanelParts::label(this, QString(), platform::headingFont(15), Ink::text());

    connect(closeBtn_, &QAbstractButton::clicked, this, &SettingsRoot::closeTapped);

    // The scroller draws nothing of its own; its bar floats over the pane's right edge, as thin
    // overlay scrollers do, so the pane keeps the scroller's whole width.
    scroller_->setFrameShape(QFrame::NoFrame);
    // Switching the bars off only hides them. The inner vertical bar still holds the range and
    // position, which the overlay bar mirrors below.
    scroller_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // layoutParts sets the host's size itself; a resizable scroller would change it behind its
    // back.
    scroller_->setWidgetResizable(false);
    scroller_->setAutoFillBackground(false);
    scroller_->viewport()->setAutoFillBackground(false);
    // The scroll area takes ownership of the host, which was made without a parent.
    scroller_->setWidget(host_);
    // This has to come after setWidget, which turns the background fill on for the widget it is
    // given. With the fill on, the host would cover the paper painted by the root.
    host_->setAutoFillBackground(false);
    // Dragging the bar must not take the keyboard from a text field in the pane.
    overlayBar_->setFocusPolicy(Qt::NoFocus);
    overlayBar_->setCursor(Qt::ArrowCursor);
    overlayBar_->setStyleSheet(
        QStringLiteral("QScrollBar:vertical { background: transparent; width: 7px; margin: 2px 1px 2px 0; }"
                       "QScrollBar::handle:vertical { background: rgba(110, 90, 60, 90); border-radius: 3px; "
                       "min-height: 24px; }"
                       "QScrollBar::handle:vertical:hover { background: rgba(110, 90, 60, 140); }"
                       "QScrollBar::add-line, QScrollBar::sub-line { height: 0; }"
                       "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }"));
    QScrollBar* inner = scroller_->verticalScrollBar();
    connect(inner, &QScrollBar::rangeChanged, overlayBar_, [this](int min, int max) {
        overlayBar_->setRange(min, max);
        overlayBar_->setPageStep(scroller_->verticalScrollBar()->pageStep());
        // A pane 800 high in a scroller 500 high gives the range 0 to 300 and shows the bar; a
        // pane that fits gives 0 to 0 and hides it.
        overlayBar_->setVisible(max > min);
    });
    // The two bars drive each other without looping, because setValue emits valueChanged only when
    // the value really changes.
    connect(inner, &QScrollBar::valueChanged, overlayBar_, &QScrollBar::setValue);
    connect(overlayBar_, &QScrollBar::valueChanged, inner, &QScrollBar::setValue);
    overlayBar_->hide();

    for (qsizetype i = 0; i < railItems_.size(); ++i)
        railItems_.at(i)->selected = i == 0;
    header_->setText(SettingsState::tabTitle(tab_));
    layoutParts();
    render(true);

    connect(&net_, &DeskNet::changed, this, [this] {
        if (SettingsState::signature(net_) != sig_)
            render(false);
    });
}

void SettingsRoot::selectTab(const QString& name)
{
    selectTab(SettingsState::tabNamed(name));
}

void SettingsRoot::selectTab(Tab tab)
{
    // Set before render, because buildPane chooses the pane by tab_.
    tab_ = tab;
    for (qsizetype i = 0; i < railItems_.size(); ++i) {
        railItems_.at(i)->selected = i == int(tab);
        // Every item is repainted, since both the tab that loses the selection and the one that
        // gains it look different.
        railItems_.at(i)->update();
    }
    header_->setText(SettingsState::tabTitle(tab));
    // Forced, as a change of tab does not alter the signature.
    render(true);
}

PaneBase* SettingsRoot::buildPane(qreal width, qreal height)
{
    switch (tab_) {
    case Tab::Me:
        return new MePane(*this, width, height);
    case Tab::Mail:
        return new MailPane(*this, width, height);
    case Tab::Friends:
        return new FriendsPane(*this, width, height);
    case Tab::Rooms:
        return new RoomsPane(*this, width, height);
    case Tab::Settings:
        return new PrefPane(*this, width, height);
    }
    // Reached only if tab_ holds a value outside the enumeration; the user's own pane then stands
    // in.
    return new MePane(*this, width, height);
}

void SettingsRoot::render(bool force)
{
    const QString s = SettingsState::signature(net_);
    // An unchanged signature is enough to stop only while a pane exists. pane_ turns null by
    // itself if the pane is deleted elsewhere, and the next call then builds a new one.
    if (!force && s == sig_ && pane_)
        return;
    // Stored before the build, so a session signal raised while the pane is being built does not
    // start a second render unless the signature has changed again.
    sig_ = s;
    if (pane_) {
        // The old pane may be the one whose control asked for this render, still inside its event
        // handler: it leaves the window now and is deleted once the handler has returned.
        PaneBase* old = pane_;
        old->hide();
        old->setParent(nullptr);
        old->deleteLater();
    }
    // The same sums and floors as in layoutParts, and they must stay equal, or the pane would
    // arrange its rows for another width than it is given. A window of 460 × 552 gives 364 × 500.
    const qreal w = std::max(width() - kRailW, 240.0);
    const qreal h = std::max(height() - 52.0, 200.0);
    pane_ = buildPane(w, h);
    // A child added to a parent that is already visible stays hidden until it is shown.
    pane_->show();
    layoutParts();
    scroller_->verticalScrollBar()->setValue(0);
}

void SettingsRoot::closeTapped()
{
    // Only signals; the root does not hide anything itself, so without a listener the window
    // stays.
    Q_EMIT closeRequested();
}

void SettingsRoot::hideWindow()
{
    closeTapped();
}

void SettingsRoot::layoutParts()
{
    const qreal W = width();
    const qreal H = height();
    rail_->setGeometry(QRectF(0, 0, kRailW, H).toRect());
    for (qsizetype i = 0; i < railItems_.size(); ++i)
        railItems_.at(i)->setGeometry(QRectF(8, 22 + 62.0 * i, 80, 54).toRect());
    header_->setGeometry(QRectF(114, 16, 260, 22).toRect());
    closeBtn_->setGeometry(QRectF(W - 40, 14, 26, 24).toRect());
    const qreal w = std::max(W - kRailW, 240.0);
    const qreal h = std::max(H - 52, 200.0);
    scroller_->setGeometry(QRectF(kRailW, 52, w, h).toRect());
    // The pane fills at least the visible area: one 300 high is stretched to 500, while one 800
    // high keeps its height and makes the host scroll. Calling this again at the same size changes
    // nothing.
    const qreal hostH = pane_ ? std::max(h, qreal(pane_->height())) : h;
    host_->resize(QSizeF(w, hostH).toSize());
    if (pane_)
        pane_->setGeometry(QRectF(0, 0, w, hostH).toRect());
    overlayBar_->setGeometry(QRectF(W - 9, 56, 8, h - 12).toRect());
    // The bar overlaps the scroller, its sibling, and has to lie on top to be seen and dragged.
    overlayBar_->raise();
}

void SettingsRoot::resizeEvent(QResizeEvent*)
{
    layoutParts();
}

void SettingsRoot::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Inset by half a pixel so that the outline, which is centred on the path, stays inside the
    // widget.
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath plate;
    plate.addRoundedRect(bounds, 15, 15);
    p.fillPath(plate, Ink::paper());
    // The rail's paper follows the plate's rounded corners on the left.
    p.save();
    p.setClipPath(plate);
    p.fillRect(QRectF(0, 0, kRailW, height()), Ink::paper2());
    // Drops the clip before the outline is drawn; otherwise the outer half of the gold line would
    // be cut away.
    p.restore();
    p.setPen(QPen(withAlpha(Ink::gold(), 0.5), 1.2));
    p.setBrush(Qt::NoBrush);
    p.drawPath(plate);
    p.setPen(QPen(Ink::line(), 1));
    p.drawLine(QPointF(kRailW, 0), QPointF(kRailW, height()));
}

// ---- SettingsPanel ----

SettingsPanel::SettingsPanel(DeskNet& net, QObject* parent)
    : SharedPanel({QStringLiteral("settings"), QStringLiteral("设置"), PanelGeometry::kSettingsSize,
                   PanelParts::kSettingsLevel, 15},
                  parent),
      root_(new SettingsRoot(net, window()))
{
    root_->setGeometry(0, 0, window()->width(), window()->height());
    closeOn(root_, &SettingsRoot::closeRequested);
}

void SettingsPanel::show(QWidget* above)
{
    // Read at every showing, so while it is set it overrides the tab left selected last time.
    const QString tab = qEnvironmentVariable("ORLO_TAB");
    if (!tab.isEmpty())
        root_->selectTab(tab);
    // Forced, because values such as the coins or a friend's online state can change without
    // altering the signature while the window is hidden.
    root_->render(true);
    presentOver(above, PanelGeometry::settingsFrame);
}
