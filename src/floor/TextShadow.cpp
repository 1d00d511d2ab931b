/*
 * Puts a blurred, tinted copy of a text under the text itself. drawText paints the text into an
 * offscreen mask, shadowOf blurs the mask's alpha in two one-dimensional passes and colours it,
 * and drawText then draws that image and the sharp text over it. Lengths are logical in drawText
 * but device pixels in shadowOf, so the blur is converted in between.
 */
#include "floor/TextShadow.h"

#include "floor/Canvas.h"

#include <QPaintDevice>
#include <QPainter>
#include <cmath>
#include <vector>

namespace TextShadow {

namespace {

// Needs a sigma above zero, which shadowOf checks. A sigma of 1.5 gives radius 5 and 11 weights;
// dividing by their sum keeps evenly covered areas at their alpha.
std::vector<float> gaussianKernel(qreal sigma)
{
    const int radius = std::max(1, int(std::ceil(3 * sigma)));
    std::vector<float> kernel(2 * radius + 1);
    float sum = 0;
    for (int i = -radius; i <= radius; ++i) {
        const float w = float(std::exp(-(i * i) / (2 * sigma * sigma)));
        kernel[i + radius] = w;
        sum += w;
    }
    for (float& w : kernel)
        w /= sum;
    return kernel;
}

// One pass of a separable blur over a w × h plane, along rows (step 1) or columns (step w).
void blurPass(const std::vector<float>& in, std::vector<float>& out, int w, int h, bool rows,
              const std::vector<float>& kernel)
{
    const int radius = int(kernel.size() / 2);
    const int length = rows ? w : h;
    const int lines = rows ? h : w;
    const int step = rows ? 1 : w;
    for (int line = 0; line < lines; ++line) {
        // With w = 5, column 2 starts at index 2 and steps by 5: 2, 7, 12. The two planes must be
        // different buffers, since neighbours are still read after a pixel is written.
        const int base = rows ? line * w : line;
        for (int i = 0; i < length; ++i) {
            float acc = 0;
            // Pixels beyond the edge count as transparent, and the weights are not rescaled for
            // them, so coverage at the border fades.
            const int from = std::max(0, i - radius);
            const int to = std::min(length - 1, i + radius);
            for (int j = from; j <= to; ++j)
                acc += in[base + j * step] * kernel[j - i + radius];
            out[base + i * step] = acc;
        }
    }
}

} // namespace

QImage shadowOf(const QImage& mask, qreal sigma, const QColor& color)
{
    // A known 32-bit format lets the loop read each pixel as a QRgb; only alpha is used, so the
    // mask's colour is irrelevant.
    const QImage src = mask.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int w = src.width();
    const int h = src.height();
    std::vector<float> a(size_t(w) * h);
    for (int y = 0; y < h; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(src.constScanLine(y));
        for (int x = 0; x < w; ++x)
            a[size_t(y) * w + x] = qAlpha(line[x]) / 255.f;
    }
    if (sigma > 0) {
        const std::vector<float> kernel = gaussianKernel(sigma);
        std::vector<float> tmp(a.size());
        // The second pass writes back into the first plane, so the code below reads the same
        // buffer with or without a blur.
        blurPass(a, tmp, w, h, true, kernel);
        blurPass(tmp, a, w, h, false, kernel);
    }
    QImage out(w, h, QImage::Format_ARGB32_Premultiplied);
    out.setDevicePixelRatio(mask.devicePixelRatio());
    const QColor c = color.toRgb();
    const float ca = c.alphaF();
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < w; ++x) {
            // Half coverage with a colour alpha of 0.88 gives 0.44, stored as 112. The clamp
            // absorbs float rounding above 1.
            const float alpha = std::clamp(a[size_t(y) * w + x] * ca, 0.f, 1.f);
            line[x] = qPremultiply(qRgba(c.red(), c.green(), c.blue(), int(std::lround(alpha * 255))));
        }
    }
    return out;
}

void drawText(QPainter& painter, const QRectF& rect, int flags, const QString& text, const Shadow& shadow)
{
    if (shadow.color.alpha() > 0) {
        QPaintDevice* device = painter.device();
        const qreal dpr = device ? device->devicePixelRatioF() : 1.0;
        // Room for the blur (three standard deviations) on every side.
        const qreal margin = std::ceil(1.5 * shadow.blur) + 1;
        // A 96 × 14 rectangle with blur 3 becomes 108 × 26; at pixel ratio 1.25 that is 135 ×
        // 32.5, rounded up to 33 rows so that nothing is cut off.
        const QSizeF logical = rect.size() + QSizeF(2 * margin, 2 * margin);
        // Text sizes are resolved against the device's resolution; the mask must resolve them alike.
        QImage mask =
            Canvas::make(QSize(int(std::ceil(logical.width() * dpr)), int(std::ceil(logical.height() * dpr))),
                         dpr, device);
        {
            // The inner block ends this painter before the mask is read.
            QPainter mp(&mask);
            mp.setRenderHints(painter.renderHints());
            mp.setFont(painter.font());
            // The shadow follows the text's own opacity.
            mp.setPen(QColor(0, 0, 0, painter.pen().color().alpha()));
            mp.drawText(QRectF(QPointF(margin, margin), rect.size()), flags, text);
        }
        const QImage shade = shadowOf(mask, shadow.blur / 2 * dpr, shadow.color);
        // Steps back by the margin so that the mask's text lies exactly under the real text before
        // the offset is added.
        painter.drawImage(rect.topLeft() - QPointF(margin, margin) + shadow.offset, shade);
    }
    painter.drawText(rect, flags, text);
}

} // namespace TextShadow
