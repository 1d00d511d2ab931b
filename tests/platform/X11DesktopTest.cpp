#include "platform/FullscreenProbe.h"
#include "platform/TrayWatch.h"
#include "platform/WindowHints.h"
#include "support/ForeignWindow.h"
#include "support/XBarriers.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>
#include <QRasterWindow>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

TEST(X11Desktop, TheProbeListsOurWindowWithItsProcessAndSize)
{
    ASSERT_TRUE(platform::onX11());
    QRasterWindow window;
    window.resize(420, 310);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto probe = platform::FullscreenProbe::create();
    const qint64 own = QCoreApplication::applicationPid();
    bool found = false;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (const platform::ScreenWindow& w : probe->windows()) {
                if (w.pid == own && w.size == QSizeF(420, 310) && w.layer == 0)
                    found = true;
            }
            return found;
        },
        5000));
    window.requestActivate();
    ASSERT_TRUE(QTest::qWaitFor([&] { return probe->frontPid() == own; }, 5000));
    // Our own window in front never counts as a fullscreen application.
    EXPECT_FALSE(platform::frontAppCoversScreen(probe->frontPid(), own, probe->windows(), QSizeF(420, 310)));
}

TEST(X11Desktop, TheProbeMarksTheActiveWindowAlsoWhenItNamesNoProcess)
{
    // What a game in fullscreen looks like to the window manager: no process, no type; in the fullscreen
    // state and, as some ask, kept above others (it stays an ordinary window). And an ordinary window of
    // the same kind.
    const QSizeF screen = QGuiApplication::primaryScreen()->geometry().size();
    auto probe = platform::FullscreenProbe::create();
    const qint64 own = QCoreApplication::applicationPid();
    for (const bool fullscreen : {true, false}) {
        SCOPED_TRACE(fullscreen ? "fullscreen" : "ordinary");
        testsupport::ForeignWindow game(QSize(640, 480), {.fullscreen = fullscreen, .above = fullscreen});
        ASSERT_TRUE(game.activate());
        const QSizeF size = fullscreen ? screen : QSizeF(640, 480);
        // Other tests on the display may take the keyboard meanwhile: it is asked for again.
        const auto reported = [&] {
            if (!game.activate())
                return false;
            const QList<platform::ScreenWindow> windows = probe->windows();
            const bool listed =
                std::count_if(windows.begin(), windows.end(), [&](const platform::ScreenWindow& w) {
                    return w.active && !w.pid && w.size == size && w.layer == 0;
                }) == 1;
            const std::optional<qint64> front = probe->frontPid();
            return listed && !front && platform::frontAppCoversScreen(front, own, windows, screen) == fullscreen;
        };
        EXPECT_TRUE(QTest::qWaitFor(reported, 5000));
    }
}

TEST(X11Desktop, AWindowOnAnotherDesktopIsNotOnScreen)
{
    // A program's fullscreen window on another virtual desktop covers nothing the user sees.
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_ewmh_connection_t e{};
    ASSERT_TRUE(xcb_ewmh_init_atoms_replies(&e, xcb_ewmh_init_atoms(x11->connection(), &e), nullptr));
    uint32_t desktops = 0;
    uint32_t current = 0;
    ASSERT_TRUE(xcb_ewmh_get_number_of_desktops_reply(&e, xcb_ewmh_get_number_of_desktops(&e, 0), &desktops,
                                                      nullptr));
    if (desktops < 2)
        GTEST_SKIP() << "the window manager has one desktop only";
    ASSERT_TRUE(
        xcb_ewmh_get_current_desktop_reply(&e, xcb_ewmh_get_current_desktop(&e, 0), &current, nullptr));

    QRasterWindow window;
    window.resize(433, 277);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto probe = platform::FullscreenProbe::create();
    const auto listed = [&] {
        for (const platform::ScreenWindow& w : probe->windows()) {
            if (w.size == QSizeF(433, 277))
                return true;
        }
        return false;
    };
    ASSERT_TRUE(QTest::qWaitFor(listed, 5000));

    const auto w = static_cast<xcb_window_t>(window.winId());
    const uint32_t other = (current + 1) % desktops;
    xcb_ewmh_request_change_wm_desktop(&e, 0, w, other, XCB_EWMH_CLIENT_SOURCE_TYPE_NORMAL);
    xcb_flush(x11->connection());
    const auto moved = [&] {
        uint32_t desktop = 0;
        return xcb_ewmh_get_wm_desktop_reply(&e, xcb_ewmh_get_wm_desktop(&e, w), &desktop, nullptr) &&
               desktop == other;
    };
    ASSERT_TRUE(QTest::qWaitFor(moved, 5000));
    EXPECT_FALSE(listed());
    xcb_ewmh_connection_wipe(&e);
}

