#include "session/Prefs.h"

#include "platform/Installed.h"
#include "platform/MainQueue.h"
#include "platform/NetworkRoute.h"
#include "platform/QueueTimer.h"
#include "platform/TextRules.h"
#include "session/Config.h"
#include "session/Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QSaveFile>
#include <QStandardPaths>
#include <atomic>
#include <cmath>

namespace Prefs {

namespace {

platform::Installed<platform::SettingsStore> installedStore;
QPointer<QNetworkAccessManager> installedNetwork;

QNetworkAccessManager& network()
{
    if (installedNetwork)
        return *installedNetwork;
    static QNetworkAccessManager* manager = [] {
        auto* made = new QNetworkAccessManager(QCoreApplication::instance());
        // Every request takes the route the environment's proxy variables give it, as the WebSocket does.
        made->setProxyFactory(new platform::RouteProxyFactory);
        return made;
    }();
    return *manager;
}

// Desktop Entry rules for Exec: an argument with reserved characters is quoted, and inside the quotes
// '"', '`', '$' and '\' take a backslash. The value is then a string value, whose own escapes turn
// each backslash into two. '%' starts a field code and is doubled.
QString quoteExecArgument(const QString& arg)
{
    QString quoted;
    for (const QChar c : arg) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        quoted += c;
    }
    quoted = u'"' + quoted + u'"';
    QString value;
    for (const QChar c : quoted) {
        if (c == u'\\')
            value += QStringLiteral("\\\\");
        else if (c == u'\n')
            value += QStringLiteral("\\n");
        else if (c == u'\r')
            value += QStringLiteral("\\r");
        else if (c == u'\t')
            value += QStringLiteral("\\t");
        else if (c == u'%')
            value += QStringLiteral("%%");
        else
            value += c;
    }
    return value;
}

// A key the program does not know, as short as a toast can name it, with "…" where it was cut.
QString shortName(const QString& key)
{
    constexpr int kMost = 24;
    const QString head = platform::firstCharacters(key, kMost + 1);
    return platform::characterCount(head) <= kMost ? head
                                                   : platform::firstCharacters(head, kMost - 1) + QStringLiteral("…");
}

qint64 versionPiece(const QString& piece)
{
    return platform::parseInteger(piece).value_or(0);
}

} // namespace

platform::SettingsStore& d()
{
    return installedStore.orDefault<platform::SettingsStore>(platform::SettingsStore::defaultPath());
}

void install(platform::SettingsStore* store)
{
    installedStore.install(store);
}

DamageNotice damageNotice(const platform::SettingsStore::Damage& damage, const QString& filePath)
{
    // The names the settings window and the menus give the settings; keys the program does not know
    // (a newer version wrote them, or the user did) are named as they are.
    static const QList<std::pair<QString, QString>> kLabels = {
        {QStringLiteral("serverURL"), QStringLiteral("服务器地址")},
        {QStringLiteral("blockedIDs"), QStringLiteral("黑名单")},
        {QStringLiteral("blockedNames"), QStringLiteral("黑名单")},
        {QStringLiteral("ballOrigin.x"), QStringLiteral("小球位置")},
        {QStringLiteral("ballOrigin.y"), QStringLiteral("小球位置")},
        {QStringLiteral("barScale"), QStringLiteral("驿站大小")},
        {QStringLiteral("officeMode"), QStringLiteral("驿站模式")},
        {QStringLiteral("barLogHidden"), QStringLiteral("显示聊天记录")},
        {QStringLiteral("barLocked"), QStringLiteral("锁定位置")},
        {QStringLiteral("barMySlot"), QStringLiteral("我站的位置")},
        {QStringLiteral("dnd"), QStringLiteral("免打扰")},
        {QStringLiteral("dmAlert"), QStringLiteral("私聊提醒")},
        {QStringLiteral("dmSound"), QStringLiteral("提示音")},
        {QStringLiteral("hideFullscreen"), QStringLiteral("全屏时藏起来")},
        {QStringLiteral("autoFiles"), QStringLiteral("自动接收好友的文件")},
        {QStringLiteral("myNote"), QStringLiteral("签名")},
        {QStringLiteral("tokenClearPending"), QStringLiteral("待清除的登录态")},
    };
    // A toast is one short line: the first few names, then how many more.
    constexpr qsizetype kNamed = 5;
    QStringList names;
    for (const auto& [key, label] : kLabels) {
        if (damage.kept.contains(key) && !names.contains(label))
            names << label;
    }
    for (const QString& key : damage.kept) {
        const bool known = std::any_of(kLabels.begin(), kLabels.end(), [&](const auto& l) { return l.first == key; });
        if (!known)
            names << platform::escapeControls(shortName(key));
    }
    QString keptText;
    if (!names.isEmpty()) {
        keptText = QStringLiteral("留下了") + names.mid(0, kNamed).join(QStringLiteral("、"));
        if (names.size() > kNamed)
            keptText += QStringLiteral("等 %1 项").arg(names.size());
        keptText += QStringLiteral("，其余先用默认设置");
    }
    const QString fallback = keptText.isEmpty() ? QStringLiteral("先用默认设置") : keptText;
    const QString logKept =
        damage.kept.isEmpty()
            ? QStringLiteral("；没有留下任何设置")
            : QStringLiteral("；留下的设置：") + platform::escapeControls(damage.kept.join(QStringLiteral("、")));
    if (damage.keptAs.isEmpty())
        return {QStringLiteral("设置文件读不出来（") + damage.reason +
                    QStringLiteral("），也没法另存，这次的改动不会存下：") + filePath + logKept,
                QStringLiteral("设置文件读不出来，") + fallback + QStringLiteral("，这次的改动不会存下")};
    return {QStringLiteral("设置文件读不出来（") + damage.reason + QStringLiteral("），已另存为 ") +
                damage.keptAs + logKept,
            QStringLiteral("设置文件读不出来，已另存一份，") + fallback};
}

