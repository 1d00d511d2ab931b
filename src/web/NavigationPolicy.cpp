#include "web/NavigationPolicy.h"

#include "platform/Clock.h"

namespace {

bool isWeb(const QString& scheme)
{
    return scheme == u"http" || scheme == u"https";
}

} // namespace

NavigationDecision decideNavigation(const QUrl& url, const QUrl& home, bool targetsFrame, bool userInitiated)
{
    if (url.isEmpty())
        return NavigationDecision::Allow;
    const QString scheme = url.scheme().toLower();
    const NavigationDecision outside =
        userInitiated ? NavigationDecision::OpenOutside : NavigationDecision::Refuse;
    if (isWeb(scheme)) {
        if (targetsFrame && url.host() == home.host())
            return NavigationDecision::Allow;
        return outside;
    }
    if (scheme == u"about" || scheme == u"data" || scheme == u"blob" || scheme == u"ws" || scheme == u"wss")
        return NavigationDecision::Allow;
    if (scheme == u"mailto")
        return outside;
    return NavigationDecision::Refuse;
}

void ClickedAddress::input()
{
    inputAt_ = platform::Clock::shared().uptime();
    forget();
}

void ClickedAddress::clicked(const QUrl& url, bool downloadLink)
{
    const double now = platform::Clock::shared().uptime();
    // A trusted click comes right after the press or key that caused it; without one, it is not the
    // user's (or it is too old to be).
    if (inputAt_ < 0 || now - inputAt_ > kLifespan || !url.isValid() || url.isRelative())
        return;
    record_ = url;
    recordDownload_ = downloadLink;
    recordAt_ = now;
}

bool ClickedAddress::recordLive() const
{
    return !record_.isEmpty() && platform::Clock::shared().uptime() - recordAt_ <= kLifespan;
}

bool ClickedAddress::navigates(const QUrl& url, bool mainFrame)
{
    if (recordLive() && url == record_) {
        record_.clear();
        followed_ = {url};
        followedInFrame_ = !mainFrame;
        return true;
    }
    return false;
}

bool ClickedAddress::redirected(const QUrl& url, bool newDocument)
{
    if (followed_.isEmpty() || newDocument || followedInFrame_) {
        followed_.clear();
        return false;
    }
    followed_.append(url);
    return true;
}

bool ClickedAddress::opensWindow(const QUrl& url)
{
    if (recordLive() && url == record_) {
        record_.clear();
        return true;
    }
    return false;
}

bool ClickedAddress::downloads(const QUrl& url)
{
    if (followed_.contains(url)) {
        followed_.clear();
        return true;
    }
    if (recordLive() && recordDownload_ && url == record_) {
        record_.clear();
        return true;
    }
    return false;
}

void ClickedAddress::pageChanged()
{
    forget();
}

void ClickedAddress::forget()
{
    record_.clear();
    followed_.clear();
}

void ClickedAddress::handedOut()
{
    followed_.clear();
}

bool isCancellation(LoadErrorDomain domain, int code)
{
    return domain != LoadErrorDomain::HttpStatus && code == -3; // the engine's ERR_ABORTED
}

QString loadErrorText(LoadErrorDomain domain, int code, const QString& fallback)
{
    switch (domain) {
    case LoadErrorDomain::HttpStatus:
        return QStringLiteral("服务器回了 ") + QString::number(code);
    case LoadErrorDomain::Certificate:
        return QStringLiteral("网站的证书有问题");
    case LoadErrorDomain::Dns:
        return QStringLiteral("找不到服务器");
    default:
        break;
    }
    // The engine's network error numbers, whatever range they are filed under.
    switch (code) {
    case -7:
    case -118:
        return QStringLiteral("连接超时");
    case -100:
        return QStringLiteral("连接被对方关掉了");
    case -101:
        return QStringLiteral("连接被重置了");
    case -102:
        return QStringLiteral("服务器拒绝连接");
    case -104:
        return QStringLiteral("连接失败");
    case -105:
    case -137:
        return QStringLiteral("找不到服务器");
    case -106:
        return QStringLiteral("网络断开了");
    case -109:
        return QStringLiteral("服务器的地址不可达");
    case -324:
        return QStringLiteral("服务器什么也没回");
    default:
        break;
    }
    if (!fallback.isEmpty())
        return QStringLiteral("网络错误 ") + fallback;
    return QStringLiteral("网络错误 ") + QString::number(code);
}
