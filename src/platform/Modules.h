#pragma once

#include <QString>
#include <QtGlobal>

namespace platform {

// Parts of the program kept in modules beside it (lib<name>.so in the program's own folder), so that
// it starts and idles without the libraries those parts need. A module is loaded the first time one
// of its entries is asked for and stays for the rest of the run.

// The module's function `entry`, or none when the module cannot be loaded or lacks the function (the
// reason goes to the standard error). Any thread.
QFunctionPointer moduleEntry(const QString& name, const char* entry);

// Looks for modules in `folder` before the program's own (a program started from elsewhere, such as
// a test). Before the first module is asked for.
void setModuleFolder(const QString& folder);

} // namespace platform
