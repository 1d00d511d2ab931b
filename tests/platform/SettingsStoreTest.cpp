#include "platform/SettingsStore.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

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
