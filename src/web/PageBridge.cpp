#include "web/PageBridge.h"

#include "kit/FileNames.h"
#include "platform/AppBadge.h"
#include "platform/DownloadsFolder.h"
#include "platform/TextRules.h"
#include "platform/Workspace.h"
#include "session/Log.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <limits>

namespace PageBridge {

namespace {

const QString kSavedName = QStringLiteral("青苔坞.png");

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::optional<QByteArray> percentDecoded(const QString& text)
{
    const QByteArray in = text.toUtf8();
    QByteArray out;
    out.reserve(in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        if (in.at(i) != '%') {
            out.append(in.at(i));
            continue;
        }
        if (i + 2 >= in.size())
            return std::nullopt;
        const int high = hexValue(in.at(i + 1));
        const int low = hexValue(in.at(i + 2));
        if (high < 0 || low < 0)
            return std::nullopt;
        out.append(char(high * 16 + low));
        i += 2;
    }
    // The decoded bytes must form text: invalid sequences would come back changed.
    if (QString::fromUtf8(out).toUtf8() != out)
        return std::nullopt;
    return out;
}

std::optional<QByteArray> base64Decoded(const QString& text)
{
    QByteArray alphabet;
    alphabet.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '+' ||
            u == '/' || u == '=')
            alphabet.append(char(u));
    }
    const auto result = QByteArray::fromBase64Encoding(alphabet, QByteArray::Base64Encoding |
                                                                     QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        return std::nullopt;
    return *result;
}

// The whole number of a JSON value, or 0.
qint64 wholeNumber(const QJsonValue& value)
{
    if (!value.isDouble())
        return 0;
    const double d = value.toDouble();
    // The bounds are 2^63 exactly; anything at or past them is no 64-bit number.
    if (!std::isfinite(d) || d != std::trunc(d) || d >= 9223372036854775808.0 || d < -9223372036854775808.0)
        return 0;
    return qint64(d);
}

} // namespace

QString pageBridgeScript(const QString& frameKey)
{
    // The key is a run of letters and digits; anything else would end the literal.
    QString key = frameKey;
    key.removeIf([](QChar c) { return !(c.isLetterOrNumber() && c.unicode() < 0x80); });
    return QStringLiteral(R"JS((function () {
  if (window.__orloMac) return;
  window.__orloMac = 1;
  var frameKey = '%1';
  var top = window === window.top;
  function post(message) {
    try { window.webkit.messageHandlers.vek.postMessage(message); } catch (e) {}
  }
  // A frame's document reaches the program only by its console, under the key no page can read; and
  // it says only what the user clicked.
  function tell(message) {
    if (top) { post(message); return; }
    if (frameKey) console.log(frameKey + ' ' + JSON.stringify(message));
  }
  var last = -1;
  if (top) setInterval(function () {
    var badge = document.getElementById('mailBadge');
    var n = 0;
    if (badge && !badge.classList.contains('hidden')) {
      n = parseInt(badge.textContent || '0', 10);
      if (isNaN(n)) n = 0;
    }
    if (n !== last) {
      last = n;
      post({k: 'badge', n: n});
    }
  }, 1500);
  // Where a form's submit button sends the form: its action, with the fields as the query of a GET.
  function submission(button) {
    var form = button.form;
    if (!form || (button.type !== 'submit' && button.type !== 'image')) return null;
    var method = (button.getAttribute('formmethod') || form.getAttribute('method') || 'get').toLowerCase();
    if (method === 'dialog') return null;
    var url = new URL(button.hasAttribute('formaction') ? button.formAction : form.action, document.baseURI);
    if (method === 'get') {
      try {
        var fields = new FormData(form);
        if (button.name) fields.append(button.name, button.value);
        url.search = new URLSearchParams(fields).toString();
      } catch (e) {
        return null;
      }
    }
    return url.href;
  }
  // The address of the link or submit button a trusted click landed on, for the program to compare
  // with the navigation that follows. Enter and Space on a focused element arrive as trusted clicks.
  function reportClick(event) {
    if (!event.isTrusted) return;
    if (event.type === 'click' ? event.button !== 0 : event.button !== 1) return;
    var path = event.composedPath ? event.composedPath() : [event.target];
    for (var i = 0; i < path.length; i++) {
      var element = path[i];
      if (!element || element.nodeType !== 1) continue;
      var name = element.localName;
      if ((name === 'a' || name === 'area') && element.hasAttribute('href')) {
        var href = typeof element.href === 'string' ? element.href
                 : new URL(element.getAttribute('href'), document.baseURI).href;
        tell({k: 'click', url: href, download: element.hasAttribute('download')});
        return;
      }
      if (name === 'button' || name === 'input') {
        var target = submission(element);
        if (target) tell({k: 'click', url: target, download: false});
        return;
      }
    }
  }
  window.addEventListener('click', reportClick, true);
  window.addEventListener('auxclick', reportClick, true);
  // A frame's data and blob links are left to the engine's download, which follows the user's click.
  if (top) document.addEventListener('click', function (event) {
    if (!event.isTrusted) return;
    var target = event.target;
    var link = target && target.closest ? target.closest('a[download], area[download]') : null;
    if (!link) return;
    var href = link.href || '';
    var scheme = href.slice(0, 5).toLowerCase();
    if (scheme !== 'data:' && scheme !== 'blob:') return;
    event.preventDefault();
    event.stopPropagation();
    var name = link.getAttribute('download') || '青苔坞.png';
    if (scheme === 'data:') {
      post({k: 'save', name: name, data: href});
      return;
    }
    fetch(href).then(function (response) {
      return response.blob();
    }).then(function (blob) {
      return new Promise(function (resolve, reject) {
        var reader = new FileReader();
        reader.onload = function () { resolve(reader.result); };
        reader.onerror = reject;
        reader.readAsDataURL(blob);
      });
    }).then(function (url) {
      post({k: 'save', name: name, data: String(url)});
    }).catch(function () {});
  }, true);
  if (top) post({k: 'ready'});
})();
)JS")
        .arg(key);
}

