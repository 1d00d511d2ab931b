#include "panels/PanesFixture.h"

#include "app/DeskApp.h"
#include "bar/ChatLogView.h"
#include "bar/NookBar.h"
#include "platform/FullscreenProbe.h"

// ---- What the preferences ask of the running shell ----

namespace {
struct QuietProbe final : platform::FullscreenProbe {
    std::optional<qint64> frontPid() override { return std::nullopt; }
    QList<platform::ScreenWindow> windows() override { return {}; }
};
} // namespace

class PrefShellTest : public PanesTest {
protected:
    void SetUp() override
    {
        PanesTest::SetUp();
        DeskApp::Services s;
        s.probe = std::make_unique<QuietProbe>();
        s.openUrl = [](const QUrl&) { return true; };
        s.startLan = [] {};
        app = std::make_unique<DeskApp>(*net, std::move(s));
        app->launch();
        settle();
    }
    void TearDown() override
    {
        app.reset();
        PanesTest::TearDown();
    }
    std::unique_ptr<DeskApp> app;
};

TEST_F(PrefShellTest, TheChatLogSwitchReloadsAShownBarAndRestHidesBallAndBar)
{
    auto* pane = show<PrefPane>("settings");
    // Collapsed to the ball: only stored.
    press(pane->row("显示聊天记录")->trailing());
    EXPECT_TRUE(Prefs::flag("barLogHidden", false));
    EXPECT_EQ(app->widget(), nullptr);

    app->openWidget();
    ASSERT_TRUE(app->widget());
    EXPECT_TRUE(app->widget()->root()->log->isHidden());
    press(pane->row("显示聊天记录")->trailing());
    EXPECT_FALSE(Prefs::flag("barLogHidden", true));
    EXPECT_FALSE(app->widget()->root()->log->isHidden()); // the bar shows its log at once

    press(pane->row("藏起来 1 小时")->trailing());
    EXPECT_TRUE(app->resting());
    EXPECT_FALSE(app->widget()->window()->isVisible());
    EXPECT_TRUE(panel->window()->isVisible()); // the settings window stays
    // A second press while resting ends the rest; the notice is the same.
    press(pane->row("藏起来 1 小时")->trailing());
    settle();
    EXPECT_FALSE(app->resting());
    EXPECT_EQ(toasts.count("已藏起来，1 小时后自己回来"), 2);
}
