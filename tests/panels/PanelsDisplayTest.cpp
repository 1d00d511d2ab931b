// The panels on a real X display with a window manager: they stand where they were placed, take the
// keyboard when shown, their fields take typing, and they keep their levels among themselves.
#include "PanelFixture.h"

#include "kit/DeskWindow.h"
#include "panels/NookGames.h"
#include "panels/NookSettings.h"
#include "panels/NookSheets.h"
#include "panels/NookWhisper.h"
#include "panels/PanelGeometry.h"
#include "panels/SettingsPanes.h"
#include "panels/SettingsWidgets.h"
#include "platform/ScreenGeometry.h"
#include "support/XBarriers.h"

#include <QGuiApplication>
#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>

class PanelsDisplayTest : public PanelTest {
protected:
    void SetUp() override
    {
        PanelTest::SetUp();
        loginWith({person("u2", "阿青")});
        sockets.last().sent.clear();
    }
    // The window manager's stacking order of the managed windows, bottom to top, as xprop reads it.
    static QList<WId> stacking()
    {
        QProcess xprop;
        xprop.start("xprop", {"-root", "-notype", "_NET_CLIENT_LIST_STACKING"});
        if (!xprop.waitForFinished(5000))
            return {};
        QList<WId> ids;
        const QString out = QString::fromLatin1(xprop.readAllStandardOutput());
        for (const QRegularExpressionMatch& m : QRegularExpression("0x[0-9a-f]+").globalMatch(out))
            ids << WId(m.captured().toULongLong(nullptr, 16));
        return ids;
    }
    // Whether the window manager has `upper` above `lower`; waits for it to settle.
    static bool standsAbove(QWidget* upper, QWidget* lower)
    {
        const auto above = [&] {
            const QList<WId> ids = stacking();
            const qsizetype u = ids.indexOf(upper->winId());
            const qsizetype l = ids.indexOf(lower->winId());
            return u >= 0 && l >= 0 && u > l;
        };
        if (!QTest::qWaitFor(above, 5000))
            return false;
        // Still so once the manager has dealt with all it was given: the order has settled.
        return testsupport::windowManagerCaughtUp() && above();
    }
    // A real click through the X server, which the window manager sees (it raises what is clicked).
    static void clickAt(QPoint global)
    {
        QProcess::execute("xdotool", {"mousemove", "--sync", QString::number(global.x()),
                                      QString::number(global.y()), "click", "1"});
    }
    static void clickOnScreen(QWidget* window, QPoint at) { clickAt(window->mapToGlobal(at)); }
    // Whether the screen shows the window where it stands: its opaque pixels, read back from the
    // screen, are those it paints. (The window manager's stacking list and the pointer can both put a
    // window on top while the screen shows another.)
    static bool shownOnScreen(QWidget* window)
    {
        return QTest::qWaitFor(
            [&] {
                const QImage own = window->grab().toImage().convertToFormat(QImage::Format_ARGB32);
                const QRect place = window->geometry();
                const QImage screen = QGuiApplication::primaryScreen()
                                          ->grabWindow(0, place.x(), place.y(), place.width(), place.height())
                                          .toImage()
                                          .convertToFormat(QImage::Format_ARGB32);
                int opaque = 0;
                int same = 0;
                for (int y = 0; y < own.height() && y < screen.height(); ++y) {
                    for (int x = 0; x < own.width() && x < screen.width(); ++x) {
                        if (qAlpha(own.pixel(x, y)) < 255)
                            continue;
                        ++opaque;
                        same += (own.pixel(x, y) & 0xFFFFFF) == (screen.pixel(x, y) & 0xFFFFFF);
                    }
                }
                return opaque > 0 && same >= opaque * 98 / 100;
            },
            5000);
    }
    // The centre of the settings pane's row titled `title`, on the screen.
    static QPoint rowOnScreen(SettingsPanel& settings, const QString& title)
    {
        for (SettingRow* row : settings.root()->pane()->findChildren<SettingRow*>()) {
            if (row->title()->text() == title)
                return row->mapToGlobal(row->rect().center());
        }
        return {};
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

TEST_F(PanelsDisplayTest, TheSettingsWindowStaysAboveTheGamePickerAndTheWhisperWindow)
{
    SettingsPanel settings(*net);
    GamePicker picker(*net);
    WhisperPanel whisper(*net);
    settings.show(nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowActive(settings.window()));

    // The picker and the whisper window stand over a bar at the screen's left, clear of the settings
    // window, so a click can reach the picker.
    QWidget bar;
    bar.setGeometry(20, 900, 300, 40);
    picker.show(who("u2", "阿青"), &bar);
    ASSERT_TRUE(QTest::qWaitForWindowActive(picker.window()));
    EXPECT_TRUE(standsAbove(settings.window(), picker.window()));
    ASSERT_FALSE(picker.window()->frameGeometry().intersects(settings.window()->frameGeometry()));

    // The whisper window stands a little further right, partly under the picker (a panel that would lie
    // wholly under a higher one puts that one away).
    QWidget right;
    right.setGeometry(200, 900, 300, 40);
    whisper.show(who("u2", "阿青"), &right);
    ASSERT_TRUE(QTest::qWaitForWindowActive(whisper.window()));
    ASSERT_TRUE(whisper.window()->frameGeometry().intersects(picker.window()->frameGeometry()));
    EXPECT_TRUE(standsAbove(settings.window(), whisper.window()));
    EXPECT_TRUE(standsAbove(picker.window(), whisper.window()));
    EXPECT_TRUE(whisper.field->hasFocus()) << "the window shown last still has the keyboard";

    // Clicked, the picker becomes the active window, which the window manager raises; the settings
    // window goes back above it.
    clickOnScreen(picker.window(), QPoint(120, 24));
    ASSERT_TRUE(QTest::qWaitForWindowActive(picker.window()));
    EXPECT_TRUE(standsAbove(settings.window(), picker.window()));
    EXPECT_TRUE(standsAbove(picker.window(), whisper.window()));
    EXPECT_TRUE(picker.window()->isVisible()) << "the click on the title picked nothing";

    // A second settings-level window shown later stands above the first.
    AskSheet sheet;
    sheet.show("黑名单", "还没有拉黑谁。", {{"知道了", false, [] {}}}, false, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowActive(sheet.window()));
    EXPECT_TRUE(standsAbove(sheet.window(), settings.window()));
}

TEST_F(PanelsDisplayTest, ASheetOpenedFromTheSettingsWindowIsShownWhereItTakesClicks)
{
    SettingsPanel settings(*net);
    settings.show(nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowActive(settings.window()));
    ASSERT_TRUE(shownOnScreen(settings.window()));

    // 我 → 退出登录 asks first; the question is on the screen, and 取消 answers it.
    clickAt(rowOnScreen(settings, "退出登录"));
    AskSheet& sheet = AskSheet::shared();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.window()->isVisible(); }, 5000));
    EXPECT_TRUE(shownOnScreen(sheet.window()));
    SheetButton* cancel = sheet.body()->buttons().first();
    ASSERT_EQ(cancel->title(), "取消");
    clickAt(cancel->mapToGlobal(cancel->rect().center()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !sheet.window()->isVisible(); }, 5000));
    EXPECT_TRUE(net->me);

    // So is the block list's, from the 设置 tab.
    settings.root()->selectTab("settings");
    showBlacklist(sheet, *net, settings.window(), QString());
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.window()->isVisible(); }, 5000));
    EXPECT_TRUE(shownOnScreen(sheet.window()));
    sheet.close();
}

TEST_F(PanelsDisplayTest, AClickOnTheActiveWhisperWindowLeavesTheSettingsWindowAboveIt)
{
    SettingsPanel settings(*net);
    WhisperPanel whisper(*net);
    // The whisper window stands over a bar to the right, partly under the settings window.
    QWidget bar;
    bar.setGeometry(800, 700, 600, 40);
    whisper.show(who("u2", "阿青"), &bar);
    ASSERT_TRUE(QTest::qWaitForWindowActive(whisper.window()));
    settings.show(nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowActive(settings.window()));
    ASSERT_TRUE(whisper.window()->frameGeometry().intersects(settings.window()->frameGeometry()));
    EXPECT_TRUE(standsAbove(settings.window(), whisper.window()));

    // The first click makes it the active window, the second clicks the active window; the window
    // manager raises it on both.
    const QPoint clear(whisper.window()->width() - 40, 120);
    for (int i = 0; i < 2; ++i) {
        clickOnScreen(whisper.window(), clear + QPoint(0, 12 * i)); // a move each time: xdotool waits for it
        ASSERT_TRUE(QTest::qWaitForWindowActive(whisper.window()));
        EXPECT_TRUE(standsAbove(settings.window(), whisper.window())) << "click " << i;
    }
}
