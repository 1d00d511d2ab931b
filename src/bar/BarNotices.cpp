/*
 * Draws the bar's two short notices. A toast fits its line to the room when it is made, hands a
 * copy to a worker to be drawn, and takes the picture back through the main queue, so a paint only
 * lays that picture on the plate. The hint bubble draws its text at each paint instead, with the
 * opacity of a fade whose steps ask for repaints and whose end runs a callback once.
 */
#include "bar/BarNotices.h"

#include "bar/BarGeometry.h"
#include "platform/Fonts.h"
#include "platform/MainQueue.h"
#include "session/Palette.h"

#include <QFontMetricsF>
#include <QPointer>
#include <QThreadPool>
#include <cmath>
#include <limits>
#include <QPainter>

namespace {

constexpr qreal kToastHeight = 24;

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

Toast::Toast(const QString& text, qreal room, QWidget* parent)
    : QWidget(parent), text_(text), line_(LineFit::fit(text, toastFont(), room))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // The worker uses copies and leaves the widget alone. Only the main-queue step looks at the
    // pointer, so a toast deleted meanwhile is skipped.
    const QPointer<Toast> self(this);
    const QString shown = line_.shown;
    const qreal width = std::ceil(line_.width);
    const qreal dpr = parent ? parent->devicePixelRatioF() : 1.0;
    QThreadPool::globalInstance()->start([self, shown, width, dpr] {
        const QImage picture = lineImage(shown, toastFont(), Qt::white, width, kToastHeight, dpr);
        platform::MainQueue::shared().post([self, picture] {
            if (!self)
                return;
            self->picture_ = picture;
            self->update();
        });
    });
}

qreal Toast::textWidth() const
{
    return line_.cut ? std::numeric_limits<qreal>::max() : line_.width;
}

void Toast::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgbF(0, 0, 0, 0.62f));
    p.drawRoundedRect(QRectF(rect()), 10, 10);
    if (picture_.isNull())
        return;
    // Centred on the plate; a plate narrowed by a narrower bar clips it.
    p.setClipRect(rect());
    // The picture has dpr times as many pixels, so centring takes its logical width.
    const qreal w = picture_.deviceIndependentSize().width();
    p.drawImage(QPointF(std::round((width() - w) / 2), (height() - kToastHeight) / 2), picture_);
}

// ---- HintBubble ----

HintBubble::HintBubble(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    resize(34, 22);
    fade_.onStep = [this] { update(); };
    // The callback leaves done_ before it runs, so one that starts another fade can store its
    // successor.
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
    // A callback still waiting is dropped, so an unfinished hideTip() cannot hide a tip that
    // showTip() has just put up.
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
    // Half a pixel in, the one-wide edge lies wholly inside the widget.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    p.setFont(hintFont());
    p.setPen(Ink::text());
    p.drawText(QRectF(rect()), Qt::AlignCenter | Qt::TextSingleLine, text_);
}
