#include "web/WebHelper.h"

#include "kit/FileNames.h"
#include "platform/AppBadge.h"
#include "platform/Clock.h"
#include "platform/DownloadsFolder.h"
#include "platform/MainQueue.h"
#include "platform/PartialFiles.h"
#include "session/Config.h"
#include "session/Log.h"
#include "web/WebLink.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonObject>
#include <QPointer>
#include <QProcess>
#include <QVariant>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

// A probe page that lives in the helper: its calls become messages, the helper's answers come back
// through loaded() and result().
class HelperProbePage final : public ProbePage {
public:
    HelperProbePage(WebHelper& helper, quint64 id, Events events)
        : helper_(&helper), id_(id), events_(std::move(events))
    {
    }
    ~HelperProbePage() override
    {
        send(HelperProtocol::DropPage{qint64(id_)});
        if (helper_)
            helper_->forget(id_);
    }

    void load(const QUrl& url) override { send(HelperProtocol::Probe{qint64(id_), url.toString()}); }
    void runScript(const QString& script, std::function<void(const QVariant&)> done) override
    {
        const qint64 call = ++calls_;
        scripts_[call] = std::move(done);
        send(HelperProtocol::Script{qint64(id_), call, script});
    }
    void stop() override { send(HelperProtocol::StopPage{qint64(id_)}); }

    // The page's load ended; reported once. May drop this page.
    void loaded(bool ok, const QUrl& url)
    {
        if (std::exchange(reported_, true))
            return;
        if (events_.finished)
            events_.finished(ok, url);
    }
    // A script's result: its text, or an invalid QVariant for anything else. May drop this page.
    void result(qint64 call, const QVariant& value)
    {
        const auto it = scripts_.find(call);
        if (it == scripts_.end())
            return;
        const std::function<void(const QVariant&)> done = std::move(it->second);
        scripts_.erase(it);
        if (done)
            done(value);
    }
    // The helper went away: what the page still owes fails. May drop this page.
    void helperGone()
    {
        helper_ = nullptr;
        const std::weak_ptr<char> alive = alive_;
        if (!reported_)
            loaded(false, {});
        while (!alive.expired() && !scripts_.empty())
            result(scripts_.begin()->first, QVariant());
    }
    // The helper object itself goes: nothing is reported any more.
    void detach() { helper_ = nullptr; }

private:
    void send(const HelperProtocol::Message& message)
    {
        if (helper_)
            helper_->sendFromPage(message);
    }

    QPointer<WebHelper> helper_;
    quint64 id_;
    Events events_;
    bool reported_ = false;
    qint64 calls_ = 0;
    std::map<qint64, std::function<void(const QVariant&)>> scripts_;
    std::shared_ptr<char> alive_ = std::make_shared<char>();
};

namespace P = HelperProtocol;

WebHelper::WebHelper(Launcher launch, QObject* parent) : QObject(parent), launch_(std::move(launch)) {}

WebHelper::~WebHelper()
{
    for (auto& [id, page] : pages_)
        page->detach();
    // The program ends: the helper ends by itself once its link is closed, removing what it had half
    // downloaded, and nothing here can wait to see it go.
    if (link_)
        link_->close();
}

WebHelper& WebHelper::shared()
{
    static WebHelper* helper = new WebHelper(
        processLauncher(QCoreApplication::applicationDirPath() + QStringLiteral("/orlozell-web")), qApp);
    return *helper;
}

