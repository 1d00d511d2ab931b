#include "bar/BarNotices.h"

#include "bar/BarGeometry.h"
#include "platform/Fonts.h"
#include "session/Palette.h"

#include <QFontMetricsF>
#include <QPainter>

namespace {

QFont toastFont()
{
    return platform::systemFont(11);
}

QFont hintFont()
{
    return platform::systemFont(11.5);
}

} // namespace

// ---- Toast ----

Toast::Toast(const QString& text, QWidget* parent) : QWidget(parent), text_(text)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

qreal Toast::textWidth(const QString& text)
{
    return QFontMetricsF(toastFont()).horizontalAdvance(text);
}

void Toast::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgbF(0, 0, 0, 0.62f));
    p.drawRoundedRect(QRectF(rect()), 10, 10);
    p.setFont(toastFont());
    p.setPen(Qt::white);
    p.setClipRect(rect());
    // Centred on the plate; a text wider than the plate is cut at both ends.
    const qreal tw = textWidth(text_);
    const QRectF line((width() - tw) / 2, 0, tw, height());
    p.drawText(line, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextDontClip, text_);
}

// ---- HintBubble ----

HintBubble::HintBubble(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    resize(34, 22);
    fade_.onStep = [this] { update(); };
    fade_.onSettled = [this] {
        if (auto done = std::exchange(done_, nullptr))
            done();
    };
}

void HintBubble::setText(const QString& text)
{
    text_ = text;
    resize(int(BarGeometry::hintWidth(QFontMetricsF(hintFont()).horizontalAdvance(text))), 22);
    update();
}

qreal HintBubble::alpha() const
{
    return fade_.value();
}

void HintBubble::setAlpha(qreal alpha)
{
    fade_.set(alpha);
    done_ = nullptr;
    update();
}

void HintBubble::fadeTo(qreal target, std::function<void()> done)
{
    fade_.to(target, 0.12, Fade::Curve::Default);
    done_ = std::move(done);
    update();
}

void HintBubble::paintEvent(QPaintEvent*)
{
    const qreal a = alpha();
    if (a <= 0)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(a);
    QColor paper = Ink::paper();
    paper.setAlphaF(0.97f);
    QColor edge = Ink::gold();
    edge.setAlphaF(0.92f);
    p.setPen(QPen(edge, 1));
    p.setBrush(paper);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    p.setFont(hintFont());
    p.setPen(Ink::text());
    p.drawText(QRectF(rect()), Qt::AlignCenter | Qt::TextSingleLine, text_);
}
