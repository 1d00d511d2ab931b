#pragma once

#include "platform/MainQueue.h"
#include "web/HelperProtocol.h"

#include <QList>
#include <QObject>
#include <map>
#include <memory>
#include <set>

class QAction;
class WebLink;
class WebProbePage;
class ZellWindowController;
namespace platform {
class AppBadge;
}

// The web helper's side of its link with the program (HelperProtocol's messages): it serves the
// program's requests with the web engine.
//  - It first says Hello with its version; a program whose Hello names another version (or that says
//    anything else first) is told why in a Farewell, and the helper ends.
//  - The web window is made on the first "prepare" or "open" and kept, unseen until an "open": each
//    "open" shows it, brings it to the front and loads the start page, "reload" and "home" reach it
//    once it exists. Each of them first takes the server address it carries.
//  - Probe pages are made, loaded, scripted, stopped and dropped by the program's numbers. Every probe
//    gets its Loaded, one dropped before its load ended too, and every script its Result.
//  - The program's shortcut keys work in the helper's windows and are passed back as "key".
//  - "busy" tells the program whether the helper shows a window or downloads, after every window
//    request and whenever that changes; "closed" tells it that the user closed the web window.
//  - Each download is told as it begins (before the engine writes to it) and as it ends, with its
//    hidden name in the Downloads folder, so the program can remove it should this process end
//    without doing so.
//  - While the host lives, the process's log lines and badge go to the program.
// Main thread only.
class WebHost final : public QObject {
    Q_OBJECT
public:
    explicit WebHost(WebLink& link, QObject* parent = nullptr);
    ~WebHost() override;

    // The web window, once the program asked for it.
    ZellWindowController* window() const { return zell_.get(); }

    // Tells the program why this helper cannot serve it (the line its log keeps), waiting up to
    // kFlushMs until that is written, then emits saidFarewell(): the helper is to end.
    static constexpr int kFlushMs = 2000;
    void farewell(const QString& reason);

Q_SIGNALS:
    void saidFarewell();

private:
    void received(const HelperProtocol::Message& message);
    void heard(const HelperProtocol::Hello& m);
    void heard(const HelperProtocol::Keys& m);
    template <HelperProtocol::Kind K> void heard(const HelperProtocol::WindowRequest<K>& m);
    void heard(const HelperProtocol::Probe& m);
    void heard(const HelperProtocol::Script& m);
    void heard(const HelperProtocol::StopPage& m);
    void heard(const HelperProtocol::DropPage& m);
    // What the program has no business saying is dropped.
    template <class Other> void heard(const Other&) {}
    void makeWindow();
    void tellDownloads();
    void setKeys(const QStringList& keys);
    void tellBusy(bool always);
    bool eventFilter(QObject* watched, QEvent* event) override;

    WebLink& link_;
    std::unique_ptr<platform::AppBadge> badge_;
    std::unique_ptr<ZellWindowController> zell_;
    std::map<qint64, std::unique_ptr<WebProbePage>> probes_;
    std::set<qint64> unreported_; // probes whose load has not ended yet
    std::set<quint32> told_;      // the downloads the program knows of
    QList<QAction*> keys_;
    bool greeted_ = false; // the program said Hello with this helper's version
    bool busy_ = false;
    qint64 serial_ = 0;
    platform::NextTurn busyCheck_{[this] { tellBusy(false); }};
};
