/*
 * Turns hex texts into colours, derives variants of a colour and holds two fixed palettes. A
 * palette colour is built on the first call of its accessor and then shared by reference for the
 * rest of the run. The Gong accessors read their literals through hexColor with an Ink colour as
 * fallback, so that Ink colour is built first.
 */
#include "session/Palette.h"

#include <algorithm>

QColor hexColor(const std::optional<QString>& text, const QColor& fallback)
{
    if (!text)
        return fallback;
    QString s = text->trimmed().toLower();
    if (!s.startsWith(u'#'))
        return fallback;
    s.remove(0, 1);
    if (s.size() == 3)
        s = QString(s[0]) + s[0] + s[1] + s[1] + s[2] + s[2];
    // Eight digits, as in a form with alpha, also end here.
    if (s.size() != 6)
        return fallback;
    // toUInt alone would also accept a 0x prefix, so "#0x12ab" would pass as six digits. After
    // this check the conversion below cannot fail.
    for (const QChar c : s) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')))
            return fallback;
    }
    // For "#C9A44C" the three bytes are 201, 164 and 76.
    const uint v = s.toUInt(nullptr, 16);
    return QColor::fromRgb((v >> 16) & 255, (v >> 8) & 255, v & 255);
}

QColor withAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}

QColor scaled(const QColor& color, qreal factor)
{
    const QColor rgb = color.toRgb();
    if (!rgb.isValid())
        return color;
    // With a factor of 1.5, a channel of 0.8 would reach 1.2 and is held at 1, while 0.4 becomes
    // 0.6.
    const auto cap = [factor](float c) { return std::min<float>(1.0f, c * float(factor)); };
    return QColor::fromRgbF(cap(rgb.redF()), cap(rgb.greenF()), cap(rgb.blueF()), rgb.alphaF());
}

// The local static is initialised once even when several threads make the first call, and it does
// not depend on the order in which globals are set up.
#define ORLO_COLOR(name, expr)                                                                          \
    const QColor& name()                                                                                \
    {                                                                                                   \
        static const QColor c = expr;                                                                   \
        return c;                                                                                       \
    }

namespace Ink {
ORLO_COLOR(paper, QColor(251, 246, 233))
ORLO_COLOR(paper2, QColor(241, 232, 212))
ORLO_COLOR(line, QColor::fromRgbF(110 / 255.f, 90 / 255.f, 60 / 255.f, 0.18f))
ORLO_COLOR(text, QColor(58, 51, 44))
ORLO_COLOR(text2, QColor(138, 124, 100))
ORLO_COLOR(red, QColor(178, 58, 44))
ORLO_COLOR(redD, QColor(140, 42, 32))
ORLO_COLOR(gold, QColor(217, 166, 60))
ORLO_COLOR(goldL, QColor(240, 206, 107))
ORLO_COLOR(live, QColor(95, 191, 124))
ORLO_COLOR(cream, QColor(251, 243, 224))
} // namespace Ink

namespace Gong {
ORLO_COLOR(wall, hexColor(QStringLiteral("#9E2B26"), Ink::red()))
ORLO_COLOR(wallD, hexColor(QStringLiteral("#78201C"), Ink::redD()))
ORLO_COLOR(wallL, hexColor(QStringLiteral("#B8423A"), Ink::red()))
ORLO_COLOR(gold, hexColor(QStringLiteral("#C9A44C"), Ink::gold()))
ORLO_COLOR(goldL, hexColor(QStringLiteral("#E8C86A"), Ink::goldL()))
ORLO_COLOR(goldD, hexColor(QStringLiteral("#94742B"), Ink::gold()))
ORLO_COLOR(jade, hexColor(QStringLiteral("#2E6B5E"), Ink::text2()))
ORLO_COLOR(marble, hexColor(QStringLiteral("#EDE4D2"), Ink::paper()))
ORLO_COLOR(marbleD, hexColor(QStringLiteral("#D3C8B2"), Ink::paper2()))
ORLO_COLOR(marbleS, hexColor(QStringLiteral("#B9B0A0"), Ink::text2()))
ORLO_COLOR(bright, hexColor(QStringLiteral("#F5D06A"), Ink::goldL()))
ORLO_COLOR(ink, hexColor(QStringLiteral("#3A2E26"), Ink::text()))
ORLO_COLOR(woodD, hexColor(QStringLiteral("#472F1F"), Ink::redD()))
} // namespace Gong

#undef ORLO_COLOR