WebHelper::Launcher WebHelper::processLauncher(const QString& program)
{
    return [program](QString* error) -> Started {
        if (!QFileInfo(program).isExecutable()) {
            *error = QStringLiteral("找不到网页助手（") + program + QStringLiteral("）");
            return {};
        }
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
            *error = QStringLiteral("建不了和网页助手的连接");
            return {};
        }
        // Not owned by the application object: a QProcess that is destroyed kills its process, and at
        // the program's end the helper is to end by itself, removing what it had half downloaded.
        auto* process = new QProcess;
        process->setProgram(program);
        process->setArguments({QStringLiteral("--link=3")});
        process->setProcessChannelMode(QProcess::ForwardedChannels);
        // Only the helper gets its end of the pair, as descriptor 3.
        process->setChildProcessModifier([fd = fds[1]] {
            if (fd == 3)
                ::fcntl(3, F_SETFD, 0);
            else
                ::dup2(fd, 3);
        });
        process->start();
        ::close(fds[1]);
        if (!process->waitForStarted(5000)) {
            *error = QStringLiteral("网页助手没能启动（") + program + QStringLiteral("：") +
                     process->errorString() + QStringLiteral("）");
            ::close(fds[0]);
            process->deleteLater();
            return {};
        }
        QObject::connect(process, &QProcess::finished, process,
                         [process](int code, QProcess::ExitStatus status) {
                             if (status == QProcess::CrashExit || code != 0)
                                 Log::write(QStringLiteral("网页助手异常结束（%1）")
                                                .arg(status == QProcess::CrashExit ? QStringLiteral("崩溃")
                                                                                   : QString::number(code)));
                             process->deleteLater();
                         });
        const auto stop = [process = QPointer(process)] {
            if (!process || process->state() == QProcess::NotRunning)
                return;
            process->terminate();
            // A helper that is stopped (SIGSTOP) or ignores the request is ended all the same.
            platform::MainQueue::shared().after(kKillSeconds, [process] {
                if (process && process->state() != QProcess::NotRunning)
                    process->kill();
            });
        };
        // A helper still there long after its link ended would keep the web profile from the next one.
        const auto ended = [stop] { platform::MainQueue::shared().after(kEndSeconds, stop); };
        const auto whenGone = [process = QPointer(process)](const std::function<void()>& fn) {
            if (!process || process->state() == QProcess::NotRunning) {
                fn();
                return;
            }
            QObject::connect(process, &QProcess::finished, process, [fn] { fn(); });
        };
        return {fds[0], ended, stop, whenGone};
    };
}

// ---- Requests ----

void WebHelper::setShortcuts(const QStringList& keys)
{
    keys_ = keys;
    // A helper started later gets them with its Hello.
    if (running())
        send(P::Keys{keys_});
}

bool WebHelper::openWindow()
{
    if (!ensureRunning()) {
        Q_EMIT trouble(QStringLiteral("网页窗口打不开：") + startError_);
        return false;
    }
    windowWanted_ = true;
    windowAsked_ = true;
    ++windowSerial_;
    if (openSerial_ == 0)
        openSerial_ = windowSerial_;
    windowRequest(P::Open{Config::serverString(), windowSerial_});
    return true;
}

void WebHelper::reloadWindow()
{
    if (windowStillThere())
        windowRequest(P::Reload{Config::serverString(), ++windowSerial_});
}

void WebHelper::windowHome()
{
    if (windowStillThere())
        windowRequest(P::Home{Config::serverString(), ++windowSerial_});
}

bool WebHelper::windowStillThere()
{
    if (!link_ || !windowAsked_)
        return false;
    if (link_->stillOpen())
        return true;
    // The helper has just gone: the window it showed is the user's still, at its start page.
    const bool wanted = windowWanted_;
    lost(true);
    if (wanted)
        openWindow();
    return false;
}

void WebHelper::prepareWindow()
{
    if (ensureRunning())
        windowRequest(P::Prepare{Config::serverString(), ++windowSerial_});
}

void WebHelper::windowRequest(const P::Message& request)
{
    send(request);
    expect({Owed::Window, windowSerial_, 0}, engineUp_ ? kAnswerSeconds : kStartSeconds);
    lingerOrStay();
}

ProbePageFactory WebHelper::probePages()
{
    return [self = QPointer(this)](ProbePage::Events events) -> std::unique_ptr<ProbePage> {
        if (!self || !self->ensureRunning())
            return nullptr;
        const quint64 id = ++self->nextPage_;
        auto page = std::make_unique<HelperProbePage>(*self, id, std::move(events));
        self->pages_[id] = page.get();
        self->lingerOrStay();
        return page;
    };
}

bool WebHelper::ensureRunning()
{
    // Asked of the socket itself: a helper that has just gone, before the event loop has said so, is
    // cleaned up after now, and the request goes to a new one rather than into the void.
    if (link_ && !link_->stillOpen())
        lost(true);
    if (link_)
        return true;
    Started started = launch_(&startError_);
    if (started.socket < 0) {
        Log::write(QStringLiteral("网页助手启动不了：") + startError_);
        return false;
    }
    link_ = std::make_unique<WebLink>(started.socket);
    started_ = std::move(started);
    connect(link_.get(), &WebLink::received, this, [this](const QJsonObject& m) {
        if (const std::optional<P::Message> message = P::decode(m))
            received(*message);
    });
    connect(link_.get(), &WebLink::closed, this, &WebHelper::linkLost, Qt::QueuedConnection);
    send(P::Hello{P::kVersion, Config::serverString(), keys_});
    expect({Owed::Hello, 0, 0}, kStartSeconds);
    return true;
}

void WebHelper::send(const P::Message& message)
{
    if (link_)
        link_->say(message);
}

