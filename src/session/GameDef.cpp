/*
 * Holds the fixed table of the town's games and hands it out by reference, so that everything that
 * lists or names a game reads the same entries.
 */
#include "session/GameDef.h"

const QList<GameDef>& GameDef::all()
{
    // Built on the first call and kept until the program ends, so the reference stays valid for
    // callers. Each row fills id, name, sub and symbol by position; all four are QString, so
    // swapped values would still compile.
    static const QList<GameDef> games = {
        {QStringLiteral("gomoku"), QStringLiteral("五子棋"), QStringLiteral("2 人对弈"),
         QStringLiteral("circle.grid.3x3")},
        {QStringLiteral("xq"), QStringLiteral("中国象棋"), QStringLiteral("2 人对弈"),
         QStringLiteral("circle.grid.cross")},
        {QStringLiteral("animal"), QStringLiteral("斗兽棋"), QStringLiteral("2 人对弈"),
         QStringLiteral("pawprint")},
        {QStringLiteral("tiaoqi"), QStringLiteral("跳棋"), QStringLiteral("2~6 人"),
         QStringLiteral("triangle")},
        {QStringLiteral("uno"), QStringLiteral("最后一张"), QStringLiteral("2~6 人"),
         QStringLiteral("rectangle.on.rectangle")},
        {QStringLiteral("ddz"), QStringLiteral("斗地主"), QStringLiteral("3 人"), QStringLiteral("crown")},
        {QStringLiteral("tank"), QStringLiteral("坦克小队"), QStringLiteral("2~4 人"),
         QStringLiteral("scope")},
        {QStringLiteral("draw"), QStringLiteral("你画我猜"), QStringLiteral("2~6 人"),
         QStringLiteral("paintbrush")},
        {QStringLiteral("idiom"), QStringLiteral("成语接龙"), QStringLiteral("2~6 人"),
         QStringLiteral("character.book.closed")},
        {QStringLiteral("bus"), QStringLiteral("追公交"), QStringLiteral("2~6 人"), QStringLiteral("bus")},
    };
    return games;
}
