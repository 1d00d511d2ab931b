/*
 * Paints and lays out the small widgets that the panels and lists are built from. The field and
 * the button draw a Plate first and their text over it, while the rows place child labels and
 * buttons at fixed offsets whenever their size changes. Text measuring is left to LineFit:
 * ElidedLabel keeps the fitted line until text, font or width changes, and ChatRow derives its
 * bubble from it for both layout and painting. VertField adds one rule of its own, deciding which
 * losses of the keyboard count as the end of editing.
 */
#include "kit/WidgetParts.h"

#include "kit/LineFit.h"
#include "kit/PanelParts.h"
#include "platform/Fonts.h"
#include "platform/TextRules.h"
#include "session/Palette.h"

#include <QDateTime>
#include <QFocusEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace {

// Qt's line edit keeps 2 pixels between its contents rectangle and the text.
constexpr int kLineEditInnerMargin = 2;
// Distance from the field's edge to its text; the constructor takes Qt's own 2 pixels off it, so
// the margin it sets is 11 - 2 = 9.
constexpr qreal kFieldInset = 11;

} // namespace

// ---- Plate ----

void Plate::paint(QPainter& p, const QRectF& rect) const
{
    if (fill.alpha() == 0 && edge.alpha() == 0)
        return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(edge.alpha() > 0 ? QPen(edge, 1) : Qt::NoPen);
    p.setBrush(fill);
    // The outline is centred on the path: half a pixel in, a pen of width 1 covers the outermost
    // pixel and is not cut off at the widget's edge.
    p.drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    p.restore();
}

// ---- PaperView ----

PaperView::PaperView(QWidget* parent) : QWidget(parent) {}

// The same plate as PanelParts::paintPlate() draws, with radius 14 and gold at 0.55.
void PaperView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(withAlpha(Ink::gold(), 0.55), 1.2));
    p.setBrush(Ink::paper());
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
}

// ---- VertField ----

VertField::VertField(QWidget* parent) : QLineEdit(parent)
{
    setFrame(false);
    // macOS would otherwise draw its own focus ring around the plate.
    setAttribute(Qt::WA_MacShowFocusRect, false);
    const int side = int(kFieldInset) - kLineEditInnerMargin;
    setTextMargins(side, 0, side, 0);
    QPalette pal = palette();
    // The line edit fills its background with Base; an opaque one would cover the plate painted
    // before it.
    pal.setColor(QPalette::Base, Qt::transparent);
    setPalette(pal);
}

void VertField::setPlate(const Plate& plate)
{
    plate_ = plate;
    update();
}

void VertField::setPlaceholderColor(const QColor& color)
{
    // Starts from the current palette and changes one role, so the transparent Base set in the
    // constructor and the other text colour survive.
    QPalette pal = palette();
    pal.setColor(QPalette::PlaceholderText, color);
    setPalette(pal);
}

void VertField::setTextColor(const QColor& color)
{
    QPalette pal = palette();
    pal.setColor(QPalette::Text, color);
    setPalette(pal);
}

// The plate's painter lives in a block of its own: it must have ended before QLineEdit opens
// another one on the same widget, as Qt allows one active painter per device.
void VertField::paintEvent(QPaintEvent* event)
{
    {
        QPainter p(this);
        plate_.paint(p, QRectF(rect()));
    }
    QLineEdit::paintEvent(event);
}

void VertField::mousePressEvent(QMouseEvent* event)
{
    // A click in the field also brings its window forward and asks for activation, since typing
    // needs the window active. A field that is itself the window skips this.
    if (QWidget* w = window(); w && w != this) {
        w->raise();
        w->activateWindow();
    }
    QLineEdit::mousePressEvent(event);
    if (!hasFocus())
        setFocus(Qt::MouseFocusReason);
}

// Emits editingEnded() when the keyboard moves elsewhere for good, for instance by Tab or a click
// into another field. The base class goes first, so the line edit has finished its own handling
// before a receiver runs.
void VertField::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    // A field being hidden (the chat input on a logout) hands the keyboard on, but its text was not
    // finished: it waits in the field.
    if (isHidden())
        return;
    switch (event->reason()) {
    case Qt::ActiveWindowFocusReason:
    case Qt::PopupFocusReason:
    case Qt::MenuBarFocusReason:
        // The window went to the background or a menu opened: the user has not finished typing.
        return;
    default:
        Q_EMIT editingEnded();
    }
}

