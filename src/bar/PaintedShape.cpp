#include "bar/PaintedShape.h"

#include "kit/DeskWindow.h"
#include "platform/MainQueue.h"

#include <QBackingStore>
#include <QBitmap>
#include <QCoreApplication>
#include <QEvent>
#include <QPaintEvent>
#include <QWidget>
#include <QWindow>
#include <bit>
#include <cmath>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <utility>
#include <vector>

namespace {

// Rendered, a repainted area of more pieces than this is rendered as one rectangle.
constexpr int kMostPieces = 8;
// Pixels at least this opaque are painted.
constexpr int kHalfOpaque = 128;

// The rectangles of one kind of change, grown row by row: a row whose runs are those of the row above
// lengthens that row's rectangles, so upright parts take few rectangles. Reused from row to row, it
// allocates nothing once it has seen its widest row.
class RowRuns {
public:
    explicit RowRuns(QList<QRect>& out) : out_(out) {}
    ~RowRuns() { close(); }
    // Starts a row's runs.
    void begin() { runs_.clear(); }
    // Adds column `x` of the current row, one column right of the last added or further.
    void add(int x)
    {
        if (!runs_.empty() && runs_.back().second == x - 1)
            runs_.back().second = x;
        else
            runs_.emplace_back(x, x);
    }
    // Ends row `y`.
    void end(int y)
    {
        if (open_ && runs_ == last_ && y == top_ + height_) {
            ++height_;
            return;
        }
        close();
        if (runs_.empty())
            return;
        last_.swap(runs_);
        top_ = y;
        height_ = 1;
        open_ = true;
    }

private:
    void close()
    {
        if (!open_)
            return;
        for (const auto& [from, to] : last_)
            out_ << QRect(from, top_, to - from + 1, height_);
        open_ = false;
    }

    QList<QRect>& out_;
    std::vector<std::pair<int, int>> runs_; // the current row's
    std::vector<std::pair<int, int>> last_; // the growing rectangles' columns
    int top_ = 0;
    int height_ = 0;
    bool open_ = false;
};

// Brings `mapped` (255 where painted, 0 elsewhere) up to date with `count` pixels, half opaque or more
// being painted (the alpha's top bit), and calls changed(i, painted) for each pixel that changed, from
// left to right. This runs over every repainted pixel while the figures walk, and most keep their
// state: where the processor can, sixteen pixels are compared at a time and only a group with a
// change is looked into. A row's last pixels short of sixteen are taken as the row's last sixteen:
// those already brought up to date compare equal, so nothing is reported twice or out of order, and
// the narrow strips the figures repaint mostly need no pixel-by-pixel pass.
template <typename Changed> void follow(const QRgb* pixels, uchar* mapped, int count, Changed&& changed)
{
    int i = 0;
#if defined(__SSE2__)
    const auto sixteen = [&](int from) {
        const auto* p = reinterpret_cast<const __m128i*>(pixels + from);
        // Each pixel's top bit spread over it, then narrowed to a byte: 0 or 255.
        const __m128i a = _mm_srai_epi32(_mm_loadu_si128(p), 31);
        const __m128i b = _mm_srai_epi32(_mm_loadu_si128(p + 1), 31);
        const __m128i c = _mm_srai_epi32(_mm_loadu_si128(p + 2), 31);
        const __m128i d = _mm_srai_epi32(_mm_loadu_si128(p + 3), 31);
        const __m128i now = _mm_packs_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d));
        auto* to = reinterpret_cast<__m128i*>(mapped + from);
        auto differ = unsigned(~_mm_movemask_epi8(_mm_cmpeq_epi8(now, _mm_loadu_si128(to)))) & 0xffffu;
        if (differ == 0)
            return;
        _mm_storeu_si128(to, now);
        for (; differ != 0; differ &= differ - 1) {
            const int k = from + std::countr_zero(differ);
            changed(k, mapped[k] != 0);
        }
    };
    for (; i + 16 <= count; i += 16)
        sixteen(i);
    if (i < count && count >= 16) {
        sixteen(count - 16);
        i = count;
    }
#endif
    for (; i < count; ++i) {
        const auto now = uchar(0 - (pixels[i] >> 31));
        if (now != mapped[i]) {
            mapped[i] = now;
            changed(i, now != 0);
        }
    }
}

// The window's own picture when it is an image with alpha (the desktop's backing store), else none.
const QImage* windowPicture(QWidget* window)
{
    QBackingStore* store = window->backingStore();
    QPaintDevice* device = store ? store->paintDevice() : nullptr;
    if (!device || device->devType() != QInternal::Image)
        return nullptr;
    const auto* image = static_cast<const QImage*>(device);
    return image->hasAlphaChannel() ? image : nullptr;
}

// The top-level window whose shape the desktop shows: the content's window, or the one holding it.
QWindow* shownWindow(const QWidget* content)
{
    return outerWindow(content)->windowHandle();
}

} // namespace

PaintedShape::PaintedShape(QWidget* content) : QObject(content), content_(content)
{
    content_->installEventFilter(this);
}

