#pragma once

#include "platform/QueueTimer.h"
#include "session/Auth.h"
#include "web/HelperProtocol.h"
#include "web/WebLink.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <tuple>

class HelperProbePage;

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
// What travels is HelperProtocol's message set.
//
// The program watches its helper. Every request that expects an answer has a deadline: kAnswerSeconds,
// kLoadSeconds for a probe page's load, and kStartSeconds for a new helper's first words and its first
// use of the engine. A helper that misses one, ends while it is needed, or whose first word is not a
// Hello of this program's version is stopped (SIGTERM, then SIGKILL) and fails what it owes: its probe
// pages end as failed loads and their scripts answer an error (an invalid QVariant). When the web window
// was asked for, a new helper is started to show it, unless one failed already within
// kFailureWindowSeconds or the helper said why it cannot serve (Farewell); then the user is told, in a
// toast (trouble()) with the reason, that the web window cannot open. A helper that cannot be started
// at all is told the same way.
//
// A helper that goes is cleaned up after as a closed window is (windowClosed(): the badge) when its
// window was asked for. Requests ask the link itself whether it is open, so one made in the moment after
// a helper went, before the event loop has said so, goes to a new helper.
//
// The helper tells of its downloads under way. Should it end during one, the download's hidden files in
// the Downloads folder are removed once the process has gone, and the user is told the download broke
// off. Main thread only.
class WebHelper final : public QObject {
    Q_OBJECT
public:
    static constexpr double kLingerSeconds = 5;
    // A helper whose link the program closed and that is still there after this long is stopped.
    static constexpr double kEndSeconds = 10;
    // A stopped helper gets SIGTERM, and SIGKILL when it is still there after this long.
    static constexpr double kKillSeconds = 3;
    // How long a running helper may take to answer.
    static constexpr double kAnswerSeconds = 8;
    // A probe page's load: the token bridge gives up after its own time, the helper answers soon after.
    static constexpr double kLoadSeconds = Auth::kLoadSeconds + kAnswerSeconds;
    // A new helper's first answers: it may wait for the helper before it to let go of the web profile,
    // and the engine's first start takes a while.
    static constexpr double kStartSeconds = 30;
    // Of the helpers that fail within this time while the web window is asked for, only the first is
    // replaced on its own.
    static constexpr double kFailureWindowSeconds = 60;

    // A started helper: the program's end of its link (a connected local socket descriptor, -1 when
    // it could not be started), what to do once the program has closed that link (`ended`: the helper
    // ends by itself, and is stopped after kEndSeconds), and how to end it at once (`stop`: SIGTERM,
    // then SIGKILL after kKillSeconds).
    // `whenGone` runs a function once the process has ended (at once when it has), for what it may hold
    // until then.
    struct Started {
        qintptr socket = -1;
        std::function<void()> ended;
        std::function<void()> stop;
        std::function<void(std::function<void()>)> whenGone;
    };
    // Starts a helper; on failure leaves the reason in `error`.
    using Launcher = std::function<Started(QString* error)>;

    explicit WebHelper(Launcher launch, QObject* parent = nullptr);
    ~WebHelper() override;

    // The program's: orlozell-web from the program's own folder.
    static WebHelper& shared();
    // Starts `program` with the helper's end of a new socket pair as descriptor 3 ("--link=3"), its
    // output going where the program's goes. A missing program is named in the error. A helper that
    // ends abnormally is logged.
    static Launcher processLauncher(const QString& program);

    // The keys of the program's shortcuts (QKeySequence's portable text), in order: the helper's
    // windows answer them too, and a press there comes back as shortcutPressed(index).
    void setShortcuts(const QStringList& keys);

    // The web window: shown, brought to the front and loaded at its start page; starts a helper when
    // none runs. False when no helper could be started (the reason is logged and told).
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

