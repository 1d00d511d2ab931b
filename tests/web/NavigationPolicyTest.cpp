#include "web/NavigationPolicy.h"
#include "support/FakeMainQueue.h"

#include <gtest/gtest.h>

namespace {

using D = NavigationDecision;

const char* name(D d)
{
    switch (d) {
    case D::Allow:
        return "Allow";
    case D::OpenOutside:
        return "OpenOutside";
    case D::Refuse:
        return "Refuse";
    }
    return "?";
}

} // namespace

TEST(NavigationPolicy, DecidesEveryKindOfAddress)
{
    const QUrl home("http://town.example:8787/");
    struct Case {
        const char* url;
        bool targetsFrame;
        D byUser;   // when the user's click led there
        D byScript; // when the page went there on its own
    };
    const std::vector<Case> cases = {
        {"", true, D::Allow, D::Allow},
        // The town's own host, any port, path or scheme of the web, into a frame.
        {"http://town.example:8787/plaza", true, D::Allow, D::Allow},
        {"https://town.example/secure", true, D::Allow, D::Allow},
        {"HTTP://TOWN.EXAMPLE:8787/caps", true, D::Allow, D::Allow},
        // The same host asking for a new window, and other hosts, go to the browser.
        {"http://town.example:8787/new", false, D::OpenOutside, D::Refuse},
        {"https://elsewhere.example/", true, D::OpenOutside, D::Refuse},
        {"http://sub.town.example:8787/", true, D::OpenOutside, D::Refuse},
        {"mailto:mayor@town.example", true, D::OpenOutside, D::Refuse},
        {"MailTo:mayor@town.example", false, D::OpenOutside, D::Refuse},
        // Addresses that never leave the page.
        {"about:blank", true, D::Allow, D::Allow},
        {"data:text/plain,hi", true, D::Allow, D::Allow},
        {"blob:http://town.example:8787/0f1e", true, D::Allow, D::Allow},
        {"ws://town.example:8787/", true, D::Allow, D::Allow},
        {"WSS://town.example/", true, D::Allow, D::Allow},
        // Everything else is handed to nobody.
        {"file:///etc/passwd", true, D::Refuse, D::Refuse},
        {"ftp://town.example/x", true, D::Refuse, D::Refuse},
        {"javascript:alert(1)", true, D::Refuse, D::Refuse},
        {"orlo://open", true, D::Refuse, D::Refuse},
        {"tel:+861234", true, D::Refuse, D::Refuse},
        {"smb://share/x", false, D::Refuse, D::Refuse},
    };
    for (const Case& c : cases) {
        const QUrl url(QString::fromUtf8(c.url));
        EXPECT_STREQ(name(decideNavigation(url, home, c.targetsFrame, true)), name(c.byUser)) << c.url;
        EXPECT_STREQ(name(decideNavigation(url, home, c.targetsFrame, false)), name(c.byScript)) << c.url;
    }
}

TEST(NavigationPolicy, TwoAddressesWithoutHostShareTheHomeHost)
{
    EXPECT_EQ(decideNavigation(QUrl("http:///x"), QUrl("http:///"), true, false), D::Allow);
    EXPECT_EQ(decideNavigation(QUrl("http:///x"), QUrl("http://town.example/"), true, false), D::Refuse);
}

TEST(UserGesture, AnInputCountsForFiveSecondsAndForOneAddress)
{
    testsupport::FakeMainQueue queue;
    UserGesture gesture;
    EXPECT_FALSE(gesture.recent());
    gesture.note();
    queue.advance(UserGesture::kLifespan);
    EXPECT_TRUE(gesture.recent());
    EXPECT_TRUE(gesture.take());
    EXPECT_FALSE(gesture.take()) << "one input hands out one address";

    gesture.note();
    queue.advance(UserGesture::kLifespan + 0.1);
    EXPECT_FALSE(gesture.take());
}

TEST(LoadErrors, SayWhatWentWrongInChinese)
{
    using E = LoadErrorDomain;
    EXPECT_EQ(loadErrorText(E::Connection, -102, "net::ERR_CONNECTION_REFUSED"), "服务器拒绝连接");
    EXPECT_EQ(loadErrorText(E::Internal, -7, {}), "连接超时");
    EXPECT_EQ(loadErrorText(E::Connection, -105, {}), "找不到服务器");
    EXPECT_EQ(loadErrorText(E::Dns, -137, {}), "找不到服务器");
    EXPECT_EQ(loadErrorText(E::Http, -324, {}), "服务器什么也没回");
    EXPECT_EQ(loadErrorText(E::Certificate, -202, "bad cert"), "网站的证书有问题");
    EXPECT_EQ(loadErrorText(E::HttpStatus, 502, {}), "服务器回了 502");
    EXPECT_EQ(loadErrorText(E::Http, -312, "net::ERR_UNSAFE_PORT"), "网络错误 net::ERR_UNSAFE_PORT");
    EXPECT_EQ(loadErrorText(E::Internal, -2, {}), "网络错误 -2");

    EXPECT_TRUE(isCancellation(E::Internal, -3));
    EXPECT_FALSE(isCancellation(E::HttpStatus, -3));
    EXPECT_FALSE(isCancellation(E::Connection, -102));
}
