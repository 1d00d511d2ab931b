// The bar as the screen shows it, on X servers of the test's own: a coloured desktop, a real window
// manager, with or without a compositing manager, read many times a second by bar_watch_tool.
#include "platform/XcbConnection.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace {

// How the desktop is coloured: a solid colour on the root window (xsetroot), or a wallpaper the desktop
// names (hsetroot, which leaves its picture in the root window's _XROOTPMAP_ID), here a gradient between
// two colours. Nothing the bar paints is near them.
enum class Desktop { Solid, Wallpaper };

// An X server of its own with a window manager and a coloured desktop, gone with the object.
class TestDisplay {
public:
    explicit TestDisplay(const QString& manager, Desktop desktop = Desktop::Solid)
    {
        server_.setProgram(QStringLiteral("Xvfb"));
        // The server writes the number it found free to its standard output.
        server_.setArguments({"-displayfd", "1", "-screen", "0", "1920x1080x24", "-nolisten", "tcp"});
        server_.start();
        if (!server_.waitForStarted(10000))
            return;
        QByteArray number;
        while (!number.contains('\n') && server_.waitForReadyRead(10000))
            number += server_.readAllStandardOutput();
        if (number.trimmed().isEmpty())
            return;
        name_ = ":" + QString::fromLatin1(number.trimmed());
        env_ = QProcessEnvironment::systemEnvironment();
        env_.insert("DISPLAY", name_);
        env_.remove("WAYLAND_DISPLAY");
        x_ = xcb_connect(name_.toLatin1().constData(), nullptr);
        if (xcb_connection_has_error(x_)) {
            name_.clear();
            return;
        }
        // Once the window manager has taken the screen: some paint the root window as they start.
        if (!manager.isEmpty()) {
            start(manager_, manager, {});
            if (!QTest::qWaitFor([&] { return managed(); }, 20000))
                name_.clear();
        }
        // A window manager may paint the root with its own style a moment after it took the screen (fluxbox
        // does), over ours: the desktop is painted again until it shows. The gradient runs from left to
        // right, into the solid colour.
        const auto paintDesktop = [&] {
            if (desktop == Desktop::Solid)
                QProcess::execute("env", {"DISPLAY=" + name_, "xsetroot", "-solid", "#2856b0"});
            else
                QProcess::execute("env", {"DISPLAY=" + name_, "hsetroot", "-add", "#2856b0", "-add",
                                          "#58b070", "-gradient", "90"});
        };
        const auto shown = [&] { return shownAt(QPoint(1919, 0)) == qRgb(0x28, 0x56, 0xb0); };
        bool painted = false;
        for (int attempt = 0; attempt < 20 && !painted && ok(); ++attempt) {
            paintDesktop();
            painted = QTest::qWaitFor(shown, 1000) && !QTest::qWaitFor([&] { return !shown(); }, 500);
        }
        if (!painted)
            name_.clear();
    }
    ~TestDisplay()
    {
        if (x_)
            xcb_disconnect(x_);
        for (QProcess* p : {&compositor_, &manager_, &server_}) {
            if (p->state() != QProcess::NotRunning) {
                p->terminate();
                if (!p->waitForFinished(5000)) {
                    p->kill();
                    p->waitForFinished(5000);
                }
            }
        }
    }
    bool ok() const { return !name_.isEmpty(); }
    const QProcessEnvironment& env() const { return env_; }

