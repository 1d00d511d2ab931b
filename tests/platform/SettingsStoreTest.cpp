/*
 * Exercises a settings store kept as one JSON object on disk, mostly by writing through one
 * instance and reading back through a second on the same path. The damage tests put broken text, a
 * folder or a link at that path first, then check three things in order: what opening reports and
 * moves aside, which keys remain readable, and what a later write leaves on disk. Each test works
 * in its own temporary folder, so names found there come from the test or the store.
 */
#include "platform/SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

using platform::SettingsStore;

TEST(SettingsStore, ValuesKeepTheirTypesAcrossReopening)
{
    QTemporaryDir dir;
    // The folder "sub" does not exist yet, so the first write also has to create the way to the
    // file.
    const QString path = dir.path() + "/sub/settings.json";
    const QVariantMap names{{"p1", "张三"}, {"p2", "Bob"}};
    {
        SettingsStore store(path);
        // A stored false must stay distinct from an absent key, which is why contains and the type
        // are checked below as well as the value.
        store.setValue("flag", false);
        store.setValue("count", 3);
        store.setValue("ballOrigin.x", 12.5);
        store.setValue("serverURL", "http://h:8787/");
        store.setValue("blockedIDs", QStringList{"a", "b"});
        store.setValue("blockedNames", names);
    }
    // The first store went out of scope above, so these values can only come from the file.
    SettingsStore store(path);
    EXPECT_TRUE(store.contains("flag"));
    EXPECT_EQ(store.value("flag").typeId(), QMetaType::Bool);
    EXPECT_FALSE(store.value("flag").toBool());
    EXPECT_EQ(store.value("count").toLongLong(), 3);
    // JSON has a single number type, so a whole number could come back as a double; the store has
    // to return 3 as an integer while 12.5 stays fractional.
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

// Gives an empty array when the file cannot be opened. The damage cases compare it with text that
// is not empty, so a missing kept copy fails the comparison instead of passing unnoticed.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The names in the folder that begin with "settings.json.坏-".
QStringList keptAside(const QString& folder)
{
    // The hidden and folder filters let an entry of either kind count, so a second copy set aside
    // in another form would still raise the number.
    return QDir(folder).entryList({QStringLiteral("settings.json.坏-*")}, QDir::AllEntries | QDir::Hidden);
}

} // namespace

