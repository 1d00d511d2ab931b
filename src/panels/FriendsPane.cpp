/*
 * Builds the friends tab from what the session holds at construction: the user's own ID with a
 * copy button, a search line, the answer to the last search and the friends themselves. No row is
 * updated in place. doSearch only hands the query to the session; the answer is read from
 * searchDone and searchHit when a pane is next constructed, which SettingsRoot does once the
 * refresh signature changes.
 */
#include "kit/PanelParts.h"
#include "kit/WidgetParts.h"
#include "panels/SettingsPanes.h"
#include "platform/TextRules.h"
#include "platform/Workspace.h"

#include <QLabel>
#include <cmath>

FriendsPane::FriendsPane(SettingsRoot& root, qreal width, qreal height)
    : SettingsPane(root, width, height),
      query(new BoxField(QStringLiteral("输入好友 ID 或完整名字"), QString()))
{
    DeskNet& session = net();
    // The button handlers run long after this constructor has returned, so they copy a pointer to
    // the session and do not capture the local reference.
    DeskNet* sessionPtr = &session;
    const qreal CW = width - 28;

    const QString uid = session.me ? session.me->uid : QString();
    auto* own = new SettingRow(QStringLiteral("我的好友 ID"),
                               uid.isEmpty() ? QStringLiteral("登录后才有") : uid, false);
    auto* copy = new MiniButton(QStringLiteral("复制"), false);
    connect(copy, &PressWidget::tapped, this, [sessionPtr, uid] {
        if (uid.isEmpty()) {
            sessionPtr->toastMsg(QStringLiteral("先登录才有好友 ID"));
            return;
        }
        platform::Workspace::shared().copyText(uid);
        sessionPtr->toastMsg(QStringLiteral("好友 ID ") + uid + QStringLiteral(" 已复制"));
    });
    own->attach(copy, 46, 22);
    put(own, 46, 10);

    auto* line = new QWidget;
    query->setParent(line);
    // In a pane 364 wide CW is 336: the field runs from 0 to 266 and the button from 274 to 336,
    // which leaves a gap of 8 and ends the button at the line's right edge.
    query->setGeometry(QRectF(0, 0, CW - 70, 32).toRect());
    connect(query, &QLineEdit::returnPressed, this, &FriendsPane::doSearch);
    searchBtn = new MiniButton(QStringLiteral("查找"), true, line);
    searchBtn->setGeometry(QRectF(CW - 62, 4, 62, 24).toRect());
    connect(searchBtn, &PressWidget::tapped, this, &FriendsPane::doSearch);
    put(line, 32, 10);

    // Until a search has been answered, neither a hit nor a note appears. Once it has, an empty
    // searchHit means that nobody matched.
    if (session.searchDone) {
        if (const std::optional<DeskNet::SearchHit>& hit = session.searchHit) {
            hitRow =
                new SettingRow(hit->name,
                               QStringLiteral("ID ") + hit->uid +
                                   (hit->online ? QStringLiteral(" · 在线") : QStringLiteral(" · 不在线")),
                               false);
            if (!hit->isFriend) {
                auto* add = new MiniButton(QStringLiteral("加好友"), true);
                // Copied because hit refers to the session's own state, which a later search can
                // replace before the button is pressed. The row shows uid, but addFriend takes id.
                const QString id = hit->id;
                connect(add, &PressWidget::tapped, this, [sessionPtr, id] { sessionPtr->addFriend(id); });
                hitRow->attach(add, 64, 24);
            }
            put(hitRow, 48, 8);
        } else {
            auto* note = new EmptyNote(QStringLiteral("没有找到「") + session.searchQ +
                                       QStringLiteral("」。ID 是六位数字，名字要一字不差。"));
            // A long searched name needs more lines than the usual height holds: the note grows so
            // that every line shows.
            const QRectF text = PanelParts::paragraphBounds(note->label()->font(), QRectF(0, 0, CW - 24, 1e6),
                                                            note->label()->text());
            put(note, std::max(56.0, std::ceil(text.height()) + 16), 8);
        }
    }

    // The title counts all friends, while the loop below stops at 30: with 45 friends it says 45
    // above 30 rows.
    put(new SectionTitle(QStringLiteral("我的好友（") + QString::number(session.friends.size()) +
                         QStringLiteral("）")),
        22, 2);
    if (session.friends.isEmpty()) {
        put(new EmptyNote(QStringLiteral("还没有好友。用上面的查找加一个，或者在网页里加。")), 56, 0);
    }
    for (const DeskNet::Friend& f : session.friends.mid(0, 30)) {
        auto* row = new SettingRow(f.name, f.online ? QStringLiteral("在线") : QStringLiteral("离线"), false);
        auto* chat = new MiniButton(QStringLiteral("聊天"), false);
        // f refers to an element of the temporary list that mid returns, which is gone after the
        // loop, so the handler needs its own copies.
        const QString id = f.id;
        const QString name = f.name;
        connect(chat, &PressWidget::tapped, this, [this, sessionPtr, id, name] {
            hideSettings();
            sessionPtr->openWhisper(id, name);
        });
        row->attach(chat, 52, 24);
        put(row, 44, 0);
        friendRows << row;
    }
    finish();
}

void FriendsPane::doSearch()
{
    // Whitespace and newlines are cut from both ends first, so a query of spaces alone counts as
    // empty and gets the hint instead of a search.
    const QString q = platform::trimmedWhitespaceAndNewlines(query->text());
    if (q.isEmpty()) {
        net().toastMsg(QStringLiteral("先输入好友 ID 或名字"));
        return;
    }
    net().searchFriend(q);
}
