#include "session/Auth.h"

#include "platform/Clock.h"
#include "platform/MainQueue.h"
#include "session/Config.h"
#include "session/Log.h"
#include "session/Prefs.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

const QString kOwedKey = QStringLiteral("tokenClearPending");
const QString kReadScript = QStringLiteral("localStorage.getItem('vusk_token')");
const QString kRemoveScript = QStringLiteral("localStorage.removeItem('vusk_token')");

int defaultPort(const QUrl& url)
{
    const QString scheme = url.scheme();
    if (scheme == QStringLiteral("https") || scheme == QStringLiteral("wss"))
        return 443;
    if (scheme == QStringLiteral("http") || scheme == QStringLiteral("ws"))
        return 80;
    return -1;
}

double now()
{
    return platform::Clock::shared().uptime();
}

ProbePageFactory& installedPages()
{
    static ProbePageFactory pages;
    return pages;
}

} // namespace

Auth& Auth::shared()
{
    static Auth* auth = new Auth([](ProbePage::Events events) -> std::unique_ptr<ProbePage> {
        const ProbePageFactory& pages = installedPages();
        return pages ? pages(std::move(events)) : nullptr;
    });
    return *auth;
}

void Auth::installPages(ProbePageFactory pages)
{
    installedPages() = std::move(pages);
}

Auth::Auth(ProbePageFactory pages, std::function<void(const QString&)> log)
    : pages_(std::move(pages)), log_(std::move(log)), owed_(Prefs::flag(kOwedKey, false))
{
    if (!log_)
        log_ = [](const QString& line) { Log::write(line); };
    // A logout whose removal did not finish before the program ended is finished first.
    if (owed_)
        pending_ = Pending::Remove;
}

Auth::~Auth() = default;

void Auth::log(const QString& line) const
{
    log_(line);
}

std::optional<QString> Auth::saving() const
{
    return pending_ == Pending::Write ? std::optional<QString>(pendingToken_) : std::nullopt;
}

QString Auth::jsLiteral(const QString& text)
{
    const QByteArray json = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    if (json.size() < 2)
        return QStringLiteral("\"\"");
    // JSON allows U+2028 and U+2029 inside strings, older JavaScript does not; escape them too.
    QString literal = QString::fromUtf8(json.mid(1, json.size() - 2));
    literal.replace(QChar(0x2028), QStringLiteral("\\u2028"));
    literal.replace(QChar(0x2029), QStringLiteral("\\u2029"));
    return literal;
}

bool Auth::sameOrigin(const QUrl& a, const QUrl& b)
{
    return a.isValid() && b.isValid() && a.scheme().toLower() == b.scheme().toLower() &&
           a.host().toLower() == b.host().toLower() && a.port(defaultPort(a)) == b.port(defaultPort(b));
}

QUrl Auth::probeUrl()
{
    return Config::strictUrl(Config::serverString() + QStringLiteral("desk.html?probe=1"));
}

void Auth::token(Answer answer)
{
    if (cached_ && now() - cached_->at < kCacheSeconds) {
        answer(cached_->token);
        return;
    }
    waiting_.append(std::move(answer));
    attempt();
}

void Auth::save(const QString& token)
{
    cached_ = Cached{token, now()};
    pending_ = Pending::Write;
    pendingToken_ = token;
    ++pendingSeq_;
    const QList<Answer> answers = std::exchange(waiting_, {});
    for (const Answer& answer : answers)
        answer(token);
    attempt();
}

void Auth::clear()
{
    cached_ = Cached{std::nullopt, now()};
    // The logout replaces a token that was still waiting to be written.
    pending_ = Pending::Remove;
    pendingToken_.clear();
    ++pendingSeq_;
    setOwed(true);
    // Requests that waited are dropped: the only caller starts a session without a token itself.
    waiting_.clear();
    attempt();
}

void Auth::setOwed(bool owed)
{
    if (owed_ == owed)
        return;
    owed_ = owed;
    if (owed)
        Prefs::d().setValue(kOwedKey, true);
    else
        Prefs::d().remove(kOwedKey);
}

