/*
 * Drives a splash view inside a 1280 by 820 window and checks its loading and failed looks, its
 * layout, the timing and wave of its dots, the painted background and the fade. Status changes go
 * in through setStatus or a click on the retry button, and the look is read back from the label's
 * palette and from which controls are visible. The dots' time comes from a fake queue that the
 * test advances by hand, so their phase can be checked as an exact number.
 */
#include "web/SplashView.h"
#include "support/FakeMainQueue.h"

#include <QLabel>
#include <QTest>
#include <cmath>
#include <gtest/gtest.h>

namespace {

// ink() is compared with these two exactly, so a change to either status colour in the view has to
// be repeated here.
const QColor kLoadingInk = QColor::fromRgbF(0.91f, 0.78f, 0.60f, 1);
const QColor kFailedInk = QColor::fromRgbF(0.98f, 0.82f, 0.72f, 1);

class SplashTest : public ::testing::Test {
protected:
    // Declared before the window, so it is built first and destroyed last; the splash goes with
    // the window, its parent, while the queue still exists.
    testsupport::FakeMainQueue queue;
    QWidget window;
    SplashView* splash = new SplashView(&window);

    SplashTest()
    {
        window.resize(1280, 820);
        splash->setGeometry(0, 0, 1280, 820);
    }
    QColor ink() const { return splash->statusLabel()->palette().color(QPalette::WindowText); }
    bool loadingLook() const
    {
        // isVisibleTo asks whether the control would show if the splash did, so the look can be
        // checked before the window is ever shown.
        return !splash->failed() && ink() == kLoadingInk && splash->dots()->isVisibleTo(splash) &&
               !splash->retryButton()->isVisibleTo(splash);
    }
    bool failedLook() const
    {
        return splash->failed() && ink() == kFailedInk && !splash->dots()->isVisibleTo(splash) &&
               splash->retryButton()->isVisibleTo(splash);
    }
};

// A frame as the bottom-up coordinates of the layout give it, in a parent of height h.
QRect bottomUp(int x, int y, int w, int hh, int h)
{
    // Qt counts y downwards from the top, so the upper edge is h - y - hh: the dots at 318, 12
    // high, in 820 start at 820 - 318 - 12 = 490.
    return QRect(x, h - y - hh, w, hh);
}

} // namespace