TEST(SettingsStore, ADamagedFileIsKeptAsideAndWhatCouldBeReadStaysInForce)
{
    // The strings hold a comma and escaped quotes on purpose: a reader that recovers members by
    // splitting at commas or quotes would break on them. Cutting the last 4 bytes removes "230}",
    // which leaves ballOrigin.y with a name but no value, so that key alone is lost.
    const QByteArray whole =
        R"({"serverURL": "http://town.example:8787/", "barScale": 2, "blockedIDs": ["u1", "u2"],)"
        R"( "blockedNames": {"u1": "甲, 乙"}, "ballOrigin.x": 1638, "note": "a \"quoted, text\"", "ballOrigin.y": 230})";
    struct Case {
        const char* what;
        QByteArray text;
        // Listed in sorted order, because the keys found are sorted before they are compared.
        QStringList kept;
    };
    // Every member of a whole object stays, whatever follows it.
    const QStringList all = {"ballOrigin.x", "ballOrigin.y", "barScale", "blockedIDs",
                             "blockedNames", "note",         "serverURL"};
    // A member counts only when its value is complete: the cut before "u2" drops blockedIDs
    // altogether rather than keeping a list of one. The byte arrays containing a zero byte are
    // given their length (12 and 9), since without it they would end at that byte.
    const std::vector<Case> cases = {
        {"cut off in its last value",
         whole.left(whole.size() - 4),
         {"ballOrigin.x", "barScale", "blockedIDs", "blockedNames", "note", "serverURL"}},
        {"cut off inside a list", whole.left(whole.indexOf("\"u2\"")), {"barScale", "serverURL"}},
        {"a whole object and then stray bytes", whole + QByteArray("\n\x00\x01, \"x\": 1}", 12), all},
        {"a whole object twice", whole + whole, all},
        {"a whole object and a stray closing brace", whole + "}", all},
        {"a whole object and then an unfinished one", whole + R"({"barScale": 0,)", all},
        {"not JSON at all", QByteArray("\x00\x01garbage", 9), {}},
        {"a list, not an object", "[1, 2]", {}},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        const QString path = dir.path() + "/settings.json";
        {
            // The inner scope closes the file, which flushes the text to disk before the store
            // opens it.
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.text);
        }
        {
            SettingsStore store(path);
            ASSERT_TRUE(store.damage()) << c.what;
            // keptAs has to be the full path of the copy actually in the folder. With no copy
            // there, value(0) is empty and the comparison fails.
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
            // In the first case ballOrigin.y was lost with the damage, so this write adds the key
            // anew; in others it replaces 230.
            store.setValue("ballOrigin.y", 200.0);
        }
        // Reopening shows that the write put down the recovered members together with the new
        // ones, and that the result is whole again.
        SettingsStore again(path);
        EXPECT_FALSE(again.damage()) << c.what;
        EXPECT_EQ(again.contains("serverURL"), c.kept.contains("serverURL")) << c.what;
        EXPECT_EQ(again.contains("blockedIDs"), c.kept.contains("blockedIDs")) << c.what;
        EXPECT_DOUBLE_EQ(again.value("ballOrigin.y").toDouble(), 200.0) << c.what;
        // Still one copy after the writes and the second opening: an undamaged file is not set
        // aside again.
        EXPECT_EQ(keptAside(dir.path()).size(), 1) << c.what;
    }
    EXPECT_EQ(SettingsStore::readableKeys(whole)->value("note").toString(), "a \"quoted, text\"");
    // The comma inside a nested value must not end the member either.
    EXPECT_EQ(SettingsStore::readableKeys(whole)->value("blockedNames").toMap().value("u1"), "甲, 乙");
}

TEST(SettingsStore, AFolderInPlaceOfTheFileIsMovedAsideAndSaidSo)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/settings.json";
    // Makes settings.json itself a folder with something in it, so a plain file cannot be renamed
    // over it and it has to be moved away first.
    ASSERT_TRUE(QDir().mkpath(path + "/inside"));
    SettingsStore store(path);
    ASSERT_TRUE(store.damage());
    // The subfolder is found under the new name, so the folder was moved with its contents and not
    // emptied or replaced.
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
    // Writing into the existing file would keep its inode. A different one shows that the second
    // write made another file while the first still existed, so a reader sees either the old text
    // or the new, not a half-written one.
    EXPECT_NE(before.st_ino, after.st_ino);
    // Hidden files are listed too, so a temporary file left behind by either write would show up
    // here.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"settings.json"});
}

namespace {

// What a link says, as written in it; empty when `path` is no link.
QString linkText(const QString& path)
{
    char buffer[4096];
    // readlink adds no terminating zero and returns the length, or -1 when the path is no link, so
    // the text is built from n bytes. It is the link's raw text: a relative link stays relative,
    // which lets the test notice one rewritten as absolute.
    const ssize_t n = ::readlink(QFile::encodeName(path).constData(), buffer, sizeof buffer);
    return n > 0 ? QFile::decodeName(QByteArray(buffer, int(n))) : QString();
}

} // namespace

