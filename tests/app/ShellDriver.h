// What the end-to-end tests of the real program share: finding its windows, driving the pointer and the
// keyboard (xdotool), reading its log and pictures of the screen, and starting it against the development
// town server. Included by the tests of the shell_e2e_tests program, which define ORLOZELL_PROGRAM and
// SHELL_E2E_ARTEFACTS.
#pragma once

#include "platform/TextRules.h"
#include "platform/XcbConnection.h"
#include "session/Config.h"
#include "session/Log.h"
#include "support/TestEnv.h"
#include "support/TownServer.h"
#include "support/XBarriers.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QScreen>
#include <QSet>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>
#include <xcb/shape.h>
#include <xcb/xcb.h>

using testsupport::TownServer;

namespace shelltest {

struct XWin {
    QString id;
    QRect rect;
};

inline QString run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(10000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The processes the program started itself (its web helper among them).
inline QList<qint64> childrenOf(qint64 pid)
{
    QList<qint64> out;
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 child = entry.toLongLong(&number);
        if (!number)
            continue;
        const QByteArray stat = testsupport::readFile("/proc/" + entry + "/stat");
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 1).simplified().split(' ');
        if (fields.size() > 1 && fields[1].toLongLong() == pid)
            out << child;
    }
    return out;
}

// The visible windows of the program (its own and its helper's), with their places on the screen.
inline QList<XWin> windowsOf(qint64 pid)
{
    QList<XWin> out;
    QStringList ids;
    for (const qint64 p : QList<qint64>{pid} + childrenOf(pid))
        ids << run("xdotool", {"search", "--onlyvisible", "--pid", QString::number(p)})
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

inline std::optional<XWin> windowWhere(qint64 pid, const std::function<bool(const QRect&)>& test)
{
    for (const XWin& w : windowsOf(pid)) {
        if (test(w.rect))
            return w;
    }
    return std::nullopt;
}

// The program gets the pointer's arrival before the press: the X server hands both over in order.
inline void click(QPoint at)
{
    run("xdotool", {"mousemove", "--sync", QString::number(at.x()), QString::number(at.y())});
    run("xdotool", {"click", "1"});
}

// Waits until the program that shows `w` has handled the pointer and keys so far, and the window
// manager what the program then asked of it.
inline bool caughtUp(const XWin& w)
{
    return testsupport::programCaughtUp(w.id.toUInt());
}

// Waits until the program has read every frame the server pushed to it so far: it answers a ping sent
// behind them.
inline bool readByProgram(TownServer& town)
{
    const int answered = town.pongs() + town.connectionCount();
    town.pingAll();
    return QTest::qWaitFor([&] { return town.pongs() >= answered; }, 10000);
}

// The time a hand takes between two moves of a gesture. The program tells a drag from a tap by such
// times: they are part of the input the test makes, not a wait for anything.
inline void handPause(int ms)
{
    QTest::qWait(ms);
}

// Waits until the process shows a window whose place passes the test.
inline std::optional<XWin> awaitWindow(qint64 pid, const std::function<bool(const QRect&)>& test, int ms)
{
    std::optional<XWin> found;
    const auto seen = [&] {
        found = windowWhere(pid, test);
        return bool(found);
    };
    return QTest::qWaitFor(seen, ms) ? found : std::nullopt;
}

inline bool isBall(const QRect& r)
{
    return r.size() == QSize(68, 68);
}

// Waits until the window manager has given the window the keyboard.
inline bool activeIs(const XWin& w)
{
    return QTest::qWaitFor([&] { return run("xdotool", {"getactivewindow"}).trimmed() == w.id; }, 5000);
}

inline void type(const QString& text)
{
    run("xdotool", {"type", "--delay", "40", text});
}

inline void key(const QString& name)
{
    run("xdotool", {"key", name});
}

inline QStringList logLines()
{
    QStringList lines;
    for (const QString& line : QString::fromUtf8(testsupport::readFile(Log::file())).split(u'\n')) {
        if (line.size() > 17)
            lines << line.mid(17);
    }
    return lines;
}

inline bool logged(const QString& prefix)
{
    const QStringList lines = logLines();
    return std::any_of(lines.begin(), lines.end(), [&](const QString& l) { return l.startsWith(prefix); });
}

// Whether the window's outline on the X server (the cut the program gives it) takes in `at`.
inline bool cutTakesIn(const XWin& w, QPoint at)
{
    xcb_connection_t* c = platform::qtXcbConnection();
    if (!c)
        return false;
    xcb_shape_get_rectangles_reply_t* r = xcb_shape_get_rectangles_reply(
        c, xcb_shape_get_rectangles(c, xcb_window_t(w.id.toUInt()), XCB_SHAPE_SK_BOUNDING), nullptr);
    if (!r)
        return false;
    const QPoint local = at - w.rect.topLeft();
    const xcb_rectangle_t* parts = xcb_shape_get_rectangles_rectangles(r);
    const int count = xcb_shape_get_rectangles_rectangles_length(r);
    const bool inside = std::any_of(parts, parts + count, [&](const xcb_rectangle_t& p) {
        return QRect(p.x, p.y, p.width, p.height).contains(local);
    });
    std::free(r);
    return inside;
}

// Clicks the column's button at `button`, the pointer coming from the bar's right of it. Once the
// program has handled the pointer's arrival the column only fades in: the click waits until the
// column takes clicks (which the program logs when debugging) and the bar's cut on the X server takes
// the button in, so the press reaches the button and not what lies beneath.
inline bool clickColumnButton(const XWin& bar, QPoint button)
{
    for (const QPoint at : {button + QPoint(40, 0), button})
        run("xdotool", {"mousemove", "--sync", QString::number(at.x()), QString::number(at.y())});
    const auto takesClicks = [&] {
        const QStringList lines = logLines().filter(QRegularExpression("^圆钮列 "));
        return !lines.isEmpty() && lines.last() == "圆钮列 接点击" && cutTakesIn(bar, button);
    };
    const bool ready = caughtUp(bar) && QTest::qWaitFor(takesClicks, 10000);
    run("xdotool", {"click", "1"});
    return ready;
}

// The first logged line that starts with `prefix`, without the prefix.
inline QString loggedAfter(const QString& prefix)
{
    for (const QString& line : logLines()) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size());
    }
    return {};
}

