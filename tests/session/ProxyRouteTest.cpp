// The program's two ways out, the town's WebSocket and an HTTP request (the update check), under every
// form of the proxy variables, against proxies of the test's own. The proxies send every host they are
// asked for to the test's town server, so a host that exists only in the test ("town.test") is reached
// through a proxy and nowhere else. A direct connection to it finds no such host; a direct connection to
// 0.0.0.0 reaches the town server on 127.0.0.1 (Linux takes that address for the machine itself), which
// shows a direct route for addresses and ranges.
#include "platform/WsConn.h"
#include "session/Config.h"
#include "session/Prefs.h"
#include "session/SessionEnv.h"
#include "support/TestProxy.h"
#include "support/TownServer.h"

#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

using testsupport::TestProxy;
using testsupport::TownServer;

namespace {

const QStringList kVariables = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                "all_proxy",  "ALL_PROXY",  "no_proxy",    "NO_PROXY"};

// Sets the proxy variables of the process for one case, and takes them away again.
class ProxyEnvironment {
public:
    explicit ProxyEnvironment(const QHash<QString, QString>& variables)
    {
        for (const QString& name : kVariables)
            qunsetenv(name.toLatin1().constData());
        for (auto it = variables.begin(); it != variables.end(); ++it)
            qputenv(it.key().toLatin1().constData(), it.value().toUtf8());
    }
    ~ProxyEnvironment()
    {
        for (const QString& name : kVariables)
            qunsetenv(name.toLatin1().constData());
    }
};

enum class Via { Connect, Socks, ConnectLogin, SocksLogin, Direct, Nowhere };

struct Case {
    const char* what;
    QHash<QString, QString> variables; // "{connect}", "{socks}", … stand for the proxies' addresses
    QString host;
    bool secure; // https and wss
    Via via;
    bool reaches; // the town server answers: not for a direct name that does not exist, nor for TLS to it
};

struct Proxies {
    TestProxy connect;
    TestProxy socks;
    TestProxy connectLogin;
    TestProxy socksLogin;

    explicit Proxies(quint16 upstream)
        : connect(TestProxy::Kind::HttpConnect, upstream), socks(TestProxy::Kind::Socks5, upstream),
          connectLogin(TestProxy::Kind::HttpConnect, upstream), socksLogin(TestProxy::Kind::Socks5, upstream)
    {
        connectLogin.requireLogin("azhu", "p@ss:w/rd");
        socksLogin.requireLogin("azhu", "s3cret");
    }
    QList<TestProxy*> all() { return {&connect, &socks, &connectLogin, &socksLogin}; }
    TestProxy* of(Via via)
    {
        switch (via) {
        case Via::Connect:
            return &connect;
        case Via::Socks:
            return &socks;
        case Via::ConnectLogin:
            return &connectLogin;
        case Via::SocksLogin:
            return &socksLogin;
        default:
            return nullptr;
        }
    }
    QHash<QString, QString> resolve(QHash<QString, QString> variables)
    {
        for (QString& value : variables) {
            value.replace("{connect}", connect.address());
            value.replace("{socks}", socks.address());
            value.replace("{socksLocal}", socks.address().replace("socks5h://", "socks5://"));
            value.replace("{connectLogin}", connectLogin.address());
            value.replace("{socksLogin}", socksLogin.address());
        }
        return variables;
    }
    void clear()
    {
        for (TestProxy* p : all())
            p->clear();
    }
};

std::vector<Case> cases(quint16 port)
{
    const QString p = QString::number(port);
    const QString connect = "{connect}";
    return {
        {"http_proxy through CONNECT", {{"http_proxy", connect}}, "town.test", false, Via::Connect, true},
        {"HTTP_PROXY in upper case", {{"HTTP_PROXY", connect}}, "town.test", false, Via::Connect, true},
        {"the lower case first", {{"http_proxy", connect}, {"HTTP_PROXY", "{socks}"}}, "town.test", false, Via::Connect, true},
        {"all_proxy through SOCKS5", {{"all_proxy", "{socks}"}}, "town.test", false, Via::Socks, true},
        {"ALL_PROXY in upper case", {{"ALL_PROXY", "{socks}"}}, "town.test", false, Via::Socks, true},
        {"http_proxy before all_proxy", {{"http_proxy", connect}, {"all_proxy", "{socks}"}}, "town.test", false, Via::Connect, true},
        {"socks5:// as well as socks5h://", {{"all_proxy", "{socksLocal}"}}, "town.test", false, Via::Socks, true},
        {"an address through SOCKS5", {{"all_proxy", "{socks}"}}, "0.0.0.0", false, Via::Socks, true},
        {"an HTTP proxy with a login", {{"http_proxy", "{connectLogin}"}}, "town.test", false, Via::ConnectLogin, true},
        {"a SOCKS5 proxy with a login", {{"all_proxy", "{socksLogin}"}}, "town.test", false, Via::SocksLogin, true},
        {"https_proxy for secure addresses", {{"https_proxy", connect}, {"http_proxy", "{socks}"}}, "town.test", true, Via::Connect, false},
        {"HTTPS_PROXY in upper case", {{"HTTPS_PROXY", "{socks}"}}, "town.test", true, Via::Socks, false},
        {"a proxy variable that cannot be used", {{"http_proxy", "https://proxy.test:443"}}, "town.test", false, Via::Nowhere, false},
        {"no_proxy names the host", {{"http_proxy", connect}, {"no_proxy", "town.test"}}, "town.test", false, Via::Direct, false},
        {"NO_PROXY in upper case", {{"http_proxy", connect}, {"NO_PROXY", "TOWN.test"}}, "town.test", false, Via::Direct, false},
        {"a domain without a dot", {{"http_proxy", connect}, {"no_proxy", "a.test,test"}}, "town.test", false, Via::Direct, false},
        {"a domain with a dot", {{"all_proxy", "{socks}"}, {"no_proxy", ".test"}}, "town.test", false, Via::Direct, false},
        {"the host and its port", {{"http_proxy", connect}, {"no_proxy", "town.test:" + p}}, "town.test", false, Via::Direct, false},
        {"the host on another port", {{"http_proxy", connect}, {"no_proxy", "town.test:1"}}, "town.test", false, Via::Connect, true},
        {"names that only look alike", {{"http_proxy", connect}, {"no_proxy", "own.test,town.testing"}}, "town.test", false, Via::Connect, true},
        {"no_proxy *", {{"all_proxy", "{socks}"}, {"no_proxy", "*"}}, "town.test", false, Via::Direct, false},
        {"an address", {{"http_proxy", connect}, {"no_proxy", "0.0.0.0"}}, "0.0.0.0", false, Via::Direct, true},
        {"a range", {{"all_proxy", "{socks}"}, {"no_proxy", "0.0.0.0/8"}}, "0.0.0.0", false, Via::Direct, true},
        {"an address outside the range", {{"http_proxy", connect}, {"no_proxy", "10.0.0.0/8"}}, "0.0.0.0", false, Via::Connect, true},
        {"no proxy variables", {}, "0.0.0.0", false, Via::Direct, true},
        {"loopback whatever the variables say", {{"http_proxy", connect}, {"all_proxy", "{socks}"}}, "127.0.0.1", false, Via::Direct, true},
        {"localhost too", {{"http_proxy", connect}}, "localhost", false, Via::Direct, true},
    };
}