// Dotfile managers keep the settings elsewhere and leave a link in their place: the link is read and
// written through, and stays a link to the same place.
TEST(SettingsStore, ASymlinkedFileIsReadAndWrittenThroughItsLink)
{
    const QByteArray valid = R"({"serverURL": "http://town.example:8787/", "blockedIDs": ["u1"]})";
    struct Case {
        const char* what;
        QString link;                      // what settings.json links to, as written in the link
        std::optional<QByteArray> content; // of dotfiles/orlo.json; none: it does not exist
        bool chained = false;              // the link goes through a second link
        bool folder = false;               // dotfiles/orlo.json is a folder
    };
    // "@" stands for the temporary folder, known only once the case runs. Dropping the last 8
    // bytes of the valid text removes the blockedIDs list but leaves serverURL complete, so the
    // damaged case still has one key to recover.
    const std::vector<Case> cases = {
        {"relative link to a valid file", "../dotfiles/orlo.json", valid},
        {"absolute link to a valid file", "@/dotfiles/orlo.json", valid},
        {"link to a link to a valid file", "../dotfiles/link.json", valid, true},
        {"link to a file not there yet", "../dotfiles/orlo.json", std::nullopt},
        {"link to a damaged file", "../dotfiles/orlo.json", valid.left(valid.size() - 8)},
        {"link to a folder", "../dotfiles/orlo.json", std::nullopt, false, true},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        ASSERT_TRUE(QDir().mkpath(dir.path() + "/config") && QDir().mkpath(dir.path() + "/dotfiles"));
        const QString path = dir.path() + "/config/settings.json";
        const QString target = dir.path() + "/dotfiles/orlo.json";
        QString link = c.link;
        link.replace("@", dir.path());
        ASSERT_TRUE(QFile::link(link, path)) << c.what;
        if (c.chained) {
            ASSERT_TRUE(QFile::link("orlo.json", dir.path() + "/dotfiles/link.json"));
        }
        if (c.content) {
            QFile file(target);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(*c.content);
        }
        if (c.folder) {
            ASSERT_TRUE(QDir().mkpath(target));
        }
        // A link whose target does not exist is not damage; it counts as a missing file, and the
        // first write creates the target.
        const bool damaged = c.folder || (c.content && *c.content != valid);

        SettingsStore store(path);
        EXPECT_EQ(bool(store.damage()), damaged) << c.what;
        EXPECT_EQ(linkText(path), link) << c.what << ": the link stays as it was";
        if (damaged) {
            // The target is moved aside in its own folder, never the link.
            EXPECT_EQ(QFileInfo(store.damage()->keptAs).absolutePath(), dir.path() + "/dotfiles") << c.what;
            EXPECT_TRUE(QFileInfo(store.damage()->keptAs).fileName().startsWith("orlo.json.坏-")) << c.what;
            EXPECT_EQ(c.folder, QFileInfo(store.damage()->keptAs).isDir()) << c.what;
        }
        // Holds for the damaged file as well, since serverURL comes before the cut.
        EXPECT_EQ(store.contains("serverURL"), bool(c.content)) << c.what;

        struct stat before {};
        // stat follows the link, and it runs after the store was opened, when a damaged target has
        // already been moved aside. Inodes are therefore compared only where an intact file was
        // there to be replaced.
        const bool existed = ::stat(QFile::encodeName(target).constData(), &before) == 0;
        store.setValue("barScale", 2);
        EXPECT_EQ(linkText(path), link) << c.what << ": the link is kept";
        EXPECT_TRUE(QFileInfo(target).isFile()) << c.what;
        struct stat after {};
        ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &after), 0) << c.what;
        if (existed && !damaged) {
            EXPECT_NE(before.st_ino, after.st_ino) << c.what << ": a new file renamed into place";
        }
        EXPECT_EQ(QDir(dir.path() + "/config").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{"settings.json"})
            << c.what << ": nothing is written beside the link";

        SettingsStore again(path);
        EXPECT_FALSE(again.damage()) << c.what;
        EXPECT_EQ(again.value("barScale").toInt(), 2) << c.what;
        // Only the intact files still have the list: in the damaged one it was cut off, and in the
        // others it never existed.
        EXPECT_EQ(again.value("blockedIDs").toStringList(), damaged || !c.content ? QStringList() : QStringList{"u1"})
            << c.what;
    }
}
