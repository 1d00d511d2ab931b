#pragma once

#include <QString>
#include <QUrl>

// Where a navigation of the town web window may go. Pure functions and one small value class; no
// engine, no window. Main thread (the gesture) / any thread (the functions).

enum class NavigationDecision {
    Allow,       // the web view loads it
    OpenOutside, // the desktop opens it (the user's browser or mail program); the web view does not
    Refuse,      // nobody opens it
};

// Decides one navigation. `home` is the town's base address; `targetsFrame` is false for a navigation
// that asks for a new window; `userInitiated` says the user's own click or key led to it.
//  - no URL: allowed;
//  - http and https on the home host (host text compared exactly; two absent hosts are equal) into a
//    frame: allowed;
//  - other http and https, and mailto: opened outside when the user asked for it, refused otherwise
//    (a page cannot make the desktop open addresses on its own, nor hand over other schemes);
//  - about, data, blob, ws and wss: allowed;
//  - any other scheme, or none: refused.
// Schemes count in lower case.
NavigationDecision decideNavigation(const QUrl& url, const QUrl& home, bool targetsFrame, bool userInitiated);

// Remembers the user's last input in the web view, so a navigation can be told apart from one the page
// started on its own. An input counts for kLifespan seconds of uptime (platform::Clock), as the
// engine's own user activation does, and lets at most one address be handed outside.
class UserGesture {
public:
    static constexpr double kLifespan = 5;

    // A mouse press or release, a key press or a touch in the web view.
    void note();
    // True when an input is recent; consumes it.
    bool take();
    // True when an input is recent; leaves it.
    bool recent() const;

private:
    double at_ = -1;
    bool live_ = false;
};

// How a failed load is told to the user: a short Chinese text for an error of the engine. `domain` is
// the kind of error (the engine's error domains; HttpStatus: the server answered with an error status
// and nothing to show), `code` the engine's network error number (or the status), `fallback` the
// engine's own text. A cancellation (a load replaced, stopped, refused or turned into a download) is
// not a failure: isCancellation says so.
enum class LoadErrorDomain { None, Internal, Connection, Certificate, Http, Ftp, Dns, HttpStatus };
QString loadErrorText(LoadErrorDomain domain, int code, const QString& fallback);
bool isCancellation(LoadErrorDomain domain, int code);
