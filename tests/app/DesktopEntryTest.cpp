// The desktop entry that scripts/run installs (through scripts/desktop-entry), read the way desktops
// read it: checked by desktop-file-validate, and an orlo: link opened through xdg-open under the bare
// window manager of the test display reaches the running program.
#include "session/Config.h"
#include "support/TestEnv.h"
#include "support/TownServer.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <gtest/gtest.h>

namespace {

struct Ran {
    int exitCode = -1;
    QString output;
};

Ran run(const QString& program, const QStringList& args,
        const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(30000))
        p.kill();
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAll())};
}

QString entryPath()
{
    return qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/applications/cn.orlo.zell.desktop");
}

// Installs the entry for a program path the way scripts/run does.
void install(const QString& program)
{
    const Ran ran = run(QStringLiteral(ORLO_SOURCE_DIR "/scripts/desktop-entry"), {program});
    ASSERT_EQ(ran.exitCode, 0) << ran.output.toStdString();
}

QString execLine()
{
    for (const QString& line : QString::fromUtf8(testsupport::readFile(entryPath())).split(u'\n')) {
        if (line.startsWith(QStringLiteral("Exec=")))
            return line;
    }
    return {};
}

} // namespace

TEST(DesktopEntry, ExecQuotesTheProgramOnlyWhenItsPathNeedsQuotes)
{
    struct Case {
        QString path;
        QString exec;
    };
    const std::vector<Case> cases = {
        {"/usr/lib/orlo/orlozell", "Exec=/usr/lib/orlo/orlozell %u"},
        {"/home/小满/build-2/orlozell", "Exec=/home/小满/build-2/orlozell %u"},
        {"/opt/100%/orlozell", "Exec=/opt/100%%/orlozell %u"},
        {"/opt/My Apps/orlozell", R"(Exec="/opt/My Apps/orlozell" %u)"},
        {R"(/opt/a"b$c`d\e/orlozell)", R"(Exec="/opt/a\\"b\\$c\\`d\\\\e/orlozell" %u)"},
        {"/opt/it's~(1)/orlozell", R"(Exec="/opt/it's~(1)/orlozell" %u)"},
    };
    const bool haveValidator = !QStandardPaths::findExecutable("desktop-file-validate").isEmpty();
    for (const Case& c : cases) {
        install(c.path);
        EXPECT_EQ(execLine().toStdString(), c.exec.toStdString());
        if (haveValidator) {
            const Ran validated = run(QStringLiteral("desktop-file-validate"), {entryPath()});
            EXPECT_EQ(validated.exitCode, 0)
                << c.path.toStdString() << ": " << validated.output.toStdString();
        }
    }
}

TEST(DesktopEntry, AnOrloLinkOpenedThroughXdgOpenUnderABareWindowManagerWakesTheRunningProgram)
{
    if (QStandardPaths::findExecutable("xdg-open").isEmpty())
        GTEST_SKIP() << "xdg-utils is not installed (scripts/setup installs it)";
    testsupport::TownServer town;
    Config::setServerString(town.base());
    install(QStringLiteral(ORLOZELL_PROGRAM));

    const testsupport::LogTail log;
    QProcess app;
    app.setProcessChannelMode(QProcess::ForwardedChannels);
    app.setProcessEnvironment(testsupport::programEnvironment());
    app.start(QStringLiteral(ORLOZELL_PROGRAM), {});
    ASSERT_TRUE(app.waitForStarted(10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.has(QStringLiteral("小工具启动")); }, 30000));

    // No desktop is named and none can be found (no session manager answers on a bus), so xdg-open
    // takes its generic way: it reads the handler's desktop entry and runs its Exec itself. It must not
    // fall back to a web browser.
    QProcessEnvironment bare = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
                             "GNOME_DESKTOP_SESSION_ID", "MATE_DESKTOP_SESSION_ID", "LXQT_SESSION_CONFIG"})
        bare.remove(name);
    bare.insert("DBUS_SESSION_BUS_ADDRESS", "disabled:");
    bare.insert("BROWSER", "false");
    const Ran opened = run(QStringLiteral("xdg-open"), {QStringLiteral("orlo://wake")}, bare);
    EXPECT_EQ(opened.exitCode, 0) << opened.output.toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return log.has(QStringLiteral("网页唤起来了：orlo://wake")); }, 10000));

    app.kill();
    app.waitForFinished(5000);
}
