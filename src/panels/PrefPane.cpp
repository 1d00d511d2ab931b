/*
 * Builds the preferences column from top to bottom in the constructor and runs the blacklist and
 * update dialogs it leads to. Controls take their state from Prefs and the session once, while
 * being built; from then on signal handlers write the new values and, for some settings, announce
 * the change. Headings and rows go through section() and addRow() to put(), so source order is
 * screen order. Callbacks that may run after the pane is gone hold weak pointers.
 */
#include "kit/ShellAsks.h"
#include "panels/NookSettings.h"
#include "panels/NookSheets.h"
#include "panels/SettingsPanes.h"
#include "panels/TownSite.h"
#include "session/Config.h"
#include "session/Prefs.h"

#include <QLabel>

PrefPane::PrefPane(SettingsRoot& root, qreal width, qreal height) : SettingsPane(root, width, height)
{
    // A plain pointer for the handlers to copy, so they do not depend on this constructor's
    // locals; the session has to outlive them.
    DeskNet* session = &net();

    // A chooser or a switch at a row's end, and what its change does.
    const auto seg = [this](SettingRow* row, const QStringList& titles, int index, auto picked) {
        auto* chooser = new Seg(titles, index);
        row->attach(chooser, 132, 26);
        connect(chooser, &Seg::picked, this, std::move(picked));
    };
    const auto toggle = [this](SettingRow* row, bool on, auto flipped) {
        auto* control = new Toggle(on);
        row->attach(control, 40, 23);
        connect(control, &Toggle::flipped, this, std::move(flipped));
    };
    // The returned handler holds its own copy of the key, because the reference passed in is gone
    // by the time a switch is flipped.
    const auto store = [](const QString& key) { return [key](bool on) { Prefs::d().setValue(key, on); }; };

    section(QStringLiteral("驿站"));
    seg(addRow(QStringLiteral("大小"), QStringLiteral("小人和家具一起缩放"), false, 48, 0),
        {QStringLiteral("小"), QStringLiteral("中"), QStringLiteral("大")}, Prefs::scale(),
        [this](int index) {
            // Stored before the announcement, so that whoever reads the scale in response gets the
            // new one. renderRoot() may replace this pane, and the call after it touches no
            // member.
            Prefs::d().setValue(QStringLiteral("barScale"), index);
            Prefs::announceChange();
            renderRoot();
            Prefs::announceChange();
        });
    seg(addRow(QStringLiteral("模式"), QStringLiteral("办公模式下鼠标走开就收起来"), false, 48, 0),
        {QStringLiteral("闲庭"), QStringLiteral("办公")},
        Prefs::flag(QStringLiteral("officeMode"), false) ? 1 : 0, [session](int index) {
            Prefs::d().setValue(QStringLiteral("officeMode"), index == 1);
            Prefs::announceChange();
            session->toastMsg(index == 1 ? QStringLiteral("已切到办公模式，鼠标走开 12 秒会自动收起")
                                         : QStringLiteral("已切回闲庭模式"));
        });
    SettingRow* town =
        addRow(QStringLiteral("布置驿站"), QStringLiteral("搬家具、换壁纸在网页里弄"), true, 46, 0);
    // The chevron is only drawn; without this flag reacts() stays false and the row sends no tap.
    town->setTappable(true);
    connect(town, &PressWidget::tapped, this, &openTownSite);
    toggle(addRow(QStringLiteral("显示聊天记录"), QStringLiteral("长条左边那块半透明的话本"), false, 46, 12),
           !Prefs::flag(QStringLiteral("barLogHidden"), false), [](bool on) {
               // The key records hiding and the switch showing, hence the inversion both ways:
               // switching on stores false, and a key never set reads as false, so the switch
               // starts on.
               Prefs::d().setValue(QStringLiteral("barLogHidden"), !on);
               Q_EMIT ShellAsks::shared().refreshBar();
           });

    section(QStringLiteral("提醒"));
    toggle(addRow(QStringLiteral("私聊提醒"), QStringLiteral("有人发悄悄话时在长条上弹一句"), false, 46, 0),
           Prefs::flag(QStringLiteral("dmAlert"), true), store(QStringLiteral("dmAlert")));
    toggle(addRow(QStringLiteral("提示音"), QStringLiteral("来消息时响一声"), false, 46, 0),
           Prefs::flag(QStringLiteral("dmSound"), false), store(QStringLiteral("dmSound")));
    toggle(addRow(QStringLiteral("全屏或共享屏幕时藏起来"), QStringLiteral("看视频、开会的时候不挡着"), false,
                  46, 12),
           Prefs::flag(QStringLiteral("hideFullscreen"), true), [](bool on) {
               Prefs::d().setValue(QStringLiteral("hideFullscreen"), on);
               Prefs::announceChange();
           });

    section(QStringLiteral("文件"));
    toggle(addRow(QStringLiteral("自动接收好友的文件"), QStringLiteral("关掉之后要先问一句"), false, 46, 12),
           Prefs::flag(QStringLiteral("autoFiles"), true), store(QStringLiteral("autoFiles")));

    section(QStringLiteral("隐私"));
    // The count is read once here; openBlacklist() re-renders the window to bring it up to date.
    SettingRow* blacklist =
        addRow(QStringLiteral("黑名单"), QString::number(session->blockList().size()) + QStringLiteral(" 人"),
               true, 46, 12);
    blacklist->setTappable(true);
    connect(blacklist, &PressWidget::tapped, this, &PrefPane::openBlacklist);

    section(QStringLiteral("通用"));
    toggle(addRow(QStringLiteral("开机自动启动"), QStringLiteral("登录后在右下角等你"), false, 46, 0),
           Prefs::openAtLogin(), [](bool on) { Prefs::setOpenAtLogin(on); });
    auto* rest = new MiniButton(QStringLiteral("藏起来"), false);
    addRow(QStringLiteral("藏起来 1 小时"), QStringLiteral("长条和小球都先躲一躲"), false, 46, 0)
        ->attach(rest, 62, 24);
    connect(rest, &PressWidget::tapped, this, [session] {
        session->toastMsg(QStringLiteral("已藏起来，1 小时后自己回来"));
        Q_EMIT ShellAsks::shared().rest();
    });
    SettingRow* guide = addRow(QStringLiteral("重新看新手引导"), QString(), true, 44, 12);
    guide->setTappable(true);
    connect(guide, &PressWidget::tapped, this, [this] {
        AskSheet::shared().show(
            QStringLiteral("桌面小憩角怎么用"),
            QStringLiteral("鼠标移到长条上，左边会冒出四个圆钮：锁住位置、收起聊天、设置、收回右下角。"
                           "点地板上的小人能打招呼、发悄悄话、送茶、约一局。按住自己左右拖可以换站位。"),
            {{QStringLiteral("知道了"), false, [] {}}}, false, anchorWindow());
    });

    section(QStringLiteral("版本"));
    auto* check = new MiniButton(QStringLiteral("检查更新"), false);
    addRow(QStringLiteral("桌面小憩角"), QStringLiteral("当前 v") + Config::version(), false, 52, 0)
        ->attach(check, 74, 24);
    connect(check, &PressWidget::tapped, this, &PrefPane::checkUpdate);

    // Must follow the last put(), when the cursor has passed all the content. The six headings
    // take 24 each and the rows with their gaps 666, which moves it by 810.
    finish();
}