// What one connection's route looked like from outside.
struct Outcome {
    bool reached = false;
    QString failure;
};

// Opens the town's WebSocket; a secure one cannot reach the plain town server, so its attempt is over
// for the test once a proxy was asked.
Outcome openSocket(const QUrl& url, TownServer& town, Proxies& proxies)
{
    Outcome outcome;
    const int before = town.connectionCount();
    platform::QtWsConn conn(url, {{}, {}, [&](const QString& reason) { outcome.failure = reason; }, {}, {}});
    const auto asked = [&] {
        const QList<TestProxy*> all = proxies.all();
        return url.scheme() == "wss" &&
               std::any_of(all.begin(), all.end(), [](TestProxy* p) { return !p->requests().isEmpty(); });
    };
    const bool ended = QTest::qWaitFor(
        [&] { return town.connectionCount() > before || !outcome.failure.isEmpty() || asked(); }, 20000);
    EXPECT_TRUE(ended) << url.toString().toStdString();
    outcome.reached = town.connectionCount() > before;
    conn.close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return town.connectionCount() == before; }, 5000));
    return outcome;
}

// Checks for an update; an https check cannot reach the plain town server, so it is over for the
// test once a proxy was asked (its answer, nothing, comes later).
Outcome checkUpdate(const QString& base, Proxies& proxies)
{
    Config::setServerString(base);
    auto answer = std::make_shared<std::optional<std::optional<Prefs::UpdateInfo>>>();
    Prefs::checkUpdate([answer](const std::optional<Prefs::UpdateInfo>& info) { *answer = info; });
    const auto asked = [&] {
        const QList<TestProxy*> all = proxies.all();
        return base.startsWith("https") &&
               std::any_of(all.begin(), all.end(), [](TestProxy* p) { return !p->requests().isEmpty(); });
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return answer->has_value() || asked(); }, 20000)) << base.toStdString();
    Outcome outcome;
    outcome.reached = *answer && **answer && (**answer)->version == "9.1";
    return outcome;
}

} // namespace

TEST(ProxyRoute, TheWebSocketAndHttpRequestsTakeTheRouteTheProxyVariablesGive)
{
    testsupport::ScopedPrefs prefs;
    TownServer town;
    town.setVersion("9.1", "");
    Proxies proxies(town.port());
    const QString port = QString::number(town.port());
    for (const Case& c : cases(town.port())) {
        const ProxyEnvironment environment(proxies.resolve(c.variables));
        const QString authority = c.host + ':' + port;
        for (const bool websocket : {true, false}) {
            proxies.clear();
            const QString scheme = websocket ? (c.secure ? "wss" : "ws") : (c.secure ? "https" : "http");
            const std::string what = std::string(c.what) + " (" + scheme.toStdString() + ")";
            const Outcome outcome = websocket ? openSocket(QUrl(scheme + "://" + authority + "/"), town, proxies)
                                              : checkUpdate(scheme + "://" + authority + "/", proxies);
            EXPECT_EQ(outcome.reached, c.reaches) << what << " " << outcome.failure.toStdString();
            // Only the proxy of the route was asked, for the host as the address names it.
            for (TestProxy* proxy : proxies.all()) {
                if (proxy != proxies.of(c.via)) {
                    EXPECT_TRUE(proxy->requests().isEmpty())
                        << what << ": " << proxy->requests().join(", ").toStdString();
                    continue;
                }
                QString asked;
                if (proxy == &proxies.socks || proxy == &proxies.socksLogin)
                    asked = "SOCKS5 " + authority;
                else if (websocket || c.secure)
                    asked = "CONNECT " + authority;
                else
                    asked = "GET http://" + authority + "/version.json";
                EXPECT_EQ(proxy->requests().value(0), asked) << what;
            }
            if (websocket && c.variables.value("http_proxy").startsWith("https:")) {
                EXPECT_EQ(outcome.failure, "代理设置 http_proxy 用不了（不支持 https 代理）");
            }
        }
    }
}
