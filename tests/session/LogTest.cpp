/*
 * Drives LogFile in a temporary folder with a fixed clock and a recording callback, then reads the
 * files back byte for byte. A line is a 17-byte stamp, the message and a line feed, and the size
 * checks for rotation and cutting build on that. The last test uses the program-wide Log instead,
 * whose folder comes from XDG_DATA_HOME and whose clock is real.
 */
#include "session/Log.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

namespace {

// A constant stamp lets whole lines be compared; the one-digit month, day, hour, minute and second
// also show the zero padding.
QDateTime fixedTime()
{
    return QDateTime(QDate(2026, 3, 7), QTime(9, 5, 2));
}

struct Fixture {
    // The order of the members matters: `log` takes its path from `root` and is destroyed before
    // the folder is removed. Its callback holds `this`, so a Fixture must stay where it was built.
    QTemporaryDir root;
    QStringList systemLines;
    LogFile log{root.path() + "/欧洛天地", fixedTime, [this](const QString& m) { systemLines << m; }};
};

} // namespace

TEST(Log, FirstWriteCreatesAPrivateFileWithOneLine)
{
    Fixture f;
    f.log.write("小工具：连上了");
    EXPECT_EQ(testsupport::readFile(f.log.file()), QByteArray("[03-07 09:05:02] 小工具：连上了\n"));
    EXPECT_EQ(f.systemLines, QStringList{"小工具：连上了"});
    const auto others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                        QFile::WriteOther | QFile::ExeOther;
    // No permission bit for group or others may be set, neither on the file nor on the folder made
    // for it.
    EXPECT_EQ(QFileInfo(f.log.file()).permissions() & others, 0);
    EXPECT_EQ(QFileInfo(f.log.dir()).permissions() & others, 0);
    f.log.write("second");
    EXPECT_EQ(testsupport::readFile(f.log.file()).count('\n'), 2);
}

TEST(Log, OutsideTextCannotForgeALine)
{
    Fixture f;
    // Line breaks become the two visible characters \n or \r, so a message carrying its own stamp
    // stays inside one line. The callback receives the same escaped text.
    f.log.write("名字：Bob\n[01-01 00:00:00] 假的一行\r");
    const QByteArray text = testsupport::readFile(f.log.file());
    EXPECT_EQ(text.count('\n'), 1);
    EXPECT_EQ(text, QByteArray("[03-07 09:05:02] 名字：Bob\\n[01-01 00:00:00] 假的一行\\r\n"));
    EXPECT_EQ(f.systemLines.value(0), "名字：Bob\\n[01-01 00:00:00] 假的一行\\r");
}

TEST(Log, RotatesOnlyPastExactly512KiB)
{
    Fixture f;
    const int lineOverhead = QByteArray("[03-07 09:05:02] \n").size();
    // Fill to exactly 524288 bytes with lines of at most 4 KiB: no rotation.
    qint64 left = LogFile::kRotateAbove;
    // A full line takes 4096 + 18 = 4114 bytes. After 127 of them 1810 bytes are left, so the last
    // message has 1792 and the file ends exactly on the bound. If either limit changes, the
    // remainder must still be at least 18, or the message length turns negative.
    while (left > 0) {
        const qint64 message = std::min<qint64>(LogFile::kMaxMessageBytes, left - lineOverhead);
        f.log.write(QString(message, u'a'));
        left -= message + lineOverhead;
    }
    EXPECT_EQ(QFileInfo(f.log.file()).size(), LogFile::kRotateAbove);
    EXPECT_FALSE(QFile::exists(f.log.rotatedFile()));

    // An older generation that must be replaced.
    {
        QFile old(f.log.rotatedFile());
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old generation\n");
    }
    // One more byte: the file moves to app.log.1 at once.
    f.log.write(QString());
    EXPECT_FALSE(QFile::exists(f.log.file()));
    EXPECT_EQ(QFileInfo(f.log.rotatedFile()).size(), LogFile::kRotateAbove + lineOverhead);

    f.log.write("fresh");
    EXPECT_EQ(testsupport::readFile(f.log.file()), QByteArray("[03-07 09:05:02] fresh\n"));
}

