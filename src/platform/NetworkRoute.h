#pragma once

#include <QHash>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QString>
#include <QUrl>

namespace platform {

// How the program reaches a host: directly or through a proxy, as the environment's proxy variables
// say, read the way command-line tools such as curl read them. The one place that decides it: the
// town's WebSocket and every HTTP request of the program take their route from here, and a helper
// process that connects on its own can take the same decision from the same variables.
//
// Which proxy:
// - an address of scheme https or wss uses https_proxy, one of http or ws http_proxy; either falls back
//   to all_proxy. Of each variable the lower-case name counts first, then the upper-case one; an empty
//   value counts as not set;
// - "http://host:port" (or "host:port" without a scheme) is an HTTP proxy: a connection goes through it
//   with CONNECT, a plain HTTP request is handed to it whole. "socks5://host:port" and
//   "socks5h://host:port" are a SOCKS5 proxy, which is handed the host's name and looks it up (unlike
//   curl, which looks names up itself for socks5://: Qt's HTTP requests cannot, and one rule for every
//   connection keeps names behind the proxy away from the local resolver). Without a port, 1080.
//   "user:password@" before the host logs in to the proxy (percent-escapes decoded); no text of the
//   program ever shows them (describe() leaves them out);
// - any other value (another scheme such as https:// or socks4://, no host, a bad port) is a problem:
//   the connection fails and says which variable is wrong, rather than going around the proxy.
// Which hosts go direct:
// - loopback hosts always: "localhost" and names under ".localhost", 127.0.0.0/8 and ::1;
// - the hosts no_proxy (else NO_PROXY) names, a list separated by commas or blanks: "*" names every
//   host; a name names itself and every name under it, with or without a leading "." (or "*."); an
//   IPv4 or IPv6 address names itself, "address/bits" a range; any of them followed by ":port" (IPv6 in
//   brackets, "[::1]:8080") only that port. Names are compared without case and without a final dot;
//   an address is never looked up to compare it with a name.
// Links of the local network never take a proxy at all (their fetcher does not ask here).
// Cheap enough to be asked for each connection; reads nothing but the variables it was given.
class NetworkRoutes {
public:
    struct Route {
        QNetworkProxy proxy = QNetworkProxy(QNetworkProxy::NoProxy);
        // Not empty when the variable that applies names a proxy that cannot be used: what is wrong,
        // in Chinese, naming the variable. The connection is then not made at all.
        QString problem;
        // The variable the proxy came from ("https_proxy"); empty for a direct route.
        QString variable;

        bool direct() const { return problem.isEmpty() && proxy.type() == QNetworkProxy::NoProxy; }
        // "HTTP 代理 proxy.example:3128" or "SOCKS5 代理 …", without user and password; empty when direct.
        QString describe() const;
    };

    // Decides from the given variables (name → value; names as in the environment).
    explicit NetworkRoutes(QHash<QString, QString> variables);
    // Decides from the process environment as it is now.
    static NetworkRoutes fromEnvironment();

    // The route to an http, https, ws or wss address. Other schemes go direct.
    Route routeTo(const QUrl& url) const;
    // Whether a host (as a URL gives it: no brackets around IPv6) and port are reached without a
    // proxy whatever the proxy variables say: loopback, or named by no_proxy.
    bool bypasses(const QString& host, int port) const;

private:
    QString variable(const QString& lowerName) const;

    QHash<QString, QString> variables_;
};

// Gives each request of a QNetworkAccessManager its route from the environment at the moment it is made
// (NetworkRoutes::fromEnvironment()). A request whose proxy variable cannot be used gets a proxy of a
// kind no HTTP request can use, so it fails ("No suitable proxy found") and never goes around it.
// Set it on a manager with setProxyFactory(); the manager owns it.
class RouteProxyFactory final : public QNetworkProxyFactory {
public:
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override;
};

} // namespace platform
