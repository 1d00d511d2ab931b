/*
 * Decides from a set of proxy variables whether a URL is reached directly, through a proxy, or not
 * at all. routeTo() first asks bypasses(), which checks loopback and then the parsed no_proxy
 * list; only then does it choose a proxy variable, whose value proxyOf() turns into a route or a
 * problem. The variables are fixed when the object is made, and the lists are parsed anew for each
 * question. RouteProxyFactory puts Qt's proxy queries into the form of a URL and hands them to the
 * same decision.
 */
#include "platform/NetworkRoute.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <optional>

namespace platform {

namespace {

// The variables read, by their lower-case names; each is also read in upper case.
const QStringList kVariables = {QStringLiteral("http_proxy"), QStringLiteral("https_proxy"),
                                QStringLiteral("all_proxy"), QStringLiteral("no_proxy")};

// What curl assumes for a proxy written without a port.
constexpr int kDefaultProxyPort = 1080;

// One entry of no_proxy.
struct Bypass {
    // The kind tells which fields count: Name uses name, Address uses address, Range uses address
    // and bits. A port narrows the entry whatever its kind.
    enum class Kind { Any, Name, Address, Range } kind = Kind::Name;
    QString name; // lower case, ACE, no leading or final dot
    QHostAddress address;
    int bits = 0;
    int port = -1; // -1: any port
};

std::optional<int> portOf(QStringView text)
{
    bool ok = false;
    const int port = text.toInt(&ok);
    // toInt() would read "+80" as 80, so a sign is refused separately.
    if (!ok || port < 1 || port > 65535 || text.startsWith(u'+') || text.startsWith(u'-'))
        return std::nullopt;
    return port;
}

// A host name as it is compared: lower case, international names in their ASCII form, without the
// final dot that makes a name absolute.
QString comparableName(QString name)
{
    while (name.endsWith(u'.'))
        name.chop(1);
    const QByteArray ace = QUrl::toAce(name);
    // toAce() gives nothing for a name it cannot convert; the name is then compared as written, in
    // lower case.
    return (ace.isEmpty() ? name : QString::fromLatin1(ace)).toLower();
}

// Peels an entry from the outside in: brackets and port first, then range, address and finally
// name. "[::1]:8080" has its bracket at index 4, which leaves "::1" as host and ":8080" as the
// rest. An entry that cannot be read gives nullopt.
std::optional<Bypass> parseBypass(const QString& entry)
{
    Bypass b;
    if (entry == u'*') {
        b.kind = Bypass::Kind::Any;
        return b;
    }
    QString host = entry;
    if (entry.startsWith(u'[')) {
        const qsizetype close = entry.indexOf(u']');
        if (close < 0)
            return std::nullopt;
        host = entry.mid(1, close - 1);
        const QStringView rest = QStringView(entry).mid(close + 1);
        // After the closing bracket only ":port" may follow; anything else drops the entry rather
        // than widening it to all ports.
        if (!rest.isEmpty()) {
            const std::optional<int> port = rest.startsWith(u':') ? portOf(rest.mid(1)) : std::nullopt;
            if (!port)
                return std::nullopt;
            b.port = *port;
        }
    } else if (entry.count(u':') == 1) {
        // "name:port" or "10.0.0.1:8080"; more colons make an IPv6 address, which takes a port only
        // in brackets.
        const qsizetype colon = entry.indexOf(u':');
        const std::optional<int> port = portOf(QStringView(entry).mid(colon + 1));
        if (!port)
            return std::nullopt;
        b.port = *port;
        host = entry.left(colon);
    }
    if (host.contains(u'/')) {
        const std::pair<QHostAddress, int> subnet = QHostAddress::parseSubnet(host);
        if (subnet.first.isNull() || subnet.second < 0)
            return std::nullopt;
        b.kind = Bypass::Kind::Range;
        b.address = subnet.first;
        b.bits = subnet.second;
        return b;
    }
    if (const QHostAddress address(host); !address.isNull()) {
        b.kind = Bypass::Kind::Address;
        b.address = address;
        return b;
    }
    // "*.example.com" and ".example.com" both become "example.com", the form matches() expects. A
    // star left anywhere else drops the entry below.
    if (host.startsWith(QStringLiteral("*.")))
        host.remove(0, 2);
    while (host.startsWith(u'.'))
        host.remove(0, 1);
    b.name = comparableName(host);
    if (b.name.isEmpty() || b.name.contains(u'*'))
        return std::nullopt;
    return b;
}

QList<Bypass> parseBypasses(const QString& value)
{
    static const QRegularExpression separators(QStringLiteral("[,\\s]+"));
    QList<Bypass> list;
    for (const QString& entry : value.split(separators, Qt::SkipEmptyParts)) {
        // An unreadable entry is skipped without affecting the others in the list.
        if (std::optional<Bypass> b = parseBypass(entry))
            list << *b;
    }
    return list;
}

// The host comes as either a name or an address: for an address the name is empty, for a name the
// address is null.
bool matches(const Bypass& b, const QString& name, const QHostAddress& address, int port)
{
    if (b.port != -1 && b.port != port)
        return false;
    switch (b.kind) {
    case Bypass::Kind::Any:
        return true;
    case Bypass::Kind::Address:
        return !address.isNull() && address.isEqual(b.address, QHostAddress::TolerantConversion);
    case Bypass::Kind::Range:
        return !address.isNull() && address.isInSubnet(b.address, b.bits);
    case Bypass::Kind::Name:
        // The dot put before the suffix keeps whole labels: "example.com" covers "api.example.com"
        // but not "notexample.com".
        return address.isNull() && (name == b.name || name.endsWith(u'.' + b.name));
    }
    return false;
}

bool isLoopback(const QString& name, const QHostAddress& address)
{
    if (!address.isNull())
        return address.isLoopback();
    return name == QStringLiteral("localhost") || name.endsWith(QStringLiteral(".localhost"));
}

// The proxy of this route stays at NoProxy, so only the problem text tells it from a direct one;
// whoever uses a route must look at problem before proxy.
NetworkRoutes::Route problem(const QString& variable, const QString& what)
{
    NetworkRoutes::Route route;
    route.variable = variable;
    route.problem = QStringLiteral("代理设置 %1 用不了（%2）").arg(variable, what);
    return route;
}

// The proxy a variable's value names.
NetworkRoutes::Route proxyOf(const QString& variable, const QString& value)
{
    QString text = value.trimmed();
    // Without a scheme, "localhost:3128" would be parsed as a URL of scheme "localhost", so one is
    // added before parsing.
    if (!text.contains(QStringLiteral("://")))
        text.prepend(QStringLiteral("http://"));
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return problem(variable, QStringLiteral("地址不对"));
    const QString scheme = url.scheme().toLower();
    QNetworkProxy proxy;
    if (scheme == QStringLiteral("http")) {
        proxy.setType(QNetworkProxy::HttpProxy);
    } else if (scheme == QStringLiteral("socks5") || scheme == QStringLiteral("socks5h")) {
        // Both hand the proxy the host's name and let it look the name up: Qt's HTTP requests do so
        // whatever the proxy's capabilities say, and one rule for every connection keeps names behind
        // the proxy out of the local resolver's sight.
        proxy.setType(QNetworkProxy::Socks5Proxy);
    } else {
        return problem(variable, QStringLiteral("不支持 %1 代理").arg(scheme));
    }
    const int port = url.port(kDefaultProxyPort);
    // A missing port has become the default by now; this catches an explicit 0.
    if (port < 1)
        return problem(variable, QStringLiteral("端口不对"));
    proxy.setHostName(url.host());
    proxy.setPort(quint16(port));
    proxy.setUser(url.userName(QUrl::FullyDecoded));
    proxy.setPassword(url.password(QUrl::FullyDecoded));
    NetworkRoutes::Route route;
    route.proxy = proxy;
    route.variable = variable;
    return route;
}

} // namespace

QString NetworkRoutes::Route::describe() const
{
    if (proxy.type() == QNetworkProxy::NoProxy)
        return {};
    QString host = proxy.hostName();
    // A colon in the host means IPv6; the brackets keep its end apart from the port, as in
    // "[::1]:1080".
    if (host.contains(u':'))
        host = u'[' + host + u']';
    const QString kind = proxy.type() == QNetworkProxy::Socks5Proxy ? QStringLiteral("SOCKS5") : QStringLiteral("HTTP");
    return kind + QStringLiteral(" 代理 ") + host + u':' + QString::number(proxy.port());
}

NetworkRoutes::NetworkRoutes(QHash<QString, QString> variables) : variables_(std::move(variables)) {}

NetworkRoutes NetworkRoutes::fromEnvironment()
{
    QHash<QString, QString> variables;
    for (const QString& lower : kVariables) {
        for (const QString& name : {lower, lower.toUpper()}) {
            const QString value = qEnvironmentVariable(name.toLatin1().constData());
            // Unset and empty look alike here, so neither is stored.
            if (!value.isEmpty())
                variables.insert(name, value);
        }
    }
    return NetworkRoutes(std::move(variables));
}

// Gives the name that applies, not its value, so that a route can say which variable it came from.
// A value of blanks alone counts as empty and lets the upper-case name take over.
QString NetworkRoutes::variable(const QString& lowerName) const
{
    if (!variables_.value(lowerName).trimmed().isEmpty())
        return lowerName;
    if (!variables_.value(lowerName.toUpper()).trimmed().isEmpty())
        return lowerName.toUpper();
    return {};
}

bool NetworkRoutes::bypasses(const QString& host, int port) const
{
    QString bare = host;
    if (bare.startsWith(u'[') && bare.endsWith(u']'))
        bare = bare.mid(1, bare.size() - 2);
    // Only a literal address parses; a host name leaves this null, and no lookup takes place.
    const QHostAddress address(bare);
    const QString name = address.isNull() ? comparableName(bare) : QString();
    // Comes before no_proxy is read, so loopback goes direct even when that variable is not set.
    if (isLoopback(name, address))
        return true;
    const QString list = variable(QStringLiteral("no_proxy"));
    if (list.isEmpty())
        return false;
    const QList<Bypass> bypasses = parseBypasses(variables_.value(list));
    return std::any_of(bypasses.begin(), bypasses.end(),
                       [&](const Bypass& b) { return matches(b, name, address, port); });
}

NetworkRoutes::Route NetworkRoutes::routeTo(const QUrl& url) const
{
    const QString scheme = url.scheme().toLower();
    const bool secure = scheme == QStringLiteral("https") || scheme == QStringLiteral("wss");
    if (!secure && scheme != QStringLiteral("http") && scheme != QStringLiteral("ws"))
        return {};
    if (bypasses(url.host(QUrl::FullyEncoded), url.port(secure ? 443 : 80)))
        return {};
    QString name = variable(secure ? QStringLiteral("https_proxy") : QStringLiteral("http_proxy"));
    if (name.isEmpty())
        name = variable(QStringLiteral("all_proxy"));
    if (name.isEmpty())
        return {};
    return proxyOf(name, variables_.value(name));
}

QList<QNetworkProxy> RouteProxyFactory::queryProxy(const QNetworkProxyQuery& query)
{
    QUrl url = query.url();
    // Queries other than URL requests, such as those of a plain socket, are rebuilt as a URL from
    // tag, host and port. An empty tag counts as http; a tag routeTo() does not know goes direct.
    if (query.queryType() != QNetworkProxyQuery::UrlRequest) {
        url = QUrl();
        url.setScheme(query.protocolTag().isEmpty() ? QStringLiteral("http") : query.protocolTag());
        url.setHost(query.peerHostName());
        url.setPort(query.peerPort());
    }
    const NetworkRoutes::Route route = NetworkRoutes::fromEnvironment().routeTo(url);
    // Has to come before route.proxy is returned: with a problem that is NoProxy, and the request
    // would go out directly.
    if (!route.problem.isEmpty())
        return {QNetworkProxy(QNetworkProxy::FtpCachingProxy)};
    return {route.proxy};
}

} // namespace platform