void PaintedShape::check()
{
    // The content's own window is known once it is shown; its repaints are watched from then on.
    QWidget* painted = content_->window();
    if (painted != painted_) {
        if (painted_)
            painted_->removeEventFilter(this);
        painted_ = painted;
        if (painted_ != content_)
            painted_->installEventFilter(this);
    }
    QWindow* window = shownWindow(content_);
    const bool wanted = painted != content_ && window && !translucent();
    stale_ = QRegion();
    if (!wanted) {
        if (active_) {
            active_ = false;
            map_ = QImage();
            platform::clearWindowShape(window);
        }
        return;
    }
    active_ = true;
    map_ = QImage(content_->size(), QImage::Format_Alpha8);
    map_.fill(0);
    // Rendered, since the window's own picture may not be painted yet (it is not shown yet).
    QImage picture(content_->size(), QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    rendering_ = true;
    content_->render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
    rendering_ = false;
    QList<QRect> parts;
    QList<QRect> none;
    read(picture, QPoint(), 1.0, content_->rect(), parts, none);
    platform::setWindowShape(window, parts);
}

bool PaintedShape::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == content_) {
        if (event->type() == QEvent::Paint && active_ && !rendering_)
            schedule(static_cast<QPaintEvent*>(event)->region());
        else if (event->type() == QEvent::Show)
            check(); // before the window is mapped, so it never shows unshaped
    } else if (watched == painted_ && event->type() == QEvent::UpdateRequest && active_ && !repainting_) {
        // The window's repaint is run from here, so that what it painted is read at once, while the
        // pixels are fresh, instead of in a turn of its own.
        repainting_ = true;
        QCoreApplication::sendEvent(watched, event);
        repainting_ = false;
        update();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void PaintedShape::schedule(const QRegion& area)
{
    stale_ += area;
    // Right after the window's repaint, or for a paint outside one (as when the window is uncovered) in
    // the next turn, once the paint is in the window's picture; the paints of one turn are read together.
    if (!repainting_)
        follow_.request();
}

void PaintedShape::update()
{
    if (!active_ || stale_.isEmpty())
        return;
    if (map_.size() != content_->size()) {
        check();
        return;
    }
    QRegion area = std::exchange(stale_, QRegion()) & content_->rect();
    QList<QRect> joined;
    QList<QRect> left;
    if (const QImage* picture = windowPicture(content_->window())) {
        const QPoint offset = content_->mapTo(content_->window(), QPoint());
        const qreal dpr = picture->devicePixelRatio();
        for (const QRect& r : area)
            read(*picture, (QPointF(offset + r.topLeft()) * dpr).toPoint(), dpr, r, joined, left);
    } else {
        // Each rendering costs a paint of its own: an area of many pieces is rendered as one.
        if (area.rectCount() > kMostPieces)
            area = QRegion(area.boundingRect());
        rendering_ = true;
        for (const QRect& r : area) {
            QImage picture(r.size(), QImage::Format_ARGB32_Premultiplied);
            picture.fill(Qt::transparent);
            content_->render(&picture, QPoint(), QRegion(r), QWidget::DrawChildren);
            read(picture, QPoint(), 1.0, r, joined, left);
        }
        rendering_ = false;
    }
    if (!joined.isEmpty() || !left.isEmpty())
        platform::changeWindowShape(shownWindow(content_), joined, left);
}

void PaintedShape::read(const QImage& picture, QPoint origin, qreal dpr, const QRect& r, QList<QRect>& joined,
                        QList<QRect>& left)
{
    const bool direct =
        picture.format() == QImage::Format_ARGB32_Premultiplied || picture.format() == QImage::Format_ARGB32;
    // Where in the picture a point of the content lies, along one axis.
    const auto at = [dpr](int from, int offset) {
        return from + (dpr == 1.0 ? offset : int(std::floor(offset * dpr)));
    };
    // The columns of the area that lie inside the picture.
    int lastX = r.right();
    while (lastX >= r.left() && at(origin.x(), lastX - r.left()) >= picture.width())
        --lastX;
    int firstX = r.left();
    while (firstX <= lastX && at(origin.x(), firstX - r.left()) < 0)
        ++firstX;
    const int width = lastX - firstX + 1;
    if (width <= 0)
        return;
    RowRuns joining(joined);
    RowRuns leaving(left);
    const auto changed = [&](int i, bool painted) { (painted ? joining : leaving).add(firstX + i); };
    for (int y = r.top(); y <= r.bottom(); ++y) {
        const int py = at(origin.y(), y - r.top());
        if (py < 0 || py >= picture.height())
            break;
        const auto* line = reinterpret_cast<const QRgb*>(picture.constScanLine(py));
        uchar* mapped = map_.scanLine(y) + firstX;
        joining.begin();
        leaving.begin();
        if (direct && dpr == 1.0) {
            follow(line + (origin.x() + firstX - r.left()), mapped, width, changed);
        } else {
            for (int i = 0; i < width; ++i) {
                const int px = at(origin.x(), firstX + i - r.left());
                const int alpha = direct ? qAlpha(line[px]) : qAlpha(picture.pixel(px, py));
                const uchar now = alpha >= kHalfOpaque ? 255 : 0;
                if (now != mapped[i]) {
                    mapped[i] = now;
                    changed(i, now != 0);
                }
            }
        }
        joining.end(y);
        leaving.end(y);
    }
}

QRegion PaintedShape::shape() const
{
    if (map_.isNull())
        return {};
    return QRegion(QBitmap::fromImage(map_.convertToFormat(QImage::Format_ARGB32).createAlphaMask()));
}

bool PaintedShape::contains(const QPoint& point) const
{
    return map_.rect().contains(point) && map_.constScanLine(point.y())[point.x()] != 0;
}
