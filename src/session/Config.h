#pragma once

#include <QString>
#include <QUrl>
#include <optional>

// Which town server to talk to and which version this build is. No state besides the preference
// store: the server address lives under "serverURL".
namespace Config {

// The stored server address, or the default one, always ending in "/". Nothing else is changed.
QString serverString();
// Stores an address as the user typed it: trimmed, "http://" put in front unless it already begins
// with the letters "http" (any case), "/" appended; an empty text stores the default address. A host
// in another script ("小镇.example") is stored in its ASCII form ("xn--….example"), the only one a
// connection can use, and so is the rest of such an address.
void setServerString(const QString& text);
// The normalised form that setServerString stores.
QString normalizedServer(const QString& text);
// Why a typed address cannot be used, or none when it can: its normalised form must be a URL with a
// host. The reason is a short Chinese text for the server dialog.
std::optional<QString> serverProblem(const QString& text);

// serverString() as a URL; the default address when that text is not a valid URL.
QUrl baseURL();
// "http://" + the default host + ":8787/".
QString defaultServer();
// This build's short version ("2.0").
QString version();
// The town's public web site.
QString publicSite();

// Reads a text as a URL the strict way: only characters that URLs allow, a scheme, and Qt's strict
// parse. Returns an empty URL when the text does not form one.
QUrl strictUrl(const QString& text);

// The value of an environment variable that exists (an empty one too), or nothing when it is not set:
// the developer switches tell a variable set to nothing from one not set at all.
std::optional<QString> environment(const char* name);

} // namespace Config
