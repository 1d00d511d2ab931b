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

// Where the members of the outermost object end: the commas between them, before `limit`.
QList<qsizetype> memberEnds(const QByteArray& text, qsizetype limit)
{
    QList<qsizetype> ends;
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
        if (c == '"')
            inString = true;
        else if (c == '{' || c == '[')
            ++depth;
        else if (c == '}' || c == ']')
            --depth;
        else if (c == ',' && depth == 1)
            ends.append(i);
    }
    return ends;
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
    const QList<qsizetype> ends = memberEnds(text, error.offset);
    for (qsizetype i = ends.size() - 1; i >= 0; --i) {
        if (std::optional<QVariantMap> values = objectValues(text.left(ends.at(i)) + '}'))
            return values;
    }
    if (text.trimmed().startsWith('{'))
        return QVariantMap();
    return std::nullopt;
}

SettingsStore::SettingsStore(const QString& filePath) : path_(filePath)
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
    struct stat st {};
    if (::lstat(QFile::encodeName(path_).constData(), &st) != 0)
        return; // nothing stored yet
    if (!S_ISREG(st.st_mode)) {
        keepAside(QStringLiteral("那里不是文件"));
        return;
    }
    QFile file(path_);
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
    const QString aside = asideName(path_);
    const bool moved =
        ::rename(QFile::encodeName(path_).constData(), QFile::encodeName(aside).constData()) == 0;
    damage_ = Damage{moved ? aside : QString(), reason};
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
    // A new file renamed into place: a crash or a full disk leaves the old file whole.
    QSaveFile file(path_);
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
