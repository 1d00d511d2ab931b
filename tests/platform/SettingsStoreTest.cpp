#include "platform/SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

using platform::SettingsStore;

TEST(SettingsStore, ValuesKeepTheirTypesAcrossReopening)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/sub/settings.json";
    const QVariantMap names{{"p1", "张三"}, {"p2", "Bob"}};
    {
        SettingsStore store(path);
        store.setValue("flag", false);
        store.setValue("count", 3);
        store.setValue("ballOrigin.x", 12.5);
        store.setValue("serverURL", "http://h:8787/");
        store.setValue("blockedIDs", QStringList{"a", "b"});
        store.setValue("blockedNames", names);
    }
    SettingsStore store(path);
    EXPECT_TRUE(store.contains("flag"));
    EXPECT_EQ(store.value("flag").typeId(), QMetaType::Bool);
    EXPECT_FALSE(store.value("flag").toBool());
    EXPECT_EQ(store.value("count").toLongLong(), 3);
    EXPECT_NE(store.value("count").typeId(), QMetaType::Double);
    EXPECT_DOUBLE_EQ(store.value("ballOrigin.x").toDouble(), 12.5);
    EXPECT_EQ(store.value("serverURL").typeId(), QMetaType::QString);
    EXPECT_EQ(store.value("blockedIDs").toStringList(), (QStringList{"a", "b"}));
    EXPECT_EQ(store.value("blockedNames").toMap(), names);
    EXPECT_FALSE(store.contains("missing"));
    EXPECT_FALSE(store.value("missing").isValid());
}

TEST(SettingsStore, RemovedKeysAreAbsentAndBrokenFilesReadEmpty)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/settings.json";
    {
        SettingsStore store(path);
        store.setValue("a", true);
        store.remove("a");
        EXPECT_FALSE(store.contains("a"));
    }
    QFile file(dir.path() + "/broken.json");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{ not json");
    file.close();
    SettingsStore broken(dir.path() + "/broken.json");
    EXPECT_FALSE(broken.contains("a"));
}

namespace {

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The names in the folder that begin with "settings.json.坏-".
QStringList keptAside(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral("settings.json.坏-*")}, QDir::AllEntries | QDir::Hidden);
}

} // namespace

TEST(SettingsStore, ADamagedFileIsKeptAsideAndWhatCouldBeReadStaysInForce)
{
    const QByteArray whole =
        R"({"serverURL": "http://town.example:8787/", "barScale": 2, "blockedIDs": ["u1", "u2"],)"
        R"( "blockedNames": {"u1": "甲, 乙"}, "ballOrigin.x": 1638, "note": "a \"quoted, text\"", "ballOrigin.y": 230})";
    struct Case {
        const char* what;
        QByteArray text;
        QStringList kept;
    };
    const std::vector<Case> cases = {
        {"cut off in its last value",
         whole.left(whole.size() - 4),
         {"ballOrigin.x", "barScale", "blockedIDs", "blockedNames", "note", "serverURL"}},
        {"cut off inside a list", whole.left(whole.indexOf("\"u2\"")), {"barScale", "serverURL"}},
        {"not JSON at all", QByteArray("\x00\x01garbage", 9), {}},
        {"a list, not an object", "[1, 2]", {}},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        const QString path = dir.path() + "/settings.json";
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.text);
        }
        {
            SettingsStore store(path);
            ASSERT_TRUE(store.damage()) << c.what;
            EXPECT_EQ(store.damage()->keptAs, dir.path() + "/" + keptAside(dir.path()).value(0)) << c.what;
            EXPECT_EQ(readAll(store.damage()->keptAs), c.text)
                << c.what << ": the damaged file is kept as it was";
            QStringList keys;
            for (const char* key : {"serverURL", "barScale", "blockedIDs", "blockedNames", "ballOrigin.x",
                                    "ballOrigin.y", "note"}) {
                if (store.contains(key))
                    keys << key;
            }
            keys.sort();
            EXPECT_EQ(keys, c.kept) << c.what;
            // The user moves the ball.
            store.setValue("ballOrigin.x", 100.0);
            store.setValue("ballOrigin.y", 200.0);
        }
        SettingsStore again(path);
        EXPECT_FALSE(again.damage()) << c.what;
        EXPECT_EQ(again.contains("serverURL"), c.kept.contains("serverURL")) << c.what;
        EXPECT_EQ(again.contains("blockedIDs"), c.kept.contains("blockedIDs")) << c.what;
        EXPECT_DOUBLE_EQ(again.value("ballOrigin.y").toDouble(), 200.0) << c.what;
        EXPECT_EQ(keptAside(dir.path()).size(), 1) << c.what;
    }
    EXPECT_EQ(SettingsStore::readableKeys(whole)->value("note").toString(), "a \"quoted, text\"");
    EXPECT_EQ(SettingsStore::readableKeys(whole)->value("blockedNames").toMap().value("u1"), "甲, 乙");
}

TEST(SettingsStore, AFolderInPlaceOfTheFileIsMovedAsideAndSaidSo)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/settings.json";
    ASSERT_TRUE(QDir().mkpath(path + "/inside"));
    SettingsStore store(path);
    ASSERT_TRUE(store.damage());
    EXPECT_TRUE(QFileInfo(store.damage()->keptAs + "/inside").isDir());
    store.setValue("a", true);
    EXPECT_TRUE(QFileInfo(path).isFile());
    EXPECT_TRUE(SettingsStore(path).value("a").toBool());
}

TEST(SettingsStore, EveryWriteIsANewFileRenamedIntoPlace)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/settings.json";
    SettingsStore store(path);
    EXPECT_FALSE(store.damage()) << "a missing file is no damage";
    store.setValue("a", 1);
    struct stat before {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &before), 0);
    store.setValue("b", 2);
    struct stat after {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &after), 0);
    EXPECT_NE(before.st_ino, after.st_ino);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"settings.json"});
}
