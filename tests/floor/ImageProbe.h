#pragma once

#include <QColor>
#include <QImage>
#include <QString>
#include <gtest/gtest.h>

// Helpers for tests that read painted pixels.
namespace floortest {

// Whether two colours agree within `tolerance` on each of red, green, blue and alpha.
inline testing::AssertionResult near(const QColor& actual, const QColor& expected, int tolerance = 2)
{
    const QColor a = actual.toRgb();
    const QColor e = expected.toRgb();
    const bool ok =
        std::abs(a.red() - e.red()) <= tolerance && std::abs(a.green() - e.green()) <= tolerance &&
        std::abs(a.blue() - e.blue()) <= tolerance && std::abs(a.alpha() - e.alpha()) <= tolerance;
    if (ok)
        return testing::AssertionSuccess();
    return testing::AssertionFailure()
           << "got rgba(" << a.red() << "," << a.green() << "," << a.blue() << "," << a.alpha()
           << ") expected rgba(" << e.red() << "," << e.green() << "," << e.blue() << "," << e.alpha() << ")";
}

// `over` at opacity a, painted over the opaque `under`.
inline QColor blend(const QColor& under, const QColor& over, qreal a)
{
    return QColor::fromRgbF(float(under.redF() * (1 - a) + over.redF() * a),
                            float(under.greenF() * (1 - a) + over.greenF() * a),
                            float(under.blueF() * (1 - a) + over.blueF() * a));
}

// A transparent premultiplied image of the given size.
inline QImage canvas(int width, int height, qreal dpr = 1)
{
    QImage image(int(width * dpr), int(height * dpr), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    image.setDevicePixelRatio(dpr);
    return image;
}

// Per-channel comparison of two images of the same size, on premultiplied values (what shows on
// screen; unpremultiplied colours of nearly transparent pixels jump): the largest difference and how
// many pixels differ by more than `above`.
struct Difference {
    int largest = 0;
    int pixelsAbove = 0;
    double mean = 0; // over every channel of every pixel
};
inline Difference compare(const QImage& a, const QImage& b, int above)
{
    Difference d;
    double sum = 0;
    const QImage x = a.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int row = 0; row < x.height(); ++row) {
        const auto* l = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* r = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col) {
            const int diff = std::max(
                {std::abs(qRed(l[col]) - qRed(r[col])), std::abs(qGreen(l[col]) - qGreen(r[col])),
                 std::abs(qBlue(l[col]) - qBlue(r[col])), std::abs(qAlpha(l[col]) - qAlpha(r[col]))});
            sum += std::abs(qRed(l[col]) - qRed(r[col])) + std::abs(qGreen(l[col]) - qGreen(r[col])) +
                   std::abs(qBlue(l[col]) - qBlue(r[col])) + std::abs(qAlpha(l[col]) - qAlpha(r[col]));
            d.largest = std::max(d.largest, diff);
            if (diff > above)
                ++d.pixelsAbove;
        }
    }
    d.mean = sum / (4.0 * std::max(1, x.width() * x.height()));
    return d;
}

// Saves an image for a person to look at when ORLO_FLOOR_PNG_DIR names a folder.
inline void keep(const QImage& image, const QString& name)
{
    const QString dir = qEnvironmentVariable("ORLO_FLOOR_PNG_DIR");
    if (!dir.isEmpty())
        image.save(dir + u'/' + name + QStringLiteral(".png"));
}

} // namespace floortest
