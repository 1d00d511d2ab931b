#pragma once

#include <QFont>
#include <QString>
#include <functional>

// Fonts by logical-pixel size. Sizes in the program's drawing code are logical pixels and often
// fractional (12.5); QFont::setPixelSize takes whole pixels only, so the size is set in points through
// the screen's logical resolution.
namespace platform {

// The point size that renders at `px` logical pixels on a screen of `logicalDpi`.
qreal pointSizeForPixels(qreal px, qreal logicalDpi);
// The logical resolution of the primary screen (96 without a screen).
qreal logicalDpi();

// The family of the system user-interface font ("Noto Sans CJK SC" when installed).
QString systemFamily(const std::function<bool(const QString&)>& hasFamily);
// Card and panel headings: "Songti SC" bold when installed, else "Noto Serif CJK SC" bold, else the
// system font semibold. Returns the family and the weight.
struct FamilyChoice {
    QString family;
    QFont::Weight weight;
};
FamilyChoice headingFamily(const std::function<bool(const QString&)>& hasFamily);

// The system font at px logical pixels with the given weight.
QFont systemFont(qreal px, QFont::Weight weight = QFont::Normal);
// The heading font at px logical pixels.
QFont headingFont(qreal px);
// Sets a font's size in logical pixels.
void setPixelSizeF(QFont& font, qreal px);

} // namespace platform
