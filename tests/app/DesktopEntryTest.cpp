// The desktop entry that scripts/run installs (through scripts/desktop-entry), read the way desktops
// read it: checked by desktop-file-validate, and an orlo: link opened through xdg-open under the bare
// window manager of the test display reaches the running program.
#include "session/Config.h"
#include "session/SessionEnv.h"
#include "support/TownServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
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
void install(const QString& program, const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
{
    const Ran ran = run(QStringLiteral(ORLO_SOURCE_DIR "/scripts/desktop-entry"), {program}, env);
    ASSERT_EQ(ran.exitCode, 0) << ran.output.toStdString();
}

QString execLine(const QString& entry = entryPath())
{
    for (const QString& line : QString::fromUtf8(testsupport::readFile(entry)).split(u'\n')) {
        if (line.startsWith(QStringLiteral("Exec=")))
            return line;
    }
    return {};
}

// The environment in which xdg-open finds no desktop (none is named and no session manager answers on a
// bus), so it takes its generic way: it reads the handler's desktop entry and runs its Exec itself. It
// must not fall back to a web browser.
QProcessEnvironment bareDesktop(QProcessEnvironment env)
{
    for (const char* name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
                             "GNOME_DESKTOP_SESSION_ID", "MATE_DESKTOP_SESSION_ID", "LXQT_SESSION_CONFIG"})
        env.remove(name);
    env.insert("DBUS_SESSION_BUS_ADDRESS", "disabled:");
    env.insert("BROWSER", "false");
    return env;
}

} // namespace