// When Tab does move the keyboard, focusOutEvent() has already emitted editingEnded() and
// hasFocus() is false here, so one Tab does not report twice.
bool VertField::focusNextPrevChild(bool next)
{
    const bool moved = QLineEdit::focusNextPrevChild(next);
    // Alone in its window the field keeps the keyboard on Tab; the user has still moved on. Qt also
    // comes here to move the keyboard off a field it hides, which is no Tab.
    if (hasFocus() && !isHidden())
        Q_EMIT editingEnded();
    return moved;
}

// ---- PlateButton ----

PlateButton::PlateButton(QWidget* parent) : QAbstractButton(parent)
{
    // Pressing a button therefore leaves the keyboard in a VertField, and its editing does not
    // end.
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
}

void PlateButton::setPlate(const Plate& plate)
{
    plate_ = plate;
    update();
}

void PlateButton::setTitleColor(const QColor& color)
{
    title_ = color;
    update();
}

void PlateButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // A copy, so that the pressed tint lasts for this paint and plate_ stays as it was set.
    Plate plate = plate_;
    if (isDown())
        plate.fill = scaled(plate.fill, 0.92);
    plate.paint(p, QRectF(rect()));
    p.setPen(title_);
    p.setFont(font());
    p.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
}

void PlateButton::enterEvent(QEnterEvent* event)
{
    QAbstractButton::enterEvent(event);
    update();
}

void PlateButton::leaveEvent(QEvent* event)
{
    QAbstractButton::leaveEvent(event);
    update();
}

// ---- ElidedLabel ----

ElidedLabel::ElidedLabel(QWidget* parent) : QWidget(parent)
{
    // Presses on the label go to the widget beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ElidedLabel::setText(const QString& text)
{
    if (text_ == text)
        return;
    text_ = text;
    // The key in shownText() holds font and width but not the text, so a new text has to drop the
    // fitted line here. A new colour leaves it valid.
    shownValid_ = false;
    update();
}

void ElidedLabel::setColor(const QColor& color)
{
    color_ = color;
    update();
}

QString ElidedLabel::shownText() const
{
    // Measured once for each text, width and font, and only as far as it shows (on one line: line
    // breaks inside remote text would otherwise start a second one).
    const QString key = font().key() + QChar(0x1f) + QString::number(width());
    // The flag, not an empty shown_, tells that a fit is due: an empty line is a proper result, as
    // at width 0, where not even the "…" fits.
    if (shownKey_ != key || !shownValid_) {
        shown_ = LineFit::fit(text_, font(), width()).shown;
        shownKey_ = key;
        shownValid_ = true;
    }
    return shown_;
}

void ElidedLabel::paintEvent(QPaintEvent*)
{
    if (text_.isEmpty())
        return;
    QPainter p(this);
    p.setPen(color_);
    p.setFont(font());
    p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownText());
}

// ---- EmptyNote ----

namespace {

// The note's label breaks between words and also inside a word wider than its line (a long search
// text, a link), so no text runs out of the note; a plain wrapping label breaks only between words.
class NoteLabel : public QLabel {
public:
    using QLabel::QLabel;

protected:
    // Replaces QLabel's painting altogether and takes only its text, font, colour and alignment.
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setFont(font());
        p.setPen(palette().color(foregroundRole()));
        QTextOption option = PanelParts::paragraphOption();
        // paragraphOption() aligns to the top left; the label's own alignment, centred for a note,
        // has to be put back.
        option.setAlignment(alignment());
        p.drawText(QRectF(contentsRect()), text(), option);
    }
};

} // namespace

EmptyNote::EmptyNote(const QString& text, QWidget* parent) : QWidget(parent), label_(new NoteLabel(this))
{
    resize(336, 60);
    label_->setTextFormat(Qt::PlainText);
    label_->setText(platform::withoutOrphan(text));
    label_->setWordWrap(true);
    label_->setAlignment(Qt::AlignCenter);
    label_->setFont(platform::systemFont(11.5));
    QPalette pal = label_->palette();
    pal.setColor(QPalette::WindowText, Ink::text2());
    label_->setPalette(pal);
    // Placed here as well because a hidden widget gets its resize event only when shown. At 336 ×
    // 60 the label takes 312 × 44.
    label_->setGeometry(12, 8, width() - 24, height() - 16);
}

