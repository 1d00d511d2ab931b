#pragma once

class QWebEngineProfile;

namespace platform {

// The program's one web profile: named and persistent, so the town's local storage and cookies
// survive a restart, and shared by every page the program loads (the token bridge and the web
// window), so both see the same local storage per server origin. Data lives in
// $XDG_DATA_HOME/欧洛天地/web, the HTTP cache in $XDG_CACHE_HOME/欧洛天地/web. Its user agent is the
// engine's own followed by " OrloMac/2.0". Made on first use on
// the main thread, after the application object; owned by the application object.
QWebEngineProfile& webProfile();

} // namespace platform