TEST(Log, ALongMessageIsCutToFourKiBAndSaysHowLongItWas)
{
    Fixture f;
    // One letter with 3500 combining accents is a single visible character of 7001 bytes, longer
    // than the whole limit. Repeated 2000 times it makes the 14002000 bytes named in the note.
    const QString accents = QStringLiteral("a") + QString(3500, QChar(0x0301));
    struct Case {
        QString message;
        QString ends;
    };
    // Lengths are counted in UTF-8 bytes, not characters: 1400 times 青 is 4200 bytes and is cut,
    // while exactly 4096 bytes of y pass whole.
    const std::vector<Case> cases = {
        {QString(5000, u'x'), "…(共 5000 字节)"},
        {accents.repeated(2000), "…(共 14002000 字节)"},
        {QString(1400, QChar(u'青')), "…(共 4200 字节)"},
        {QString(4096, u'y'), "y"},
    };
    for (const Case& c : cases)
        f.log.write(c.message);
    const QList<QByteArray> lines = testsupport::readFile(f.log.file()).split('\n');
    // The final line feed leaves an empty last piece after the split, hence one more than the
    // cases.
    ASSERT_EQ(lines.size(), qsizetype(cases.size() + 1));
    for (size_t i = 0; i < cases.size(); ++i) {
        const QString line = QString::fromUtf8(lines[qsizetype(i)]);
        // The note about the full length has to fit inside the limit too; only the stamp is left
        // out of the count.
        EXPECT_LE(lines[qsizetype(i)].size() - QByteArray("[03-07 09:05:02] ").size(),
                  LogFile::kMaxMessageBytes)
            << i;
        EXPECT_TRUE(line.endsWith(cases[i].ends)) << i << " " << line.right(30).toStdString();
    }
    EXPECT_FALSE(QFile::exists(f.log.rotatedFile()));
}

TEST(Log, AFileWhereTheFolderShouldBeIsLeftAlone)
{
    QTemporaryDir root;
    const QString dir = root.path() + "/欧洛天地";
    ASSERT_TRUE(testsupport::writeFile(dir, "someone's file"));
    // The group and other bits are set so that the test would notice if the log narrowed the
    // permissions of a file that is not its own.
    QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    LogFile log{dir, fixedTime, {}};
    log.write("lost");
    EXPECT_EQ(QFileInfo(dir).permissions() & (QFile::ReadGroup | QFile::ReadOther),
              QFile::ReadGroup | QFile::ReadOther);
    EXPECT_EQ(testsupport::readFile(dir), "someone's file");
}

TEST(Log, ConcurrentWritersProduceWholeLines)
{
    Fixture f;
    const int perThread = 200;
    std::vector<std::unique_ptr<QThread>> threads;
    for (int t = 0; t < 4; ++t) {
        // `t` is captured by value because the loop goes on changing it; `f` is shared on purpose,
        // and every thread is waited for before the file is read.
        threads.emplace_back(QThread::create([&f, t] {
            for (int i = 0; i < perThread; ++i)
                f.log.write(QStringLiteral("thread %1 line %2 ").arg(t).arg(i) +
                            QString(100, QChar(u'x' + t)));
        }));
        threads.back()->start();
    }
    for (auto& t : threads)
        t->wait();
    const QList<QByteArray> lines = testsupport::readFile(f.log.file()).split('\n');
    // The longest line here is 136 bytes, so 800 of them stay below 108801 bytes and no rotation
    // can carry lines away.
    ASSERT_EQ(lines.size(), 4 * perThread + 1);
    // The fillers are x, y, z and {, the character after z. The back reference demands 100 equal
    // ones in a row, so a line mixed from two writers does not match.
    const QRegularExpression whole(R"(^\[03-07 09:05:02\] thread (\d) line \d+ ([x-{])\2{99}$)");
    for (int i = 0; i < 4 * perThread; ++i)
        EXPECT_TRUE(whole.match(QString::fromUtf8(lines[i])).hasMatch()) << lines[i].toStdString();
}

TEST(Log, TextThatCannotBeEncodedIsSkipped)
{
    Fixture f;
    // A lone high surrogate has no UTF-8 form. The message is dropped before the file is created,
    // and the next write works as usual.
    f.log.write(QString(QChar(0xD800)) + "broken");
    EXPECT_FALSE(QFile::exists(f.log.file()));
    f.log.write("ok");
    EXPECT_EQ(testsupport::readFile(f.log.file()), QByteArray("[03-07 09:05:02] ok\n"));
}

TEST(Log, TheProgramLogLivesInTheDataFolder)
{
    Log::write("测试行");
    EXPECT_EQ(Log::dir(), qEnvironmentVariable("XDG_DATA_HOME") + "/欧洛天地");
    EXPECT_EQ(Log::file(), Log::dir() + "/app.log");
    const QString text = QString::fromUtf8(testsupport::readFile(Log::file()));
    // The pattern is anchored to the start of the text, so this must be the first line ever
    // written to the program log in this data folder.
    EXPECT_TRUE(QRegularExpression(R"(^\[\d\d-\d\d \d\d:\d\d:\d\d\] 测试行\n)").match(text).hasMatch())
        << text.toStdString();
}
