#include "PanelFixture.h"

#include "kit/DeskWindow.h"
#include "kit/WidgetParts.h"
#include "panels/NookWhisper.h"
#include "platform/ScreenGeometry.h"

#include <QFontMetricsF>
#include <QWheelEvent>

class WhisperTest : public PanelTest {
protected:
    void SetUp() override
    {
        PanelTest::SetUp();
        loginWith({person("u2", "阿青")});
        sockets.last().sent.clear();
        panel = std::make_unique<WhisperPanel>(*net);
    }
    std::unique_ptr<WhisperPanel> panel;

    // A whisper arrives (each one a few seconds after the last).
    void hear(const QString& from, const QString& text)
    {
        at += 5000;
        receive(
            QJsonObject{{"t", "dwhisper"}, {"from", from}, {"fromName", "阿青"}, {"text", text}, {"at", at}});
    }
    double at = 1.7e12;
    QStringList shownTexts() const
    {
        QStringList texts;
        for (const DeskNet::ChatLine& l : panel->list->lines())
            texts << l.text;
        return texts;
    }
    void wheel(QWidget* w, int angle)
    {
        QWheelEvent e(QPointF(10, 10), w->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, angle),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(w, &e);
    }
};

TEST_F(WhisperTest, ShowsThePersonsConversationAndFollowsIt)
{
    panel->show(who("u2", "阿青"), nullptr);
    EXPECT_EQ(panel->title->text(), "悄悄话 · 阿青");
    EXPECT_TRUE(panel->list->lines().isEmpty());
    EXPECT_EQ(panel->list->peerName(), "阿青");
    EXPECT_TRUE(panel->hint->text().isEmpty());

    hear("u2", "在吗");
    EXPECT_EQ(shownTexts(), QStringList{"在吗"});
    // Another person's whisper leaves this conversation alone.
    hear("u9", "路过");
    EXPECT_EQ(shownTexts(), QStringList{"在吗"});
    // A hidden window follows too.
    panel->doClose();
    hear("u2", "人呢");
    EXPECT_EQ(shownTexts(), (QStringList{"在吗", "人呢"}));
}

TEST_F(WhisperTest, ReturnSendsTrimmedTextAndEmptiesTheInput)
{
    panel->show(who("u2", "阿青"), nullptr);
    panel->field->setText("  晚上下棋？ ");
    key(panel->field, Qt::Key_Return);
    EXPECT_EQ(sockets.last().sentObjects(),
              QList<QJsonObject>{(QJsonObject{{"t", "whisper"}, {"to", "u2"}, {"text", "晚上下棋？"}})});
    EXPECT_TRUE(panel->field->text().isEmpty());
    ASSERT_EQ(panel->list->lines().size(), 1); // the echo is shown at once
    EXPECT_TRUE(panel->list->lines().at(0).mine);

    // Only blanks: nothing is sent and the blanks stay.
    panel->field->setText("   ");
    key(panel->field, Qt::Key_Return);
    EXPECT_EQ(panel->field->text(), "   ");
    panel->send->click();
    EXPECT_EQ(sockets.last().sentObjects().size(), 1);

    // A blocked person: the session refuses with its notice; the input is emptied all the same.
    net->blocked.insert("u2");
    panel->field->setText("还在吗");
    panel->send->click();
    queue.runReady();
    EXPECT_EQ(sockets.last().sentObjects().size(), 1);
    EXPECT_TRUE(panel->field->text().isEmpty());
    EXPECT_TRUE(toasts.contains("你把 TA 拉黑了，先解除才能发消息"));
}

TEST_F(WhisperTest, ShowingAgainEmptiesAHalfTypedInputAndAnEmptyIdSendsNothing)
{
    panel->show(who("u2", "阿青"), nullptr);
    hear("u2", "在吗");
    panel->field->setText("写了一半");
    panel->show(who("u2", "阿青"), nullptr);
    EXPECT_TRUE(panel->field->text().isEmpty());

    panel->show(who("", "无名"), nullptr);
    EXPECT_EQ(panel->title->text(), "悄悄话 · 无名");
    EXPECT_EQ(shownTexts(), QStringList{"在吗"}); // the list keeps what it showed
    panel->field->setText("喂");
    panel->doSend();
    EXPECT_TRUE(sockets.last().sentObjects().isEmpty());
    EXPECT_EQ(panel->field->text(), "喂");
}