    // A helper is there (one whose link has just ended counts until the program has cleaned up after
    // it; requests ask the link itself).
    bool running() const { return bool(link_); }
    // The helper showed a window or downloaded a file at its last word.
    bool busy() const { return busy_; }

Q_SIGNALS:
    // A press of the shortcut at `index` of setShortcuts' keys in one of the helper's windows.
    void shortcutPressed(int index);
    // The user closed the web window.
    void windowClosed();
    // Something the user must hear of, in Chinese: the web window cannot open, and why; a download broke
    // off.
    void trouble(const QString& text);

private:
    friend class HelperProbePage;

    bool ensureRunning();
    void windowRequest(const HelperProtocol::Message& request);
    void send(const HelperProtocol::Message& message);
    // A probe page's message: its answer is owed.
    void sendFromPage(const HelperProtocol::Message& message);
    void received(const HelperProtocol::Message& message);
    void heard(const HelperProtocol::Hello& m);
    void heard(const HelperProtocol::Farewell& m);
    void heard(const HelperProtocol::LogLine& m);
    void heard(const HelperProtocol::Badge& m);
    void heard(const HelperProtocol::Busy& m);
    void heard(const HelperProtocol::Closed& m);
    void heard(const HelperProtocol::Shortcut& m);
    void heard(const HelperProtocol::Loaded& m);
    void heard(const HelperProtocol::Result& m);
    void heard(const HelperProtocol::DownloadBegan& m);
    void heard(const HelperProtocol::DownloadEnded& m);
    // What a helper has no business saying is dropped.
    template <class Other> void heard(const Other&) {}
    HelperProbePage* pageOf(qint64 id) const;

    // What the helper owes an answer to, each with its deadline.
    enum class Owed { Hello, Window, Load, Script };
    using OwedKey = std::tuple<Owed, qint64, qint64>;
    void expect(OwedKey key, double seconds);
    void answered(OwedKey key);
    void missed(double seconds);

    // How a helper failed: it missed a deadline, its link ended, its first word was not this version's
    // Hello, or it said why it cannot serve.
    enum class Failure { Silent, Lost, Refused, Said };
    void linkLost();
    // The link ended; `quiet` when the program learns of it as the user asks for something, which starts
    // a new helper anyway.
    void lost(bool quiet);
    void failed(Failure why, const QString& reason, bool quiet = false);
    void failPages();
    // Logs the downloads a failed helper left and removes their files once it is gone; the words for
    // the user, or empty.
    static QString removeBroken(const std::map<qint64, HelperProtocol::DownloadBegan>& broken,
                                const std::function<void(std::function<void()>)>& whenGone);
    // Whether reload and home have a window to reach; a helper just gone is replaced for it.
    bool windowStillThere();
    void forget(quint64 page);
    void lingerOrStay();
    void end();
    void close(bool stop);

    Launcher launch_;
    std::unique_ptr<WebLink> link_;
    Started started_;
    bool greeted_ = false;  // the helper said Hello with this program's version
    bool refused_ = false;  // its first word was not that
    bool engineUp_ = false; // it has answered a window request or a probe page
    QString farewell_;      // why it said it cannot serve
    std::map<OwedKey, std::unique_ptr<platform::QueueTimer>> owed_;
    QString startError_;
    QStringList keys_;
    bool windowAsked_ = false;  // this helper was asked to show the web window
    bool windowWanted_ = false; // the user asked for the web window and has not closed it
    QList<double> failures_;    // when helpers failed while the web window was wanted (uptime)
    std::map<qint64, HelperProtocol::DownloadBegan> downloads_; // the helper's downloads under way
    bool busy_ = false;
    qint64 windowSerial_ = 0; // numbers the window messages, so an older "busy" cannot undo a newer ask
    qint64 answered_ = 0;     // the last window message the helper has answered (with "busy")
    qint64 openSerial_ = 0;   // this helper's first opening of the window
    quint64 nextPage_ = 0;
    std::map<quint64, HelperProbePage*> pages_;
    platform::QueueTimer linger_;
};