QString channelShim()
{
    return QStringLiteral(R"JS((function () {
  if (window.webkit && window.webkit.messageHandlers) return;
  // Only the main frame has the channel; a frame's bridge speaks otherwise.
  if (window !== window.top || typeof qt === 'undefined') return;
  var waiting = [];
  var endpoint = null;
  window.webkit = {messageHandlers: {vek: {postMessage: function (message) {
    if (endpoint) endpoint.post(message); else waiting.push(message);
  }}}};
  new QWebChannel(qt.webChannelTransport, function (channel) {
    endpoint = channel.objects.vek;
    waiting.forEach(function (message) { endpoint.post(message); });
    waiting = [];
  });
})();
)JS");
}

std::optional<ClickedLink> clickedLink(const QJsonValue& message)
{
    const QJsonObject body = message.toObject();
    if (body.value(QStringLiteral("k")) != QJsonValue(QStringLiteral("click")))
        return std::nullopt;
    const QJsonValue url = body.value(QStringLiteral("url"));
    const QUrl address(url.toString(), QUrl::StrictMode);
    if (!url.isString() || !address.isValid() || address.isRelative())
        return std::nullopt;
    return ClickedLink{address, body.value(QStringLiteral("download")).toBool()};
}

std::optional<ClickedLink> frameReport(const QString& consoleMessage, const QString& frameKey)
{
    if (frameKey.isEmpty() || !consoleMessage.startsWith(frameKey + u' '))
        return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument document =
        QJsonDocument::fromJson(consoleMessage.mid(frameKey.size() + 1).toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return clickedLink(document.object());
}

std::optional<QString> badgeLabel(qint64 n)
{
    if (n < 1)
        return std::nullopt;
    if (n <= 99)
        return QString::number(n);
    return QStringLiteral("99+");
}

DataUrl decodeDataUrl(const QString& data)
{
    const qsizetype comma = data.indexOf(u',');
    if (comma < 0)
        return {};
    const QString header = data.left(comma).toLower();
    const QString payload = data.mid(comma + 1);
    const std::optional<QByteArray> bytes =
        header.contains(QStringLiteral("base64")) ? base64Decoded(payload) : percentDecoded(payload);
    if (!bytes || bytes->isEmpty())
        return {DataUrl::Status::Undecodable, {}};
    return {DataUrl::Status::Ok, *bytes};
}

void receive(const QJsonValue& message)
{
    if (!message.isObject())
        return;
    const QJsonObject body = message.toObject();
    const QJsonValue kind = body.value(QStringLiteral("k"));
    if (!kind.isString())
        return;
    const QString k = kind.toString();
    if (k == u"badge") {
        platform::AppBadge::shared().setLabel(badgeLabel(wholeNumber(body.value(QStringLiteral("n")))));
    } else if (k == u"save") {
        const QJsonValue name = body.value(QStringLiteral("name"));
        const QJsonValue data = body.value(QStringLiteral("data"));
        saveDataURL(data.isString() ? data.toString() : QString(),
                    name.isString() ? name.toString() : kSavedName);
    } else if (k == u"ready") {
        Log::write(QStringLiteral("桥接就绪"));
    }
}

void saveDataURL(const QString& data, const QString& name)
{
    const DataUrl decoded = decodeDataUrl(data);
    if (decoded.status == DataUrl::Status::NoComma)
        return;
    if (decoded.status == DataUrl::Status::Undecodable) {
        Log::write(QStringLiteral("存图失败：数据解不开（") + platform::firstCharacters(data, 40) +
                   QStringLiteral("…）"));
        return;
    }
    const PlacedFile placed =
        writeToFreeName(decoded.bytes, platform::DownloadsFolder::shared().path(), name);
    if (placed.path.isEmpty()) {
        Log::write(QStringLiteral("存图失败：") + placed.error);
        return;
    }
    Log::write(QStringLiteral("存图：") + placed.path + QStringLiteral("（") +
               QString::number(decoded.bytes.size()) + QStringLiteral(" 字节）"));
    platform::Workspace::shared().revealFile(placed.path);
}

} // namespace PageBridge
