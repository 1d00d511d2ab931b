/*
 * Checks who may send the web window where, and what the user is told when a load fails.
 * decideNavigation is tested as a plain function of address, home address, frame and whether the
 * user asked. The answer to that last question comes from ClickedAddress, which is driven here in
 * the order it needs: input() first, then clicked(), then a question such as navigates(),
 * opensWindow() or downloads(), where a yes uses the click up. Its time limit is tested by
 * advancing a FakeMainQueue instead of waiting. The load error texts are checked by domain and
 * code.
 */
#include "web/NavigationPolicy.h"
#include "support/FakeMainQueue.h"

#include <gtest/gtest.h>

namespace {

using D = NavigationDecision;

// Gives the decision as text, so that a failed row prints "Refuse" against "Allow" and not two
// bare numbers.
const char* name(D d)
{
    // There is no default case, so a compiler that warns about unhandled enumerators can point
    // here when NavigationDecision grows.
    switch (d) {
    case D::Allow:
        return "Allow";
    case D::OpenOutside:
        return "OpenOutside";
    case D::Refuse:
        return "Refuse";
    }
    // Reached only for a value outside the three enumerators; it also gives every path a return
    // value.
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
    // In every row where a click gives OpenOutside, a script gives Refuse: a page cannot start the
    // desktop's browser on its own. In the other rows both columns agree, so who asked makes no
    // difference there.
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
        // QUrl turns scheme and host to lower case as it parses, which is why the rows in capitals
        // meet the same rules as the others.
        const QUrl url(QString::fromUtf8(c.url));
        EXPECT_STREQ(name(decideNavigation(url, home, c.targetsFrame, true)), name(c.byUser)) << c.url;
        EXPECT_STREQ(name(decideNavigation(url, home, c.targetsFrame, false)), name(c.byScript)) << c.url;
    }
}

// An empty host is compared like any other: it equals another empty host, but does not stand for
// the home host when that one has a name.
TEST(NavigationPolicy, TwoAddressesWithoutHostShareTheHomeHost)
{
    EXPECT_EQ(decideNavigation(QUrl("http:///x"), QUrl("http:///"), true, false), D::Allow);
    EXPECT_EQ(decideNavigation(QUrl("http:///x"), QUrl("http://town.example/"), true, false), D::Refuse);
}

TEST(ClickedAddress, OnlyTheAddressUnderARealClickIsTheUsersAndOnlyOnce)
{
    // Declared before the ClickedAddress, so it is destroyed after it.
    testsupport::FakeMainQueue queue;
    const QUrl link("https://elsewhere.example/link");
    const QUrl other("https://elsewhere.example/other");
    ClickedAddress asked;

    asked.clicked(link, false);
    EXPECT_FALSE(asked.navigates(link)) << "a click report with no real input before it";

    asked.input();
    queue.advance(0.1);
    asked.clicked(link, false);
    // A question about another address answers no without using the record up: after these three
    // refusals the clicked link is still granted below.
    EXPECT_FALSE(asked.navigates(other)) << "the page's own address";
    EXPECT_FALSE(asked.opensWindow(other));
    EXPECT_FALSE(asked.downloads(link)) << "a plain link is no download link";
    EXPECT_TRUE(asked.navigates(link));
    EXPECT_FALSE(asked.navigates(link)) << "used once";
    // The record is shared by the kinds of use, so a navigation that was granted also takes away
    // the new window.
    EXPECT_FALSE(asked.opensWindow(link));

    // A new window asked for by the element, within the record's life.
    asked.input();
    asked.clicked(link, false);
    // Exactly kLifespan is still in time; the "time" case below goes 0.01 beyond it and is too
    // late.
    queue.advance(ClickedAddress::kLifespan);
    EXPECT_TRUE(asked.opensWindow(link));

    // What drops the record before it is used.
    const std::vector<std::pair<const char*, std::function<void()>>> drops = {
        {"the next input", [&] { asked.input(); }},
        {"another page loading", [&] { asked.pageChanged(); }},
        {"time", [&] { queue.advance(ClickedAddress::kLifespan + 0.01); }},
    };
    for (const auto& [what, drop] : drops) {
        asked.input();
        // Reported as a download link, so that both questions below would be answered yes if the
        // record had survived the drop.
        asked.clicked(link, true);
        drop();
        EXPECT_FALSE(asked.navigates(link)) << what;
        EXPECT_FALSE(asked.downloads(link)) << what;
    }

    // A report long after the input is not that input's.
    asked.input();
    // The age counts from the input, so a fresh report cannot renew an old one.
    queue.advance(ClickedAddress::kLifespan + 0.01);
    asked.clicked(link, false);
    EXPECT_FALSE(asked.navigates(link));
}