TEST(X11Desktop, AnAccessoryWindowSkipsTheTaskbarAndStaysOnEveryDesktop)
{
    QRasterWindow window;
    window.resize(68, 68);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    platform::makeAccessory(&window);

    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_ewmh_connection_t e{};
    ASSERT_TRUE(xcb_ewmh_init_atoms_replies(&e, xcb_ewmh_init_atoms(x11->connection(), &e), nullptr));
    const auto w = static_cast<xcb_window_t>(window.winId());
    const auto states = [&] {
        QList<xcb_atom_t> out;
        xcb_ewmh_get_atoms_reply_t reply;
        if (xcb_ewmh_get_wm_state_reply(&e, xcb_ewmh_get_wm_state(&e, w), &reply, nullptr)) {
            out = QList<xcb_atom_t>(reply.atoms, reply.atoms + reply.atoms_len);
            xcb_ewmh_get_atoms_reply_wipe(&reply);
        }
        return out;
    };
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const auto s = states();
            return s.contains(e._NET_WM_STATE_SKIP_TASKBAR) && s.contains(e._NET_WM_STATE_SKIP_PAGER) &&
                   s.contains(e._NET_WM_STATE_ABOVE);
        },
        5000));
    uint32_t desktop = 0;
    EXPECT_TRUE(xcb_ewmh_get_wm_desktop_reply(&e, xcb_ewmh_get_wm_desktop(&e, w), &desktop, nullptr));
    EXPECT_EQ(desktop, 0xFFFFFFFFu);
    xcb_ewmh_connection_wipe(&e);
}

namespace {

void xdotool(const QStringList& args)
{
    QProcess::execute("xdotool", args);
}

// Where the X server has a window: the toolkit learns of moves by the window manager only as they are
// reported.
QPoint placeOf(const QWindow& window)
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* c = x11->connection();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_translate_coordinates_reply_t* r = xcb_translate_coordinates_reply(
        c, xcb_translate_coordinates(c, xcb_window_t(window.winId()), root, 0, 0), nullptr);
    if (!r)
        return {};
    const QPoint at(r->dst_x, r->dst_y);
    std::free(r);
    return at;
}

} // namespace

// A move the window manager took too late to see the release of (here: asked for with the button
// already up) would follow the pointer until the next click. Asking through startWindowMove then is
// refused, and once the button is up a move still running is ended.
TEST(X11Desktop, AWindowManagerMoveNeverOutlivesTheButton)
{
    QRasterWindow window;
    window.setFlags(Qt::Tool | Qt::FramelessWindowHint);
    window.setGeometry(300, 300, 200, 100);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QPoint inside = window.geometry().center();
    xdotool({"mousemove", "--sync", QString::number(inside.x()), QString::number(inside.y())});
    EXPECT_FALSE(platform::startWindowMove(&window, QPointF(inside)));

    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_ewmh_connection_t e{};
    ASSERT_TRUE(xcb_ewmh_init_atoms_replies(&e, xcb_ewmh_init_atoms(x11->connection(), &e), nullptr));
    xcb_ewmh_request_wm_moveresize(&e, 0, xcb_window_t(window.winId()), uint32_t(inside.x()),
                                   uint32_t(inside.y()), XCB_EWMH_WM_MOVERESIZE_MOVE, XCB_BUTTON_INDEX_1,
                                   XCB_EWMH_CLIENT_SOURCE_TYPE_NORMAL);
    xcb_flush(x11->connection());
    const QPoint placed = placeOf(window);
    // The move runs: the window follows the pointer.
    xdotool({"mousemove", "--sync", QString::number(inside.x() + 40), QString::number(inside.y() + 30)});
    ASSERT_TRUE(QTest::qWaitFor([&] { return placeOf(window) != placed; }, 5000));

    EXPECT_TRUE(platform::windowMoveEnded(&window));
    ASSERT_TRUE(testsupport::windowManagerCaughtUp());
    const QPoint ended = placeOf(window);
    xdotool({"mousemove", "--sync", QString::number(inside.x() - 60), QString::number(inside.y() + 80)});
    // A move still running would have followed the pointer by the time the manager answers.
    ASSERT_TRUE(testsupport::windowManagerCaughtUp());
    EXPECT_EQ(placeOf(window), ended);
    xcb_ewmh_connection_wipe(&e);
}