void reportDamage(const std::function<void(const QString&)>& toast)
{
    static std::atomic<bool> told{false};
    const std::optional<platform::SettingsStore::Damage> damage = d().damage();
    if (!damage || told.exchange(true))
        return;
    const DamageNotice notice = damageNotice(*damage, d().filePath());
    Log::write(notice.logLine);
    toast(notice.toast);
}

bool flag(const QString& key, bool fallback)
{
    const QVariant v = d().value(key);
    if (!v.isValid())
        return fallback;
    return v.toBool();
}

qint64 integerValue(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? 1 : 0;
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return value.toLongLong();
    case QMetaType::Double: {
        const double x = value.toDouble();
        if (!std::isfinite(x) || std::fabs(x) >= 9.2e18)
            return 0;
        return static_cast<qint64>(x);
    }
    case QMetaType::QString:
        return platform::parseInteger(value.toString().trimmed()).value_or(0);
    default:
        return 0;
    }
}

int scale()
{
    const QVariant v = d().value(QStringLiteral("barScale"));
    if (!v.isValid())
        return 1;
    return static_cast<int>(std::clamp<qint64>(integerValue(v), 0, 2));
}

PrefsChanges& changes()
{
    static PrefsChanges sender;
    return sender;
}

void announceChange()
{
    Q_EMIT changes().changed();
}

QString autostartPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/autostart/cn.orlo.zell.desktop");
}

bool openAtLogin()
{
    return QFileInfo::exists(autostartPath());
}

QString programPath()
{
    if (QCoreApplication::instance()) {
        QString path = QCoreApplication::applicationFilePath();
        if (!path.isEmpty())
            return path;
    }
    const QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    return exe.isEmpty() ? QStringLiteral("/usr/bin/orlozell") : exe;
}

QString autostartEntry(const QString& path)
{
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=青苔坞\n"
                          "Comment=青苔坞桌面小工具\n"
                          "Exec=%1\n"
                          "Terminal=false\n"
                          "X-GNOME-Autostart-enabled=true\n")
        .arg(quoteExecArgument(path));
}

void setOpenAtLogin(bool on)
{
    if (on) {
        QDir().mkpath(QFileInfo(autostartPath()).absolutePath());
        QSaveFile file(autostartPath());
        if (file.open(QIODevice::WriteOnly)) {
            file.write(autostartEntry(programPath()).toUtf8());
            file.commit();
        }
        Log::write(QStringLiteral("小工具：开机自动启动 开"));
    } else {
        QFile::remove(autostartPath());
        Log::write(QStringLiteral("小工具：开机自动启动 关"));
    }
}

