#include "platform/NetworkRoute.h"

#include <gtest/gtest.h>

using platform::NetworkRoutes;

namespace {

// A route as a short text: "direct", "HTTP host:port", "SOCKS5 host:port" (with " name" when the proxy
// looks up names, and " as user" when it logs in) or "problem <variable>".
std::string shown(const NetworkRoutes::Route& r)
{
    if (!r.problem.isEmpty())
        return "problem " + r.variable.toStdString();
    if (r.direct())
        return "direct";
    const QNetworkProxy& p = r.proxy;
    std::string text = p.type() == QNetworkProxy::Socks5Proxy ? "SOCKS5 " : "HTTP ";
    text += p.hostName().toStdString() + ":" + std::to_string(p.port());
    if (p.type() == QNetworkProxy::Socks5Proxy && (p.capabilities() & QNetworkProxy::HostNameLookupCapability))
        text += " name";
    if (!p.user().isEmpty())
        text += " as " + p.user().toStdString() + "/" + p.password().toStdString();
    return text;
}

} // namespace

TEST(NetworkRoute, TheProxyVariablesAreReadAsCommandLineToolsReadThem)
{
    struct Case {
        QHash<QString, QString> variables;
        const char* url;
        std::string route;
    };
    const QString connect = "http://proxy.corp:3128";
    const std::vector<Case> cases = {
        {{}, "ws://town.example:8787/", "direct"},
        {{{"http_proxy", connect}}, "ws://town.example:8787/", "HTTP proxy.corp:3128"},
        {{{"http_proxy", connect}}, "http://town.example:8787/version.json", "HTTP proxy.corp:3128"},
        {{{"HTTP_PROXY", connect}}, "ws://town.example/", "HTTP proxy.corp:3128"},
        {{{"http_proxy", connect}, {"HTTP_PROXY", "socks5://other:1"}}, "ws://town.example/", "HTTP proxy.corp:3128"},
        {{{"http_proxy", ""}, {"HTTP_PROXY", connect}}, "ws://town.example/", "HTTP proxy.corp:3128"},
        // Secure addresses take https_proxy, plain ones http_proxy; either falls back to all_proxy.
        {{{"http_proxy", connect}}, "wss://town.example/", "direct"},
        {{{"https_proxy", connect}}, "wss://town.example/", "HTTP proxy.corp:3128"},
        {{{"HTTPS_PROXY", connect}}, "https://town.example/version.json", "HTTP proxy.corp:3128"},
        {{{"https_proxy", connect}}, "ws://town.example/", "direct"},
        {{{"all_proxy", "socks5://s.corp:1080"}}, "ws://town.example/", "SOCKS5 s.corp:1080 name"},
        {{{"ALL_PROXY", "socks5h://s.corp:1081"}}, "wss://town.example/", "SOCKS5 s.corp:1081 name"},
        {{{"all_proxy", "socks5://s.corp"}, {"http_proxy", connect}}, "ws://town.example/", "HTTP proxy.corp:3128"},
        // Forms of the proxy's own address.
        {{{"http_proxy", "proxy.corp:8080"}}, "ws://town.example/", "HTTP proxy.corp:8080"},
        {{{"http_proxy", "http://proxy.corp"}}, "ws://town.example/", "HTTP proxy.corp:1080"},
        {{{"http_proxy", "HTTP://Proxy.Corp:81/"}}, "ws://town.example/", "HTTP proxy.corp:81"},
        {{{"http_proxy", "http://[fd00::5]:3128"}}, "ws://town.example/", "HTTP fd00::5:3128"},
        {{{"http_proxy", "http://me:p%40ss@proxy.corp:3128"}}, "ws://town.example/", "HTTP proxy.corp:3128 as me/p@ss"},
        {{{"all_proxy", "socks5h://me:pw@s.corp:1080"}}, "ws://town.example/", "SOCKS5 s.corp:1080 name as me/pw"},
        {{{"http_proxy", "https://proxy.corp:443"}}, "ws://town.example/", "problem http_proxy"},
        {{{"HTTPS_PROXY", "socks4://s.corp:1080"}}, "wss://town.example/", "problem HTTPS_PROXY"},
        {{{"http_proxy", "http://proxy.corp:99999"}}, "ws://town.example/", "problem http_proxy"},
        {{{"all_proxy", "http://:3128"}}, "ws://town.example/", "problem all_proxy"},
        // Loopback never takes a proxy, whatever the variables say.
        {{{"http_proxy", connect}}, "ws://127.0.0.1:8787/", "direct"},
        {{{"http_proxy", connect}}, "ws://127.8.9.10/", "direct"},
        {{{"http_proxy", connect}}, "ws://[::1]:8787/", "direct"},
        {{{"http_proxy", connect}}, "http://localhost:8787/", "direct"},
        {{{"http_proxy", connect}}, "http://LOCALHOST./", "direct"},
        {{{"http_proxy", connect}}, "http://town.localhost/", "direct"},
        {{{"http_proxy", "https://bad"}}, "ws://127.0.0.1/", "direct"},
        // Other schemes are not asked about.
        {{{"all_proxy", connect}}, "ftp://town.example/", "direct"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(shown(NetworkRoutes(c.variables).routeTo(QUrl(c.url))), c.route) << c.url;
}

TEST(NetworkRoute, NoProxyNamesHostsSuffixesAddressesRangesAndPorts)
{
    struct Case {
        const char* noProxy;
        const char* url;
        bool direct;
    };
    const std::vector<Case> cases = {
        {"town.example", "ws://town.example:8787/", true},
        {"TOWN.Example.", "ws://town.example:8787/", true},
        {"town.example", "ws://town.example.:8787/", true},
        {"town.example", "ws://www.town.example/", true},
        {"town.example", "ws://mytown.example/", false},
        {"town.example", "ws://town.example.org/", false},
        {".town.example", "ws://www.town.example/", true},
        {".town.example", "ws://town.example/", true},
        {"*.town.example", "ws://a.b.town.example/", true},
        {"example", "ws://town.example/", true},
        {"a.corp, town.example ,b.corp", "ws://town.example/", true},
        {"a.corp town.example", "ws://town.example/", true},
        {"a.corp,,b.corp", "ws://town.example/", false},
        {"*", "ws://anything.at.all/", true},
        {"*", "wss://10.1.2.3/", true},
        {"*.", "ws://town.example/", false},
        // Addresses and ranges, never compared with names.
        {"10.1.2.3", "ws://10.1.2.3:8787/", true},
        {"10.1.2.3", "ws://10.1.2.4/", false},
        {"10.0.0.0/8", "ws://10.200.3.4/", true},
        {"10.0.0.0/8", "ws://11.0.0.1/", false},
        {"192.168.1.0/24", "http://192.168.1.77/", true},
        {"192.168.1.0/24", "http://192.168.2.1/", false},
        {"10.0.0.0/8", "ws://town.example/", false},
        {"fd00::/8", "ws://[fd12::3]/", true},
        {"fd00::/8", "ws://[fe80::1]/", false},
        {"2001:db8::1", "ws://[2001:db8::1]:80/", true},
        {"[2001:db8::1]", "ws://[2001:db8::1]/", true},
        {"10.0.0.0/33", "ws://10.0.0.1/", false},
        // Ports: an entry with a port names only that port (a URL without one has its scheme's).
        {"town.example:8787", "ws://town.example:8787/", true},
        {"town.example:8787", "ws://town.example:8788/", false},
        {"town.example:80", "ws://town.example/", true},
        {"town.example:443", "wss://town.example/", true},
        {"town.example:443", "ws://town.example/", false},
        {".example:8787", "ws://town.example:8787/", true},
        {"10.0.0.0/8:8787", "ws://10.1.1.1:8787/", true},
        {"10.1.1.1:8787", "ws://10.1.1.1:80/", false},
        {"[2001:db8::1]:8080", "ws://[2001:db8::1]:8080/", true},
        {"[2001:db8::1]:8080", "ws://[2001:db8::1]:8081/", false},
        {"town.example:http", "ws://town.example/", false},
    };
    for (const bool upper : {false, true}) {
        for (const Case& c : cases) {
            const QHash<QString, QString> variables = {{"http_proxy", "http://proxy.corp:3128"},
                                                       {"https_proxy", "http://proxy.corp:3128"},
                                                       {upper ? "NO_PROXY" : "no_proxy", c.noProxy}};
            EXPECT_EQ(NetworkRoutes(variables).routeTo(QUrl(c.url)).direct(), c.direct)
                << (upper ? "NO_PROXY=" : "no_proxy=") << c.noProxy << " for " << c.url;
        }
    }
    // The lower-case list counts first.
    const NetworkRoutes both({{"http_proxy", "http://p:1"}, {"no_proxy", "a.example"}, {"NO_PROXY", "town.example"}});
    EXPECT_FALSE(both.routeTo(QUrl("ws://town.example/")).direct());
    EXPECT_TRUE(both.routeTo(QUrl("ws://a.example/")).direct());
}

TEST(NetworkRoute, AProxyIsDescribedWithoutItsLogin)
{
    const auto route = NetworkRoutes({{"http_proxy", "http://me:secret@proxy.corp:3128"}}).routeTo(QUrl("ws://t.example/"));
    EXPECT_EQ(route.describe(), "HTTP 代理 proxy.corp:3128");
    EXPECT_EQ(NetworkRoutes({{"all_proxy", "socks5h://[fd00::1]"}}).routeTo(QUrl("ws://t.example/")).describe(),
              "SOCKS5 代理 [fd00::1]:1080");
    const auto bad = NetworkRoutes({{"HTTPS_PROXY", "https://me:secret@p:1"}}).routeTo(QUrl("wss://t.example/"));
    EXPECT_EQ(bad.problem, "代理设置 HTTPS_PROXY 用不了（不支持 https 代理）");
    EXPECT_FALSE(bad.problem.contains("secret"));
}
