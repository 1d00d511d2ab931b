// The real program against the development town server in this process, on the test display with a
// window manager, driven the way a user would drive it: through the pointer and the keyboard
// (xdotool). The program's log and a picture of the screen are kept in the build folder.
#include "session/Config.h"
#include "session/Log.h"
#include "support/TestEnv.h"
#include "support/TownServer.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPixmap>
#include <QProcess>
#include <QRect>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

using testsupport::TownServer;

namespace {

struct XWin {
    QString id;
    QRect rect;
};

QString run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(10000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The visible windows of a process, with their places on the screen.
QList<XWin> windowsOf(qint64 pid)
{
    QList<XWin> out;
    const QStringList ids = run("xdotool", {"search", "--onlyvisible", "--pid", QString::number(pid)})
                                .split('\n', Qt::SkipEmptyParts);
    for (const QString& id : ids) {
        QHash<QString, int> v;
        for (const QString& line : run("xdotool", {"getwindowgeometry", "--shell", id}).split('\n')) {
            const qsizetype eq = line.indexOf('=');
            if (eq > 0)
                v.insert(line.left(eq), line.mid(eq + 1).toInt());
        }
        out << XWin{id, QRect(v.value("X"), v.value("Y"), v.value("WIDTH"), v.value("HEIGHT"))};
    }
    return out;
}

std::optional<XWin> windowWhere(qint64 pid, const std::function<bool(const QRect&)>& test)
{
    for (const XWin& w : windowsOf(pid)) {
        if (test(w.rect))
            return w;
    }
    return std::nullopt;
}

void click(QPoint at)
{
    run("xdotool", {"mousemove", "--sync", QString::number(at.x()), QString::number(at.y())});
    QTest::qWait(150);
    run("xdotool", {"click", "1"});
}

// Waits until the process shows a window whose place passes the test.
std::optional<XWin> awaitWindow(qint64 pid, const std::function<bool(const QRect&)>& test, int ms)
{
    std::optional<XWin> found;
    const auto seen = [&] {
        found = windowWhere(pid, test);
        return bool(found);
    };
    return QTest::qWaitFor(seen, ms) ? found : std::nullopt;
}

bool isBall(const QRect& r)
{
    return r.size() == QSize(68, 68);
}

// Waits until the window manager has given the window the keyboard.
bool activeIs(const XWin& w)
{
    return QTest::qWaitFor([&] { return run("xdotool", {"getactivewindow"}).trimmed() == w.id; }, 5000);
}

void type(const QString& text)
{
    run("xdotool", {"type", "--delay", "40", text});
}

void key(const QString& name)
{
    run("xdotool", {"key", name});
}

QStringList logLines()
{
    QStringList lines;
    for (const QString& line : QString::fromUtf8(testsupport::readFile(Log::file())).split(u'\n')) {
        if (line.size() > 17)
            lines << line.mid(17);
    }
    return lines;
}

bool logged(const QString& prefix)
{
    const QStringList lines = logLines();
    return std::any_of(lines.begin(), lines.end(), [&](const QString& l) { return l.startsWith(prefix); });
}

// The first logged line that starts with `prefix`, without the prefix.
QString loggedAfter(const QString& prefix)
{
    for (const QString& line : logLines()) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size());
    }
    return {};
}

// Keeps the program's log and a picture of the screen where the build keeps test artefacts.
void keepArtefacts(const QString& name)
{
    const QString dir = QStringLiteral(SHELL_E2E_ARTEFACTS);
    QDir().mkpath(dir);
    QFile::remove(dir + "/" + name + ".log");
    QFile::copy(Log::file(), dir + "/" + name + ".log");
    if (QScreen* screen = QGuiApplication::primaryScreen())
        screen->grabWindow(0).save(dir + "/" + name + ".png", "PNG");
}

// Keeps the artefacts when the test ends, however it ends.
struct KeepOnExit {
    QString name;
    ~KeepOnExit() { keepArtefacts(name); }
};

class Program {
public:
    explicit Program(const QStringList& args = {})
    {
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("ORLO_DBG", "1");
        env.insert("ORLO_LAN_OFF", "1"); // the share server would listen on every network
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(ORLOZELL_PROGRAM), args);
        process.waitForStarted(10000);
    }
    ~Program()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    qint64 pid() const { return process.processId(); }
    QProcess process;
};

} // namespace