std::optional<UpdateInfo> parseUpdateReply(const std::optional<QByteArray>& body)
{
    if (!body)
        return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(*body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject object = doc.object();
    const QJsonValue mac = object.value(QStringLiteral("mac"));
    if (!mac.isString())
        return std::nullopt;
    const QJsonValue note = object.value(QStringLiteral("note"));
    return UpdateInfo{platform::displayText(mac.toString()),
                      note.isString() ? platform::displayText(note.toString()) : QString()};
}

bool UpdateReplyBody::take(QByteArrayView piece)
{
    if (!tooLong_ && bytes_.size() + piece.size() <= kMaxUpdateReplyBytes)
        bytes_.append(piece);
    else if (!tooLong_) {
        tooLong_ = true;
        bytes_.clear();
    }
    return !tooLong_;
}

std::optional<QByteArray> UpdateReplyBody::whole() const
{
    return tooLong_ ? std::nullopt : std::optional<QByteArray>(bytes_);
}

void installNetwork(QNetworkAccessManager* manager)
{
    installedNetwork = manager;
}

namespace {

// Whether the reply's body came whole: the server ended it the way HTTP says, whatever its status (an
// error status with a valid body still answers). A time-out, an abort, a lost connection or a body
// shorter than its Content-Length leaves a part, and a part is no answer.
bool arrivedWhole(const QNetworkReply& reply, qint64 bodyBytes)
{
    const int error = reply.error();
    const bool statusError = (error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError) ||
                             (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError);
    if (error != QNetworkReply::NoError && !statusError)
        return false;
    if (!reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
        return false;
    // The length announced counts the bytes as sent; a body that was decompressed on the way has
    // another length, and its stream's own end says whether it is whole.
    const QVariant announced = reply.header(QNetworkRequest::ContentLengthHeader);
    const QByteArray coding = reply.rawHeader("Content-Encoding").trimmed().toLower();
    if (announced.isValid() && (coding.isEmpty() || coding == "identity"))
        return announced.toLongLong() == bodyBytes;
    return true;
}

// One check on its way: the body as it comes and the two timers that end the wait.
struct UpdateFetch {
    UpdateReplyBody body;
    platform::QueueTimer quiet;
    platform::QueueTimer total;
};

} // namespace

void checkUpdate(std::function<void(std::optional<UpdateInfo>)> done)
{
    const QUrl url = Config::strictUrl(Config::serverString() + QStringLiteral("version.json"));
    if (url.isEmpty()) {
        done(std::nullopt);
        return;
    }
    // Proxy settings that cannot be used make the request fail (RouteProxyFactory); the log says why.
    if (const QString problem = platform::NetworkRoutes::fromEnvironment().routeTo(url).problem; !problem.isEmpty())
        Log::write(QStringLiteral("检查更新：") + problem);
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    QNetworkReply* reply = network().get(request);
    // The body is read as it comes and given up as soon as it is longer than any version file: a
    // server (or whoever sits on the plain HTTP path) cannot make the program hold more.
    reply->setReadBufferSize(kMaxUpdateReplyBytes + 1);
    auto fetch = std::make_shared<UpdateFetch>();
    // Both waits are timed on the main queue. A server that stops sending gets kUpdateQuietSeconds; one
    // that keeps sending a byte now and then cannot hold the check beyond kUpdateTotalSeconds.
    const QPointer<QNetworkReply> guard(reply);
    const auto giveUp = [guard] {
        if (guard)
            guard->abort();
    };
    fetch->quiet.once(kUpdateQuietSeconds, giveUp);
    fetch->total.once(kUpdateTotalSeconds, giveUp);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply,
                     [fetch, giveUp] { fetch->quiet.once(kUpdateQuietSeconds, giveUp); });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, fetch, giveUp] {
        fetch->quiet.once(kUpdateQuietSeconds, giveUp);
        if (!fetch->body.take(reply->read(kMaxUpdateReplyBytes + 1)))
            reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, fetch, done = std::move(done)]() {
        reply->deleteLater();
        fetch->quiet.stop();
        fetch->total.stop();
        std::optional<QByteArray> whole;
        const QByteArray rest = reply->isOpen() ? reply->read(kMaxUpdateReplyBytes + 1) : QByteArray();
        if (fetch->body.take(rest) && fetch->body.whole() &&
            arrivedWhole(*reply, fetch->body.whole()->size()))
            whole = fetch->body.whole();
        const std::optional<UpdateInfo> answer = parseUpdateReply(whole);
        platform::MainQueue::shared().post([done, answer] { done(answer); });
    });
}

bool newer(const QString& a, const QString& than)
{
    const QStringList pa = a.split(u'.', Qt::SkipEmptyParts);
    const QStringList pb = than.split(u'.', Qt::SkipEmptyParts);
    const qsizetype n = std::max(pa.size(), pb.size());
    for (qsizetype i = 0; i < n; ++i) {
        const qint64 x = i < pa.size() ? versionPiece(pa.at(i)) : 0;
        const qint64 y = i < pb.size() ? versionPiece(pb.at(i)) : 0;
        if (x != y)
            return x > y;
    }
    return false;
}

} // namespace Prefs
