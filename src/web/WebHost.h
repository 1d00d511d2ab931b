#pragma once

#include "platform/MainQueue.h"

#include <QList>
#include <QObject>
#include <map>
#include <memory>

class QAction;
class QJsonArray;
class QJsonObject;
class WebLink;
class WebProbePage;
class ZellWindowController;
namespace platform {
class AppBadge;
}

// The web helper's side of its link with the program (see WebHelper for what travels): it serves
// the program's requests with the web engine.
//  - The web window is made on the first "prepare" or "open" and kept, unseen until an "open": each
//    "open" shows it, brings it to the front and loads the start page, "reload" and "home" reach it
//    once it exists. Each of them first takes the server address it carries.
//  - Probe pages are made, loaded, scripted, stopped and dropped by the program's numbers.
//  - The program's shortcut keys work in the helper's windows and are passed back as "key".
//  - "busy" tells the program whether the helper shows a window or downloads, after every window
//    request and whenever that changes; "closed" tells it that the user closed the web window.
//  - While the host lives, the process's log lines and badge go to the program.
// Main thread only.
class WebHost final : public QObject {
public:
    explicit WebHost(WebLink& link, QObject* parent = nullptr);
    ~WebHost() override;

    // The web window, once the program asked for it.
    ZellWindowController* window() const { return zell_.get(); }

private:
    void received(const QJsonObject& message);
    void windowRequest(const QString& kind, const QJsonObject& message);
    void makeWindow();
    void probeRequest(const QString& kind, const QJsonObject& message);
    void setKeys(const QJsonArray& keys);
    void tellBusy(bool always);
    bool eventFilter(QObject* watched, QEvent* event) override;

    WebLink& link_;
    std::unique_ptr<platform::AppBadge> badge_;
    std::unique_ptr<ZellWindowController> zell_;
    std::map<qint64, std::unique_ptr<WebProbePage>> probes_;
    QList<QAction*> keys_;
    bool busy_ = false;
    qint64 serial_ = 0;
    platform::NextTurn busyCheck_{[this] { tellBusy(false); }};
};