TEST(DesktopEntry, ExecNamesTheProgramBareOrALauncherThatNeedsNoQuotes)
{
    // Programs that answer with their arguments, in folders named as people name them.
    QTemporaryDir root;
    const QString launcher = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/欧洛天地/orlozell-launch");
    struct Case {
        QString folder;
        QString exec; // empty: through the launcher
    };
    const std::vector<Case> cases = {
        {"plain", "Exec=%1/plain/orlozell %u"},
        {"小满/build-2", "Exec=%1/小满/build-2/orlozell %u"},
        {"100%", {}},
        {"My Projects", {}},
        {R"(a"b$c`d\e)", {}},
        {"it's~(1)", {}},
    };
    const bool haveValidator = !QStandardPaths::findExecutable("desktop-file-validate").isEmpty();
    for (const Case& c : cases) {
        const QString program = root.path() + "/" + c.folder + "/orlozell";
        ASSERT_TRUE(QDir().mkpath(QFileInfo(program).path()));
        ASSERT_TRUE(testsupport::writeFile(program, "#!/bin/sh\necho ran \"$@\"\n"));
        QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        install(program);
        const QString expected = c.exec.isEmpty() ? "Exec=" + launcher + " %u" : c.exec.arg(root.path());
        EXPECT_EQ(execLine().toStdString(), expected.toStdString());
        if (c.exec.isEmpty()) {
            const Ran started = run(launcher, {QStringLiteral("orlo://wake up")});
            EXPECT_EQ(started.output.trimmed(), "ran orlo://wake up") << c.folder.toStdString();
        }
        if (haveValidator) {
            const Ran validated = run(QStringLiteral("desktop-file-validate"), {entryPath()});
            EXPECT_EQ(validated.exitCode, 0) << c.folder.toStdString() << ": " << validated.output.toStdString();
        }
    }
}

TEST(DesktopEntry, AnOrloLinkOpenedThroughXdgOpenUnderABareWindowManagerWakesTheRunningProgram)
{
    if (QStandardPaths::findExecutable("xdg-open").isEmpty())
        GTEST_SKIP() << "xdg-utils is not installed (scripts/setup installs it)";
    testsupport::TownServer town;
    Config::setServerString(town.base());
    // A build folder whose path a desktop entry could only name in quotes.
    QTemporaryDir root;
    const QString program = root.path() + QStringLiteral("/My Projects/orlozell");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(program).path()));
    ASSERT_TRUE(QFile::link(QStringLiteral(ORLOZELL_PROGRAM), program));
    install(program);

    const testsupport::LogTail log;
    QProcess app;
    app.setProcessChannelMode(QProcess::ForwardedChannels);
    app.setProcessEnvironment(testsupport::programEnvironment());
    app.start(QStringLiteral(ORLOZELL_PROGRAM), {});
    ASSERT_TRUE(app.waitForStarted(10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.has(QStringLiteral("小工具启动")); }, 30000));

    const Ran opened =
        run(QStringLiteral("xdg-open"), {QStringLiteral("orlo://wake")}, bareDesktop(QProcessEnvironment::systemEnvironment()));
    EXPECT_EQ(opened.exitCode, 0) << opened.output.toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return log.has(QStringLiteral("网页唤起来了：orlo://wake")); }, 10000));

    app.kill();
    app.waitForFinished(5000);
}

TEST(DesktopEntry, ALinkReachesTheProgramThroughXdgOpenWhateverItsFolderAndTheHomeFolderHold)
{
    if (QStandardPaths::findExecutable("xdg-open").isEmpty())
        GTEST_SKIP() << "xdg-utils is not installed (scripts/setup installs it)";
    QTemporaryDir root;
    const QString record = root.path() + "/opened";
    // Every character the Desktop Entry rules reserve, and the '%' of field codes, in the build folder;
    // and a plain one.
    QStringList folders = {"plain", "小满 的 build", "100%", "%u", "a[1]", "tab\there", "line\nbreak"};
    for (const QChar c : QStringLiteral(" \"'\\><~|&;$*?#()`"))
        folders << QStringLiteral("x") + c + QStringLiteral("y");
    // xdg-open on a bare window manager runs Exec itself, split at blanks; on a GNOME desktop it hands the
    // link to gio, which reads Exec by the rules. The bare way cannot find an entry in a home folder with
    // a blank at all (it splits the list of data folders at blanks), so there only GNOME's is tried.
    struct Home {
        QString path;
        QList<bool> gnome;
    };
    const Home homes[] = {{"/home/xiaoman", {false, true}}, {"/home/Li Lei", {true}}, {"/home/li%lei", {false, true}}};
    for (const Home& home : homes) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", root.path() + home.path);
        env.insert("XDG_DATA_HOME", root.path() + home.path + "/.local/share");
        env.insert("XDG_CONFIG_HOME", root.path() + home.path + "/.config");
        env.insert("ORLO_TEST_RECORD", record);
        const QString entry = env.value("XDG_DATA_HOME") + "/applications/cn.orlo.zell.desktop";
        for (const QString& folder : folders) {
            const QString program = root.path() + "/builds/" + folder + "/orlozell";
            ASSERT_TRUE(QDir().mkpath(QFileInfo(program).path()));
            ASSERT_TRUE(testsupport::writeFile(program, "#!/bin/sh\nprintf '%s|' \"$@\" > \"$ORLO_TEST_RECORD\"\n"));
            QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            install(program, env);
            for (const bool gnome : home.gnome) {
                SCOPED_TRACE((home.path + " | " + folder + (gnome ? " | gio" : " | bare")).toStdString());
                QFile::remove(record);
                QProcessEnvironment desktop = bareDesktop(env);
                if (gnome)
                    desktop.insert("XDG_CURRENT_DESKTOP", "GNOME");
                const Ran opened = run(QStringLiteral("xdg-open"), {QStringLiteral("orlo://wake?x=1")}, desktop);
                EXPECT_EQ(opened.exitCode, 0) << opened.output.toStdString();
                // gio starts the program and returns.
                EXPECT_TRUE(QTest::qWaitFor([&] { return !testsupport::readFile(record).isEmpty(); }, 10000))
                    << execLine(entry).toStdString();
                EXPECT_EQ(QString::fromUtf8(testsupport::readFile(record)), QStringLiteral("orlo://wake?x=1|"));
            }
        }
        // A launcher kept outside the test's folder goes with it.
        const QString exec = execLine(entry);
        if (exec.startsWith("Exec=/var/tmp/"))
            QDir(QFileInfo(exec.mid(5).section(' ', 0, 0)).path()).removeRecursively();
    }
}