// Keeps the program's log and a picture of the screen where the build keeps test artefacts.
inline void keepArtefacts(const QString& name)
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
        QProcessEnvironment env = testsupport::programEnvironment();
        env.insert("ORLO_DBG", "1");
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

// The development town server (`prepare` adds its accounts and people) and the program started
// against it; its log and a picture of the screen are kept under `name` when the test ends.
struct Started {
    explicit Started(const QString& name, const std::function<void(TownServer&)>& prepare = {})
    {
        if (prepare)
            prepare(town);
        Config::setServerString(town.base());
        app = std::make_unique<Program>();
        keep.emplace(KeepOnExit{name});
    }
    ~Started()
    {
        keep.reset(); // while the program still shows its windows
        app.reset();
    }
    qint64 pid() const { return app->pid(); }

    TownServer town;
    std::unique_ptr<Program> app;
    std::optional<KeepOnExit> keep;
};

// A window of one colour under every other window, over all but the top of the screen, so a picture
// of the screen tells the program's windows apart from what lies behind them. It takes no clicks.
class Backdrop : public QWidget {
public:
    explicit Backdrop(QColor color)
        : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnBottomHint |
                               Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus),
          color_(color)
    {
        setAttribute(Qt::WA_ShowWithoutActivating);
        // Short of the whole screen: the window manager would put a window of the screen's size above
        // all others, and the program would take it for a program in fullscreen and hide.
        setGeometry(QGuiApplication::primaryScreen()->geometry().adjusted(0, 200, 0, 0));
        show();
        [[maybe_unused]] const bool exposed = QTest::qWaitForWindowExposed(this);
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), color_); }

private:
    QColor color_;
};

inline QImage screenPicture()
{
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
}

// The share of the pixels inside `area` that show `color`.
inline double shareOf(const QImage& picture, const QRect& area, QRgb color)
{
    int same = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x)
            same += (picture.pixel(x, y) & 0xFFFFFF) == (color & 0xFFFFFF);
    }
    return double(same) / double(area.width() * area.height());
}

inline bool isBar(const QRect& r)
{
    return r.width() >= 850;
}

// Right-clicks at `at` and waits until the menu it opens is on the screen: a window of the process that
// was not there before. Keys sent before then would go to no menu, and under load that is a while.
inline std::optional<XWin> openMenuAt(qint64 pid, QPoint at)
{
    QStringList before;
    for (const XWin& w : windowsOf(pid))
        before << w.id;
    // A synchronous move to where the pointer already is would wait for a motion that never comes.
    if (QCursor::pos() != at)
        run("xdotool", {"mousemove", "--sync", QString::number(at.x()), QString::number(at.y())});
    run("xdotool", {"click", "3"});
    std::optional<XWin> menu;
    const bool shown = QTest::qWaitFor(
        [&] {
            for (const XWin& w : windowsOf(pid)) {
                if (!before.contains(w.id) && !w.rect.isEmpty())
                    menu = w;
            }
            return bool(menu);
        },
        10000);
    // The menu takes the keyboard once it is mapped, in the program's next turn.
    return shown && caughtUp(*menu) ? menu : std::nullopt;
}