void EmptyNote::resizeEvent(QResizeEvent*)
{
    label_->setGeometry(12, 8, std::max(width() - 24, 0), std::max(height() - 16, 0));
}

// ---- AvatarDot ----

AvatarDot::AvatarDot(QWidget* parent) : QWidget(parent), color(Ink::red()) {}

// Corner and letter grow with the width: at 30 the radius is 8.4 and the letter 15.6, and from
// about 35 on the letter stays at 18. Without text the plain coloured shape remains.
void AvatarDot::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal W = width();
    p.setPen(QPen(withAlpha(Ink::redD(), 0.5), 1));
    p.setBrush(color);
    p.drawRoundedRect(QRectF(rect()), 0.28 * W, 0.28 * W);
    const QString first = platform::firstCharacters(text, 1);
    if (first.isEmpty())
        return;
    p.setFont(platform::headingFont(std::min(18.0, 0.52 * W)));
    p.setPen(Ink::cream());
    p.drawText(QRectF(rect()), Qt::AlignCenter | Qt::TextSingleLine, first);
}

// ---- PersonRow ----

PersonRow::PersonRow(QWidget* parent)
    : QWidget(parent), av(new AvatarDot(this)), name(new QLabel(this)), sub(new QLabel(this)),
      hi(new PlateButton(this)), chat(new PlateButton(this))
{
    // Names and notes come from other people; as plain text they cannot turn into markup.
    for (QLabel* l : {name, sub})
        l->setTextFormat(Qt::PlainText);
    name->setFont(platform::systemFont(12.5, QFont::Medium));
    sub->setFont(platform::systemFont(10.5));
    QPalette pal = sub->palette();
    pal.setColor(QPalette::WindowText, Ink::text2());
    sub->setPalette(pal);
    hi->setText(QStringLiteral("招呼"));
    chat->setText(QStringLiteral("聊天"));
    for (PlateButton* b : {hi, chat}) {
        b->setFont(platform::systemFont(11, QFont::Medium));
        b->setPlate({Qt::white, Ink::line(), 8});
        b->setTitleColor(Ink::text2());
    }
    connect(hi, &QAbstractButton::clicked, this, &PersonRow::greetAsked);
    connect(chat, &QAbstractButton::clicked, this, &PersonRow::chatAsked);
}

// Any place other than "desk" reads as being in the town, and `act` counts only at the desk. With
// "desk", "type" and the note "x" the result is "在桌面打字中 · x".
QString PersonRow::status(const DeskNet::Person& person)
{
    QString where;
    if (person.at == QLatin1String("desk"))
        where =
            person.act == QLatin1String("type") ? QStringLiteral("在桌面打字中") : QStringLiteral("在桌面");
    else
        where = QStringLiteral("在小镇里");
    if (person.note.isEmpty())
        return where;
    return where + QStringLiteral(" · ") + person.note;
}

void PersonRow::resizeEvent(QResizeEvent*)
{
    // Placed bottom-up as the list rows are laid out; Qt's y is the height less the bottom-up top.
    const int W = width();
    // In a row 300 × 44 the chat button spans x 254 to 298 and the greeting 204 to 248; the texts
    // run from 40 to 200, ending 4 pixels before it. The name takes y 8 to 23 and the line below
    // it 24 to 38. Changing a button's width means changing the 140 too.
    const int H = height();
    av->setGeometry(2, (H - 30) / 2, 30, 30);
    chat->setGeometry(W - 44 - 2, (H - 24) / 2, 44, 24);
    hi->setGeometry(W - 88 - 8, (H - 24) / 2, 44, 24);
    name->setGeometry(40, H / 2 - 14, std::max(W - 140, 0), 15);
    sub->setGeometry(40, H / 2 + 2, std::max(W - 140, 0), 14);
}

// ---- ChatRow ----

ChatRow::ChatRow(const DeskNet::ChatLine& chatLine, bool isMine, QWidget* parent)
    : QWidget(parent), line(chatLine), mine(isMine), meta(new QLabel(this)), body(new QLabel(this))
{
    for (QLabel* l : {meta, body})
        l->setTextFormat(Qt::PlainText);
    meta->setFont(platform::systemFont(9.5));
    meta->setAlignment(mine ? Qt::AlignRight | Qt::AlignVCenter : Qt::AlignLeft | Qt::AlignVCenter);
    // One's own lines show the time alone; others' start with the name.
    meta->setText(mine ? clock(line.at) : line.name + QStringLiteral(" · ") + clock(line.at));
    QPalette metaPal = meta->palette();
    metaPal.setColor(QPalette::WindowText, Ink::text2());
    meta->setPalette(metaPal);
    body->setFont(platform::systemFont(12));
    body->setWordWrap(true);
    body->setText(line.text);
    QPalette bodyPal = body->palette();
    bodyPal.setColor(QPalette::WindowText, mine ? Ink::cream() : Ink::text());
    body->setPalette(bodyPal);
}

