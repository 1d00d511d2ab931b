/*
 * Checks how a name proposed from outside becomes one usable file name, how a free path is found
 * beside names already taken, and how content is placed there without replacing anything. The
 * tests work in real temporary folders, because links, folders, permissions and name lengths only
 * count on a real file system. Each one creates the names that are to be taken and then asks for
 * the next free one. The time stamp test also fixes the clock, so the stamp it expects is known.
 */
#include "kit/FileNames.h"
#include "support/FakeMainQueue.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// Creates the file or empties an existing one before writing; the content is flushed when the file
// object goes out of scope. A failed ASSERT leaves only this helper, so the calling test is marked
// failed but runs on.
void touch(const QString& path, const QByteArray& content = "x")
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(content);
}

} // namespace

TEST(FileNames, SafeFileNameKeepsOneNonEmptyName)
{
    struct Case {
        QString proposed;
        QString expected;
    };
    // The NUL is added as a QChar because a plain literal would end there. In "../.." the slash is
    // replaced first, giving "..-..", and then the leading dots go, which leaves "-..".
    const std::vector<Case> cases = {
        {"a/b:c.txt", "a-b-c.txt"},
        {"  photo 1.png\n", "photo 1.png"},
        {QString("re") + QChar(u'\0') + "port.pdf", "report.pdf"},
        {"   ", "青苔坞下载"},
        {"", "青苔坞下载"},
        {"/", "-"},
        {"\t\u3000", "青苔坞下载"},
        {".", "青苔坞下载"},
        {"..", "青苔坞下载"},
        {" .. ", "青苔坞下载"},
        {"../..", "-.."},
        {"...", "青苔坞下载"},
        // Nothing from outside hides itself or looks like the program's own hidden names.
        {".bashrc", "bashrc"},
        {". . profile", ". profile"},
        {".青苔坞下载中-Ab12Cd", "青苔坞下载中-Ab12Cd"},
        {".收到的文件-00000000000000ff.part", "收到的文件-00000000000000ff.part"},
        {"a\\b\x01.txt", "a\\b.txt"},
        {"收到的文件", "收到的文件"},
        // A name shows what it is: no control character breaks it up, no direction mark turns it.
        {u"报告\u202Efdp.exe"_s, u"报告fdp.exe"_s},
        {u"\u202Dleft\u202A\u202B\u202Cx.txt"_s, u"leftx.txt"_s},
        {u"a\u2066b\u2067c\u2068d\u2069.txt"_s, u"abcd.txt"_s},
        {u"\u200Eabc\u200F.pdf"_s, u"abc.pdf"_s},
        {u"\u061Cname.txt"_s, u"name.txt"_s},
        {u"line\nbreak\r.txt"_s, u"linebreak.txt"_s},
        {u"tab\there\x7F\u0085\u009B.txt"_s, u"tabhere.txt"_s},
        // A direction mark in front no longer hides the leading dots, nor a control the blanks.
        {u"\u202E.hidden"_s, u"hidden"_s},
        {u"\x01 .x\x02"_s, u"x"_s},
        {u"\u202E\u2066\n"_s, u"青苔坞下载"_s},
        // What draws or joins stays: the joiner in emoji, the no-break space, the soft hyphen.
        {u"👨\u200D👩.png"_s, u"👨\u200D👩.png"_s},
        {u"a\u00A0b\u00ADc.txt"_s, u"a\u00A0b\u00ADc.txt"_s},
    };
    for (const Case& c : cases)
        EXPECT_EQ(safeFileName(c.proposed), c.expected) << c.proposed.toStdString();
}

TEST(FileNames, ALongNameIsShortenedByWholeCharactersAndKeepsItsExtension)
{
    // Three emoji of 4 bytes and two joiners of 3 bytes make the 18 bytes; in QString's UTF-16 the
    // same character is 8 units long.
    const QString family = QStringLiteral("👨‍👩‍👧"); // one character of 18 bytes
    struct Case {
        QString proposed;
        QString ends;
    };
    const std::vector<Case> cases = {
        {QString(100, QChar(u'长')) + ".txt", ".txt"}, // 304 bytes
        {QString(300, u'a') + ".tar.gz", ".gz"},
        {family.repeated(20) + ".pdf", ".pdf"},
        {QString(300, u'b'), "b"},           // no extension
        {"name." + QString(300, u'x'), "x"}, // an "extension" too long to keep
    };
    for (const Case& c : cases) {
        const QString name = safeFileName(c.proposed);
        // File systems commonly allow 255 bytes for a name, so 232 leaves 23 for an added number
        // or time stamp. The lower bound catches a name cut far more than needed: 12 families and
        // ".pdf" make 220 bytes, and a 13th would pass 232.
        EXPECT_LE(name.toUtf8().size(), 232) << c.proposed.toStdString();
        EXPECT_GE(name.toUtf8().size(), 200) << c.proposed.toStdString();
        EXPECT_TRUE(name.endsWith(c.ends)) << name.toStdString();
        // Without its ending, the name must be an unchanged beginning of the proposed one, so only
        // the tail of the stem may be lost.
        EXPECT_TRUE(c.proposed.startsWith(name.chopped(c.ends.size()))) << name.toStdString();
    }
    // chopped(4) takes off ".pdf"; what remains must be a multiple of the family's 8 units.
    EXPECT_EQ(safeFileName(family.repeated(20) + ".pdf").chopped(4).size() % family.size(), 0)
        << "a character is never split";

    // The shortened name still has room for the numbered free names.
    QTemporaryDir dir;
    const QString proposed = QString(100, QChar(u'长')) + ".txt";
    // The same name is written three times, so the second and third must find room for a number.
    for (int i = 0; i < 3; ++i)
        ASSERT_FALSE(writeToFreeName("x", dir.path(), proposed).path.isEmpty()) << i;
}

