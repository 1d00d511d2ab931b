/*
 * Shows one reusable question sheet with a title, a message and a set of buttons, and builds the
 * block list on top of it. AskSheet::show hands the titles to AskSheetView::fill, which rebuilds
 * the buttons and returns the size used to place the window, while the actions stay behind in
 * AskSheet. A press travels back as an index through tapped to AskSheet::run, so the buttons and
 * options_ must keep the same order. Esc takes the separate cancelled path, which carries no
 * index.
 */
#include "panels/NookSheets.h"

#include "kit/DeskWindow.h"
#include "kit/LineFit.h"
#include "kit/PanelParts.h"
#include "kit/WidgetParts.h"
#include "panels/PanelGeometry.h"
#include "platform/Fonts.h"
#include "platform/TextRules.h"
#include "session/DeskNet.h"
#include "session/Palette.h"

#include <QKeyEvent>
#include <QPainter>
#include <cmath>

namespace {

QFont messageFont()
{
    return platform::systemFont(11.5);
}

} // namespace

// ---- SheetButton ----

SheetButton::SheetButton(const QString& title, bool primary, QWidget* parent)
    : PressWidget(parent), title_(title), primary_(primary)
{
}

void SheetButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a pixel of inset puts the 1 wide outline in the middle of the edge pixels; on the bare
    // rect half of it would be cut off.
    const QRectF plate = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (primary_) {
        p.setPen(Qt::NoPen);
        p.setBrush(hot() ? scaled(Ink::red(), 1.12) : Ink::red());
    } else {
        p.setPen(QPen(Ink::line(), 1));
        p.setBrush(hot() ? Ink::paper2() : withAlpha(Qt::white, 0.9));
    }
    p.drawRoundedRect(plate, 8, 8);
    p.setFont(platform::systemFont(11.5, QFont::Medium));
    p.setPen(primary_ ? Ink::cream() : Ink::text2());
    // Measured only as far as the button shows the title.
    p.drawText(QRectF(rect()), Qt::AlignCenter | Qt::TextSingleLine,
               LineFit::fit(title_, p.font(), width() - 8).shown);
}

// ---- AskSheetView ----

AskSheetView::AskSheetView(QWidget* parent) : QWidget(parent), titleLabel_(new ElidedLabel(this))
{
    resize(int(kWidth), 160);
    // Key events, and so Esc, reach this view only while it can hold the keyboard focus.
    setFocusPolicy(Qt::StrongFocus);
    titleLabel_->setFont(platform::headingFont(13.5));
    titleLabel_->setColor(Ink::text());
}

// Measures with the font, the width (380 - 2 * 18 = 344) and the withoutOrphan text that
// paintEvent uses; changing one side alone makes the reserved space wrong. The result is rounded
// up to whole pixels and stops at 300, so a longer message is cut there instead of growing the
// sheet.
qreal AskSheetView::messageHeight(const QString& message)
{
    if (message.isEmpty())
        return 0;
    const QRectF box(0, 0, kWidth - 2 * kPad, 300);
    const QRectF used = PanelParts::paragraphBounds(messageFont(), box, platform::withoutOrphan(message));
    return std::ceil(std::min(used.height(), box.height()));
}

QSizeF AskSheetView::fill(const QString& title, const QString& message, const QList<Item>& items,
                          bool vertical)
{
    // An option's action may fill the sheet again while its button is still handling the press.
    for (SheetButton* old : std::as_const(buttons_)) {
        // Deletion waits for the event loop, so without hiding them the old buttons would still be
        // drawn among the new ones.
        old->hide();
        old->deleteLater();
    }
    buttons_.clear();
    titleLabel_->setText(title);
    message_ = message;
    const PanelGeometry::SheetLayout layout =
        PanelGeometry::sheetLayout(messageHeight(message), int(items.size()), vertical);
    titleLabel_->setGeometry(layout.title.toRect());
    msgRect_ = layout.message;
    for (qsizetype i = 0; i < items.size(); ++i) {
        auto* button = new SheetButton(items.at(i).title, items.at(i).primary, this);
        button->setGeometry(layout.buttons.at(i).toRect());
        // The index is captured by value and equals the item's place in `items`, which is how the
        // receiver finds the matching option.
        connect(button, &PressWidget::tapped, this, [this, i] { Q_EMIT tapped(int(i)); });
        // A child added to a parent that is already visible stays hidden until it is shown itself,
        // as happens when the sheet is refilled while open.
        button->show();
        buttons_ << button;
    }
    resize(QSizeF(kWidth, layout.height).toSize());
    update();
    return {kWidth, layout.height};
}