TEST(ShellEndToEnd, TheBallExpandsIntoTheBarWherePeopleStandAndTheUserLogsInAndChats)
{
    TownServer town;
    town.addAccount("demo", "demo123", "小满");
    town.addResident("青禾");
    town.addResident("老周");
    Config::setServerString(town.base());

    Program app;
    ASSERT_TRUE(app.pid() > 0);
    const KeepOnExit keep{"shell-last"};
    const QRect screen = QGuiApplication::primaryScreen()->geometry();

    // The ball is mapped at the bottom-right corner.
    const std::optional<XWin> ball = awaitWindow(app.pid(), isBall, 30000);
    ASSERT_TRUE(ball);
    EXPECT_EQ(ball->rect.topLeft(), QPoint(screen.right() + 1 - 82, screen.bottom() + 1 - 30 - 68));
    // The session opens once the token bridge has answered (no token stored).
    ASSERT_TRUE(QTest::qWaitFor([&] { return town.connectionCount() == 1; }, 30000));

    // A click on the ball expands the bar.
    click(ball->rect.center());
    std::optional<XWin> bar;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            bar = windowWhere(app.pid(), [](const QRect& r) { return r.width() >= 850; });
            return bool(bar);
        },
        10000));
    EXPECT_EQ(bar->rect.height(), 156);
    EXPECT_EQ(bar->rect.right() + 1, screen.right() + 1 - 22);
    EXPECT_FALSE(windowWhere(app.pid(), [](const QRect& r) { return r.size() == QSize(68, 68); }));
    EXPECT_TRUE(logged("展开小憩角"));

    // Logged out: the login button opens the login card; logging in there reaches the server.
    click(bar->rect.topLeft() + QPoint(182, 156 - 27));
    std::optional<XWin> card;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            card = windowWhere(app.pid(), [](const QRect& r) { return r.size() == QSize(300, 262); });
            return bool(card);
        },
        10000));
    EXPECT_EQ(card->rect.left(), bar->rect.left() + 10);
    EXPECT_EQ(card->rect.bottom() + 1, bar->rect.top() - 8);
    click(card->rect.topLeft() + QPoint(150, 96));
    ASSERT_TRUE(activeIs(*card));
    type("demo");
    click(card->rect.topLeft() + QPoint(150, 134));
    type("demo123");
    key("Return");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !town.received("acctLogin").isEmpty(); }, 10000));
    EXPECT_EQ(town.received("acctLogin").first().value("login"), "demo");
    EXPECT_EQ(town.received("acctLogin").first().value("pass"), "demo123");
    ASSERT_TRUE(QTest::qWaitFor([&] { return town.loggedInCount() == 1; }, 10000));

    // The card closes; the people the server announces stand on the floor.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return !windowWhere(app.pid(), [](const QRect& r) { return r.size() == QSize(300, 262); }); },
        10000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return logged("可点 青禾 ") && logged("可点 老周 "); }, 10000));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            bar = windowWhere(app.pid(), [](const QRect& r) { return r.width() >= 850; });
            return bar && bar->rect.width() == 1010; // three people: a floor of 680
        },
        10000))
        << (bar ? bar->rect.width() : 0);

    // Text typed into the chat input reaches the server as a chat message.
    click(bar->rect.topLeft() + QPoint(182, 156 - 27));
    ASSERT_TRUE(activeIs(*bar));
    type("hello town");
    key("Return");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !town.received("chat").isEmpty(); }, 10000));
    EXPECT_EQ(town.received("chat").first().value("text"), "hello town");
    EXPECT_TRUE(QTest::qWaitFor([&] { return logged("小工具：") && town.chatHistory().size() == 1; }, 5000));
    QTest::qWait(500);
    keepArtefacts("shell-bar");

    // A click on a person opens the person card over the bar; its greeting reaches the server.
    const QStringList at = loggedAfter("可点 青禾 ").split(',');
    ASSERT_EQ(at.size(), 2);
    click(QPoint(at.at(0).toInt(), at.at(1).toInt()));
    std::optional<XWin> personCard;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            personCard = windowWhere(app.pid(), [](const QRect& r) { return r.size() == QSize(396, 100); });
            return bool(personCard);
        },
        10000));
    EXPECT_EQ(personCard->rect.bottom() + 1, bar->rect.top() - 6);
    QTest::qWait(300);
    keepArtefacts("shell-card");
    click(personCard->rect.topLeft() + QPoint(8 + 32, 34 + 30));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !town.received("whisper").isEmpty(); }, 10000));
    EXPECT_EQ(town.received("whisper").first().value("text"), "👋 在忙吗？");
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return !windowWhere(app.pid(), [](const QRect& r) { return r.size() == QSize(396, 100); }); },
        10000));

    // The gear opens the settings window above the bar; its × hides it again.
    const QPoint gear = bar->rect.topLeft() + QPoint(12 + 14, 12 + 2 * 27 + 12);
    run("xdotool", {"mousemove", "--sync", QString::number(gear.x() + 40), QString::number(gear.y())});
    QTest::qWait(300);
    click(gear);
    std::optional<XWin> settings;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            settings = windowWhere(app.pid(), [](const QRect& r) { return r.size() == QSize(460, 552); });
            return bool(settings);
        },
        10000));
    EXPECT_EQ(settings->rect.bottom() + 1, bar->rect.top() - 8);
    EXPECT_EQ(settings->rect.center().x(), bar->rect.center().x());
    QTest::qWait(300);
    keepArtefacts("shell-settings");
    click(settings->rect.topLeft() + QPoint(460 - 27, 26));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return !windowWhere(app.pid(), [](const QRect& r) { return r.size() == QSize(460, 552); }); },
        10000));

    // The chevron collapses the bar into the ball again.
    const QPoint chevron = bar->rect.topLeft() + QPoint(12 + 14, 12 + 4 * 27 + 12);
    run("xdotool", {"mousemove", "--sync", QString::number(chevron.x() + 40), QString::number(chevron.y())});
    QTest::qWait(300);
    click(chevron);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return bool(windowWhere(app.pid(), [](const QRect& r) { return r.size() == QSize(68, 68); }));
        },
        10000));
    EXPECT_TRUE(logged("收起小憩角"));

    // A second start with a URL hands it over and ends; the first wakes its bar.
    Program second({"orlo://town/open"});
    ASSERT_TRUE(second.process.waitForFinished(20000));
    EXPECT_EQ(second.process.exitCode(), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return logged("网页唤起来了：orlo://town/open"); }, 10000));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return bool(windowWhere(app.pid(), [](const QRect& r) { return r.width() >= 850; })); },
        10000));
    keepArtefacts("shell-woken");
}

