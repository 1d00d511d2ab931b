#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>
#include <variant>

// What the program (WebHelper) and its web helper (WebHost) say to each other over their link, declared
// once for both ends. Each message is a small struct; on the link it is one JSON object whose text "k"
// names its kind (WebLink carries them, one per line).
//
// Program → helper: Hello (first, with the version, the server address and the shortcut keys), Keys,
// the web window's Prepare, Open, Reload and Home (each with the server address and a number), the probe
// pages' Probe, Script, StopPage and DropPage (by the program's page numbers).
// Helper → program: Hello (first, with the version), Farewell (why it cannot serve, just before it ends),
// LogLine, Badge, Busy (answers every window request by its number), Closed, Shortcut, Loaded (answers
// every Probe, also one dropped before its load ended), Result (answers every Script), DownloadBegan and
// DownloadEnded (its downloads under way), Notice (a short text for the user).
namespace HelperProtocol {

// Raised whenever a message changes its meaning or fields; the two ends refuse a peer of another number.
inline constexpr qint64 kVersion = 2;

enum class Kind {
    Hello,
    Keys,
    Prepare,
    Open,
    Reload,
    Home,
    Probe,
    Script,
    StopPage,
    DropPage,
    Farewell,
    LogLine,
    Badge,
    Busy,
    Closed,
    Shortcut,
    Loaded,
    Result,
    DownloadBegan,
    DownloadEnded,
    Notice,
};

// The program's: also its server address and shortcut keys (QKeySequence's portable text). The
// helper's: the version alone.
struct Hello {
    static constexpr Kind kind = Kind::Hello;
    qint64 version = kVersion;
    QString server;
    QStringList keys;
    bool operator==(const Hello&) const = default;
};
struct Keys {
    static constexpr Kind kind = Kind::Keys;
    QStringList keys;
    bool operator==(const Keys&) const = default;
};
// A request about the web window, numbered so that an answer (Busy) names the last one it had seen.
template <Kind K> struct WindowRequest {
    static constexpr Kind kind = K;
    QString server;
    qint64 serial = 0;
    bool operator==(const WindowRequest&) const = default;
};
using Prepare = WindowRequest<Kind::Prepare>;
using Open = WindowRequest<Kind::Open>;
using Reload = WindowRequest<Kind::Reload>;
using Home = WindowRequest<Kind::Home>;
struct Probe {
    static constexpr Kind kind = Kind::Probe;
    qint64 id = 0;
    QString url;
    bool operator==(const Probe&) const = default;
};
struct Script {
    static constexpr Kind kind = Kind::Script;
    qint64 id = 0;
    qint64 call = 0;
    QString code;
    bool operator==(const Script&) const = default;
};
template <Kind K> struct PageRequest {
    static constexpr Kind kind = K;
    qint64 id = 0;
    bool operator==(const PageRequest&) const = default;
};
using StopPage = PageRequest<Kind::StopPage>;
using DropPage = PageRequest<Kind::DropPage>;

// Why the helper cannot serve, in Chinese, said just before it ends.
struct Farewell {
    static constexpr Kind kind = Kind::Farewell;
    QString reason;
    bool operator==(const Farewell&) const = default;
};
struct LogLine {
    static constexpr Kind kind = Kind::LogLine;
    QString line;
    bool operator==(const LogLine&) const = default;
};
struct Badge {
    static constexpr Kind kind = Kind::Badge;
    std::optional<QString> label; // none: no badge
    bool operator==(const Badge&) const = default;
};
// Whether the helper shows a window or downloads, and the last window request it had seen.
struct Busy {
    static constexpr Kind kind = Kind::Busy;
    bool on = false;
    qint64 serial = 0;
    bool operator==(const Busy&) const = default;
};
// The user closed the web window.
struct Closed {
    static constexpr Kind kind = Kind::Closed;
    bool operator==(const Closed&) const = default;
};
// One of the program's shortcuts was pressed in a helper's window: its place in the Keys.
struct Shortcut {
    static constexpr Kind kind = Kind::Shortcut;
    qint64 index = 0;
    bool operator==(const Shortcut&) const = default;
};
struct Loaded {
    static constexpr Kind kind = Kind::Loaded;
    qint64 id = 0;
    bool ok = false;
    QString url;
    bool operator==(const Loaded&) const = default;
};
// A script's result: its text, or none for anything else (no entry, an error).
struct Result {
    static constexpr Kind kind = Kind::Result;
    qint64 id = 0;
    qint64 call = 0;
    std::optional<QString> text;
    bool operator==(const Result&) const = default;
};
// A download is written in the Downloads folder under a hidden name of the helper's (DownloadLanding's
// staging name; the engine's part file beside it has DownloadLanding::kPartSuffix appended) and is
// to be saved as `name`.
struct DownloadBegan {
    static constexpr Kind kind = Kind::DownloadBegan;
    qint64 id = 0;
    QString stagingName;
    QString name;
    bool operator==(const DownloadBegan&) const = default;
};
// The download landed or failed; the helper has cleaned up after it.
struct DownloadEnded {
    static constexpr Kind kind = Kind::DownloadEnded;
    qint64 id = 0;
    bool operator==(const DownloadEnded&) const = default;
};
// A short Chinese text the program shows the user.
struct Notice {
    static constexpr Kind kind = Kind::Notice;
    QString text;
    bool operator==(const Notice&) const = default;
};

// In the order of Kind.
using Message = std::variant<Hello, Keys, Prepare, Open, Reload, Home, Probe, Script, StopPage, DropPage,
                             Farewell, LogLine, Badge, Busy, Closed, Shortcut, Loaded, Result, DownloadBegan,
                             DownloadEnded, Notice>;

Kind kindOf(const Message& message);
// The name of a kind on the link ("hello", "open", …).
QString nameOf(Kind kind);

QJsonObject encode(const Message& message);
// A message read from the link: none for an unknown kind, and for a field that is missing or of another
// type (numbers must be whole). Fields beyond those of the kind are ignored.
std::optional<Message> decode(const QJsonObject& object);

} // namespace HelperProtocol
