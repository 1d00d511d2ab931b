#pragma once

#include <QColor>
#include <QString>
#include <optional>

// Reads "#" followed by three or six hex digits (three are doubled: #abc is #aabbcc), trimmed and in
// any case; anything else gives the fallback.
QColor hexColor(const std::optional<QString>& text, const QColor& fallback);

// The colour with its sRGB red, green and blue multiplied by `factor`, each capped at 1; alpha kept.
QColor scaled(const QColor& color, qreal factor);

// The colour with its alpha set to `alpha` (0–1).
QColor withAlpha(QColor color, qreal alpha);

// The paper-and-ink palette of panels, cards, sheets and rows.
namespace Ink {
const QColor& paper();
const QColor& paper2();
const QColor& line();
const QColor& text();
const QColor& text2();
const QColor& red();
const QColor& redD();
const QColor& gold();
const QColor& goldL();
const QColor& live();
// Text drawn on a red fill.
const QColor& cream();
} // namespace Ink

// The palace palette of the floor scene, the name plates and a few bar widgets.
namespace Gong {
const QColor& wall();
const QColor& wallD();
const QColor& wallL();
const QColor& gold();
const QColor& goldL();
const QColor& goldD();
const QColor& jade();
const QColor& marble();
const QColor& marbleD();
const QColor& marbleS();
const QColor& bright();
const QColor& ink();
const QColor& woodD();
} // namespace Gong
