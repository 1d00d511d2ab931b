#pragma once

#include <QString>

namespace platform {

// What every process of the program sets on its application object, right after making it: its names
// as the desktop sees them ("orlozell", shown as "青苔坞", desktop entry cn.orlo.zell) and `version`;
// that closing its windows never ends it (only the quit commands do, or the program for its helpers);
// and Qt's own texts (file dialogs, standard buttons, field menus) in Simplified Chinese like the rest
// of the program, whatever the desktop's language, where Qt's translations are installed. Main thread.
void setUpApplication(const QString& version);

// Has the global thread pool make the helper threads that Qt's raster engine hands the parts of a long
// fill to (a gradient across a painted shape, say) while the painting thread waits for them, so that
// they are made while the rest of the start-up runs rather than when the first picture waits for them.
// Returns at once. Main thread.
void startDrawingHelpers();

} // namespace platform