TEST(ShellEndToEnd, TheStatusMenuOpensTheTownWebWindowAtTheHomePage)
{
    TownServer town;
    Config::setServerString(town.base());
    Program app;
    ASSERT_TRUE(app.pid() > 0);
    const KeepOnExit keep{"shell-web-last"};

    const std::optional<XWin> ball = awaitWindow(app.pid(), isBall, 30000);
    ASSERT_TRUE(ball);
    // Without a tray the ball's menu carries the status menu: its second item opens the town.
    run("xdotool", {"mousemove", "--sync", QString::number(ball->rect.center().x()),
                    QString::number(ball->rect.center().y())});
    QTest::qWait(150);
    run("xdotool", {"click", "3"});
    QTest::qWait(500);
    key("Down");
    key("Down");
    key("Return");

    const std::optional<XWin> web = awaitWindow(
        app.pid(), [](const QRect& r) { return r.size() == QSize(1280, 820); }, 30000);
    ASSERT_TRUE(web);
    EXPECT_TRUE(QTest::qWaitFor([&] { return logged("载入完成：" + town.base()); }, 30000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return logged("桥接就绪"); }, 10000));
    EXPECT_TRUE(logged("载入 " + town.base()));
    EXPECT_TRUE(town.httpRequests().contains("/"));
    QTest::qWait(1000); // the splash fades out
    keepArtefacts("shell-web");

    // Quitting from the web window ends the program cleanly.
    ASSERT_TRUE(activeIs(*web));
    key("ctrl+q");
    ASSERT_TRUE(app.process.waitForFinished(20000));
    EXPECT_EQ(app.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.process.exitCode(), 0);
}