QString ChatRow::clock(double time)
{
    // Accepts seconds or milliseconds: 1700000000 is taken as seconds, 1700000000000 is divided
    // down to the same moment. The border, read as milliseconds, lies in 1973, and read as seconds
    // thousands of years ahead, so present times fall clearly on one side.
    const double seconds = time > 100000000000.0 ? time / 1000.0 : time;
    const double ms = std::floor(seconds * 1000.0);
    // A server's time past what a 64-bit count of milliseconds holds (or not a number) has no clock.
    if (!(std::abs(ms) < 9.0e18))
        return {};
    return QDateTime::fromMSecsSinceEpoch(qint64(ms)).toLocalTime().toString(QStringLiteral("HH:mm"));
}

qreal ChatRow::bubbleWidth(const QString& text, qreal rowWidth)
{
    // Measured no further than the widest bubble: a longer text wraps anyway.
    const qreal most = (rowWidth - 16) * 0.72;
    const LineFit line = LineFit::fit(text, platform::systemFont(12), most - 22, false);
    return line.cut ? most : std::min(std::ceil(line.width) + 22, most);
}

void ChatRow::resizeEvent(QResizeEvent*)
{
    const qreal W = width();
    const qreal H = height();
    // Must agree with the bubble in paintEvent(): the text starts 9 inside its left edge and 3
    // below its top. It is 18 narrower than the bubble, so an uncut line has about 4 pixels to
    // spare and does not wrap through rounding.
    const qreal bw = bubbleWidth(line.text, W);
    meta->setGeometry(QRectF(mine ? W - 130 - 8 : 8, 1, 130, 12).toRect());
    body->setGeometry(
        QRectF(mine ? W - bw - 4 + 9 : 13, 18, std::max(bw - 18, 0.0), std::max(H - 24, 0.0)).toRect());
}

// Draws only the bubble; the labels are children and are painted over it.
void ChatRow::paintEvent(QPaintEvent*)
{
    const qreal W = width();
    const qreal H = height();
    const qreal h = H - 17;
    // A row up to 23 high has no room for a bubble.
    if (h <= 6)
        return;
    const qreal bw = bubbleWidth(line.text, W);
    const QRectF bubble(mine ? W - bw - 4 : 4, 15, bw, h);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (mine) {
        p.setPen(Qt::NoPen);
        p.setBrush(Ink::red());
    } else {
        p.setPen(QPen(Ink::line(), 1));
        p.setBrush(withAlpha(Qt::white, 0.92));
    }
    p.drawRoundedRect(bubble, 10, 10);
}

// ---- MailRow ----

MailRow::MailRow(const DeskNet::MailItem& item, QWidget* parent)
    : QWidget(parent), icon(new QLabel(this)), from(new QLabel(this)), text(new QLabel(this))
{
    for (QLabel* l : {icon, from, text})
        l->setTextFormat(Qt::PlainText);
    icon->setText(QStringLiteral("✉️"));
    from->setFont(platform::systemFont(12, QFont::Medium));
    // The same clock as in the chat, so seconds and milliseconds both work; a time out of range
    // leaves nothing after the dot.
    from->setText(item.fromName + QStringLiteral(" · ") + ChatRow::clock(item.at));
    text->setFont(platform::systemFont(11.5));
    text->setWordWrap(true);
    text->setText(item.text);
}

void MailRow::resizeEvent(QResizeEvent*)
{
    const int W = width();
    const int H = height();
    icon->setGeometry(4, 8, 22, 20);
    from->setGeometry(30, 8, std::max(W - 36, 0), 16);
    // Hangs from the bottom edge, 4 pixels above it, while the sender's line hangs from the top
    // and ends at 24. The two stay apart in rows at least 56 high.
    text->setGeometry(30, H - 32, std::max(W - 36, 0), 28);
}
