#pragma once

#include <QList>
#include <QString>

// One of the town's games. The games themselves are played on the town's web site; the program only
// names them, invites people to them and lists them.
struct GameDef {
    QString id;     // the game's key in invitations
    QString name;   // shown name
    QString sub;    // how many people play
    QString symbol; // name of the symbol drawn on the game's tile

    // The ten games, in the order of the game picker and the rooms pane.
    static const QList<GameDef>& all();

    bool operator==(const GameDef&) const = default;
};
