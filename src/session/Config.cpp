/*
 * Turns the stored or typed server address into the URL the rest of the program connects to. A
 * typed address is normalised before it is stored. Reading it back goes through a strict parse
 * that falls back to the default address, so a bad preference still yields a URL. The only state
 * is the preference store, read anew on each call.
 */
#include "session/Config.h"

#include "BuildInfo.h"
#include "platform/TextRules.h"
#include "session/Prefs.h"

#include <algorithm>

namespace Config {

namespace {
const QString kServerKey = QStringLiteral("serverURL");

bool allowedInUrl(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= 0x80 || u <= 0x20 || u == 0x7F)
        return false;
    // ASCII characters that may not stand in a URL unencoded.
    return !QStringLiteral("\"<>\\^`{|}").contains(c);
}
} // namespace

QString defaultServer()
{
    return QStringLiteral("http://") + QString::fromUtf8(BuildInfo::serverHost) + QStringLiteral(":8787/");
}

QString serverString()
{
    const QVariant stored = Prefs::d().value(kServerKey);
    // A stored value of another type counts as no address at all.
    QString text = stored.typeId() == QMetaType::QString ? stored.toString() : defaultServer();
    if (!text.endsWith(u'/'))
        text += u'/';
    return text;
}

QString normalizedServer(const QString& input)
{
    QString text = platform::trimmedWhitespaceAndNewlines(input);
    if (text.isEmpty())
        text = defaultServer();
    if (!text.left(4).toLower().startsWith(QStringLiteral("http")))
        text.prepend(QStringLiteral("http://"));
    if (!text.endsWith(u'/'))
        text += u'/';
    const bool ascii = std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; });
    if (!ascii) {
        // When this parse fails the text keeps its non-ASCII characters, which strictUrl()
        // refuses, so serverProblem() still reports the address.
        const QUrl url(text, QUrl::StrictMode);
        if (url.isValid() && !url.host().isEmpty())
            text = QString::fromLatin1(url.toEncoded());
    }
    return text;
}

std::optional<QString> serverProblem(const QString& text)
{
    const QUrl url = strictUrl(normalizedServer(text));
    if (url.isEmpty() || url.host().isEmpty())
        return QStringLiteral("这个地址用不了，请检查主机名和端口");
    return std::nullopt;
}

void setServerString(const QString& text)
{
    Prefs::d().setValue(kServerKey, normalizedServer(text));
}

QUrl strictUrl(const QString& text)
{
    if (text.isEmpty())
        return {};
    // Checked before QUrl sees the text, so non-ASCII, blanks and control characters are refused
    // whatever the parser would accept.
    for (const QChar c : text) {
        if (!allowedInUrl(c))
            return {};
    }
    QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty())
        return {};
    return url;
}

QUrl baseURL()
{
    const QUrl url = strictUrl(serverString());
    return url.isEmpty() ? QUrl(defaultServer()) : url;
}

QString version()
{
    const QString v = QString::fromUtf8(BuildInfo::version);
    return v.isEmpty() ? QStringLiteral("2.0") : v;
}

QString publicSite()
{
    return QString::fromUtf8(BuildInfo::publicSite);
}

std::optional<QString> environment(const char* name)
{
    if (!qEnvironmentVariableIsSet(name))
        return std::nullopt;
    // A variable set to nothing gives an optional that holds an empty string.
    return qEnvironmentVariable(name);
}

} // namespace Config
