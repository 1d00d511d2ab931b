/*
 * Two triggers, the ball's first picture and a timer, lead to the same run of start-up steps, and
 * whichever comes first wins. One flag closes the run to later calls as it begins, another marks
 * it complete. A waiting URL skips the wait and is handed on at the end, when the shell counts as
 * launched.
 */
#include "app/StartUp.h"

#include "app/DeskApp.h"
#include "bar/DeskBall.h"
#include "session/Log.h"
#include "session/Prefs.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>

StartUp::StartUp(DeskApp& app, DeskNet& net) : app_(app), net_(net) {}

void StartUp::waitFor(DeskBallView& ball)
{
    if (pendingURL_) {
        // This start shows the bar, which takes the ball's place before the ball is ever painted.
        goOn();
        return;
    }
    // The queue holds these closures without knowing this object, so each checks the weak pointer
    // in case it is gone by then.
    const QPointer<StartUp> self(this);
    const auto goOn = [self] {
        if (self)
            self->goOn();
    };
    // After the picture, so it reaches the screen before the long steps begin.
    connect(&ball, &DeskBallView::firstPainted, this, [goOn] { platform::MainQueue::shared().post(goOn); });
    platform::MainQueue::shared().after(DeskApp::kBallWaitSeconds, goOn);
}

void StartUp::goOn()
{
    if (finishing_)
        return;
    // Set before the first step, so a call made during the steps returns as well.
    finishing_ = true;
    const DeskApp::Services& services = app_.services();
    if (services.afterBall)
        services.afterBall();
    Q_EMIT shellSteps();
    if (services.startLan)
        services.startLan();
    // Connected before the damage report below, so that notices from there on can reach the log.
    connect(&net_, &DeskNet::toasted, this,
            [](const QString& text) { Log::write(QStringLiteral("提示：") + text); });
    Prefs::reportDamage([this](const QString& text) { net_.toastMsg(text); });
    net_.startWithStoredToken();
    SelfTests::arm(app_, net_, services.selfTests);
    watchScreens();

    launched_ = true;
    if (pendingURL_) {
        // Cleared before the signal, so its receivers find launched() true and no URL pending.
        pendingURL_ = false;
        Q_EMIT serveUrl();
    }
}

void StartUp::watchScreens()
{
    // Several signals arrive for one change; they are answered once.
    const auto changed = [this] { screensChange_.request(); };
    const auto watchScreen = [this, changed](QScreen* screen) {
        connect(screen, &QScreen::geometryChanged, this, changed);
        connect(screen, &QScreen::availableGeometryChanged, this, changed);
    };
    for (QScreen* screen : QGuiApplication::screens())
        watchScreen(screen);
    // A screen plugged in later needs its own geometry connections.
    connect(qApp, &QGuiApplication::screenAdded, this, [watchScreen, changed](QScreen* screen) {
        watchScreen(screen);
        changed();
    });
    connect(qApp, &QGuiApplication::screenRemoved, this, changed);
    connect(qApp, &QGuiApplication::primaryScreenChanged, this, changed);
}
