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

QDateTime fixedTime()
{
    return QDateTime(QDate(2026, 3, 7), QTime(9, 5, 2));
}

struct Fixture {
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
    EXPECT_EQ(QFileInfo(f.log.file()).permissions() & others, 0);
    EXPECT_EQ(QFileInfo(f.log.dir()).permissions() & others, 0);
    f.log.write("second");
    EXPECT_EQ(testsupport::readFile(f.log.file()).count('\n'), 2);
}

TEST(Log, OutsideTextCannotForgeALine)
{
    Fixture f;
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
    // Fill to exactly 524288 bytes with one write: no rotation.
    f.log.write(QString(LogFile::kRotateAbove - lineOverhead, u'a'));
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

TEST(Log, ConcurrentWritersProduceWholeLines)
{
    Fixture f;
    const int perThread = 200;
    std::vector<std::unique_ptr<QThread>> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back(QThread::create([&f, t] {
            for (int i = 0; i < perThread; ++i)
                f.log.write(QStringLiteral("thread %1 line %2 ").arg(t).arg(i) + QString(100, QChar(u'x' + t)));
        }));
        threads.back()->start();
    }
    for (auto& t : threads)
        t->wait();
    const QList<QByteArray> lines = testsupport::readFile(f.log.file()).split('\n');
    ASSERT_EQ(lines.size(), 4 * perThread + 1);
    const QRegularExpression whole(R"(^\[03-07 09:05:02\] thread (\d) line \d+ ([x-{])\2{99}$)");
    for (int i = 0; i < 4 * perThread; ++i)
        EXPECT_TRUE(whole.match(QString::fromUtf8(lines[i])).hasMatch()) << lines[i].toStdString();
}

TEST(Log, TextThatCannotBeEncodedIsSkipped)
{
    Fixture f;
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
    EXPECT_TRUE(QRegularExpression(R"(^\[\d\d-\d\d \d\d:\d\d:\d\d\] 测试行\n)").match(text).hasMatch()) << text.toStdString();
}
