#include "platform/FullscreenProbe.h"
#include "platform/WindowHints.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRasterWindow>
#include <QTest>
#include <gtest/gtest.h>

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

// The window of a process this one started (as the web helper's are the program's): shown by this test
// program started again with ORLO_TEST_CHILD_WINDOW, until the parent ends it.
TEST(X11Desktop, ChildWindowShownForTheParent)
{
    if (!qEnvironmentVariableIsSet("ORLO_TEST_CHILD_WINDOW"))
        GTEST_SKIP() << "shown only for a parent test";
    QRasterWindow window;
    window.resize(377, 233);
    window.show();
    QTest::qWait(30000);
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
