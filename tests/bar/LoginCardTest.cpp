/*
 * Drives a LoginCard with keys, focus changes and clicks, then reads what reached the session's
 * last socket, what the card displays and where its window stands. Packets travel from the card
 * through the shared session to that socket, and replies are fed back with receive(). SetUp builds
 * a new card for each test but leaves it hidden, so a test calls show() before it relies on the
 * window. Most checks count account packets, which makes the order of steps inside a test matter.
 */
#include "BarFixture.h"

#include "bar/NookCards.h"
#include "kit/DeskWindow.h"
#include "kit/WidgetParts.h"
#include "platform/ScreenGeometry.h"
#include "support/InkLines.h"

#include <QTest>

class LoginCardTest : public BarTest {
protected:
    void SetUp() override
    {
        BarTest::SetUp();
        open(std::nullopt);
        card = std::make_unique<LoginCard>(*net);
    }
    std::unique_ptr<LoginCard> card;

    // Keeps just the login and register packets, in the order sent, so other traffic on the socket
    // cannot disturb the counts the tests compare.
    QList<QJsonObject> accountPackets()
    {
        QList<QJsonObject> out;
        for (const QJsonObject& m : sockets.last().sentObjects()) {
            if (m.value("t") == "acctLogin" || m.value("t") == "register")
                out << m;
        }
        return out;
    }
};

TEST_F(LoginCardTest, ReturnInThePasswordFieldLogsInAndInTheAccountFieldDoesNothing)
{
    card->show(nullptr);
    // The spaces around the account are trimmed before sending, while the space inside the
    // password must arrive untouched.
    card->acc->setText(" manman ");
    card->pass->setText("pw 1");
    QTest::keyClick(card->acc, Qt::Key_Return);
    EXPECT_TRUE(accountPackets().isEmpty());
    QTest::keyClick(card->pass, Qt::Key_Return);
    ASSERT_EQ(accountPackets().size(), 1);
    EXPECT_EQ(accountPackets()[0].value("login"), "manman");
    EXPECT_EQ(accountPackets()[0].value("pass"), "pw 1");
}

TEST_F(LoginCardTest, LeavingThePasswordFieldLogsInButLosingActivationDoesNot)
{
    card->show(nullptr);
    focusOut(card->pass, Qt::ActiveWindowFocusReason);
    EXPECT_TRUE(accountPackets().isEmpty());
    focusOut(card->pass, Qt::TabFocusReason);
    EXPECT_EQ(accountPackets().size(), 1); // empty fields are sent as they are
    focusOut(card->acc, Qt::TabFocusReason);
    EXPECT_EQ(accountPackets().size(), 1);

    // A click on the card's paper does not take the keyboard from the password field.
    card->activate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(card->window()));
    card->pass->setFocus(Qt::MouseFocusReason);
    QTest::mouseClick(card->body, Qt::LeftButton, {}, QPoint(150, 250));
    EXPECT_TRUE(card->pass->hasFocus());
    EXPECT_EQ(accountPackets().size(), 1);
}

TEST_F(LoginCardTest, TheButtonsLogInAndRegisterWithoutTakingTheKeyboard)
{
    card->show(nullptr);
    net->lastError = QStringLiteral("账号或密码不对");
    card->acc->setText("new");
    card->pass->setText("secret");
    // A button that took focus would pull it from the password field, and leaving that field can
    // itself send a login, so pressing register could send two packets.
    EXPECT_EQ(card->login->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(card->reg->focusPolicy(), Qt::NoFocus);
    QTest::mouseClick(card->reg, Qt::LeftButton);
    EXPECT_FALSE(net->lastError); // cleared without telling anyone
    QTest::mouseClick(card->login, Qt::LeftButton);
    ASSERT_EQ(accountPackets().size(), 2);
    EXPECT_EQ(accountPackets()[0].value("t"), "register");
    EXPECT_EQ(accountPackets()[1].value("t"), "acctLogin");
}

TEST_F(LoginCardTest, ShowsTheSessionsErrorAndHidesEmptiedOnceLoggedIn)
{
    card->show(nullptr);
    card->acc->setText("demo");
    card->pass->setText("demo123");
    receive(QJsonObject{{"t", "acctFail"}, {"msg", QString(200, u'错')}});
    // The label keeps the whole message of 200 characters in text(); shownText() is the part that
    // fits.
    EXPECT_EQ(card->err->text(), QString(200, u'错'));
    EXPECT_TRUE(card->err->shownText().endsWith(QChar(0x2026))); // cut with an ellipsis
    EXPECT_TRUE(card->window()->isVisible());

    receive(welcome());
    EXPECT_FALSE(card->window()->isVisible());
    EXPECT_TRUE(card->pass->text().isEmpty());
    EXPECT_EQ(card->acc->text(), "demo");
    // Later changes while logged in leave it hidden.
    net->notify();
    queue.runReady();
    EXPECT_FALSE(card->window()->isVisible());
}

TEST_F(LoginCardTest, OpensAboveTheBarsLeftEndOrNearTheScreensCorner)
{
    // In these frames y grows upward, so top() is the screen's lower edge and bottom() its upper
    // one.
    const QRectF vf = platform::visibleFrameUp(0);
    card->show(nullptr);
    EXPECT_EQ(card->window()->frameUp(), QRectF(vf.left() + 24, vf.top() + 208, 300, 262));

    DeskWindow bar;
    bar.show();
    bar.setFrameUp(QRectF(400, vf.top() + 8, 890, 156));
    card->show(&bar);
    // The left edge is the bar's 400 plus 10. The bar's upper edge is at 8 + 156 = 164, and a gap
    // of 8 gives 172.
    EXPECT_EQ(card->window()->frameUp(), QRectF(410, vf.top() + 172, 300, 262));

    // A bar dragged to the top of the screen: the card opens below it.
    bar.setFrameUp(QRectF(400, vf.bottom() - 156, 890, 156));
    card->show(&bar);
    EXPECT_EQ(card->window()->frameUp(), QRectF(410, vf.bottom() - 156 - 8 - 262, 300, 262));
}

TEST_F(LoginCardTest, TheSubtitleLeavesNoOneOrTwoCharactersAloneOnItsLastLine)
{
    const QList<double> lines = testsupport::inkLineWidths(card->sub);
    ASSERT_EQ(lines.size(), 2);
    // Three characters, the last a full stop, are ink over more than two characters' width.
    EXPECT_GT(lines.last(), 2.0);
}
