#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QString>
#include <QUrl>
#include <optional>

// The bridge between the town page and the program. A script injected into every document of the web
// window, frames included (in a script world of its own, so the page's scripts cannot reach it), reads
// the page. In the main frame it posts the number on the unread-mail badge when it changes, hands over
// links with a download attribute whose address is a data: or blob: URL when the user clicked them (the
// browser marks such a click as trusted; one made by a script is left alone), and says once that it is
// ready. In every frame it reports what the user's trusted click landed on; a frame cannot reach the
// web channel, so it says so on its console under a key that only the program and the bridge know
// (frameReport). The program's side shows the number on the program's badge, saves handed-over data
// into the Downloads folder and logs the ready signal. Nothing travels from the program to the page.
// Main thread.
namespace PageBridge {

// The page script. It posts each message through window.webkit.messageHandlers.vek.postMessage,
// which channelShim() provides; a page without it posts nothing and fails nowhere. In a frame it
// writes its click reports as `frameKey` (ASCII letters and digits), a blank and the message as JSON
// to the console; without a key a frame reports nothing. Runs once per document however often it is
// injected.
QString pageBridgeScript(const QString& frameKey = {});
// Provides window.webkit.messageHandlers.vek.postMessage over the web channel whose object "vek" has
// a method post(message), in the main frame (frames have no channel). Needs the web channel's
// JavaScript client before it; messages posted before the channel is up wait and go in order.
QString channelShim();

// The badge text of an unread count: none below 1, the number up to 99, "99+" from 100.
std::optional<QString> badgeLabel(qint64 n);

// A data URL's bytes: the text after the first comma, read as Base64 when the header (before the
// comma, any case) says "base64" (characters outside the Base64 alphabet are skipped), else with its
// percent escapes decoded (a malformed escape or a result that is not UTF-8 fails). The header's media
// type is not used.
struct DataUrl {
    enum class Status { NoComma, Undecodable, Ok };
    Status status = Status::NoComma;
    QByteArray bytes; // not empty when Ok
};
DataUrl decodeDataUrl(const QString& data);

// What the user clicked, as the page script reports it: {k: "click", url: <absolute address>,
// download: <whether the link has a download attribute>}, sent for every trusted click (left or middle
// button, or Enter or Space on a focused element) on a link (a[href], area[href]) or on a form's
// submit button, whose address is then where the form goes. None for any other message, and for an
// address that is not absolute.
struct ClickedLink {
    QUrl url;
    bool downloadLink = false;
};
std::optional<ClickedLink> clickedLink(const QJsonValue& message);
// A frame's click report: a console message that begins with the key and a blank, followed by a click
// message (clickedLink). None for every other console message.
std::optional<ClickedLink> frameReport(const QString& consoleMessage, const QString& frameKey);

// Handles one message from the page: a JSON object whose text "k" names the kind.
//  - "badge": the program's badge becomes badgeLabel(n), n being the whole number "n" (0 when missing
//    or not a whole number);
//  - "save": saveDataURL("data", "name"), with "青苔坞.png" for a missing name;
//  - "ready": logs "桥接就绪".
// Anything else is dropped without a word.
void receive(const QJsonValue& message);

// Writes the bytes of a data URL as a new file in the Downloads folder (the cleaned, free name of
// `name`), logs "存图：<path>（<n> 字节）" and shows the file in the file manager. Without a comma
// nothing happens; data that cannot be decoded or decodes to nothing, and a failed write, are logged
// ("存图失败：…") and leave no file.
void saveDataURL(const QString& data, const QString& name);

} // namespace PageBridge