// Chooses the n-th item of an open menu (separators do not count) with the keyboard.
inline void chooseFromMenu(int n)
{
    for (int i = 0; i < n; ++i)
        key("Down");
    key("Return");
}

// Opens the ball's menu with a right click and chooses its n-th item. The pointer leaves the menu
// first, so no item is chosen by where it happens to stand.
inline bool chooseFromBallMenu(qint64 pid, const XWin& ball, int n)
{
    if (!openMenuAt(pid, ball.rect.center()))
        return false;
    run("xdotool", {"mousemove", "--sync", "20", "20"}); // handed over before the keys
    chooseFromMenu(n);
    return true;
}

// The demo account and two residents, who with the user make three people on the floor: a bar 1010
// wide.
inline void demoTown(TownServer& town)
{
    town.addAccount("demo", "demo123", "小满");
    town.addResident("青禾");
    town.addResident("老周");
}

// `lines` chat lines from 青禾: "第 0 句", "第 1 句", …
inline void sayFromQingHe(TownServer& town, int lines)
{
    for (int i = 0; i < lines; ++i)
        town.push(QJsonObject{{"t", "chat"},
                              {"msg", QJsonObject{{"id", QString("c%1").arg(i)},
                                                  {"from", "r1"},
                                                  {"name", "青禾"},
                                                  {"text", QString("第 %1 句").arg(i)}}}});
}

// Opens the bar from the ball and logs in as "demo" through the login card; returns the bar once it
// has grown for the people the server announces.
inline std::optional<XWin> openBarAndLogIn(const Started& app, TownServer& town, int barWidth)
{
    const std::optional<XWin> ball = awaitWindow(app.pid(), isBall, 30000);
    if (!ball || !QTest::qWaitFor([&] { return town.connectionCount() == 1; }, 30000))
        return std::nullopt;
    click(ball->rect.center());
    const std::optional<XWin> bar = awaitWindow(app.pid(), isBar, 10000);
    if (!bar)
        return std::nullopt;
    click(bar->rect.topLeft() + QPoint(182, bar->rect.height() - 27));
    const std::optional<XWin> card = awaitWindow(
        app.pid(), [](const QRect& r) { return r.size() == QSize(300, 262); }, 10000);
    if (!card)
        return std::nullopt;
    click(card->rect.topLeft() + QPoint(150, 96));
    activeIs(*card);
    type("demo");
    click(card->rect.topLeft() + QPoint(150, 134));
    type("demo123");
    key("Return");
    if (!QTest::qWaitFor([&] { return town.loggedInCount() == 1; }, 10000))
        return std::nullopt;
    return awaitWindow(
        app.pid(), [&](const QRect& r) { return r.width() == barWidth; }, 10000);
}

// The share of the pixels inside `area` that look the same in both pictures: no channel differs by more
// than 16 (a nearly opaque plate lets a little of what lies under it through).
inline double sameIn(const QImage& a, const QImage& b, const QRect& area)
{
    int same = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            same += std::abs(qRed(p) - qRed(q)) <= 16 && std::abs(qGreen(p) - qGreen(q)) <= 16 &&
                    std::abs(qBlue(p) - qBlue(q)) <= 16;
        }
    }
    return double(same) / double(area.width() * area.height());
}

// Takes pictures of the screen until one passes `test` and looks inside `area` as the one before it
// did (nothing there is still fading); answers it, or the last one taken once 10 s have passed (the
// test's own checks of the picture then say what is wrong).
inline QImage settledPicture(const QRect& area, const std::function<bool(const QImage&)>& test)
{
    QImage last;
    QImage now;
    [[maybe_unused]] const bool settled = QTest::qWaitFor(
        [&] {
            now = screenPicture();
            const bool still = !last.isNull() && sameIn(last, now, area) == 1.0;
            last = now;
            return still && test(now);
        },
        10000);
    return now;
}

// Waits for the ball and opens the bar with a click on it; answers the bar.
inline std::optional<XWin> openBar(const Started& app)
{
    const std::optional<XWin> ball = awaitWindow(app.pid(), isBall, 30000);
    if (!ball)
        return std::nullopt;
    click(ball->rect.center());
    return awaitWindow(app.pid(), isBar, 10000);
}

} // namespace shelltest

using namespace shelltest;
