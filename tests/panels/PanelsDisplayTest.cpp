// The panels on a real X display with a window manager: they stand where they were placed, take the
// keyboard when shown, and their fields take typing.
#include "PanelFixture.h"

#include "app/DeskWindow.h"
#include "panels/NookSettings.h"
#include "panels/NookSheets.h"
#include "panels/NookWhisper.h"
#include "panels/PanelGeometry.h"
#include "panels/SettingsPanes.h"
#include "platform/ScreenGeometry.h"

#include <QTest>

class PanelsDisplayTest : public PanelTest {
protected:
    void SetUp() override
    {
        PanelTest::SetUp();
        loginWith({person("u2", "阿青")});
        sockets.last().sent.clear();
    }
    static bool placedAt(QWidget* window, const QRectF& frameUp)
    {
        const QRect want = platform::upToQt(frameUp, platform::firstScreenGeometry()).toRect();
        return QTest::qWaitFor([&] { return window->frameGeometry().topLeft() == want.topLeft(); }, 5000);
    }
};

TEST_F(PanelsDisplayTest, TheSettingsWindowTakesTheKeyboardAndItsNoteTakesTyping)
{
    SettingsPanel panel(*net);
    panel.show(nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowActive(panel.window()));
    EXPECT_TRUE(
        placedAt(panel.window(), PanelGeometry::settingsFrame(std::nullopt, platform::visibleFrameUp(0))));
    auto* me = qobject_cast<MePane*>(panel.root()->pane());
    ASSERT_NE(me, nullptr);
    QTest::mouseClick(me->noteField, Qt::LeftButton);
    QTest::keyClicks(me->noteField, "lunch");
    QTest::keyClick(me->noteField, Qt::Key_Return);
    EXPECT_EQ(Prefs::d().value("myNote").toString(), "lunch");
    panel.close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !panel.window()->isVisible(); }, 5000));
}

TEST_F(PanelsDisplayTest, TheWhisperWindowIsReadyForTypingWhenShown)
{
    WhisperPanel panel(*net);
    panel.show(who("u2", "阿青"), nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowActive(panel.window()));
    EXPECT_TRUE(
        placedAt(panel.window(), PanelGeometry::whisperFrame(std::nullopt, platform::visibleFrameUp(0))));
    EXPECT_TRUE(panel.field->hasFocus());
    QTest::keyClicks(QApplication::focusWidget(), "hi");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(sockets.last().sentObjects(),
              QList<QJsonObject>{(QJsonObject{{"t", "whisper"}, {"to", "u2"}, {"text", "hi"}})});
}

TEST_F(PanelsDisplayTest, EscHidesTheSheetItHasTheKeyboard)
{
    AskSheet sheet;
    bool ran = false;
    sheet.show("黑名单", "还没有拉黑谁。", {{"知道了", false, [&] { ran = true; }}}, false, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowActive(sheet.window()));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !sheet.window()->isVisible(); }, 5000));
    EXPECT_FALSE(ran);
}
