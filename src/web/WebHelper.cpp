#include "web/WebHelper.h"

#include "platform/AppBadge.h"
#include "session/Config.h"
#include "session/Log.h"
#include "web/WebLink.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QProcess>
#include <QTimer>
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
        send({{QStringLiteral("k"), QStringLiteral("drop")}});
        if (helper_)
            helper_->forget(id_);
    }

    void load(const QUrl& url) override
    {
        send({{QStringLiteral("k"), QStringLiteral("probe")}, {QStringLiteral("url"), url.toString()}});
    }
    void runScript(const QString& script, std::function<void(const QVariant&)> done) override
    {
        const qint64 call = ++calls_;
        scripts_[call] = std::move(done);
        send({{QStringLiteral("k"), QStringLiteral("script")},
              {QStringLiteral("call"), call},
              {QStringLiteral("code"), script}});
    }
    void stop() override { send({{QStringLiteral("k"), QStringLiteral("stop")}}); }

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
    void send(QJsonObject message)
    {
        message.insert(QStringLiteral("id"), qint64(id_));
        if (helper_)
            helper_->send(message);
    }

    QPointer<WebHelper> helper_;
    quint64 id_;
    Events events_;
    bool reported_ = false;
    qint64 calls_ = 0;
    std::map<qint64, std::function<void(const QVariant&)>> scripts_;
    std::shared_ptr<char> alive_ = std::make_shared<char>();
};

namespace {

QString text(const QJsonObject& m, const char* key)
{
    return m.value(QLatin1String(key)).toString();
}

} // namespace

WebHelper::WebHelper(Launcher launch, QObject* parent) : QObject(parent), launch_(std::move(launch)) {}

WebHelper::~WebHelper()
{
    for (auto& [id, page] : pages_)
        page->detach();
    if (link_)
        end();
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
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
            *error = QStringLiteral("建不了和它的连接");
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
            *error = program + QStringLiteral("（") + process->errorString() + QStringLiteral("）");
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
        // A helper still there long after its link ended would keep the web profile from the next one.
        const auto ended = [process = QPointer(process)] {
            if (process)
                QTimer::singleShot(kEndMs, process, [process] { process->kill(); });
        };
        return {fds[0], ended};
    };
}

// ---- Requests ----

void WebHelper::setShortcuts(const QStringList& keys)
{
    keys_ = keys;
    if (link_)
        send({{QStringLiteral("k"), QStringLiteral("keys")},
              {QStringLiteral("keys"), QJsonArray::fromStringList(keys_)}});
}

bool WebHelper::openWindow()
{
    if (!ensureRunning())
        return false;
    windowAsked_ = true;
    windowMessage(QStringLiteral("open"));
    return true;
}

void WebHelper::reloadWindow()
{
    if (link_ && windowAsked_)
        windowMessage(QStringLiteral("reload"));
}

void WebHelper::windowHome()
{
    if (link_ && windowAsked_)
        windowMessage(QStringLiteral("home"));
}

void WebHelper::prepareWindow()
{
    if (ensureRunning())
        windowMessage(QStringLiteral("prepare"));
}

void WebHelper::windowMessage(const QString& kind)
{
    send({{QStringLiteral("k"), kind},
          {QStringLiteral("server"), Config::serverString()},
          {QStringLiteral("serial"), ++windowSerial_}});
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
    if (link_)
        return true;
    QString error;
    Started started = launch_(&error);
    if (started.socket < 0) {
        Log::write(QStringLiteral("网页助手启动不了：") + error);
        return false;
    }
    link_ = std::make_unique<WebLink>(started.socket);
    ended_ = std::move(started.ended);
    link_->onMessage = [this](const QJsonObject& m) { received(m); };
    link_->onClosed = [this] { QMetaObject::invokeMethod(this, &WebHelper::linkLost, Qt::QueuedConnection); };
    send({{QStringLiteral("k"), QStringLiteral("hello")},
          {QStringLiteral("server"), Config::serverString()},
          {QStringLiteral("keys"), QJsonArray::fromStringList(keys_)}});
    return true;
}

void WebHelper::send(const QJsonObject& message)
{
    if (link_)
        link_->send(message);
}

// ---- What the helper says ----

void WebHelper::received(const QJsonObject& m)
{
    const QString kind = text(m, "k");
    if (kind == QStringLiteral("log")) {
        Log::write(text(m, "line"));
    } else if (kind == QStringLiteral("badge")) {
        const QJsonValue label = m.value(QStringLiteral("label"));
        platform::AppBadge::shared().setLabel(label.isString() ? std::optional(label.toString())
                                                               : std::nullopt);
    } else if (kind == QStringLiteral("busy")) {
        busy_ = m.value(QStringLiteral("on")).toBool();
        answered_ = std::max(answered_, m.value(QStringLiteral("serial")).toInteger());
        lingerOrStay();
    } else if (kind == QStringLiteral("closed")) {
        if (onWindowClosed)
            onWindowClosed();
    } else if (kind == QStringLiteral("key")) {
        const qint64 index = m.value(QStringLiteral("index")).toInteger(-1);
        if (onShortcut && index >= 0 && index < keys_.size())
            onShortcut(int(index));
    } else {
        fromPage(m);
    }
}

void WebHelper::fromPage(const QJsonObject& m)
{
    const auto it = pages_.find(quint64(m.value(QStringLiteral("id")).toInteger()));
    if (it == pages_.end())
        return;
    const QString kind = text(m, "k");
    if (kind == QStringLiteral("loaded")) {
        it->second->loaded(m.value(QStringLiteral("ok")).toBool(), QUrl(text(m, "url")));
    } else if (kind == QStringLiteral("result")) {
        const QJsonValue value = m.value(QStringLiteral("text"));
        it->second->result(m.value(QStringLiteral("call")).toInteger(),
                           value.isString() ? QVariant(value.toString()) : QVariant());
    }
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
    linger_.stop();
    if (link_)
        link_->close();
    link_.reset();
    if (const std::function<void()> ended = std::exchange(ended_, {}))
        ended();
    windowAsked_ = false;
    busy_ = false;
    answered_ = windowSerial_;
}

void WebHelper::linkLost()
{
    if (!link_ || link_->isOpen())
        return;
    end();
    // What the pages of the lost helper still owe fails. A page dropped on the way is skipped, and one
    // made on the way belongs to the next helper.
    const quint64 last = nextPage_;
    while (!pages_.empty() && pages_.begin()->first <= last) {
        HelperProbePage* page = pages_.begin()->second;
        pages_.erase(pages_.begin());
        page->helperGone();
    }
}
