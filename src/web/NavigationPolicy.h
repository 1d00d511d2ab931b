#pragma once

#include <QList>
#include <QString>
#include <QUrl>

// Where a navigation of the town web window may go. Pure functions and one small value class; no
// engine, no window. Main thread (ClickedAddress) / any thread (the functions).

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

// The one address the user's own click or key asked for in the web view, and the navigation that
// follows it. Only that address may leave the web window or be saved; whatever the page does on its
// own, or does with the user's input, may not.
//  - A real press or key in the view (input()) forgets what was asked before. The page bridge then
//    reports, from a script world the page cannot reach, the link or form button under the trusted
//    click that followed (clicked()); it counts only within kLifespan of a real input.
//  - The record lasts kLifespan seconds of uptime (platform::Clock). It is used by the first navigation
//    (of the main frame or of a frame: the link the user clicked may sit in either), new window or
//    download that goes to exactly its address, and dropped on the next input and when another page
//    starts to load in the view.
//  - A main-frame navigation that used it is followed through its server's redirects until a new
//    document comes or another navigation replaces it: a redirect counts only while no document came
//    since. A frame's redirects are never followed (which frame one comes from is not known), but what
//    a frame's navigation turns into is still the file the user asked for.
// Main thread.
class ClickedAddress {
public:
    static constexpr double kLifespan = 2;

    // A mouse press, key press or touch in the view.
    void input();
    // The bridge resolved the element under a trusted click: `url` is its absolute address,
    // `downloadLink` says it carries a download attribute.
    void clicked(const QUrl& url, bool downloadLink);

    // A navigation of the main frame, or of a frame, that is not a redirect. True when it goes to the
    // recorded address; the record is used, and the navigation is followed from here.
    bool navigates(const QUrl& url, bool mainFrame = true);
    // A redirect in the main frame. `newDocument` says a document was committed since the followed
    // navigation began, so this is the new page's own doing. True when it is one of the server's
    // redirects of the followed navigation; its address joins the navigation.
    bool redirected(const QUrl& url, bool newDocument);
    // A new window the page asks for. True when it is the recorded address, which it uses.
    bool opensWindow(const QUrl& url);
    // A download the engine starts. True when it is the followed navigation turned into a file, or the
    // recorded download link; either is used.
    bool downloads(const QUrl& url);

    // Another page began to load in the view (a navigation that was not the user's was let in), or a
    // new document came into the main frame: the record goes, and the followed navigation is over.
    void pageChanged();
    // The followed navigation was handed to the desktop and leaves the view.
    void handedOut();

    // A navigation the user asked for is under way.
    bool following() const { return !followed_.isEmpty(); }

private:
    bool recordLive() const;
    void forget();

    double inputAt_ = -1;
    QUrl record_;
    bool recordDownload_ = false;
    double recordAt_ = -1;
    QList<QUrl> followed_; // the user's navigation and its redirects so far
    bool followedInFrame_ = false;
};

// How a failed load is told to the user: a short Chinese text for an error of the engine. `domain` is
// the kind of error (the engine's error domains; HttpStatus: the server answered with an error status
// and nothing to show), `code` the engine's network error number (or the status), `fallback` the
// engine's own text. A cancellation (a load replaced, stopped, refused or turned into a download) is
// not a failure: isCancellation says so.
enum class LoadErrorDomain { None, Internal, Connection, Certificate, Http, Ftp, Dns, HttpStatus };
QString loadErrorText(LoadErrorDomain domain, int code, const QString& fallback);
bool isCancellation(LoadErrorDomain domain, int code);
