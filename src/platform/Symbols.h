#pragma once

#include <QColor>
#include <QImage>
#include <QSizeF>
#include <QString>

// A small set of line symbols painted by the program, looked up by the names the program's views use
// for them ("envelope", "house", "person.2", …). Each symbol is drawn in one colour on a transparent
// image; its size follows a point size the way text does (a 15-point symbol is about 18 pixels wide).
// Unknown names give nothing, and the caller then draws no symbol. Pure painting, any thread.
namespace platform {

// Whether a symbol of that name exists.
bool hasSymbol(const QString& name);
// The symbol's size in logical pixels at a point size; empty for an unknown name.
QSizeF symbolSize(const QString& name, qreal pointSize);
// The symbol painted in `color` at a point size, for a device pixel ratio (the image carries it);
// a null image for an unknown name.
QImage symbolImage(const QString& name, qreal pointSize, const QColor& color, qreal devicePixelRatio = 1);

} // namespace platform
