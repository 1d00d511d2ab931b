#pragma once

#include <QString>

namespace platform {

// Keeps the program off a session bus of its own. Without DBUS_SESSION_BUS_ADDRESS and without the
// user's bus at $XDG_RUNTIME_DIR/bus (a bare X session), the first use of the session bus, by the
// program or by Qt, would start a bus daemon through D-Bus autolaunch that stays after the program
// quits. Then this sets the address to "disabled:", which no bus answers, so every feature that needs
// the bus (showing a file in the file manager, the launcher badge, the tray host) finds none and falls
// back; processes the program starts inherit it. Anything set, or a bus at the usual place, is left
// as it is. Call it first in main(), before the application object is made.
void avoidSessionBusAutolaunch();

// What every process of the program sets on its application object, right after making it: its names
// as the desktop sees them ("orlozell", shown as "青苔坞", desktop entry cn.orlo.zell) and `version`;
// that closing its windows never ends it (only the quit commands do, or the program for its helpers);
// and Qt's own texts (file dialogs, standard buttons, field menus) and its default locale (names of file
// types, numbers in widgets) in Simplified Chinese like the rest of the program, whatever the desktop's
// language: Qt's translation where it is installed, and the program's own words for the type names of
// files that it lacks ("文件夹"). Main thread.
void setUpApplication(const QString& version);

// Has the global thread pool make the helper threads that Qt's raster engine hands the parts of a long
// fill to (a gradient across a painted shape, say) while the painting thread waits for them, so that
// they are made while the rest of the start-up runs rather than when the first picture waits for them.
// Returns at once. Main thread.
void startDrawingHelpers();

} // namespace platform