void WebHelper::sendFromPage(const P::Message& message)
{
    if (!link_)
        return;
    send(message);
    if (const auto* probe = std::get_if<P::Probe>(&message)) {
        expect({Owed::Load, probe->id, 0}, engineUp_ ? kLoadSeconds : std::max(kLoadSeconds, kStartSeconds));
    } else if (const auto* script = std::get_if<P::Script>(&message)) {
        expect({Owed::Script, script->id, script->call}, kAnswerSeconds);
    } else if (const auto* drop = std::get_if<P::DropPage>(&message)) {
        // A dropped page's scripts are not answered; its load is.
        for (auto it = owed_.begin(); it != owed_.end();) {
            const auto& [owed, id, call] = it->first;
            it = owed == Owed::Script && id == drop->id ? owed_.erase(it) : std::next(it);
        }
    }
}

// ---- Deadlines ----

void WebHelper::expect(OwedKey key, double seconds)
{
    auto timer = std::make_unique<platform::QueueTimer>();
    timer->once(seconds, [this, seconds] { missed(seconds); });
    owed_[key] = std::move(timer);
}

void WebHelper::answered(OwedKey key)
{
    owed_.erase(key);
}

void WebHelper::missed(double seconds)
{
    Log::write(QStringLiteral("网页助手 %1 秒没有回应，停掉它").arg(seconds));
    failed(Failure::Silent, QStringLiteral("网页助手没有回应"));
}

// ---- What the helper says ----

void WebHelper::received(const P::Message& message)
{
    // A helper of another make could mean anything by what it says: it first names its version.
    if (refused_)
        return;
    if (!greeted_) {
        const auto* hello = std::get_if<P::Hello>(&message);
        if (!hello || hello->version != P::kVersion) {
            Log::write(QStringLiteral("网页助手的协议版本是 %1，程序的是 %2，对不上，不用它")
                           .arg(hello ? QString::number(hello->version) : QStringLiteral("（没说）"))
                           .arg(P::kVersion));
            refused_ = true;
            // Not from inside the link's own call.
            QMetaObject::invokeMethod(
                this,
                [this, link = link_.get()] {
                    if (link_.get() == link && refused_)
                        failed(Failure::Refused, QStringLiteral("网页助手和程序的版本对不上"));
                },
                Qt::QueuedConnection);
            return;
        }
    }
    std::visit([this](const auto& m) { heard(m); }, message);
}

void WebHelper::heard(const P::Hello&)
{
    greeted_ = true;
    answered({Owed::Hello, 0, 0});
}

void WebHelper::heard(const P::Farewell& m)
{
    // The helper's own reason, for the log and for the user once it has gone.
    farewell_ = m.reason;
    Log::write(m.reason);
}

void WebHelper::heard(const P::LogLine& m)
{
    Log::write(m.line);
}

void WebHelper::heard(const P::Badge& m)
{
    platform::AppBadge::shared().setLabel(m.label);
}

void WebHelper::heard(const P::Busy& m)
{
    engineUp_ = true;
    busy_ = m.on;
    answered_ = std::max(answered_, m.serial);
    for (auto it = owed_.begin(); it != owed_.end();) {
        const auto& [owed, serial, unused] = it->first;
        it = owed == Owed::Window && serial <= answered_ ? owed_.erase(it) : std::next(it);
    }
    lingerOrStay();
}

void WebHelper::heard(const P::Closed&)
{
    windowWanted_ = false;
    Q_EMIT windowClosed();
}

void WebHelper::heard(const P::Shortcut& m)
{
    if (m.index >= 0 && m.index < keys_.size())
        Q_EMIT shortcutPressed(int(m.index));
}

void WebHelper::heard(const P::Loaded& m)
{
    engineUp_ = true;
    answered({Owed::Load, m.id, 0});
    if (HelperProbePage* page = pageOf(m.id))
        page->loaded(m.ok, QUrl(m.url));
}

void WebHelper::heard(const P::Result& m)
{
    answered({Owed::Script, m.id, m.call});
    if (HelperProbePage* page = pageOf(m.id))
        page->result(m.call, m.text ? QVariant(*m.text) : QVariant());
}

void WebHelper::heard(const P::DownloadBegan& m)
{
    // The program removes these files should the helper end without doing so: nothing but a download's
    // place is taken.
    if (platform::isWebDownloadPlace(m.stagingName))
        downloads_[m.id] = m;
}

void WebHelper::heard(const P::DownloadEnded& m)
{
    downloads_.erase(m.id);
}

HelperProbePage* WebHelper::pageOf(qint64 id) const
{
    const auto it = pages_.find(quint64(id));
    return it == pages_.end() ? nullptr : it->second;
}

// ---- The helper's life ----