    // A compositing manager comes (xcompmgr) or goes.
    // A compositing manager comes (xcompmgr) or goes; answers whether it then holds its selection, or no
    // longer.
    [[nodiscard]] bool compositor(bool on)
    {
        if (on) {
            start(compositor_, QStringLiteral("xcompmgr"), {});
        } else {
            compositor_.terminate();
            compositor_.waitForFinished(5000);
        }
        return QTest::qWaitFor([&] { return compositing() == on; }, 10000);
    }

private:
    void start(QProcess& p, const QString& program, const QStringList& args)
    {
        p.setProcessEnvironment(env_);
        p.setStandardOutputFile(QProcess::nullDevice());
        p.setStandardErrorFile(QProcess::nullDevice());
        p.start(program, args);
        p.waitForStarted(10000);
    }
    xcb_window_t root() const { return xcb_setup_roots_iterator(xcb_get_setup(x_)).data->root; }
    xcb_atom_t atom(const QByteArray& name) const
    {
        platform::XcbReply reply(
            xcb_intern_atom_reply(x_, xcb_intern_atom(x_, 0, uint16_t(name.size()), name.constData()), nullptr));
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }
    // Whether a window manager has said on the root window that it runs (_NET_SUPPORTING_WM_CHECK).
    bool managed() const
    {
        platform::XcbReply p(xcb_get_property_reply(
            x_, xcb_get_property(x_, 0, root(), atom("_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW, 0, 1),
            nullptr));
        return p && xcb_get_property_value_length(p.p) == 4;
    }
    // Whether a compositing manager holds the screen's selection.
    bool compositing() const
    {
        platform::XcbReply owner(
            xcb_get_selection_owner_reply(x_, xcb_get_selection_owner(x_, atom("_NET_WM_CM_S0")), nullptr));
        return owner && owner->owner != XCB_NONE;
    }
    // The pixel the screen shows at `at`.
    QRgb shownAt(QPoint at) const
    {
        xcb_get_image_reply_t* image = xcb_get_image_reply(
            x_, xcb_get_image(x_, XCB_IMAGE_FORMAT_Z_PIXMAP, root(), int16_t(at.x()), int16_t(at.y()), 1, 1, ~0u),
            nullptr);
        QRgb shown = 0;
        if (image && xcb_get_image_data_length(image) >= 4) {
            const uint8_t* d = xcb_get_image_data(image);
            shown = qRgb(d[2], d[1], d[0]);
        }
        std::free(image);
        return shown;
    }

    QProcess server_;
    QProcess manager_;
    QProcess compositor_;
    QString name_;
    QProcessEnvironment env_;
    xcb_connection_t* x_ = nullptr;
};

struct Figures {
    int captures = 0;
    int perSecond = 0;
    int blackMax = -1;
    int blackMedian = -1;
    int longestMs = -1;
    int runsOverTwoFrames = -1;
    QString line;
};

// The tool's output so far, read as it comes.
class ToolOutput {
public:
    explicit ToolOutput(QProcess& tool) : tool_(tool) {}
    // Waits until a line `line` has come (after `after` such lines), at most `ms`.
    bool waitFor(const QByteArray& line, int ms = 30000, int after = 0)
    {
        return QTest::qWaitFor(
            [&] {
                text_ += tool_.readAllStandardOutput();
                return text_.count("\n" + line + "\n") + (text_.startsWith(line + "\n") ? 1 : 0) > after;
            },
            ms);
    }
    QByteArray all()
    {
        text_ += tool_.readAllStandardOutput();
        return text_;
    }

private:
    QProcess& tool_;
    QByteArray text_;
};

// Runs the watch for `seconds` on `display`; `during` runs once the bar is on the screen.
Figures watch(TestDisplay& display, double seconds, const QProcessEnvironment& extra = {},
              const std::function<void(ToolOutput&)>& during = {})
{
    QProcess tool;
    QProcessEnvironment env = display.env();
    env.insert("ORLO_FAKE", "30");
    for (const QString& key : extra.keys())
        env.insert(key, extra.value(key));
    tool.setProcessEnvironment(env);
    tool.setProcessChannelMode(QProcess::SeparateChannels);
    tool.setStandardErrorFile(QProcess::nullDevice());
    tool.start(QStringLiteral(BAR_WATCH_TOOL), {QString::number(seconds)});
    ToolOutput out(tool);
    Figures f;
    if (!QTest::qWaitFor([&] { return out.all().contains("\nshown "); }, 30000))
        return f;
    if (during)
        during(out);
    tool.waitForFinished(int(seconds * 1000) + 60000);
    const QString text = QString::fromUtf8(out.all());
    const QRegularExpressionMatch m = QRegularExpression(
                                          "captures (\\d+) per_second (\\d+) black_max (\\d+) black_median "
                                          "(\\d+) longest_ms (\\d+) runs_over_two_frames (\\d+)")
                                          .match(text);
    f.line = text.trimmed().split('\n').last();
    if (!m.hasMatch())
        return f;
    f.captures = m.captured(1).toInt();
    f.perSecond = m.captured(2).toInt();
    f.blackMax = m.captured(3).toInt();
    f.blackMedian = m.captured(4).toInt();
    f.longestMs = m.captured(5).toInt();
    f.runsOverTwoFrames = m.captured(6).toInt();
    return f;
}

bool have(const QString& program)
{
    return !QStandardPaths::findExecutable(program).isEmpty();
}

} // namespace

struct Setting {
    const char* manager;
    Desktop desktop;
    const char* scale = "1"; // QT_SCALE_FACTOR
};

class BarScreen : public ::testing::TestWithParam<Setting> {};

// Without a compositing manager, read 100 or more times a second for four seconds while thirty people
// idle on the floor: no pixel shows black that the bar did not paint black for longer than two frames,
// also at a fractional scale, where what the bar paints does not end on whole pixels of the program's
// own; and under a window manager that sizes the window by the size hints Qt gives at a scale above 1.
TEST_P(BarScreen, WithoutACompositorNoPixelStaysBlackThatTheBarDoesNotPaintBlack)
{
    const Setting s = GetParam();
    ASSERT_TRUE(have(s.manager)) << s.manager << " is not installed (scripts/setup installs it)";
    TestDisplay display(s.manager, s.desktop);
    ASSERT_TRUE(display.ok());
    QProcessEnvironment scaled;
    scaled.insert("QT_SCALE_FACTOR", s.scale);
    const Figures f = watch(display, 4, scaled);
    std::printf("%s at %s: %s\n", s.manager, s.scale, qPrintable(f.line));
    ASSERT_GE(f.perSecond, 100) << f.line.toStdString();
    EXPECT_EQ(f.runsOverTwoFrames, 0) << f.line.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Desktops, BarScreen,
                         ::testing::Values(Setting{"openbox", Desktop::Solid}, Setting{"fluxbox", Desktop::Solid},
                                           Setting{"openbox", Desktop::Wallpaper},
                                           Setting{"openbox", Desktop::Solid, "1.5"},
                                           Setting{"fluxbox", Desktop::Solid, "1.5"},
                                           Setting{"fluxbox", Desktop::Solid, "2"},
                                           Setting{"openbox", Desktop::Wallpaper, "2"}),
                         [](const auto& info) {
                             return std::string(info.param.manager) +
                                    (info.param.desktop == Desktop::Solid ? "OnAColour" : "OnAWallpaper") + "AtScale" +
                                    QString::fromLatin1(info.param.scale).replace('.', '_').toStdString();
                         });

// A compositing manager that starts while the bar is shown gets the bar translucent, and one that quits
// gets it cut, in either order, without a black frame left: read all the while, no pixel stays black
// that the bar did not paint black for longer than two frames.
TEST(BarScreen, FollowsACompositingManagerThatComesAndGoesWithoutABlackFrameLeft)
{
    ASSERT_TRUE(have("xcompmgr")) << "xcompmgr is not installed (scripts/setup installs it)";
    for (const bool atStart : {false, true}) {
        SCOPED_TRACE(atStart ? "a compositing manager at the start" : "none at the start");
        TestDisplay display("openbox");
        ASSERT_TRUE(display.ok());
        if (atStart) {
            ASSERT_TRUE(display.compositor(true));
        }
        bool followed = true;
        const Figures f = watch(display, 6, {}, [&](ToolOutput& out) {
            followed = out.waitFor(atStart ? "cut no" : "cut yes", 5000);
            for (int change = 0; change < 2; ++change) {
                // The bar as it stands for a moment, as a user sees it, before the manager changes.
                QTest::qWait(1500);
                const bool on = atStart == (change == 1);
                followed = display.compositor(on) && out.waitFor(on ? "cut no" : "cut yes", 5000, change) && followed;
            }
        });
        std::printf("compositor%s: %s\n", atStart ? " at the start" : "", qPrintable(f.line));
        EXPECT_TRUE(followed);
        ASSERT_GE(f.perSecond, 100) << f.line.toStdString();
        EXPECT_EQ(f.runsOverTwoFrames, 0) << f.line.toStdString();
    }
}