std::function<void(const QVariant&)> Auth::inAttempt(quint64 id, std::function<void(const QVariant&)> fn)
{
    const std::weak_ptr<char> alive = alive_;
    return [this, alive, id, fn = std::move(fn)](const QVariant& result) {
        if (!alive.expired() && id == attemptId_ && page_)
            fn(result);
    };
}

void Auth::attempt()
{
    if (page_)
        return; // the attempt under way runs whatever is due when its page is ready
    const quint64 id = ++attemptId_;
    scripting_ = false;
    const std::weak_ptr<char> alive = alive_;
    page_ = pages_(ProbePage::Events{[this, alive, id](bool loaded, const QUrl& finalUrl) {
        if (!alive.expired())
            pageFinished(id, loaded, finalUrl);
    }});
    attemptUrl_ = probeUrl();
    if (attemptUrl_.isEmpty() || !page_) {
        failed();
        return;
    }
    // The attempt as a whole gets a fixed time, so a page or a script that never answers cannot keep
    // the start-up waiting.
    platform::MainQueue::shared().after(kLoadSeconds, [this, alive, id] {
        if (alive.expired() || id != attemptId_ || !page_)
            return;
        log(QStringLiteral("登录态：探测页超时"));
        failed();
    });
    page_->load(attemptUrl_);
}

void Auth::pageFinished(quint64 id, bool loaded, const QUrl& finalUrl)
{
    if (id != attemptId_ || !page_ || scripting_)
        return;
    if (!loaded) {
        failed();
        return;
    }
    // Scripts touch the local storage of whatever origin the page is in: never run them anywhere but
    // in the server's own origin.
    if (!sameOrigin(finalUrl, attemptUrl_)) {
        log(QStringLiteral("登录态：探测页落在了别的网站（") + finalUrl.host() +
            QStringLiteral("），不读也不写"));
        failed();
        return;
    }
    scripting_ = true;
    runPending();
}

void Auth::runPending()
{
    const quint64 id = attemptId_;
    const quint64 seq = pendingSeq_;
    if (pending_ == Pending::Write) {
        const QString script = QStringLiteral("localStorage.setItem('vusk_token', ") +
                               jsLiteral(pendingToken_) + QStringLiteral(")");
        page_->runScript(script, inAttempt(id, [this, seq](const QVariant&) {
                             if (seq == pendingSeq_) {
                                 pending_ = Pending::None;
                                 setOwed(false); // the entry now holds the new token
                             }
                             log(QStringLiteral("登录态：已写入"));
                             runPending();
                         }));
        return;
    }
    if (pending_ == Pending::Remove) {
        page_->runScript(kRemoveScript, inAttempt(id, [this, seq](const QVariant&) {
                             if (seq == pendingSeq_) {
                                 pending_ = Pending::None;
                                 setOwed(false);
                             }
                             log(QStringLiteral("登录态：已清除"));
                             runPending();
                         }));
        return;
    }
    if (!waiting_.isEmpty()) {
        page_->runScript(kReadScript, inAttempt(id, [this, seq](const QVariant& result) {
                             // A save or clear that came while the script ran is newer than what it
                             // read and has answered the waiting requests itself; its write or removal
                             // is done on this page instead of waiting for a later attempt.
                             if (seq != pendingSeq_) {
                                 runPending();
                                 return;
                             }
                             // A missing entry reads as null; only a text (an empty one too) is a token.
                             if (result.typeId() == QMetaType::QString)
                                 finish(result.toString());
                             else
                                 finish(std::nullopt);
                         }));
        return;
    }
    dropPage();
}

void Auth::failed()
{
    // A write that could not be done is not retried; a logout's removal stays owed.
    if (pending_ == Pending::Write)
        pending_ = owed_ ? Pending::Remove : Pending::None;
    finish(std::nullopt);
}

void Auth::finish(const std::optional<QString>& token)
{
    cached_ = Cached{token, now()};
    dropPage();
    const QList<Answer> answers = std::exchange(waiting_, {});
    for (const Answer& answer : answers)
        answer(token);
    log(QStringLiteral("登录态：") + (token ? QStringLiteral("拿到了") : QStringLiteral("没有")));
}

void Auth::dropPage()
{
    scripting_ = false;
    if (!page_)
        return;
    const std::unique_ptr<ProbePage> page = std::move(page_);
    page->stop();
}
