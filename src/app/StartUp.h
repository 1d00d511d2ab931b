#pragma once

#include "platform/MainQueue.h"

#include <QObject>

class DeskApp;
class DeskBallView;
class DeskNet;

// The start-up after the ball. The ball is built first and alone; the rest waits until it is on the
// screen (its first picture, or DeskApp::kBallWaitSeconds at the latest), since the web engine behind
// the token bridge alone would keep it from being painted for a good part of a second. Then the steps
// run once, in this order: the program's own (the services' afterBall), the shell's (shellSteps), the
// LAN server, notices to the log, reports of damaged preferences, the session with the stored login
// token, the self-tests and the watch on the screens. A URL that arrived before is served after them.
// Main thread; a part of DeskApp.
class StartUp : public QObject {
    Q_OBJECT
public:
    StartUp(DeskApp& app, DeskNet& net);

    // Goes on once `ball` has painted, or after the wait; at once when a URL is waiting.
    void waitFor(DeskBallView& ball);
    // Runs the steps, unless they ran.
    void goOn();
    // A URL came before the steps ran: it is served after them.
    void holdUrl() { pendingURL_ = true; }

    bool launched() const { return launched_; }
    bool pendingURL() const { return pendingURL_; }

Q_SIGNALS:
    // The shell's own steps: the status menu, the shortcuts, the fullscreen watch, the ball's counts.
    void shellSteps();
    // The URL that waited is to be served: the bar comes out.
    void serveUrl();
    // The screens changed (once for the several signals of one change).
    void screensChanged();

private:
    void watchScreens();

    DeskApp& app_;
    DeskNet& net_;
    bool finishing_ = false;
    bool launched_ = false;
    bool pendingURL_ = false;
    platform::NextTurn screensChange_{[this] { Q_EMIT screensChanged(); }};
};
