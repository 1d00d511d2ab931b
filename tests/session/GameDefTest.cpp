/*
 * Pins the game list: ten ids in picker order, plus the complete record of the first, the sixth
 * and the last game.
 */
#include "session/GameDef.h"

#include <gtest/gtest.h>

TEST(GameDef, TheTenGamesInPickerOrder)
{
    QStringList ids;
    for (const GameDef& g : GameDef::all())
        ids << g.id;
    EXPECT_EQ(
        ids, (QStringList{"gomoku", "xq", "animal", "tiaoqi", "uno", "ddz", "tank", "draw", "idiom", "bus"}));
    EXPECT_EQ(GameDef::all().first(), (GameDef{"gomoku", "五子棋", "2 人对弈", "circle.grid.3x3"}));
    EXPECT_EQ(GameDef::all().at(5), (GameDef{"ddz", "斗地主", "3 人", "crown"}));
    EXPECT_EQ(GameDef::all().last(), (GameDef{"bus", "追公交", "2~6 人", "bus"}));
}
