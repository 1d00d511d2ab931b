/*
 * Shows and sends the private messages exchanged with one person at a time. WhisperPanel remembers
 * the person's id and name, fetches that person's lines from the session in refresh and gives them
 * to DMListView. The list measures the lines, lets PanelGeometry place them as bubbles and keeps
 * the scroll offset that comes back. refresh runs on session changes, when a person is shown and
 * after sending; the list itself works on its own copy and does not read the session. Until show
 * has set an id, refresh and doSend do nothing.
 */
#include "panels/NookWhisper.h"

#include "kit/DeskWindow.h"
#include "kit/PanelParts.h"
#include "kit/WidgetParts.h"
#include "panels/PanelGeometry.h"
#include "platform/Fonts.h"
#include "platform/TextRules.h"
#include "session/Palette.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QWheelEvent>

// ---- DMListView ----

DMListView::DMListView(QWidget* parent) : QWidget(parent), font_(platform::systemFont(11.5)) {}

void DMListView::setConversation(const QList<DeskNet::ChatLine>& lines, const QString& peerName)
{
    lines_ = lines;
    peerName_ = peerName;
    relayout();
    update();
}

// Recomputes the bubbles from lines_, the widget's size and offset_, so it has to run after a
// change to any of them. It does not request a repaint; callers that need one call update().
void DMListView::relayout()
{
    // Without lines the list keeps its last content height and offset.
    if (lines_.isEmpty()) {
        bubbles_.clear();
        return;
    }
    // The 16 is the 8 of padding that paintEvent leaves on each side of the text. In a list 296
    // wide a bubble may be 207.2 wide, so text wraps at 191.2.
    const qreal textW = PanelGeometry::bubbleMaxWidth(width()) - 16;
    QList<QSizeF> sizes;
    QList<bool> mine;
    for (const DeskNet::ChatLine& line : std::as_const(lines_)) {
        sizes << PanelParts::paragraphBounds(font_, QRectF(0, 0, textW, 400), line.text).size();
        mine << line.mine;
    }
    const PanelGeometry::BubbleLayout layout = PanelGeometry::bubbleLayout(sizes, mine, size(), offset_);
    bubbles_ = layout.bubbles;
    contentH_ = layout.contentH;
    // The offset is taken back because the layout may have lowered it, for example when the new
    // conversation is shorter than the last.
    offset_ = layout.offset;
}

// Moves the offset within 0 and the largest useful value. With content 300 high in a list 172 high
// that value is 136, so scrolling by 30 from 120 stops at 136. When the content fits, the call
// changes nothing.
void DMListView::scrollBy(qreal delta)
{
    const qreal most = PanelGeometry::maxScroll(contentH_, height());
    if (most <= 0)
        return;
    offset_ = std::min(std::max(offset_ + delta, 0.0), most);
    relayout();
    update();
}

void DMListView::resizeEvent(QResizeEvent*)
{
    // A new width wraps the text differently and a new height moves the bottom the bubbles hang
    // from, so both need a full layout.
    relayout();
}

void DMListView::wheelEvent(QWheelEvent* event)
{
    // Turning the wheel away from the user (or swiping down) shows older lines.
    const qreal delta =
        !event->pixelDelta().isNull() ? event->pixelDelta().y() : event->angleDelta().y() / 4.0;
    scrollBy(delta);
    event->accept();
}

void DMListView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal W = width();
    const qreal H = height();
    QPainterPath plate;
    plate.addRoundedRect(QRectF(rect()), 10, 10);
    p.fillPath(plate, withAlpha(Qt::white, 0.5));
    // Bubbles scrolled partly out of view are cut at the rounded plate instead of being painted
    // over its corners.
    p.setClipPath(plate);

    if (lines_.isEmpty()) {
        const QString text = peerName_.isEmpty()
                                 ? QStringLiteral("还没说过话")
                                 : QStringLiteral("还没跟 ") + peerName_ + QStringLiteral(" 说过话");
        p.setFont(platform::systemFont(11));
        p.setPen(Ink::text2());
        p.drawText(QRectF(0, H / 2 - 7, W, 20), Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, text);
        return;
    }
    p.setFont(font_);
    // bubbles_ and lines_ run in parallel, oldest first; checking both sizes keeps the index valid
    // in each.
    for (qsizetype i = 0; i < bubbles_.size() && i < lines_.size(); ++i) {
        const QRectF& bubble = bubbles_.at(i);
        // Bubbles wholly above or below the view are skipped, which saves drawing text in a long
        // conversation.
        if (bubble.bottom() < 0 || bubble.top() > H)
            continue;
        const bool own = lines_.at(i).mine;
        if (own) {
            p.setPen(Qt::NoPen);
            p.setBrush(Ink::red());
        } else {
            p.setPen(QPen(withAlpha(Ink::gold(), 0.5), 0.8));
            p.setBrush(Ink::paper());
        }
        p.drawRoundedRect(bubble, 9, 9);
        p.setPen(own ? Ink::paper() : Ink::text());
        // The inset of 8 and 6.5 mirrors the 17 and 13 that bubbleLayout adds to the text size;
        // the spare pixel in the width keeps rounding from wrapping a line anew.
        p.drawText(bubble.adjusted(8, 6.5, -8, -6.5), lines_.at(i).text, PanelParts::paragraphOption());
    }
}

