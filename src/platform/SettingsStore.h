#pragma once

#include <QMutex>
#include <QSettings>
#include <QString>
#include <QVariant>
#include <memory>

namespace platform {

// The program's preference store: a flat JSON object in one file, read and written through QSettings
// with a JSON format of our own, so booleans, numbers, texts, lists and maps come back with the types
// they were stored with (an INI file would turn every value into text). Safe to use from any thread.
class SettingsStore {
public:
    // A store kept in the given file (created when first written).
    explicit SettingsStore(const QString& filePath);
    ~SettingsStore();

    // The production file: $XDG_CONFIG_HOME/欧洛天地/settings.json.
    static QString defaultPath();

    bool contains(const QString& key) const;
    // The stored value, or an invalid QVariant when the key is absent.
    QVariant value(const QString& key) const;
    void setValue(const QString& key, const QVariant& value);
    void remove(const QString& key);
    QString filePath() const;

    // The registered QSettings format (registered once, on first use).
    static QSettings::Format jsonFormat();

private:
    mutable QMutex mutex_;
    std::unique_ptr<QSettings> settings_;
};

} // namespace platform
