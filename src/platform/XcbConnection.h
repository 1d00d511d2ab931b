#pragma once

struct xcb_connection_t;

namespace platform {

// Qt's own connection to the X server, or none when the program does not run on X11. Requests sent on
// it go in order with Qt's own. Main thread, once the application object is made.
xcb_connection_t* qtXcbConnection();

} // namespace platform