// ---- WhisperPanel ----

WhisperPanel::WhisperPanel(DeskNet& net, QObject* parent)
    : SharedPanel({QStringLiteral("whisper"), QStringLiteral("悄悄话"), PanelGeometry::kWhisperSize,
                   PanelParts::kWhisperLevel, 14},
                  parent),
      net_(net)
{
    body = new PaperView(window());
    body->setGeometry(QRectF(QPointF(0, 0), PanelGeometry::kWhisperSize).toRect());
    // A click on the paper leaves the keyboard in the input.
    window()->setFocusPolicy(Qt::NoFocus);

    title = PanelParts::elidedLabel(body, QStringLiteral("悄悄话"), platform::headingFont(13.5), Ink::text());
    title->setGeometry(16, 13, 256, 20);

    closeBtn = PanelParts::closeCross(body);
    closeBtn->setGeometry(280, 11, 24, 24);
    connect(closeBtn, &QAbstractButton::clicked, this, &WhisperPanel::doClose);

    hint = PanelParts::elidedLabel(body, QString(), platform::systemFont(10.5), Ink::red());
    hint->setGeometry(16, 34, 288, 14);

    list = new DMListView(body);
    // The rows fill the 276 high window: the list ends at 224, the input starts 8 lower at 232 and
    // ends at 264, which leaves 12 below, the same as the side margins.
    list->setGeometry(12, 52, 296, 172);

    field = new VertField(body);
    field->setFont(platform::systemFont(12));
    field->setTextColor(Ink::text());
    field->setPlaceholderText(QStringLiteral("说点什么，回车发送"));
    field->setPlaceholderColor(withAlpha(Ink::text2(), 0.7));
    field->setPlate({Qt::white, Ink::line(), 8});
    field->setGeometry(12, 232, 234, 32);
    connect(field, &QLineEdit::returnPressed, this, &WhisperPanel::doSend);

    send = PanelParts::plateButton(body, QStringLiteral("发送"), platform::systemFont(12, QFont::Medium),
                                   Ink::paper(), {Ink::red(), Qt::transparent, 8});
    send->setGeometry(252, 232, 56, 32);
    connect(send, &QAbstractButton::clicked, this, &WhisperPanel::doSend);

    // Unforced, because the session may change for reasons unrelated to this conversation; refresh
    // then leaves an unchanged list alone.
    connect(&net_, &DeskNet::changed, this, [this] { refresh(false); });
}

void WhisperPanel::show(const DeskNet::Person& person, QWidget* above)
{
    // The id and name must be set before refresh, which looks the lines up by them. Forcing it
    // redraws the list even if both people have equal conversations.
    peerID_ = person.id;
    peerName_ = person.name;
    title->setText(QStringLiteral("悄悄话 · ") + person.name);
    field->clear();
    refresh(true);
    presentOver(above, PanelGeometry::whisperFrame);
    field->setFocus(Qt::OtherFocusReason);
}

void WhisperPanel::refresh(bool force)
{
    if (peerID_.isEmpty())
        return;
    // The hint follows the login at every change, so it never asks a logged-in user to log in.
    hint->setText(net_.me ? QString() : QStringLiteral("还没登录，先登录才能发悄悄话"));
    const QList<DeskNet::ChatLine> lines = net_.dms.value(peerID_);
    // Comparing the lines themselves (not only their number) also notices a new line once the
    // conversation is full and drops its oldest.
    if (!force && lines == list->lines() && list->peerName() == peerName_)
        return;
    list->setConversation(lines, peerName_);
}

void WhisperPanel::doSend()
{
    // Text of nothing but whitespace becomes empty here and is not sent; it also stays in the
    // input, since the field is cleared only further down.
    const QString text = platform::trimmedWhitespaceAndNewlines(field->text());
    if (text.isEmpty() || peerID_.isEmpty())
        return;
    net_.whisper(peerID_, text);
    field->clear();
    // Fetches the lines again at once, without relying on the session's change signal to show what
    // was sent.
    refresh(true);
}

void WhisperPanel::doClose()
{
    close();
}
