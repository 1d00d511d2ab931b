/*
 * Turns logical-pixel sizes into point sizes and picks font families by what is installed. The
 * choosing functions take the lookup as a parameter; systemFont() and headingFont() pass them the
 * font database's.
 */
#include "platform/Fonts.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QScreen>

namespace platform {

namespace {
bool installed(const QString& family)
{
    // fontconfig substitutes a missing family silently, so ask the database, not QFontInfo.
    return QFontDatabase::hasFamily(family);
}
} // namespace

qreal pointSizeForPixels(qreal px, qreal dpi)
{
    // A point is 1/72 inch, so 12.5 px at 96 dpi gives 12.5 * 72 / 96 = 9.375 points. A dpi of
    // zero or less counts as 96.
    return px * 72.0 / (dpi > 0 ? dpi : 96.0);
}

qreal logicalDpi()
{
    if (qGuiApp) {
        if (QScreen* screen = QGuiApplication::primaryScreen())
            return screen->logicalDotsPerInchY();
    }
    return 96.0;
}

QString systemFamily(const std::function<bool(const QString&)>& hasFamily)
{
    QString cjk = QStringLiteral("Noto Sans CJK SC");
    if (hasFamily(cjk))
        return cjk;
    return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
}

FamilyChoice headingFamily(const std::function<bool(const QString&)>& hasFamily)
{
    const QString songti = QStringLiteral("Songti SC");
    if (hasFamily(songti))
        return {songti, QFont::Bold};
    const QString serif = QStringLiteral("Noto Serif CJK SC");
    if (hasFamily(serif))
        return {serif, QFont::Bold};
    // systemFamily() may still find Noto Sans CJK SC here; either of its results is set in
    // DemiBold.
    return {systemFamily(hasFamily), QFont::DemiBold};
}

void setPixelSizeF(QFont& font, qreal px)
{
    font.setPointSizeF(pointSizeForPixels(px, logicalDpi()));
}

QFont systemFont(qreal px, QFont::Weight weight)
{
    QFont font(systemFamily(installed));
    font.setWeight(weight);
    setPixelSizeF(font, px);
    return font;
}

QFont headingFont(qreal px)
{
    const FamilyChoice choice = headingFamily(installed);
    QFont font(choice.family);
    font.setWeight(choice.weight);
    setPixelSizeF(font, px);
    return font;
}

} // namespace platform
