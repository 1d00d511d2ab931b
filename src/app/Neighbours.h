#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class QAction;
class QWidget;

// What the desktop shell asks of the program's other windows: the settings window, the office
// toolbox, the town web window and the LAN transfer. Each call is the one place the shell reaches that
// window through, so the shell's own code and its tests need not know how the windows are made. Main
// thread.
namespace Neighbours {

// The settings window, placed over `above` (the bar's window, or none).
void showSettings(QWidget* above);
// The office toolbox, placed over `above`.
void showOffice(QWidget* above);
// The office self-test: runs the tool with that id on the files, as the office panel does after the
// user chose them, without asking anything; an unknown id does nothing.
void debugRunOffice(const QString& id, const QStringList& files);

// The town web window, in the web helper: shown, brought to the front, and (re)loaded at its start
// page; the helper is started when none runs. When it is closed and nothing of the program is shown,
// the program's badge goes. When no helper can show it, or a download in it broke off, the user is
// told why on the bar (DeskApp::tell).
void openTownWeb();
// A menu that offers the web window opened: the helper gets its engine and window ready, unseen, in
// case the web window is chosen (it ends again soon when it is not).
void prepareTownWeb();
// Reloads the web window's page; nothing unless it was opened in the running helper.
void reloadTownWeb();
// Sends the web window to its start page after the server changed; nothing unless it was opened in
// the running helper.
void townWebHome();
// The program's shortcuts work in the web window as in the program's own windows.
void shareShortcuts(const QList<QAction*>& shortcuts);

// Starts the LAN share server (once per run; a server that cannot start is logged and left out). With
// ORLO_LAN_OFF set (tests of the whole program) it only logs that it stays off.
void startLan();
// Shows the LAN transfer window.
void showLan();

} // namespace Neighbours
