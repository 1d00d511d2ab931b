// The proxy variables of the environment and the address they are asked about: the input's lines are
// http_proxy, HTTPS_PROXY, all_proxy, no_proxy and an address, in that order.
#include "FuzzSupport.h"
#include "platform/NetworkRoute.h"

#include <QStringList>

using fuzzsupport::require;

// Splits the input into lines, builds the routes from the first four and asks for the route to the
// fifth, then checks rules that must hold whatever the lines contain.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::start();
    const QStringList lines = QString::fromUtf8(fuzzsupport::bytes(data, size)).split(u'\n');
    QHash<QString, QString> variables;
    const QStringList names = {"http_proxy", "HTTPS_PROXY", "all_proxy", "no_proxy"};
    // Stops at the shorter list, so a missing line leaves its variable out of the hash, while a
    // blank line sets it to an empty text.
    for (qsizetype i = 0; i < names.size() && i < lines.size(); ++i)
        variables.insert(names.at(i), lines.at(i));
    const platform::NetworkRoutes routes(variables);
    // value() gives an empty text when there is no fifth line, so short inputs still ask about an
    // empty address.
    const QUrl url(lines.value(names.size()));

    const platform::NetworkRoutes::Route route = routes.routeTo(url);
    require(route.direct() || !route.variable.isEmpty(), "a proxy or a problem names its variable");
    require(!route.describe().contains(u'@'), "a proxy is described without user and password");
    require(route.problem.isEmpty() || route.proxy.type() == QNetworkProxy::NoProxy,
            "a problem comes with no proxy");
    const QString scheme = url.scheme().toLower();
    // An address that names its port keeps it; otherwise 443 stands in for https and wss, and 80
    // for every other scheme.
    const int port = url.port(scheme == QStringLiteral("https") || scheme == QStringLiteral("wss") ? 443 : 80);
    if (routes.bypasses(url.host(QUrl::FullyEncoded), port))
        require(route.direct(), "a host no_proxy names goes direct");
    for (const char* loopback : {"http://127.0.0.1:8787/", "ws://localhost/", "wss://[::1]:1/"})
        require(routes.routeTo(QUrl(QString::fromLatin1(loopback))).direct(), "loopback goes direct");
    // The items are compared untrimmed, so "a,*" is checked here but "a, *" is not.
    if (lines.value(3).split(u',').contains(QStringLiteral("*")))
        require(route.direct(), "no_proxy * sends everything direct");
    return 0;
}
