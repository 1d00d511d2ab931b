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

// Takes the web profile for this process until it ends: one engine at a time may use its folders (a
// second would find the local storage locked by the first and keep nothing it writes there). Waits up
// to `seconds` for a process that still holds it (the web helper before, ending); false when it did
// not come free. Call before the profile is first used.
bool holdWebProfile(double seconds);

} // namespace platform