void WebHelper::lingerOrStay()
{
    const bool needed = !pages_.empty() || busy_ || answered_ < windowSerial_;
    if (!link_ || needed) {
        linger_.stop();
        return;
    }
    if (!linger_.isActive())
        linger_.once(kLingerSeconds, [this] { end(); });
}

void WebHelper::forget(quint64 page)
{
    pages_.erase(page);
    lingerOrStay();
}

void WebHelper::end()
{
    close(false);
}

void WebHelper::close(bool stop)
{
    linger_.stop();
    owed_.clear();
    if (link_)
        link_->close();
    link_.reset();
    const Started started = std::exchange(started_, {});
    if (const std::function<void()>& finish = stop ? started.stop : started.ended)
        finish();
    downloads_.clear();
    greeted_ = false;
    refused_ = false;
    engineUp_ = false;
    farewell_.clear();
    windowAsked_ = false;
    openSerial_ = 0;
    busy_ = false;
    answered_ = windowSerial_;
}

void WebHelper::linkLost()
{
    if (link_ && !link_->isOpen())
        lost(false);
}

void WebHelper::lost(bool quiet)
{
    if (!farewell_.isEmpty()) {
        failed(Failure::Said, farewell_, quiet);
        return;
    }
    Log::write(QStringLiteral("网页助手意外退出了"));
    failed(Failure::Lost, QStringLiteral("网页助手意外退出了"), quiet);
}

void WebHelper::failed(Failure why, const QString& said, bool quiet)
{
    // A copy: what `said` may name (the farewell) is cleared with the helper below.
    const QString reason = said; // NOLINT(performance-unnecessary-copy-initialization)
    // Whether the user saw the window, rather than only asked for it: this helper answered its first
    // opening.
    const bool wanted = std::exchange(windowWanted_, false);
    const bool shown = wanted && openSerial_ > 0 && answered_ >= openSerial_;
    const std::map<qint64, P::DownloadBegan> broken = std::exchange(downloads_, {});
    const std::function<void(std::function<void()>)> whenGone = started_.whenGone;
    // One that went away on its own is let end; one that stays silent or speaks another version is
    // stopped.
    close(why == Failure::Silent || why == Failure::Refused);
    failPages();
    // Its window went as if the user had closed it.
    if (wanted)
        Q_EMIT windowClosed();
    const QString brokeOff = removeBroken(broken, whenGone);
    if (!brokeOff.isEmpty() && (!wanted || quiet))
        Q_EMIT trouble(reason + QStringLiteral("，") + brokeOff);
    if (!wanted || quiet)
        return;
    const double now = platform::Clock::shared().uptime();
    failures_.removeIf([now](double at) { return now - at > kFailureWindowSeconds; });
    failures_ << now;
    const bool replace = why == Failure::Silent || why == Failure::Lost;
    const QString also = brokeOff.isEmpty() ? QString() : QStringLiteral("，") + brokeOff;
    if (!replace || failures_.size() > 1) {
        Q_EMIT trouble(QStringLiteral("网页窗口打不开：") + reason + also);
        return;
    }
    Log::write(QStringLiteral("换一个网页助手，重新打开网页窗口"));
    if (shown || !brokeOff.isEmpty())
        Q_EMIT trouble(reason + also + QStringLiteral("，正在重新打开网页窗口"));
    openWindow();
}

QString WebHelper::removeBroken(const std::map<qint64, P::DownloadBegan>& broken,
                                const std::function<void(std::function<void()>)>& whenGone)
{
    if (broken.empty())
        return {};
    QStringList names;
    for (const auto& [id, download] : broken) {
        // Shown as it would have been saved, so the name cannot lie about itself here either.
        names << safeFileName(download.name);
        Log::write(QStringLiteral("下载失败：网页助手退出了，“") + names.last() +
                   QStringLiteral("”没下完，已删掉"));
    }
    // Removed as soon as the helper is gone, while it may still hold them.
    const auto remove = [broken] {
        const QString folder = platform::DownloadsFolder::shared().path();
        for (const auto& [id, download] : broken)
            platform::removeWebDownload(folder, download.stagingName);
    };
    if (whenGone)
        whenGone(remove);
    else
        remove();
    if (names.size() == 1)
        return QStringLiteral("“") + names.first() + QStringLiteral("”没下完就断了");
    return QStringLiteral("%1 个下载没下完就断了").arg(names.size());
}

void WebHelper::failPages()
{
    // What the pages of the lost helper still owe fails. A page dropped on the way is skipped, and one
    // made on the way belongs to the next helper.
    const quint64 last = nextPage_;
    while (!pages_.empty() && pages_.begin()->first <= last) {
        HelperProbePage* page = pages_.begin()->second;
        pages_.erase(pages_.begin());
        page->helperGone();
    }
}