TEST_F(SplashTest, StartsLoadingAndSwitchesLooksWithTheStatus)
{
    EXPECT_EQ(splash->statusLabel()->text(), "正在推开宫门…");
    EXPECT_EQ(splash->statusLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(splash->retryButton()->text(), "再试一次");
    EXPECT_TRUE(loadingLook());

    splash->setStatus("连不上小镇（服务器拒绝连接）\n检查一下网络，或者稍后再试。", true);
    EXPECT_EQ(splash->statusLabel()->text(), "连不上小镇（服务器拒绝连接）\n检查一下网络，或者稍后再试。");
    EXPECT_TRUE(failedLook());

    splash->setStatus("页面被系统回收了，正在重开…", false);
    EXPECT_EQ(splash->statusLabel()->text(), "页面被系统回收了，正在重开…");
    EXPECT_TRUE(loadingLook());
}

TEST_F(SplashTest, RetryReturnsToLoadingBeforeItCallsBack)
{
    window.show();
    // The button is hidden while loading, so each click needs a failed status first.
    splash->setStatus("页面没能打开（服务器回了 500）", true);
    QTest::mouseClick(splash->retryButton(), Qt::LeftButton);
    EXPECT_EQ(splash->statusLabel()->text(), "正在推开宫门…") << "with nobody listening only the look changes";
    EXPECT_TRUE(loadingLook());

    int calls = 0;
    // These checks run while the signal is being delivered, so they hold only if the view went
    // back to loading before emitting it.
    QObject::connect(splash, &SplashView::retryAsked, [&] {
        ++calls;
        EXPECT_TRUE(loadingLook());
        EXPECT_EQ(splash->statusLabel()->text(), "正在推开宫门…");
    });
    splash->setStatus("连不上小镇（连接超时）\n检查一下网络，或者稍后再试。", true);
    QTest::mouseClick(splash->retryButton(), Qt::LeftButton);
    EXPECT_EQ(calls, 1);
}

TEST_F(SplashTest, LaysOutTheStatusDotsAndButtonAroundTheMiddle)
{
    window.show();
    EXPECT_EQ(splash->statusLabel()->geometry(), bottomUp(0, 348, 1280, 18, 820));
    EXPECT_EQ(splash->dots()->geometry(), bottomUp(610, 318, 60, 12, 820));
    EXPECT_EQ(splash->retryButton()->geometry(), bottomUp(574, 310, 132, 34, 820));

    // A second line goes below the first and takes the button down with it.
    splash->setStatus("连不上小镇（连接超时）\n检查一下网络，或者稍后再试。", true);
    // The label's upper edge stays at 348 + 18 = 330 + 36 = 366 while it grows downwards, and the
    // button drops by the same 18, from 310 to 292.
    EXPECT_EQ(splash->statusLabel()->geometry(), bottomUp(0, 330, 1280, 36, 820));
    EXPECT_EQ(splash->retryButton()->geometry(), bottomUp(574, 292, 132, 34, 820));
    splash->setStatus("正在推开宫门…", false);
    EXPECT_EQ(splash->statusLabel()->geometry(), bottomUp(0, 348, 1280, 18, 820));

    splash->resize(900, 600);
    // Heights are kept relative to the middle: it falls from 410 to 300, so the dots go from 318
    // to 208 and the button from 310 to 200.
    EXPECT_EQ(splash->dots()->geometry(), bottomUp(420, 208, 60, 12, 600));
    EXPECT_EQ(splash->retryButton()->geometry(), bottomUp(384, 200, 132, 34, 600));
}

TEST_F(SplashTest, TheDotsMoveEighteenTimesASecondOnlyWhileShown)
{
    EXPECT_FALSE(splash->animating());
    window.show();
    EXPECT_TRUE(splash->animating());
    // Eighteen steps take one second; the extra hundredth absorbs rounding and stays short of the
    // nineteenth, due at about 1.056.
    queue.advance(1.01);
    EXPECT_EQ(splash->phase(), 18);
    EXPECT_EQ(splash->dots()->phase, 18);

    window.hide();
    EXPECT_FALSE(splash->animating());
    queue.advance(1);
    EXPECT_EQ(splash->phase(), 18);

    // Shown again: one timer, not two.
    window.show();
    window.hide();
    window.show();
    queue.advance(1.01);
    // Hiding keeps the phase, so counting resumes from 18. A timer left over from the extra show
    // would have brought it to 54.
    EXPECT_EQ(splash->phase(), 36);
}

TEST_F(SplashTest, TheDotsRiseAndFallInAWave)
{
    const QSizeF size(60, 12);
    const DotsView::Dot first = DotsView::dotAt(0, 0, size);
    EXPECT_EQ(first.centre, QPointF(21, 6));
    // Halfway between the limits checked below: (0.35 + 0.90) / 2 = 0.625, as the first dot's sine
    // is zero at phase 0.
    EXPECT_DOUBLE_EQ(first.alpha, 0.625);
    const DotsView::Dot third = DotsView::dotAt(2, 0, size);
    EXPECT_DOUBLE_EQ(third.centre.x(), 39);
    // The third dot trails the first by 1.1 radians, which puts its centre at about 6 - 1.78 =
    // 4.22.
    EXPECT_DOUBLE_EQ(third.centre.y(), 6 + 2 * std::sin(-1.1));
    for (int phase = 0; phase < 60; ++phase) {
        for (int i = 0; i < 3; ++i) {
            const double alpha = DotsView::dotAt(i, phase, size).alpha;
            EXPECT_GE(alpha, 0.35 - 1e-9);
            EXPECT_LE(alpha, 0.90 + 1e-9);
        }
    }
}

TEST_F(SplashTest, PaintsRedAboveDarkRedWithTheGlowAtTheTop)
{
    const QImage image = splash->grab().toImage();
    const QColor top = image.pixelColor(5, 5);
    // Row 814 is as far from the bottom edge as row 5 is from the top, and column 5 keeps both
    // samples away from the middle, where the glow is checked.
    const QColor bottom = image.pixelColor(5, 814);
    EXPECT_NEAR(bottom.redF(), 0.43, 0.02);
    EXPECT_NEAR(bottom.greenF(), 0.12, 0.02);
    EXPECT_GT(top.redF(), 0.64);
    // Under the top edge's middle the warm glow lifts the green above the plain gradient's.
    EXPECT_GT(image.pixelColor(640, 5).greenF(), top.greenF());
}

TEST_F(SplashTest, FadingShowsAPictureAndHidesTheControls)
{
    window.show();
    splash->setStatus("页面没能打开（服务器回了 500）", true);
    splash->setAlpha(0.5);
    EXPECT_FALSE(splash->retryButton()->isVisibleTo(splash));
    EXPECT_FALSE(splash->statusLabel()->isVisibleTo(splash));
    // Full opacity brings back the failed look, so fading must not lose the status that was set
    // before it.
    splash->setAlpha(1);
    EXPECT_TRUE(failedLook());
    EXPECT_TRUE(splash->statusLabel()->isVisibleTo(splash));
}

TEST(GoldButton, DarkensWhilePressed)
{
    GoldButton button("再试一次");
    EXPECT_EQ(button.plateColor(), QColor::fromRgbF(0.72f, 0.25f, 0.19f, 1));
    // setDown gives the pressed state directly, with no mouse event and no shown window.
    button.setDown(true);
    EXPECT_EQ(button.plateColor(), QColor::fromRgbF(0.60f, 0.19f, 0.14f, 1));
}
