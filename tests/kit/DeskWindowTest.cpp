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

// A close request never closes the window (its native window stays): it hides it, or asks its owner.
TEST(DeskWindow, ACloseRequestHidesTheWindowOrAsksItsOwner)
{
    DeskWindow window(nullptr, Qt::Tool);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const WId native = window.winId();
    EXPECT_FALSE(window.close());
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.internalWinId(), native);

    int asked = 0;
    window.onCloseRequest = [&] { ++asked; };
    window.show();
    EXPECT_FALSE(window.close());
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(window.isVisible());
}
