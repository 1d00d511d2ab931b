#pragma once

#include "kit/FloatingPanel.h"
#include "kit/PanelParts.h"
#include "session/DeskNet.h"
#include "session/GameDef.h"

#include <QList>
#include <QObject>
#include <QWidget>
#include <functional>

class DeskWindow;
class ElidedLabel;
class PlateButton;

// One game's tile in the picker: the game's symbol on a faint red plate, its name and how many play.
// A press (not the release) sends `tapped`.
class GameCell : public PressWidget {
    Q_OBJECT
public:
    explicit GameCell(const GameDef& game, QWidget* parent = nullptr);

    const GameDef& game() const { return game_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    GameDef game_;
};

// The picker's content: a title naming the person, a hint, the ten game tiles in five rows of two and
// a link to more games on the town's web site.
class GamePickerView : public QWidget {
    Q_OBJECT
public:
    explicit GamePickerView(QWidget* parent = nullptr);

    QString peerName;

    ElidedLabel* title() const { return title_; }
    ElidedLabel* hint() const { return hint_; }
    PlateButton* closeBtn() const { return closeBtn_; }
    PlateButton* more() const { return more_; }
    const QList<GameCell*>& cells() const { return cells_; }

    void doClose();
    // Opens the town's web site; the picker stays.
    void openMore();

Q_SIGNALS:
    // A press on a game's tile.
    void picked(const GameDef& game);
    // The close button: the picker is to hide.
    void closeRequested();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ElidedLabel* title_;
    ElidedLabel* hint_;
    PlateButton* closeBtn_;
    PlateButton* more_;
    QList<GameCell*> cells_;
};

// The game picker: a small floating window in which the user picks a game to invite a person to. A
// pick sends the invitation through the session at once (no confirmation) and hides the picker; the
// game is then played on the town's web site. One per process; hidden, never closed. Main thread.
//
//     GamePicker::shared().show(person, barWindow);
class GamePicker : public SharedPanel<GamePicker> {
    Q_OBJECT
public:
    explicit GamePicker(DeskNet& net = DeskNet::shared(), QObject* parent = nullptr);

    // Titles the picker for the person ("约 名字 玩一局"; "约人玩一局" without a name), makes a pick
    // invite that person, and shows it 8 above `above` (none: low on the main screen), with the
    // keyboard.
    void show(const DeskNet::Person& person, QWidget* above);

    GamePickerView* body() const { return body_; }

private:
    DeskNet& net_;
    GamePickerView* body_;
    DeskNet::Person person_; // whom a pick invites
};
