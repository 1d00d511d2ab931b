/*
 * Runs work under a memory limit in a forked child, and points TMPDIR at a folder of the fixture's
 * own between SetUp and TearDown so that leftovers can be found.
 */
#include "OfficeTest.h"

#include <QDir>
#include <QFileInfo>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fixtures {

int runLimited(qint64 bytes, const std::function<int()>& work)
{
    const pid_t child = fork();
    if (child == 0) {
        const rlimit limit{rlim_t(bytes), rlim_t(bytes)};
        setrlimit(RLIMIT_AS, &limit);
        // _exit ends the child without running the exit handlers or flushing the stdio buffers it
        // copied from the test process, so no output appears twice.
        _exit(work());
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void OfficeTest::SetUp()
{
    ASSERT_TRUE(work_.isValid());
    ASSERT_TRUE(temp_.isValid());
    savedTmp_ = qgetenv("TMPDIR");
    qputenv("TMPDIR", temp_.path().toLocal8Bit());
}

void OfficeTest::TearDown()
{
    // qgetenv gives an empty array for a variable that was not set, which is why empty means
    // removing it.
    if (savedTmp_.isEmpty())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", savedTmp_);
}

QString OfficeTest::file(const QString& name, const QByteArray& bytes)
{
    QString p = path(name);
    QDir().mkpath(QFileInfo(p).absolutePath());
    EXPECT_TRUE(writeFile(p, bytes)) << p.toStdString();
    return p;
}

void OfficeTest::expectNoLeftovers() const
{
    EXPECT_EQ(entries(temp_.path()), QStringList()) << "temporary folder";
    for (const QString& name : entries(work_.path()))
        EXPECT_FALSE(name.startsWith(u'.')) << "partial file " << name.toStdString();
}

} // namespace fixtures