TEST_F(WhisperTest, LoggedOutTheHintAsksToLogIn)
{
    panel->show(who("u2", "阿青"), nullptr);
    net->logout();
    queue.runReady();
    EXPECT_EQ(panel->hint->text(), "还没登录，先登录才能发悄悄话");
    receive(welcome());
    EXPECT_TRUE(panel->hint->text().isEmpty());
}

TEST_F(WhisperTest, AFullConversationThatDropsItsOldestLineIsStillRedrawn)
{
    panel->show(who("u2", "阿青"), nullptr);
    for (int i = 0; i < DeskNet::kMaxLines; ++i)
        net->appendDM("u2", DeskNet::ChatLine{QString("id%1").arg(i), "u2", "阿青", QString("第%1句").arg(i),
                                              1.7e12 + i * 10000.0, false});
    net->notify();
    queue.runReady();
    ASSERT_EQ(panel->list->lines().size(), DeskNet::kMaxLines);
    hear("u2", "最新的一句");
    ASSERT_EQ(panel->list->lines().size(), DeskNet::kMaxLines);
    EXPECT_EQ(panel->list->lines().last().text, "最新的一句");
}

TEST_F(WhisperTest, TheWheelScrollsBackAndNewLinesKeepTheOffset)
{
    panel->show(who("u2", "阿青"), nullptr);
    DMListView* list = panel->list;
    hear("u2", "一句话");
    wheel(list, 120); // everything fits: nothing scrolls
    EXPECT_EQ(list->offset(), 0);

    for (int i = 1; i < 12; ++i)
        hear("u2", QString("第 %1 句").arg(i));
    const QRectF newest = list->bubbles().last();
    EXPECT_DOUBLE_EQ(newest.bottom(), list->height() - 4);
    wheel(list, 120);
    EXPECT_EQ(list->offset(), 30);
    EXPECT_DOUBLE_EQ(list->bubbles().last().bottom(), list->height() - 4 + 30);

    // A new line does not move the scrolled list: the earlier bubbles keep their places.
    const QRectF before = list->bubbles().last();
    hear("u2", "又一句");
    EXPECT_EQ(list->offset(), 30);
    const qreal newHeight = list->bubbles().last().height();
    EXPECT_EQ(list->bubbles().at(list->bubbles().size() - 2), before.translated(0, -(newHeight + 5)));

    // As far back as it goes: the oldest bubble's top 8 below the list's top; no further.
    wheel(list, 100000);
    EXPECT_DOUBLE_EQ(list->bubbles().first().top(), 8);
    wheel(list, -100000);
    EXPECT_EQ(list->offset(), 0);
}

TEST_F(WhisperTest, LongLinesWrapInsideBubblesOnTheirSide)
{
    panel->show(who("u2", "阿青"), nullptr);
    hear("u2", QString(60, u'长'));
    panel->field->setText(QString(60, u'短'));
    panel->doSend();
    const QList<QRectF> bubbles = panel->list->bubbles();
    ASSERT_EQ(bubbles.size(), 2);
    const qreal widest = 0.7 * 296;
    EXPECT_DOUBLE_EQ(bubbles.at(0).x(), 8);
    EXPECT_LE(bubbles.at(0).width(), widest);
    EXPECT_GT(bubbles.at(0).height(), 40); // wrapped onto several lines
    EXPECT_DOUBLE_EQ(bubbles.at(1).right(), 296 - 8);

    // A link or a long number has nowhere to break between words: it breaks inside and stays in its
    // bubble, on as many lines as it needs.
    const QString link = "https://example.com/" + QString(120, u'x');
    hear("u2", link);
    const QRectF bubble = panel->list->bubbles().last();
    const QFontMetricsF metrics(panel->list->textFont());
    EXPECT_LE(bubble.width(), widest);
    EXPECT_GE(bubble.height() - 13, 3 * metrics.height());
}

TEST_F(WhisperTest, StandsAboveItsAnchorsRightEnd)
{
    const QRectF vf = platform::visibleFrameUp(0);
    panel->show(who("u2", "阿青"), nullptr);
    EXPECT_EQ(panel->window()->frameUp(), QRectF(vf.right() - 336, vf.top() + 248, 320, 276));
    DeskWindow bar;
    bar.show();
    bar.setFrameUp(QRectF(500, vf.top() + 700, 880, 156));
    panel->show(who("u2", "阿青"), &bar);
    // Above the anchor even when that leaves the screen.
    EXPECT_EQ(panel->window()->frameUp(), QRectF(1380 - 336, vf.top() + 864, 320, 276));
}
