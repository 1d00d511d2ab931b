#include "session/Prefs.h"

#include "platform/Installed.h"
#include "platform/MainQueue.h"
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
    static QNetworkAccessManager* manager = new QNetworkAccessManager(QCoreApplication::instance());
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

void reportDamage(const std::function<void(const QString&)>& toast)
{
    static std::atomic<bool> told{false};
    const std::optional<platform::SettingsStore::Damage> damage = d().damage();
    if (!damage || told.exchange(true))
        return;
    if (damage->keptAs.isEmpty()) {
        Log::write(QStringLiteral("设置文件读不出来（") + damage->reason +
                   QStringLiteral("），也没法另存，这次的改动不会存下：") + d().filePath());
        toast(QStringLiteral("设置文件读不出来，先用默认设置，这次的改动不会存下"));
        return;
    }
    Log::write(QStringLiteral("设置文件读不出来（") + damage->reason + QStringLiteral("），已另存为 ") +
               damage->keptAs);
    toast(QStringLiteral("设置文件读不出来，已另存一份，先用默认设置"));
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
        const QString path = QCoreApplication::applicationFilePath();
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

void checkUpdate(std::function<void(std::optional<UpdateInfo>)> done)
{
    const QUrl url = Config::strictUrl(Config::serverString() + QStringLiteral("version.json"));
    if (url.isEmpty()) {
        done(std::nullopt);
        return;
    }
    QNetworkRequest request(url);
    request.setTransferTimeout(8000);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    QNetworkReply* reply = network().get(request);
    // The body is read as it comes and given up as soon as it is longer than any version file: a
    // server (or whoever sits on the plain HTTP path) cannot make the program hold more.
    reply->setReadBufferSize(kMaxUpdateReplyBytes + 1);
    auto body = std::make_shared<UpdateReplyBody>();
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, body] {
        if (!body->take(reply->read(kMaxUpdateReplyBytes + 1)))
            reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, body, done = std::move(done)]() {
        reply->deleteLater();
        // Any body the server sent counts, whatever its status; a failure below HTTP (no connection,
        // time-out) leaves no status and gives no answer.
        std::optional<QByteArray> whole;
        if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid() &&
            body->take(reply->read(kMaxUpdateReplyBytes + 1)))
            whole = body->whole();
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
