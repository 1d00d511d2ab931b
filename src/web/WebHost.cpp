#include "web/WebHost.h"

#include "platform/AppBadge.h"
#include "session/Config.h"
#include "session/Log.h"
#include "web/WebLink.h"
#include "web/WebProbePage.h"
#include "web/ZellWindow.h"

#include <QAction>
#include <QApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QKeySequence>
#include <QThread>
#include <QWidget>

namespace {

const QString kKind = QStringLiteral("k");

// The program's badge, as this process sets it: passed on to the program.
class ForwardedBadge final : public platform::AppBadge {
public:
    explicit ForwardedBadge(WebLink& link) : link_(link) {}

protected:
    void publish(const std::optional<QString>& label) override
    {
        QJsonObject m{{kKind, QStringLiteral("badge")}};
        if (label)
            m.insert(QStringLiteral("label"), *label);
        link_.send(m);
    }

private:
    WebLink& link_;
};

bool shownWindow(const QWidget* w)
{
    return w->isVisible() && w->windowType() != Qt::Popup && w->windowType() != Qt::ToolTip;
}

} // namespace

WebHost::WebHost(WebLink& link, QObject* parent)
    : QObject(parent), link_(link), badge_(std::make_unique<ForwardedBadge>(link))
{
    platform::AppBadge::install(badge_.get());
    // Lines written on other threads go through the main queue, so the link is used on its own thread.
    Log::forwardTo([this](const QString& line) {
        const auto send = [this, line] {
            link_.send({{kKind, QStringLiteral("log")}, {QStringLiteral("line"), line}});
        };
        if (QThread::currentThread() == thread())
            send();
        else
            platform::MainQueue::shared().post(send);
    });
    link_.onMessage = [this](const QJsonObject& m) { received(m); };
    // Windows appear and go by the user's hand too (closing, the developer tools).
    qApp->installEventFilter(this);
}

WebHost::~WebHost()
{
    qApp->removeEventFilter(this);
    link_.onMessage = nullptr;
    probes_.clear();
    zell_.reset();
    Log::forwardTo({});
    platform::AppBadge::install(nullptr);
}

void WebHost::received(const QJsonObject& m)
{
    const QString kind = m.value(kKind).toString();
    if (kind == QStringLiteral("hello") || kind == QStringLiteral("keys")) {
        if (m.contains(QStringLiteral("server")))
            Config::setServerString(m.value(QStringLiteral("server")).toString());
        setKeys(m.value(QStringLiteral("keys")).toArray());
    } else if (kind == QStringLiteral("prepare") || kind == QStringLiteral("open") ||
               kind == QStringLiteral("reload") || kind == QStringLiteral("home")) {
        windowRequest(kind, m);
    } else {
        probeRequest(kind, m);
    }
}

// ---- The web window ----

void WebHost::windowRequest(const QString& kind, const QJsonObject& m)
{
    const QString server = m.value(QStringLiteral("server")).toString();
    if (!server.isEmpty() && server != Config::serverString())
        Config::setServerString(server);
    serial_ = std::max(serial_, m.value(QStringLiteral("serial")).toInteger());
    if (kind == QStringLiteral("prepare")) {
        makeWindow();
    } else if (kind == QStringLiteral("open")) {
        makeWindow();
        QWidget* window = zell_->window();
        window->show();
        window->raise();
        window->activateWindow();
        // Every opening starts again at the home page.
        zell_->load();
    } else if (zell_ && kind == QStringLiteral("reload")) {
        zell_->reload();
    } else if (zell_ && kind == QStringLiteral("home")) {
        zell_->goHome();
    }
    tellBusy(true);
}

void WebHost::makeWindow()
{
    if (zell_)
        return;
    zell_ = std::make_unique<ZellWindowController>(QString(), QStringLiteral("青苔坞"), QSize(1280, 820));
    zell_->onDownloads = [this] { busyCheck_.request(); };
    // The rule about the badge and the last window is the program's, whose windows it concerns.
    zell_->onClosed = [this] { link_.send({{kKind, QStringLiteral("closed")}}); };
    zell_->window()->addActions(keys_);
}

void WebHost::setKeys(const QJsonArray& keys)
{
    qDeleteAll(keys_);
    keys_.clear();
    for (qsizetype i = 0; i < keys.size(); ++i) {
        auto* action = new QAction(this);
        action->setShortcut(QKeySequence(keys.at(i).toString(), QKeySequence::PortableText));
        action->setShortcutContext(Qt::ApplicationShortcut);
        connect(action, &QAction::triggered, this, [this, i] {
            link_.send({{kKind, QStringLiteral("key")}, {QStringLiteral("index"), qint64(i)}});
        });
        keys_ << action;
    }
    if (zell_)
        zell_->window()->addActions(keys_);
}

void WebHost::tellBusy(bool always)
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    const bool busy =
        std::any_of(windows.begin(), windows.end(), shownWindow) || (zell_ && zell_->downloading());
    if (busy == busy_ && !always)
        return;
    busy_ = busy;
    link_.send({{kKind, QStringLiteral("busy")},
                {QStringLiteral("on"), busy_},
                {QStringLiteral("serial"), serial_}});
}

bool WebHost::eventFilter(QObject* watched, QEvent* event)
{
    if ((event->type() == QEvent::Show || event->type() == QEvent::Hide) && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->isWindow())
        busyCheck_.request();
    return QObject::eventFilter(watched, event);
}

// ---- Probe pages ----

void WebHost::probeRequest(const QString& kind, const QJsonObject& m)
{
    const qint64 id = m.value(QStringLiteral("id")).toInteger();
    if (kind == QStringLiteral("probe")) {
        auto page = std::make_unique<WebProbePage>(ProbePage::Events{[this, id](bool ok, const QUrl& url) {
            link_.send({{kKind, QStringLiteral("loaded")},
                        {QStringLiteral("id"), id},
                        {QStringLiteral("ok"), ok},
                        {QStringLiteral("url"), url.toString()}});
        }});
        page->load(QUrl(m.value(QStringLiteral("url")).toString()));
        probes_[id] = std::move(page);
        return;
    }
    const auto it = probes_.find(id);
    if (it == probes_.end())
        return;
    if (kind == QStringLiteral("script")) {
        const qint64 call = m.value(QStringLiteral("call")).toInteger();
        it->second->runScript(m.value(QStringLiteral("code")).toString(),
                              [this, id, call](const QVariant& result) {
                                  QJsonObject answer{{kKind, QStringLiteral("result")},
                                                     {QStringLiteral("id"), id},
                                                     {QStringLiteral("call"), call}};
                                  // Only a text is a token; everything else (null for a missing entry, an
                                  // error) says none.
                                  if (result.typeId() == QMetaType::QString)
                                      answer.insert(QStringLiteral("text"), result.toString());
                                  link_.send(answer);
                              });
    } else if (kind == QStringLiteral("stop")) {
        it->second->stop();
    } else if (kind == QStringLiteral("drop")) {
        probes_.erase(it);
    }
}