void AskSheetView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    PanelParts::paintPlate(p, QRectF(rect()), 13, 0.55);
    if (!message_.isEmpty() && msgRect_.height() > 0) {
        p.setFont(messageFont());
        p.setPen(Ink::text2());
        // Lines beyond the measured box, as with a message over the 300 limit, would otherwise run
        // into the buttons.
        p.setClipRect(msgRect_);
        p.drawText(msgRect_, platform::withoutOrphan(message_), PanelParts::paragraphOption());
    }
}

void AskSheetView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        Q_EMIT cancelled();
        return;
    }
    QWidget::keyPressEvent(event);
}

// ---- AskSheet ----

AskSheet::AskSheet()
    : SharedPanel({QStringLiteral("askSheet"), QStringLiteral("青苔坞"), QSizeF(AskSheetView::kWidth, 160),
                   PanelParts::kSettingsLevel, 13}),
      body_(new AskSheetView(window()))
{
    closeOn(body_, &AskSheetView::cancelled);
    connect(body_, &AskSheetView::tapped, this, &AskSheet::run);
}

void AskSheet::run(int index)
{
    // Closing comes first because the action may call show() again; in the other order this close
    // would hide the newly opened sheet. An index outside the list yields a default Option with an
    // empty action, and then nothing more happens.
    close();
    // From a copy: the action may show the sheet again with other options.
    if (const std::function<void()> action = options_.value(index).action)
        action();
}

void AskSheet::show(const QString& title, const QString& message, const QList<Option>& options, bool vertical,
                    QWidget* above)
{
    QList<AskSheetView::Item> items;
    for (const Option& option : options)
        items << AskSheetView::Item{option.title, option.primary};
    // The content is laid out before the window is placed, because its height depends on the
    // wrapped message and the buttons and the frame is computed from it.
    const qreal height = body_->fill(title, message, items, vertical).height();
    // Stored in the order the items were built above, so index i from the view means options_[i].
    options_ = options;
    presentOver(above, [height](const std::optional<QRectF>& anchor, const QRectF& visible) {
        return PanelGeometry::askSheetFrame(anchor, visible, height);
    });
    body_->setFocus(Qt::OtherFocusReason);
}

void showBlacklist(AskSheet& sheet, DeskNet& net, QWidget* above, const QString& message,
                   const std::function<void()>& afterUnblock)
{
    const QList<DeskNet::Blocked> list = net.blockList();
    if (list.isEmpty()) {
        sheet.show(QStringLiteral("黑名单"),
                   QStringLiteral("还没有拉黑谁。点地上一个人，功能条最右边就是「拉黑/举报」。"),
                   {{QStringLiteral("知道了"), false, [] {}}}, false, above);
        return;
    }
    // The options outlive this call inside the sheet, so the session behind this pointer must
    // still exist when a button is pressed. Entry and callback are captured as copies for the same
    // reason.
    DeskNet* session = &net;
    QList<AskSheet::Option> options;
    for (const DeskNet::Blocked& entry : list) {
        options << AskSheet::Option{QStringLiteral("解除 ") + entry.name, false,
                                    [session, entry, afterUnblock] {
                                        session->unblock(entry.id, entry.name);
                                        // Calling an empty std::function throws, and the default
                                        // argument is an empty one.
                                        if (afterUnblock)
                                            afterUnblock();
                                    }};
    }
    // Comes last, after the entries: with three people blocked, indexes 0 to 2 lift a block and
    // index 3 only closes.
    options << AskSheet::Option{QStringLiteral("关闭"), false, [] {}};
    sheet.show(QStringLiteral("黑名单（") + QString::number(list.size()) + QStringLiteral(" 人）"), message,
               options, true, above);
}
