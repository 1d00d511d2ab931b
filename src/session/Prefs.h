#pragma once

#include "platform/SettingsStore.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

class QNetworkAccessManager;

// Tells that a preference the bar or the session uses has changed. Whoever changes one calls
// Prefs::announceChange(); the shell listens. Main thread only.
class PrefsChanges : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void changed();
};

// The program's preferences: the store, the rule for booleans with a default, the bar size step, the
// change signal, launching at login and the update check.
namespace Prefs {

// The preference store in use: $XDG_CONFIG_HOME/欧洛天地/settings.json unless one was installed.
platform::SettingsStore& d();
// Installs a store (not owned); nullptr returns to the default store.
void install(platform::SettingsStore* store);
// Says once per run, in the log and through `toast`, that the settings file could not be read, where
// the damaged file was kept and which settings stayed; nothing when it read well.
void reportDamage(const std::function<void(const QString&)>& toast);
// What reportDamage says about a damaged file at `filePath`: the log line (with the keys kept) and the
// toast (with the settings kept, by the names the settings window gives them).
struct DamageNotice {
    QString logLine;
    QString toast;
};
DamageNotice damageNotice(const platform::SettingsStore::Damage& damage, const QString& filePath);

// The stored value read as a boolean, or `fallback` when nothing is stored under the key (a stored
// false stays false).
bool flag(const QString& key, bool fallback);
// The bar size step 0, 1 or 2 from "barScale": 1 when absent, else the stored integer clamped.
int scale();
// A stored value read as an integer the lenient way preferences are read: numbers truncate, texts
// that hold a whole number count, everything else is 0.
qint64 integerValue(const QVariant& value);

// The change signal's sender, and its emission after a preference that the bar or the session uses
// has changed.
PrefsChanges& changes();
void announceChange();

// Launching at login: an XDG autostart entry in $XDG_CONFIG_HOME/autostart. On exactly while the
// entry exists.
QString autostartPath();
bool openAtLogin();
void setOpenAtLogin(bool on);
// The autostart entry's text for a program path (Exec quoted per the Desktop Entry rules).
QString autostartEntry(const QString& programPath);
// The path of the running program.
QString programPath();

// The answer of the update check.
struct UpdateInfo {
    QString version; // the version file's "mac"
    QString note;    // its "note", "" when missing or not a text
    bool operator==(const UpdateInfo&) const = default;
};
// Reads the version file's body: a JSON object whose "mac" is a text gives an answer, anything else
// none. The HTTP status does not matter. Version and note are made fit to show
// (platform::displayText).
std::optional<UpdateInfo> parseUpdateReply(const std::optional<QByteArray>& body);
// The most bytes of a version file read; a longer answer is no answer, and is not read further.
constexpr qint64 kMaxUpdateReplyBytes = 64 * 1024;
// The version file's body as it arrives in pieces, kept only up to kMaxUpdateReplyBytes.
class UpdateReplyBody {
public:
    // Takes the next piece; false once the body is longer than the bound (nothing more is kept).
    bool take(QByteArrayView piece);
    // The whole body, none when it was too long.
    std::optional<QByteArray> whole() const;

private:
    QByteArray bytes_;
    bool tooLong_ = false;
};
// How long the update check waits for the server's next bytes, and for the whole answer.
constexpr double kUpdateQuietSeconds = 8.0;
constexpr double kUpdateTotalSeconds = 20.0;
// Asks the server for "version.json" (never from a cache, at most kMaxUpdateReplyBytes). Only a body that
// arrived whole is read as an answer; the check gives up when the server is silent for
// kUpdateQuietSeconds and, however it drips, after kUpdateTotalSeconds in all (both timed on the main
// queue). `done` runs on the main queue, or at once when the address does not form a URL.
void checkUpdate(std::function<void(std::optional<UpdateInfo>)> done);
// The network access manager of the update check (made on first use, on the main thread); tests may
// install their own.
void installNetwork(QNetworkAccessManager* manager);

// Whether dotted version `a` is later than `b` (pieces compared as integers; a missing or
// non-numeric piece counts as 0).
bool newer(const QString& a, const QString& than);

} // namespace Prefs
