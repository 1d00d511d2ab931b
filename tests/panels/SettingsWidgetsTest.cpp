#include "PanelFixture.h"

#include "panels/SettingsWidgets.h"

#include <QLabel>

class SettingsWidgetsTest : public PanelTest {};

TEST_F(SettingsWidgetsTest, APaneStacksItsChildrenAndIsAtLeastItsVisibleHeight)
{
    PaneBase short_(364, 500);
    auto* a = new QWidget;
    auto* b = new QWidget;
    EXPECT_EQ(short_.put(a, 40, 10), 0);
    short_.space(6);
    EXPECT_EQ(short_.put(b, 30, 0), 56);
    EXPECT_EQ(a->geometry(), QRect(14, 0, 336, 40));
    EXPECT_EQ(b->geometry(), QRect(14, 56, 336, 30));
    EXPECT_EQ(a->parentWidget(), short_.stack());
    short_.finish();
    EXPECT_EQ(short_.geometry(), QRect(0, 0, 364, 500));
    EXPECT_EQ(short_.stack()->geometry(), QRect(0, 0, 364, 500));

    PaneBase tall(364, 500);
    tall.put(new QWidget, 810, 0);
    tall.finish();
    EXPECT_EQ(tall.height(), 810);
    EXPECT_EQ(tall.stack()->height(), 810);
}

TEST_F(SettingsWidgetsTest, ARowWithoutAnActionIgnoresThePointer)
{
    SettingRow row("黑名单", "2 人", true);
    row.resize(336, 46);
    int taps = 0;
    QObject::connect(&row, &PressWidget::tapped, [&] { ++taps; });
    enter(&row);
    EXPECT_FALSE(row.hot());
    EXPECT_NE(row.cursor().shape(), Qt::PointingHandCursor);
    press(&row);
    EXPECT_EQ(taps, 0);
    leave(&row);

    row.setTappable(true);
    enter(&row);
    EXPECT_TRUE(row.hot());
    EXPECT_EQ(row.cursor().shape(), Qt::PointingHandCursor);
    press(&row);
    EXPECT_EQ(taps, 1);
    leave(&row);
    EXPECT_FALSE(row.hot());
}

TEST_F(SettingsWidgetsTest, ARowPlacesItsTextsBesideItsControlAndChevron)
{
    SettingRow alone("重新看新手引导", "", true);
    alone.resize(336, 44);
    alone.show();
    EXPECT_TRUE(alone.sub()->isHidden());
    EXPECT_EQ(alone.title()->geometry(), QRect(14, 14, 336 - 14 - 14 - 14, 17)); // centred alone (13.5)

    SettingRow row("大小", "小人和家具一起缩放", false);
    row.resize(336, 48);
    row.show();
    auto* first = new QWidget;
    row.attach(first, 132, 26);
    EXPECT_EQ(first->geometry(), QRect(336 - 14 - 132, 11, 132, 26));
    EXPECT_EQ(row.title()->geometry(), QRect(14, 7, 336 - 14 - 132 - 10 - 14, 17));
    EXPECT_EQ(row.sub()->geometry(), QRect(14, 25, 336 - 14 - 132 - 10 - 14, 14));

    // A second control replaces the first.
    auto* second = new QWidget;
    row.attach(second, 40, 23);
    EXPECT_EQ(row.trailing(), second);
    EXPECT_NE(first->parentWidget(), &row);
    collect();

    // Little room left: the texts keep 40.
    SettingRow narrow("很长的标题", "副标题", true);
    narrow.resize(120, 46);
    narrow.show();
    narrow.attach(new QWidget, 64, 24);
    EXPECT_EQ(narrow.title()->width(), 40);
    EXPECT_EQ(narrow.sub()->width(), 40);
}

TEST_F(SettingsWidgetsTest, AToggleTellsItsNewStateThenGlidesItsKnob)
{
    Toggle toggle(false);
    EXPECT_EQ(toggle.size(), QSize(40, 23));
    EXPECT_EQ(toggle.knobFrame(), QRectF(2, 2, 19, 19));
    QList<bool> flips;
    QRectF knobWhenTold;
    QObject::connect(&toggle, &Toggle::flipped, [&](bool on) {
        flips << on;
        knobWhenTold = toggle.knobFrame();
    });
    press(&toggle);
    EXPECT_EQ(flips, QList<bool>{true});
    EXPECT_EQ(knobWhenTold.x(), 2); // told before the knob moves
    queue.advance(0.08);
    EXPECT_GT(toggle.knobFrame().x(), 2);
    EXPECT_LT(toggle.knobFrame().x(), 19);
    queue.advance(0.2);
    EXPECT_EQ(toggle.knobFrame(), QRectF(19, 2, 19, 19));
    EXPECT_EQ(toggle.trackColor(), QColor(0x5F, 0xBF, 0x7C));
    EXPECT_EQ(queue.pending(), 0); // the glide's timer stopped

    press(&toggle);
    queue.advance(0.3);
    EXPECT_EQ(flips, (QList<bool>{true, false}));
    EXPECT_EQ(toggle.knobFrame().x(), 2);
    EXPECT_EQ(toggle.trackColor(), QColor(200, 192, 178));
}

TEST_F(SettingsWidgetsTest, ASegmentedChooserReportsOnlyChanges)
{
    Seg seg({"小", "中", "大"}, 1);
    seg.resize(132, 26);
    QList<int> picks;
    QObject::connect(&seg, &Seg::picked, [&](int i) { picks << i; });
    press(&seg, QPointF(60, 13)); // the selected one
    EXPECT_TRUE(picks.isEmpty());
    press(&seg, QPointF(10, 13));
    press(&seg, QPointF(131.5, 13));
    press(&seg, QPointF(500, 13)); // past the last: the last, already selected
    EXPECT_EQ(picks, (QList<int>{0, 2}));
    EXPECT_EQ(seg.index(), 2);
}

TEST_F(SettingsWidgetsTest, AMiniButtonLightensUnderThePointer)
{
    MiniButton filled("查找", true);
    MiniButton plain("复制", false);
    EXPECT_EQ(filled.fillColor(), QColor(0xB2, 0x3A, 0x2C));
    EXPECT_EQ(plain.fillColor(), QColor(Qt::white));
    enter(&filled);
    enter(&plain);
    // Each channel 1.1 times brighter.
    EXPECT_EQ(filled.fillColor().rgb(), QColor(196, 64, 48).rgb());
    EXPECT_EQ(plain.fillColor(), QColor(0xF1, 0xE8, 0xD4));
    EXPECT_EQ(filled.cursor().shape(), Qt::PointingHandCursor);
    int taps = 0;
    QObject::connect(&filled, &PressWidget::tapped, [&] { ++taps; });
    press(&filled);
    EXPECT_EQ(taps, 1);
    leave(&filled);
    EXPECT_FALSE(filled.hot());
}

TEST_F(SettingsWidgetsTest, ABoxFieldStartsWithItsValueAndReportsReturn)
{
    BoxField field("比如：在写周报，别喊我", "开会中");
    EXPECT_EQ(field.text(), "开会中");
    EXPECT_EQ(field.placeholderText(), "比如：在写周报，别喊我");
    int returns = 0;
    QObject::connect(&field, &QLineEdit::returnPressed, [&] { ++returns; });
    key(&field, Qt::Key_Return);
    EXPECT_EQ(returns, 1);
}