TEST(FileNames, UniquePathNumbersTakenNamesBeforeTheExtension)
{
    QTemporaryDir dir;
    const QString d = dir.path() + "/";
    // uniquePath only looks and creates nothing, so each answer has to be touched before the next
    // number comes up.
    EXPECT_EQ(uniquePath(d + "report.pdf"), d + "report.pdf");
    touch(d + "report.pdf");
    EXPECT_EQ(uniquePath(d + "report.pdf"), d + "report 2.pdf");
    touch(d + "report 2.pdf");
    EXPECT_EQ(uniquePath(d + "report.pdf"), d + "report 3.pdf");

    touch(d + "README");
    EXPECT_EQ(uniquePath(d + "README"), d + "README 2");
    touch(d + "archive.tar.gz");
    // Only the last extension counts, so the number lands after ".tar".
    EXPECT_EQ(uniquePath(d + "archive.tar.gz"), d + "archive.tar 2.gz");
    // A name ending in its dot has an empty extension: the dot goes with it.
    touch(d + "x.");
    EXPECT_EQ(uniquePath(d + "x."), d + "x 2");

    // A folder and a dangling symbolic link are taken as well.
    QDir(dir.path()).mkdir("notes.txt");
    EXPECT_EQ(uniquePath(d + "notes.txt"), d + "notes 2.txt");
    // The link's target does not exist, and QFile::exists() follows links, so that check alone
    // would call this name free.
    QFile::link(d + "nowhere", d + "link.txt");
    EXPECT_EQ(uniquePath(d + "link.txt"), d + "link 2.txt");
    EXPECT_EQ(uniqueURL(QUrl::fromLocalFile(d + "README")), QUrl::fromLocalFile(d + "README 2"));
}

TEST(FileNames, UniquePathFallsBackToATimeStampAndStillNeverHandsOutATakenName)
{
    // The clock is in milliseconds: 1700000123987 becomes the stamp 1700000123, cut down to whole
    // seconds and not rounded up.
    testsupport::FakeMainQueue clock(1'700'000'123'987.0);
    QTemporaryDir dir;
    const QString d = dir.path() + "/";
    for (const QString& name : {QString("report.pdf"), QString("README")}) {
        const qsizetype dot = name.indexOf('.');
        const QString stem = dot < 0 ? name : name.left(dot);
        const QString ext = dot < 0 ? QString() : name.mid(dot);
        touch(d + name);
        // With the plain name these take every number up to 999, which forces the fallback to the
        // time stamp.
        for (int n = 2; n <= 999; ++n)
            touch(d + stem + " " + QString::number(n) + ext);
        EXPECT_EQ(uniquePath(d + name), d + stem + "-1700000123" + ext);
        touch(d + stem + "-1700000123" + ext);
        // The clock stands still, so the same stamp comes up again and is itself numbered.
        EXPECT_EQ(uniquePath(d + name), d + stem + "-1700000123-2" + ext);
    }
}

TEST(FileNames, MoveToFreeNameNeverReplacesOrFollowsALink)
{
    QTemporaryDir dir;
    QTemporaryDir elsewhere;
    const QString d = dir.path() + "/";
    touch(d + ".part1", "new");
    touch(d + "收到的文件", "old");
    // A dangling link holds the second name; a move that wrote through it would create the target
    // in the other folder.
    QFile::link(elsewhere.path() + "/target", d + "收到的文件 2");

    const PlacedFile placed = moveToFreeName(d + ".part1", dir.path(), "收到的文件");
    EXPECT_TRUE(placed.error.isEmpty());
    EXPECT_EQ(placed.path, d + "收到的文件 3");
    EXPECT_EQ(testsupport::readFile(placed.path), "new");
    EXPECT_EQ(testsupport::readFile(d + "收到的文件"), "old");
    EXPECT_FALSE(QFile::exists(elsewhere.path() + "/target"));
    EXPECT_FALSE(QFile::exists(d + ".part1"));

    // Written privately, placed with the mode any new file of the user's has, as a written one.
    const mode_t umask = ::umask(0);
    ::umask(umask);
    touch(d + ".part3", "private");
    QFile::setPermissions(d + ".part3", QFile::ReadOwner | QFile::WriteOwner);
    const PlacedFile moved = moveToFreeName(d + ".part3", dir.path(), "moved.txt");
    const PlacedFile written = writeToFreeName("bytes", dir.path(), "written.txt");
    struct stat movedStat {};
    struct stat writtenStat {};
    ASSERT_EQ(::stat(QFile::encodeName(moved.path).constData(), &movedStat), 0);
    ASSERT_EQ(::stat(QFile::encodeName(written.path).constData(), &writtenStat), 0);
    // With a mask of 022 both files must have mode 0644, although the moved one started as 0600.
    EXPECT_EQ(movedStat.st_mode & 0777, 0666 & ~umask);
    EXPECT_EQ(writtenStat.st_mode & 0777, 0666 & ~umask);

    touch(d + ".part2", "more");
    // The target folder does not exist, so the move must report an error, give no path and leave
    // the source where it was.
    const PlacedFile failed = moveToFreeName(d + ".part2", d + "missing", "a.txt");
    EXPECT_TRUE(failed.path.isEmpty());
    EXPECT_FALSE(failed.error.isEmpty());
    EXPECT_TRUE(QFile::exists(d + ".part2"));
}
