#include "platform/SettingsStore.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QStandardPaths>

namespace platform {

namespace {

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

bool readJson(QIODevice& device, QSettings::SettingsMap& map)
{
    const QByteArray bytes = device.readAll();
    if (bytes.trimmed().isEmpty())
        return true;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return false;
    const QJsonObject object = doc.object();
    for (auto it = object.begin(); it != object.end(); ++it)
        map.insert(it.key(), fromJson(it.value()));
    return true;
}

bool writeJson(QIODevice& device, const QSettings::SettingsMap& map)
{
    QJsonObject object;
    for (auto it = map.begin(); it != map.end(); ++it)
        object.insert(it.key(), QJsonValue::fromVariant(it.value()));
    return device.write(QJsonDocument(object).toJson(QJsonDocument::Indented)) >= 0;
}

} // namespace

QSettings::Format SettingsStore::jsonFormat()
{
    static const QSettings::Format format = QSettings::registerFormat(QStringLiteral("json"), readJson, writeJson);
    return format;
}

SettingsStore::SettingsStore(const QString& filePath)
{
    QDir().mkpath(QFileInfo(filePath).absolutePath());
    settings_ = std::make_unique<QSettings>(filePath, jsonFormat());
}

SettingsStore::~SettingsStore()
{
    QMutexLocker lock(&mutex_);
    settings_->sync();
}

QString SettingsStore::defaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/欧洛天地/settings.json");
}

bool SettingsStore::contains(const QString& key) const
{
    QMutexLocker lock(&mutex_);
    return settings_->contains(key);
}

QVariant SettingsStore::value(const QString& key) const
{
    QMutexLocker lock(&mutex_);
    return settings_->value(key);
}

void SettingsStore::setValue(const QString& key, const QVariant& value)
{
    QMutexLocker lock(&mutex_);
    settings_->setValue(key, value);
    // Preferences change rarely; writing at once means nothing is lost if the program is killed.
    settings_->sync();
}

void SettingsStore::remove(const QString& key)
{
    QMutexLocker lock(&mutex_);
    settings_->remove(key);
    settings_->sync();
}

QString SettingsStore::filePath() const
{
    return settings_->fileName();
}

} // namespace platform
