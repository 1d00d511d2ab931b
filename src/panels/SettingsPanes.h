#pragma once

#include "panels/SettingsWidgets.h"
#include "session/DeskNet.h"
#include "session/Prefs.h"

#include <QPointer>
#include <optional>

class QLabel;
class SettingsRoot;

// The five panes of the settings window. Each is built whole by the settings root for its tab, reads
// the session and the preferences afresh, writes every change at once and keeps nothing for the next
// build; its delayed actions hold it weakly. Main thread only.

// A pane of the settings root: the root that built it (for re-rendering and hiding the window) and
// its session.
class SettingsPane : public PaneBase {
    Q_OBJECT
public:
    SettingsPane(SettingsRoot& root, qreal width, qreal height);

protected:
    DeskNet& net() const { return net_; }
    // Re-renders the settings root (force), when it still exists.
    void renderRoot() const;
    // Hides the settings window, when the root still exists.
    void hideSettings() const;
    // The window the pane is shown in, as the anchor of a sheet; none when the pane was replaced.
    QWidget* anchorWindow() const;

    QPointer<SettingsRoot> root_;

private:
    DeskNet& net_;
};

// 我: the profile card (figure, name, friend ID with a copy button, coins), online or do-not-disturb,
// a status note kept on this machine, the outfit link, the invitation text and logging out.
class MePane : public SettingsPane {
    Q_OBJECT
public:
    MePane(SettingsRoot& root, qreal width, qreal height);

    Seg* statusSeg;
    BoxField* noteField;
    QLabel* nameLabel;
    QLabel* idLabel;
    QLabel* coinsLabel;

    // The note field's Return: stores the trimmed note and says so.
    void saveNote();
    // Asks whether to log out.
    void logout();
    void copyId();
    void copyInvitation();
    void pickStatus(int index);

private:
    QString uid_; // the friend ID as read at build time
};

// One mailbox entry: an icon for its kind, the sender, the text and the clock time.
class MailLine : public QWidget {
    Q_OBJECT
public:
    explicit MailLine(const DeskNet::MailItem& item, QWidget* parent = nullptr);
    QLabel* icon;
    ElidedLabel* from; // cut with an ellipsis when too long
    ElidedLabel* text;
    QLabel* time;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
};

// 信箱: a chooser (全部, 消息, 文件) over the last 40 mailbox entries of that kind, the last first. The
// chosen filter is kept for the run of the program.
class MailPane : public SettingsPane {
    Q_OBJECT
public:
    MailPane(SettingsRoot& root, qreal width, qreal height);

    // The filter every new mail pane starts with: 0 all, 1 messages, 2 files.
    static int& filter();
    Seg* chooser;
    QList<MailLine*> lines;
};

// 好友: the own friend ID, a search by friend ID or exact name with its result, and the friends with a
// chat button each.
class FriendsPane : public SettingsPane {
    Q_OBJECT
public:
    FriendsPane(SettingsRoot& root, qreal width, qreal height);

    BoxField* query;
    MiniButton* searchBtn;
    // The search result row (none without an answered search with a hit).
    SettingRow* hitRow = nullptr;
    QList<SettingRow*> friendRows;

    // Return in the search box and the 查找 button.
    void doSearch();
};

// 房间: the games of the town, one row each; every row opens the town's web site and hides the window.
class RoomsPane : public SettingsPane {
    Q_OBJECT
public:
    RoomsPane(SettingsRoot& root, qreal width, qreal height);
    QList<SettingRow*> rows;
};

// 设置: the bar (size, mode, town, chat log), alerts, files, privacy (blacklist), general (launch at
// login, rest, guide) and version (update check).
class PrefPane : public SettingsPane {
    Q_OBJECT
public:
    PrefPane(SettingsRoot& root, qreal width, qreal height);

    // Rows by title, for the rows' owners and tests.
    SettingRow* row(const QString& title) const;

    // The blacklist sheet over the settings window.
    void openBlacklist();
    // Asks the server for its version file and tells the outcome.
    void checkUpdate();
    // What the update check does with an answer: a sheet over `anchor` (none: on its own) when the
    // server names a newer version, else a toast.
    static void updateAnswered(DeskNet& net, QWidget* anchor, const std::optional<Prefs::UpdateInfo>& answer);

private:
    SettingRow* addRow(const QString& title, const QString& sub, bool chevron, qreal height, qreal gap);
    void section(const QString& title);
    QList<SettingRow*> rows_;
};
