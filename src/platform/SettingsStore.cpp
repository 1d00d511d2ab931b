#include "platform/SettingsStore.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>
#include <cstdio>
#include <sys/stat.h>

namespace platform {

namespace {

// Far more than any preferences take; a larger file is not the program's.
constexpr qint64 kMaxFileBytes = 4 * 1024 * 1024;

// JSON numbers carry no type; whole numbers come back as integers so they read like the integers
// that were stored.
QVariant fromJson(const QJsonValue& value)
{
    if (value.isDouble()) {
        const double d = value.toDouble();
        const qint64 i = value.toInteger(std::numeric_limits<qint64>::min());
        if (i != std::numeric_limits<qint64>::min() && double(i) == d)
            return QVariant(i);
        return QVariant(d);
    }
    return value.toVariant();
}

std::optional<QVariantMap> objectValues(const QByteArray& text)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    QVariantMap values;
    const QJsonObject object = doc.object();
    for (auto it = object.begin(); it != object.end(); ++it)
        values.insert(it.key(), fromJson(it.value()));
    return values;
}

// Where a text that begins with an object can be cut so that what stands before the cut (with a
// closing brace added where a comma was) reads as an object: after the brace that closes the outermost
// object, when it closes before `limit`, and before each comma between its members. Latest first, so
// the cut that keeps the most members is tried first.
struct Cut {
    qsizetype at;
    bool closed; // after the closing brace: everything before it is the whole object
};
QList<Cut> cutsBefore(const QByteArray& text, qsizetype limit)
{
    QList<Cut> cuts;
    int depth = 0;
    bool inString = false;
    for (qsizetype i = 0; i < std::min(limit, text.size()); ++i) {
        const char c = text.at(i);
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            if (--depth == 0) {
                // The outermost value is whole; what follows it does not take anything from it.
                cuts.append(Cut{i + 1, true});
                break;
            }
        } else if (c == ',' && depth == 1) {
            cuts.append(Cut{i, false});
        }
    }
    std::reverse(cuts.begin(), cuts.end());
    return cuts;
}

// The file a path stands for: the path itself, or where its chain of symbolic links ends, also when
// nothing is there yet. None for links that go round in a loop.
std::optional<QString> followLinks(const QString& path)
{
    QString current = path;
    // As many links as the system itself follows before it gives up.
    for (int hops = 0; hops <= 40; ++hops) {
        const QFileInfo info(current);
        if (!info.isSymLink())
            return current;
        current = info.symLinkTarget(); // absolute, a relative link taken from the link's folder
    }
    return std::nullopt;
}

// "settings.json.坏-20261217-131500", or with "-2" and on when that is taken.
QString asideName(const QString& path)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QString base = path + QStringLiteral(".坏-") + stamp;
    QString name = base;
    struct stat st {};
    for (int n = 2; ::lstat(QFile::encodeName(name).constData(), &st) == 0; ++n)
        name = base + u'-' + QString::number(n);
    return name;
}

} // namespace

std::optional<QVariantMap> SettingsStore::readableKeys(const QByteArray& text)
{
    if (text.trimmed().isEmpty())
        return QVariantMap();
    QJsonParseError error{};
    QJsonDocument::fromJson(text, &error);
    if (error.error == QJsonParseError::NoError)
        return objectValues(text);
    // The members before the damage, as an object of their own: the longest such head that reads.
    for (const Cut& cut : cutsBefore(text, error.offset)) {
        if (std::optional<QVariantMap> values =
                objectValues(cut.closed ? text.left(cut.at) : text.left(cut.at) + '}'))
            return values;
    }
    if (text.trimmed().startsWith('{'))
        return QVariantMap();
    return std::nullopt;
}

SettingsStore::SettingsStore(const QString& filePath) : path_(filePath), file_(filePath)
{
    QDir().mkpath(QFileInfo(filePath).absolutePath());
    load();
}

QString SettingsStore::defaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/欧洛天地/settings.json");
}

void SettingsStore::load()
{
    // A link (from a dotfile manager, say) is read through; what is judged, and moved aside when it
    // cannot be read, is the file it leads to, never the link.
    const std::optional<QString> target = followLinks(path_);
    if (!target) {
        // No file to read or move aside: the values live in memory for this run.
        damage_ = Damage{QString(), QStringLiteral("链接绕成了圈"), {}};
        writable_ = false;
        return;
    }
    file_ = *target;
    struct stat st {};
    if (::lstat(QFile::encodeName(file_).constData(), &st) != 0)
        return; // nothing stored yet
    if (!S_ISREG(st.st_mode)) {
        keepAside(QStringLiteral("那里不是文件"));
        return;
    }
    QFile file(file_);
    if (st.st_size > kMaxFileBytes || !file.open(QIODevice::ReadOnly)) {
        keepAside(st.st_size > kMaxFileBytes ? QStringLiteral("文件大得不像设置") : QStringLiteral("打不开"));
        return;
    }
    const QByteArray text = file.read(kMaxFileBytes + 1);
    if (const std::optional<QVariantMap> whole =
            text.trimmed().isEmpty() ? QVariantMap() : objectValues(text)) {
        values_ = *whole;
        return;
    }
    values_ = readableKeys(text).value_or(QVariantMap());
    keepAside(QStringLiteral("内容坏了"));
}

void SettingsStore::keepAside(const QString& reason)
{
    // The damaged file stays as it was, under another name; what could be read of it goes into a new
    // file. Moved nowhere, it is not written over either.
    const QString aside = asideName(file_);
    const bool moved =
        ::rename(QFile::encodeName(file_).constData(), QFile::encodeName(aside).constData()) == 0;
    damage_ = Damage{moved ? aside : QString(), reason, values_.keys()};
    writable_ = moved;
    if (moved && !values_.isEmpty())
        save();
}

void SettingsStore::save()
{
    if (!writable_)
        return;
    QJsonObject object;
    for (auto it = values_.begin(); it != values_.end(); ++it)
        object.insert(it.key(), QJsonValue::fromVariant(it.value()));
    // A new file renamed into place, beside the file the link leads to (when the path is a link), so
    // the link stays: a crash or a full disk leaves the old file whole.
    QSaveFile file(file_);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(QJsonDocument(object).toJson(QJsonDocument::Indented));
        file.commit();
    }
}

bool SettingsStore::contains(const QString& key) const
{
    QMutexLocker lock(&mutex_);
    return values_.contains(key);
}

QVariant SettingsStore::value(const QString& key) const
{
    QMutexLocker lock(&mutex_);
    return values_.value(key);
}

void SettingsStore::setValue(const QString& key, const QVariant& value)
{
    QMutexLocker lock(&mutex_);
    values_.insert(key, value);
    // Preferences change rarely; writing at once means nothing is lost if the program is killed.
    save();
}

void SettingsStore::remove(const QString& key)
{
    QMutexLocker lock(&mutex_);
    if (values_.remove(key) > 0)
        save();
}

} // namespace platform
