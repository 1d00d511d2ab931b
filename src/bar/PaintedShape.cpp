#include "bar/PaintedShape.h"

#include "kit/DeskWindow.h"
#include "platform/MainQueue.h"

#include <QBitmap>
#include <QChildEvent>
#include <QPaintEvent>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <bit>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <utility>
#include <vector>

namespace {

// Rendered, a repainted area of more pieces than this is rendered as one rectangle.
constexpr int kMostPieces = 8;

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

// The top-level window whose shape the desktop shows: the content's window, or the one holding it.
QWindow* shownWindow(const QWidget* content)
{
    return outerWindow(content)->windowHandle();
}

} // namespace

PaintedShape::PaintedShape(QWidget* content) : QObject(content), content_(content)
{
    content_->installEventFilter(this);
    for (QObject* child : content_->children()) {
        if (child->isWidgetType()) {
            child->installEventFilter(this);
            children_.insert(child, static_cast<QWidget*>(child)->geometry());
        }
    }
}

void PaintedShape::check()
{
    QWindow* window = shownWindow(content_);
    const bool wanted = content_->window() != content_ && window && !translucent();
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
    QImage picture(content_->size(), QImage::Format_ARGB32_Premultiplied);
    render(picture, content_->rect());
    QList<QRect> parts;
    QList<QRect> none;
    read(picture, content_->rect(), parts, none);
    platform::setWindowShape(window, parts);
}

bool PaintedShape::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != content_) {
        childChanged(watched, event);
        return QObject::eventFilter(watched, event);
    }
    switch (event->type()) {
    case QEvent::Paint:
        if (!rendering_) {
            QRegion area = static_cast<QPaintEvent*>(event)->region();
            if (idle)
                area -= idle(); // taken at every repaint, so that it never grows stale
            if (active_)
                schedule(area);
        }
        break;
    case QEvent::Show:
        check(); // before the window is mapped, so it never shows unshaped
        break;
    case QEvent::ChildAdded:
        // Not yet built: its place is known once it is shown, moved or sized.
        if (QObject* child = static_cast<QChildEvent*>(event)->child(); child->isWidgetType()) {
            child->installEventFilter(this);
            children_.insert(child, QRect());
        }
        break;
    case QEvent::ChildRemoved:
        // Possibly half destroyed: only its last known place is used.
        if (const auto place = children_.take(static_cast<QChildEvent*>(event)->child()); active_)
            schedule(place);
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void PaintedShape::childChanged(QObject* child, QEvent* event)
{
    const auto it = children_.find(child);
    if (it == children_.end())
        return;
    const QEvent::Type type = event->type();
    if (type != QEvent::Show && type != QEvent::Hide && type != QEvent::Move && type != QEvent::Resize)
        return;
    if (active_)
        schedule(*it);
    *it = static_cast<QWidget*>(child)->geometry();
}

void PaintedShape::schedule(const QRegion& area)
{
    if (area.isEmpty())
        return;
    stale_ += area;
    // The changes of one turn are read together, once their paints are done.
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
    // Each rendering costs a paint of its own: an area of many pieces is rendered as one.
    if (area.rectCount() > kMostPieces)
        area = QRegion(area.boundingRect());
    QList<QRect> joined;
    QList<QRect> left;
    for (const QRect& r : area) {
        QImage picture(r.size(), QImage::Format_ARGB32_Premultiplied);
        render(picture, r);
        read(picture, r, joined, left);
    }
    if (!joined.isEmpty() || !left.isEmpty())
        platform::changeWindowShape(shownWindow(content_), joined, left);
}

void PaintedShape::render(QImage& picture, const QRect& area)
{
    picture.fill(Qt::transparent);
    rendering_ = true;
    if (atRest)
        atRest(true);
    content_->render(&picture, QPoint(), QRegion(area), QWidget::DrawChildren);
    if (atRest)
        atRest(false);
    rendering_ = false;
}

void PaintedShape::read(const QImage& picture, const QRect& r, QList<QRect>& joined, QList<QRect>& left)
{
    const int width = std::min(r.width(), picture.width());
    const int height = std::min(r.height(), picture.height());
    if (width <= 0)
        return;
    RowRuns joining(joined);
    RowRuns leaving(left);
    const auto changed = [&](int i, bool painted) { (painted ? joining : leaving).add(r.left() + i); };
    for (int row = 0; row < height; ++row) {
        joining.begin();
        leaving.begin();
        follow(reinterpret_cast<const QRgb*>(picture.constScanLine(row)),
               map_.scanLine(r.top() + row) + r.left(), width, changed);
        joining.end(r.top() + row);
        leaving.end(r.top() + row);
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
