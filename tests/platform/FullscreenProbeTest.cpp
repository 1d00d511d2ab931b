#include "platform/FullscreenProbe.h"

#include <gtest/gtest.h>

using platform::ScreenWindow;

TEST(FullscreenProbe, OnlyAnOrdinaryWindowOfTheFrontAppOrTheActiveWindowCoveringTheScreenCounts)
{
    const QSizeF screen(1440, 900);
    const qint64 own = 100;
    const qint64 front = 200;
    struct Case {
        const char* what;
        std::optional<qint64> frontPid;
        QList<ScreenWindow> windows;
        bool covers;
    };
    const std::vector<Case> cases = {
        {"exactly the screen", front, {{front, 0, QSizeF(1440, 900)}}, true},
        {"two points smaller still counts", front, {{front, 0, QSizeF(1438, 898)}}, true},
        {"a menu-bar strip left uncovered", front, {{front, 0, QSizeF(1440, 875)}}, false},
        {"another process's window", front, {{300, 0, QSizeF(1440, 900)}}, false},
        {"a panel or desktop layer", front, {{front, -1, QSizeF(1440, 900)}, {front, 20, QSizeF(1440, 900)}}, false},
        {"no size known", front, {{front, 0, std::nullopt}}, false},
        {"no pid known", front, {{std::nullopt, 0, QSizeF(1440, 900)}}, false},
        {"our own program in front", own, {{own, 0, QSizeF(1440, 900)}}, false},
        {"nothing in front", std::nullopt, {{front, 0, QSizeF(1440, 900)}}, false},
        {"bigger than the first screen (judged against the first)", front, {{front, 0, QSizeF(2560, 1440)}}, true},
        {"a later window qualifies", front, {{front, 0, QSizeF(300, 200)}, {front, 0, QSizeF(1440, 900)}}, true},
        // The active window counts whatever it tells of its process.
        {"the active window names no process", std::nullopt, {{std::nullopt, 0, QSizeF(1440, 900), true}}, true},
        {"the active window names no process and is smaller", std::nullopt,
         {{std::nullopt, 0, QSizeF(1440, 875), true}}, false},
        {"the active window is a panel", std::nullopt, {{std::nullopt, 20, QSizeF(1440, 900), true}}, false},
        {"our own active window", own, {{own, 0, QSizeF(1440, 900), true}}, false},
        {"our own window, another active", std::nullopt,
         {{own, 0, QSizeF(1440, 900)}, {std::nullopt, 0, QSizeF(300, 200), true}}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::frontAppCoversScreen(c.frontPid, own, c.windows, screen), c.covers) << c.what;
}
