#pragma once

#include "platform/QueueTimer.h"
#include "session/Auth.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>

class HelperProbePage;
class QJsonObject;
class WebLink;

// The web engine's own process, as the program sees it. The town web window (with its page bridge
// and downloads) and the token bridge's probe pages run in a helper program, orlozell-web, so that
// the program starts and idles without the web engine: no engine library in the program, no engine
// process before the web is needed. A helper is started when a probe page or the web window is asked
// for, and is ended kLingerSeconds after it last showed a window, downloaded a file or held a probe
// page (a logout's removal or a welcome's token that follows the start-up read soon after finds it
// still there). Only one helper is talked to at a time; a new one waits in its own start until the
// one before has let go of the web profile.
// A process of its own rather than a module the program loads later: the engine cannot leave a
// process it has entered (its library stays mapped and its page processes keep running once the
// start-up's token read is done), and it wants the shared OpenGL context set up before the
// application object is made, which is the very start-up cost to avoid.
//
// What travels (WebLink, one JSON object per message, "k" naming it):
//   program → helper: "hello" and "keys" (the server address; the keys of the program's shortcuts),
//     "prepare", "open", "reload", "home" (the web window; each with the server address and a number),
//     "probe", "script", "stop", "drop" (probe pages by number);
//   helper → program: "log" (a line for the program's log), "badge" (the program's badge),
//     "busy" (whether it shows a window or downloads, and the last window message it had seen),
//     "closed" (the user closed the web window), "key" (a shortcut was pressed in its window),
//     "loaded" and "result" (probe pages).
// A helper that goes away while it still owes something fails it: its probe pages end as failed
// loads and their scripts answer an error (an invalid QVariant). Main thread only.
class WebHelper final : public QObject {
public:
    static constexpr double kLingerSeconds = 5;
    // A helper whose link has ended and that is still there after this long is stopped.
    static constexpr int kEndMs = 10000;

    // A started helper: the program's end of its link (a connected local socket descriptor, -1 when
    // it could not be started), and what to do once that link has ended (closed by the program, or by
    // the helper going away).
    struct Started {
        qintptr socket = -1;
        std::function<void()> ended;
    };
    // Starts a helper; on failure leaves the reason in `error`.
    using Launcher = std::function<Started(QString* error)>;

    explicit WebHelper(Launcher launch, QObject* parent = nullptr);
    ~WebHelper() override;

    // The program's: orlozell-web from the program's own folder.
    static WebHelper& shared();
    // Starts `program` with the helper's end of a new socket pair as descriptor 3 ("--link=3"), its
    // output going where the program's goes. A helper that ends while its link is open is logged.
    static Launcher processLauncher(const QString& program);

    // The keys of the program's shortcuts (QKeySequence's portable text), in order: the helper's
    // windows answer them too, and a press there comes back as onShortcut(index).
    void setShortcuts(const QStringList& keys);
    std::function<void(int index)> onShortcut;
    // The user closed the web window.
    std::function<void()> onWindowClosed;

    // The web window: shown, brought to the front and loaded at its start page; starts a helper when
    // none runs. False when no helper could be started (the reason is logged).
    bool openWindow();
    // Reloads its page, or sends it to the start page of the (new) server address; nothing unless the
    // running helper was asked to show the window.
    void reloadWindow();
    void windowHome();
    // The web window may be asked for soon (a menu that offers it opened): a helper is started when
    // none runs and readies its web engine and window, unseen, so the opening waits for less. Like a
    // probe page it keeps the helper only for kLingerSeconds.
    void prepareWindow();

    // Probe pages in the helper (none when no helper could be started), for the token bridge.
    ProbePageFactory probePages();

    bool running() const { return bool(link_); }
    // The helper showed a window or downloaded a file at its last word.
    bool busy() const { return busy_; }

private:
    friend class HelperProbePage;

    bool ensureRunning();
    void windowMessage(const QString& kind);
    void send(const QJsonObject& message);
    void received(const QJsonObject& message);
    void fromPage(const QJsonObject& message);
    void linkLost();
    void forget(quint64 page);
    void lingerOrStay();
    void end();

    Launcher launch_;
    std::unique_ptr<WebLink> link_;
    std::function<void()> ended_;
    QStringList keys_;
    bool windowAsked_ = false; // this helper was asked to show the web window
    bool busy_ = false;
    qint64 windowSerial_ = 0; // numbers the window messages, so an older "busy" cannot undo a newer ask
    qint64 answered_ = 0;     // the last window message the helper has answered (with "busy")
    quint64 nextPage_ = 0;
    std::map<quint64, HelperProbePage*> pages_;
    platform::QueueTimer linger_;
};
