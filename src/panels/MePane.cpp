/*
 * Holds what the settings panes have in common and the pane about the user. SettingsPane links a
 * pane to its root, through which it asks for a rebuild or for the window to hide. MePane reads
 * the session's person and the stored preferences once, while it is built; the copy actions later
 * use the ID kept in uid_. Status and note are written to Prefs, while logging out first goes
 * through a question sheet.
 */
#include "floor/AvatarFigure.h"
#include "kit/PanelParts.h"
#include "panels/NookSettings.h"
#include "panels/NookSheets.h"
#include "panels/SettingsPanes.h"
#include "panels/TownSite.h"
#include "platform/Fonts.h"
#include "platform/TextRules.h"
#include "platform/Workspace.h"
#include "session/Config.h"
#include "session/Palette.h"
#include "session/Prefs.h"

#include <QLabel>

namespace {

const QString kDnd = QStringLiteral("dnd");
const QString kNote = QStringLiteral("myNote");

QString storedNote()
{
    const QVariant value = Prefs::d().value(kNote);
    // A missing value or one of another type counts as no note. Without the type check a stored
    // number 5 would turn into the text "5".
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

} // namespace

// ---- SettingsPane ----

SettingsPane::SettingsPane(SettingsRoot& root, qreal width, qreal height)
    : PaneBase(width, height, root.host()), root_(&root), net_(root.net())
{
}

void SettingsPane::renderRoot() const
{
    // Forced, because a change such as the mail filter is not part of the refresh signature, and
    // an unforced render would keep the old pane.
    if (root_)
        root_->render(true);
}

void SettingsPane::hideSettings() const
{
    // The root only passes the request on as a signal, and the panel does the hiding. The pane
    // stays in place and is there when the window is shown again.
    if (root_)
        root_->hideWindow();
}

QWidget* SettingsPane::anchorWindow() const
{
    QWidget* w = window();
    // window() returns the widget itself when it has no parent, as for a pane that render has just
    // taken out. Such a pane is no anchor, so the result is then null.
    return w == this ? nullptr : w;
}

// ---- MePane ----

MePane::MePane(SettingsRoot& root, qreal width, qreal height)
    : SettingsPane(root, width, height),
      statusSeg(new Seg({QStringLiteral("在线"), QStringLiteral("勿扰")}, Prefs::flag(kDnd, false) ? 1 : 0)),
      noteField(new BoxField(QStringLiteral("比如：在写周报，别喊我"), storedNote()))
{
    const std::optional<DeskNet::Person>& me = net().me;
    // Empty when nobody is logged in; the ID label, copyId and copyInvitation each test for that
    // and fall back to their own text.
    uid_ = me ? me->uid : QString();

    auto* card = new Card;
    put(card, 102, 10);
    const qreal cardW = width - 28;
    auto* figure = new AvatarFigure(card);
    figure->setGeometry(14, 14, 74, 74);
    figure->setOutfit(me ? me->outfit : QJsonObject());
    figure->update();
    nameLabel = PanelParts::label(card, me ? me->name : QStringLiteral("还没登录"), platform::headingFont(16),
                                  Ink::text());
    nameLabel->setGeometry(QRectF(102, 16, cardW - 210, 22).toRect());
    idLabel = PanelParts::label(
        card, uid_.isEmpty() ? QStringLiteral("登录后就有好友 ID") : QStringLiteral("好友 ID ") + uid_,
        platform::systemFont(11), Ink::text2());
    idLabel->setGeometry(102, 42, 150, 15);
    coinsLabel = PanelParts::label(
        card, QStringLiteral("★ ") + QString::number(me ? me->coins : 0) + QStringLiteral(" 枚星币"),
        platform::systemFont(11), Ink::text2());
    coinsLabel->setGeometry(102, 62, 150, 15);
    auto* copy = new MiniButton(QStringLiteral("复制"), false, card);
    copy->setGeometry(252, 40, 46, 22);
    connect(copy, &PressWidget::tapped, this, &MePane::copyId);

    auto* status = new SettingRow(QStringLiteral("状态"), QStringLiteral("勿扰时不弹悄悄话提示"), false);
    status->attach(statusSeg, 108, 26);
    connect(statusSeg, &Seg::picked, this, &MePane::pickStatus);
    put(status, 48, 0);

    put(new SettingRow(QStringLiteral("写一句现在在干嘛"), QString(), false), 30, 0);
    put(noteField, 34, 12);
    connect(noteField, &QLineEdit::returnPressed, this, &MePane::saveNote);

    auto* outfit =
        new SettingRow(QStringLiteral("换装"), QStringLiteral("在网页里换，桌面上的小人跟着变"), true);
    outfit->setTappable(true);
    // openTownSite is a free function; passing the pane as context ends the connection when the
    // pane is deleted.
    connect(outfit, &PressWidget::tapped, this, &openTownSite);
    put(outfit, 46, 0);

    auto* invite =
        new SettingRow(QStringLiteral("邀请朋友加我"), QStringLiteral("复制网址和好友 ID，粘贴给 TA"), true);
    invite->setTappable(true);
    connect(invite, &PressWidget::tapped, this, &MePane::copyInvitation);
    put(invite, 46, 0);

    auto* out = new SettingRow(QStringLiteral("退出登录"), QStringLiteral("网页那边也会一起退出"), false);
    out->setTappable(true);
    connect(out, &PressWidget::tapped, this, &MePane::logout);
    put(out, 44, 0);

    finish();
}

void MePane::copyId()
{
    if (uid_.isEmpty()) {
        net().toastMsg(QStringLiteral("先登录才有好友 ID"));
        return;
    }
    platform::Workspace::shared().copyText(uid_);
    net().toastMsg(QStringLiteral("好友 ID ") + uid_ + QStringLiteral(" 已复制，发给朋友吧"));
}

void MePane::copyInvitation()
{
    // The text goes to other people: the address without the user and password it may carry.
    const QString text = platform::withoutUserInfo(Config::serverString()) + QStringLiteral(" 我的好友 ID：") +
                         (uid_.isEmpty() ? QStringLiteral("（先登录）") : uid_);
    platform::Workspace::shared().copyText(text);
    net().toastMsg(QStringLiteral("邀请文字已复制，粘贴给朋友就行"));
}

void MePane::pickStatus(int index)
{
    // Written before the announcement, so that a listener reading the preference at that moment
    // finds the new choice.
    Prefs::d().setValue(kDnd, index == 1);
    Prefs::announceChange();
    net().toastMsg(index == 1 ? QStringLiteral("已切到勿扰，悄悄话不再弹提示")
                              : QStringLiteral("已切回在线"));
}

void MePane::saveNote()
{
    const QString text = platform::trimmedWhitespaceAndNewlines(noteField->text());
    Prefs::d().setValue(kNote, text);
    // Read back so that the message shows what was kept and not what was typed. Input of spaces
    // alone is trimmed to an empty string, which replaces the earlier note and is reported as
    // cleared.
    const QString stored = storedNote();
    net().toastMsg(stored.isEmpty() ? QStringLiteral("已经把这句话清掉了")
                                    : QStringLiteral("记下了：") + stored);
    net().notify();
}

void MePane::logout()
{
    // The sheet may be answered after a session change has rebuilt and deleted this pane, so the
    // handler captures the session and not the pane. Nothing is logged out until the second answer
    // is picked.
    DeskNet* session = &net();
    AskSheet::shared().show(QStringLiteral("退出登录？"),
                            QStringLiteral("退出后桌面上就看不到朋友了，网页那边也会一起退出。"),
                            {{QStringLiteral("取消"), false, [] {}},
                             {QStringLiteral("退出"), true, [session] { session->logout(); }}},
                            false, anchorWindow());
}
