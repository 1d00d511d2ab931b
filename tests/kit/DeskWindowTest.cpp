#include "kit/DeskWindow.h"

#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

TEST(DeskWindow, IsFramelessAndItsFieldTakesTyping)
{
    DeskWindow window(nullptr, Qt::Tool);
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::Tool));
    auto* field = new QLineEdit(&window);
    (new QVBoxLayout(&window))->addWidget(field);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    field->setFocus();
    QTest::keyClicks(field, "hello");
    EXPECT_EQ(field->text(), "hello");
}

// A close request never closes the window (its native window stays): it hides it, or leaves it to its
// owner, and tells the owner either way.
TEST(DeskWindow, ACloseRequestHidesTheWindowOrLeavesItToItsOwner)
{
    DeskWindow window(nullptr, Qt::Tool);
    int asked = 0;
    QObject::connect(&window, &DeskWindow::closeRequested, [&] { ++asked; });
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const WId native = window.winId();
    EXPECT_FALSE(window.close());
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.internalWinId(), native);
    EXPECT_EQ(asked, 1);

    window.setHidesOnCloseRequest(false);
    window.show();
    EXPECT_FALSE(window.close());
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(window.isVisible());
}
