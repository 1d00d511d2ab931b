#pragma once

#include <QMutex>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <optional>

namespace platform {

// The program's preference store: a flat JSON object in one file, so booleans, numbers, texts, lists
// and maps come back with the types they were stored with. The file is read once, when the store is
// made; every change writes a new file and renames it into place, so the file is always whole.
//
// A file that cannot be read (cut off, not JSON, not an object, a folder in its place) is never written
// over: it is moved aside as "<name>.坏-YYYYMMDD-HHMMSS", the keys that could be read before the
// damage (every member of a whole object, whatever follows it) stay in force and are written to a new
// file, and damage() says what happened. When it cannot even be moved aside, the store keeps its values
// in memory for the run and writes nothing.
//
// A path that is a symbolic link (or a chain of them) is read and written through: the file it leads
// to is read, replaced by a new file in its own folder, and moved aside when it cannot be read; the
// link stays as it is. A link that leads nowhere yet is written through when the first value is set.
// Safe to use from any thread.
class SettingsStore {
public:
    struct Damage {
        QString keptAs; // where the damaged file now is; empty when it could not be moved
        QString reason; // what was wrong, in Chinese
        QStringList kept; // the keys read before the damage, which stay in force, in sorted order
    };

    // A store kept in the given file (created when first written, with its folder).
    explicit SettingsStore(const QString& filePath);

    // The production file: $XDG_CONFIG_HOME/欧洛天地/settings.json.
    static QString defaultPath();

    bool contains(const QString& key) const;
    // The stored value, or an invalid QVariant when the key is absent.
    QVariant value(const QString& key) const;
    void setValue(const QString& key, const QVariant& value);
    void remove(const QString& key);
    QString filePath() const { return path_; }
    // What was wrong with the file when the store was made; none when it read well or did not exist.
    std::optional<Damage> damage() const { return damage_; }

    // The keys of a settings text that can be read before the place where it is damaged (all of them
    // when it is whole); none when not even its start is a JSON object.
    static std::optional<QVariantMap> readableKeys(const QByteArray& text);

private:
    void load();
    void keepAside(const QString& reason);
    void save();

    const QString path_;
    QString file_; // the file path_ leads to: path_ itself unless it is a symbolic link
    mutable QMutex mutex_;
    QVariantMap values_;
    bool writable_ = true;
    std::optional<Damage> damage_;
};

} // namespace platform