// Granting navigates() uses up the click but starts a second state, the followed navigation, which
// redirected() carries from address to address until a file, a new document or another event ends
// it.
TEST(ClickedAddress, TheUsersNavigationIsFollowedThroughItsServersRedirectsUntilAPageComes)
{
    testsupport::FakeMainQueue queue;
    const QUrl link("http://town.example/go");
    const QUrl away("https://elsewhere.example/there");
    const QUrl file("http://town.example/files/a.bin");
    ClickedAddress asked;

    asked.input();
    asked.clicked(link, false);
    ASSERT_TRUE(asked.navigates(link));
    EXPECT_TRUE(asked.following());
    queue.advance(30); // a slow server: the followed navigation has no time limit of its own
    // The false says that no new document has come since the navigation began. The redirect then
    // makes its target the address that counts, so the file below is the user's although the click
    // was on another link.
    EXPECT_TRUE(asked.redirected(file, false));
    EXPECT_TRUE(asked.downloads(file));
    EXPECT_FALSE(asked.downloads(file)) << "one file";
    EXPECT_FALSE(asked.following());

    // A redirect after a new document came is the new page's.
    asked.input();
    asked.clicked(link, false);
    ASSERT_TRUE(asked.navigates(link));
    // With true the answer is no, and the call itself ends the following, as the next line shows.
    EXPECT_FALSE(asked.redirected(away, true));
    EXPECT_FALSE(asked.redirected(away, false)) << "the followed navigation ended";

    // What ends the followed navigation.
    const std::vector<std::pair<const char*, std::function<void()>>> ends = {
        {"a new document or another page", [&] { asked.pageChanged(); }},
        {"the next input", [&] { asked.input(); }},
        {"leaving for the desktop", [&] { asked.handedOut(); }},
    };
    for (const auto& [what, end] : ends) {
        asked.input();
        asked.clicked(link, false);
        ASSERT_TRUE(asked.navigates(link));
        end();
        // Both the redirect and the clicked address are tried, since a file could come from
        // either.
        EXPECT_FALSE(asked.redirected(away, false)) << what;
        EXPECT_FALSE(asked.downloads(link)) << what;
    }

    // Without a navigation the user asked for, nothing is followed.
    EXPECT_FALSE(asked.redirected(away, false));
}

// A link marked as a download is granted straight from the click, with no navigates() before it.
// Asking for another file first does not use it up.
TEST(ClickedAddress, ADownloadLinkTheUserClickedSavesItsFileOnce)
{
    testsupport::FakeMainQueue queue;
    const QUrl link("http://town.example/files/report.pdf");
    ClickedAddress asked;
    asked.input();
    asked.clicked(link, true);
    EXPECT_FALSE(asked.downloads(QUrl("http://town.example/files/other.pdf")));
    EXPECT_TRUE(asked.downloads(link));
    EXPECT_FALSE(asked.downloads(link));
}

// Known codes get a fixed sentence and the engine's own text is ignored, as with "bad cert". An
// HTTP status shows its number. An unknown code falls back to the engine's text, or to the number
// when that text is empty, as with -2.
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
    // The same code in another domain is no cancellation, so domain and code must be looked at
    // together.
    EXPECT_FALSE(isCancellation(E::HttpStatus, -3));
    EXPECT_FALSE(isCancellation(E::Connection, -102));
}

// The second argument of navigates() is false for a navigation inside a frame. That grant uses up
// the click as in the main frame, but redirected() does not follow it.
TEST(ClickedAddress, ALinkTheUserClickedInAFrameIsTheUsersOnceButItsRedirectsAreNot)
{
    testsupport::FakeMainQueue queue;
    const QUrl link("http://town.example/framed/go");
    const QUrl away("https://elsewhere.example/there");
    const QUrl file("http://town.example/files/a.bin");
    ClickedAddress asked;

    asked.input();
    asked.clicked(link, false);
    EXPECT_FALSE(asked.navigates(away, false)) << "another address in a frame";
    EXPECT_TRUE(asked.navigates(link, false));
    EXPECT_FALSE(asked.navigates(link, false)) << "used once";
    // The main frame cannot use the click again after a frame has.
    EXPECT_FALSE(asked.navigates(link, true));
    // The main frame's redirect meanwhile is no redirect of the frame's navigation.
    EXPECT_FALSE(asked.redirected(away, false));

    // What the frame's navigation turns into is the user's file.
    asked.input();
    asked.clicked(file, false);
    ASSERT_TRUE(asked.navigates(file, false));
    // Only the clicked address itself is granted as a file here, as no redirect is followed for a
    // frame.
    EXPECT_TRUE(asked.downloads(file));
}
