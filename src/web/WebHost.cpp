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

namespace P = HelperProtocol;

namespace {

// The program's badge, as this process sets it: passed on to the program.
class ForwardedBadge final : public platform::AppBadge {
public:
    explicit ForwardedBadge(WebLink& link) : link_(link) {}

protected:
    void publish(const std::optional<QString>& label) override { link_.say(P::Badge{label}); }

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
        const auto send = [this, line] { link_.say(P::LogLine{line}); };
        if (QThread::currentThread() == thread())
            send();
        else
            platform::MainQueue::shared().post(send);
    });
    connect(&link_, &WebLink::received, this, [this](const QJsonObject& m) {
        if (const std::optional<P::Message> message = P::decode(m))
            received(*message);
    });
    // The program first learns which version of the messages this helper speaks.
    link_.say(P::Hello{P::kVersion, {}, {}});
    // Windows appear and go by the user's hand too (closing, the developer tools).
    qApp->installEventFilter(this);
}

WebHost::~WebHost()
{
    qApp->removeEventFilter(this);
    link_.disconnect(this);
    probes_.clear();
    zell_.reset();
    Log::forwardTo({});
    platform::AppBadge::install(nullptr);
}

void WebHost::received(const P::Message& message)
{
    if (!greeted_) {
        const auto* hello = std::get_if<P::Hello>(&message);
        if (!hello || hello->version != P::kVersion) {
            farewell(QStringLiteral("程序的协议版本是 %1，网页助手的是 %2，对不上")
                         .arg(hello ? QString::number(hello->version) : QStringLiteral("（没说）"))
                         .arg(P::kVersion));
            return;
        }
        greeted_ = true;
    }
    std::visit([this](const auto& m) { heard(m); }, message);
}

void WebHost::farewell(const QString& reason)
{
    link_.say(P::Farewell{reason});
    link_.flush(kFlushMs);
    Q_EMIT saidFarewell();
}

void WebHost::heard(const P::Hello& m)
{
    if (!m.server.isEmpty())
        Config::setServerString(m.server);
    setKeys(m.keys);
}

void WebHost::heard(const P::Keys& m)
{
    setKeys(m.keys);
}

// ---- The web window ----

template <P::Kind K> void WebHost::heard(const P::WindowRequest<K>& m)
{
    if (!m.server.isEmpty() && m.server != Config::serverString())
        Config::setServerString(m.server);
    serial_ = std::max(serial_, m.serial);
    if constexpr (K == P::Kind::Prepare) {
        makeWindow();
    } else if constexpr (K == P::Kind::Open) {
        makeWindow();
        QWidget* window = zell_->window();
        window->show();
        window->raise();
        window->activateWindow();
        // Every opening starts again at the home page.
        zell_->load();
    } else if constexpr (K == P::Kind::Reload) {
        if (zell_)
            zell_->reload();
    } else {
        if (zell_)
            zell_->goHome();
    }
    tellBusy(true);
}

void WebHost::makeWindow()
{
    if (zell_)
        return;
    zell_ = std::make_unique<ZellWindowController>(QString(), QStringLiteral("青苔坞"), QSize(1280, 820));
    connect(zell_.get(), &ZellWindowController::downloadsChanged, this, [this] {
        tellDownloads();
        busyCheck_.request();
    });
    // The rule about the badge and the last window is the program's, whose windows it concerns.
    zell_->onClosed = [this] { link_.say(P::Closed{}); };
    zell_->window()->addActions(keys_);
}

void WebHost::tellDownloads()
{
    // The program learns of each download before the engine writes to it, so that it can clean up
    // after this process should it end without doing so itself.
    std::set<quint32> now;
    for (const ZellWindowController::DownloadUnderWay& d : zell_->downloadsUnderWay()) {
        now.insert(d.id);
        if (told_.insert(d.id).second)
            link_.say(P::DownloadBegan{d.id, d.stagingName, d.name});
    }
    for (auto it = told_.begin(); it != told_.end();) {
        if (now.count(*it) == 0) {
            link_.say(P::DownloadEnded{*it});
            it = told_.erase(it);
        } else {
            ++it;
        }
    }
}

void WebHost::setKeys(const QStringList& keys)
{
    qDeleteAll(keys_);
    keys_.clear();
    for (qsizetype i = 0; i < keys.size(); ++i) {
        auto* action = new QAction(this);
        action->setShortcut(QKeySequence(keys.at(i), QKeySequence::PortableText));
        action->setShortcutContext(Qt::ApplicationShortcut);
        connect(action, &QAction::triggered, this, [this, i] { link_.say(P::Shortcut{qint64(i)}); });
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
    link_.say(P::Busy{busy_, serial_});
}

bool WebHost::eventFilter(QObject* watched, QEvent* event)
{
    if ((event->type() == QEvent::Show || event->type() == QEvent::Hide) && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->isWindow())
        busyCheck_.request();
    return QObject::eventFilter(watched, event);
}

// ---- Probe pages ----

void WebHost::heard(const P::Probe& m)
{
    const qint64 id = m.id;
    auto page = std::make_unique<WebProbePage>(ProbePage::Events{[this, id](bool ok, const QUrl& url) {
        unreported_.erase(id);
        link_.say(P::Loaded{id, ok, url.toString()});
    }});
    unreported_.insert(id);
    page->load(QUrl(m.url));
    probes_[id] = std::move(page);
}

void WebHost::heard(const P::Script& m)
{
    const auto it = probes_.find(m.id);
    if (it == probes_.end())
        return;
    it->second->runScript(m.code, [this, id = m.id, call = m.call](const QVariant& result) {
        // Only a text is a token; everything else (null for a missing entry, an error) says none.
        link_.say(P::Result{id, call,
                            result.typeId() == QMetaType::QString ? std::optional(result.toString())
                                                                  : std::nullopt});
    });
}

void WebHost::heard(const P::StopPage& m)
{
    if (const auto it = probes_.find(m.id); it != probes_.end())
        it->second->stop();
}

void WebHost::heard(const P::DropPage& m)
{
    probes_.erase(m.id);
    // Every probe is answered, a page dropped before its load ended too.
    if (unreported_.erase(m.id) > 0)
        link_.say(P::Loaded{m.id, false, {}});
}