void PrefPane::section(const QString& title)
{
    put(new SectionTitle(title), 22, 2);
}

// The row starts without a parent; put() hands it to the stack, which then owns it, and rows_ only
// borrows it for row().
SettingRow* PrefPane::addRow(const QString& title, const QString& sub, bool chevron, qreal height, qreal gap)
{
    auto* row = new SettingRow(title, sub, chevron);
    put(row, height, gap);
    rows_ << row;
    return row;
}

// Compares the title labels exactly and returns the first match, or null when none fits. Section
// headings are not in rows_ and are never found.
SettingRow* PrefPane::row(const QString& title) const
{
    for (SettingRow* row : rows_) {
        if (row->title()->text() == title)
            return row;
    }
    return nullptr;
}

void PrefPane::openBlacklist()
{
    // Weak, and to the root instead of the pane, because a re-render replaces the pane while the
    // sheet may still call back. The render is forced, since SettingsState::signature() holds
    // nothing of the blacklist.
    const QPointer<SettingsRoot> owner = root_;
    showBlacklist(AskSheet::shared(), net(), anchorWindow(),
                  QStringLiteral("被拉黑的人看不到你在桌面上的状态，TA 的发言和悄悄话也不会进来。"), [owner] {
                      if (owner)
                          owner->render(true);
                  });
}

void PrefPane::checkUpdate()
{
    DeskNet* session = &net();
    session->toastMsg(QStringLiteral("正在问服务器要最新版本…"));
    // The answer is handled even when the window was hidden or re-rendered meanwhile; a sheet then
    // stands over the (hidden) settings window, or on its own when this pane is gone.
    const QPointer<PrefPane> self(this);
    // The session is captured plainly and must outlive the request; the anchor is looked up only
    // when the answer arrives.
    Prefs::checkUpdate([session, self](const std::optional<Prefs::UpdateInfo>& answer) {
        updateAnswered(*session, self ? self->anchorWindow() : nullptr, answer);
    });
}

void PrefPane::updateAnswered(DeskNet& net, QWidget* anchor, const std::optional<Prefs::UpdateInfo>& answer)
{
    if (!answer) {
        net.toastMsg(QStringLiteral("连不上服务器，等会儿再试"));
        return;
    }
    if (!Prefs::newer(answer->version, Config::version())) {
        net.toastMsg(QStringLiteral("已经是最新的 v") + Config::version());
        return;
    }
    AskSheet::shared().show(QStringLiteral("有新版本 ") + answer->version,
                            answer->note.isEmpty()
                                ? QStringLiteral("去网页下载新的安装包，拖进「应用程序」覆盖就行。")
                                : answer->note,
                            {{QStringLiteral("以后再说"), false, [] {}},
                             {QStringLiteral("去下载"), true, [] { openTownSite(); }}},
                            false, anchor);
}
