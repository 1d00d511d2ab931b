#pragma once

// Opens the town's web site (the server address itself, without any user and password in it) in the
// default browser; nothing when the server address does not form a URL. No toast, no log line. Main thread.
void openTownSite();