// An XEmbed tray that comes is seen when it announces itself, and one that goes when its window does.
TEST(X11Desktop, TheTrayWatchSeesAnXEmbedTrayComeAndGo)
{
    // The X side only: no session bus is to be started for the test.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
    const std::unique_ptr<platform::TrayWatch> watch = platform::TrayWatch::create();
    if (watch->available())
        GTEST_SKIP() << "this desktop has a tray already";
    QList<bool> told;
    QObject::connect(watch.get(), &platform::TrayWatch::changed, [&](bool up) { told << up; });

    // The tray is another client of the display.
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    ASSERT_EQ(xcb_connection_has_error(c), 0);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const auto atom = [&](const char* name) {
        xcb_intern_atom_reply_t* r =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(r);
        return a;
    };
    const xcb_atom_t selection = atom("_NET_SYSTEM_TRAY_S0");
    const xcb_window_t tray = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, tray, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_set_selection_owner(c, tray, selection, XCB_CURRENT_TIME);
    xcb_client_message_event_t manager{};
    manager.response_type = XCB_CLIENT_MESSAGE;
    manager.format = 32;
    manager.window = screen->root;
    manager.type = atom("MANAGER");
    manager.data.data32[0] = XCB_CURRENT_TIME;
    manager.data.data32[1] = selection;
    manager.data.data32[2] = tray;
    xcb_send_event(c, 0, screen->root, XCB_EVENT_MASK_STRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&manager));
    xcb_flush(c);
    EXPECT_TRUE(QTest::qWaitFor([&] { return watch->available(); }, 5000));

    xcb_destroy_window(c, tray);
    xcb_flush(c);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !watch->available(); }, 5000));
    EXPECT_EQ(told, (QList<bool>{true, false}));
    xcb_disconnect(c);
}

// The window of a process this one started (as the web helper's are the program's): shown by this test
// program started again with ORLO_TEST_CHILD_WINDOW, until the parent ends it.
TEST(X11Desktop, ChildWindowShownForTheParent)
{
    if (!qEnvironmentVariableIsSet("ORLO_TEST_CHILD_WINDOW"))
        GTEST_SKIP() << "shown only for a parent test";
    QRasterWindow window;
    window.resize(377, 233);
    window.show();
    // Nothing is checked here: the window stays up until the parent ends this process, and the limit
    // only ends a child whose parent never does.
    QEventLoop shown;
    QTimer::singleShot(30000, &shown, &QEventLoop::quit);
    shown.exec();
}

TEST(X11Desktop, AWindowOfAProcessWeStartedCountsAsOurs)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ORLO_TEST_CHILD_WINDOW", "1");
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=X11Desktop.ChildWindowShownForTheParent"});
    ASSERT_TRUE(child.waitForStarted(10000));
    auto probe = platform::FullscreenProbe::create();
    const qint64 own = QCoreApplication::applicationPid();
    std::optional<qint64> pid;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            for (const platform::ScreenWindow& w : probe->windows()) {
                if (w.size == QSizeF(377, 233))
                    pid = w.pid;
            }
            return pid.has_value();
        },
        10000));
    EXPECT_EQ(pid, own);
    child.kill();
    child.waitForFinished(10000);
}
