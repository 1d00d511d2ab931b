// Renders the panels with a made-up session into PNG files, for looking at them:
//     QT_QPA_PLATFORM=offscreen build/panel_shots /tmp/shots
// Each picture shows the window on a plain desktop-coloured background.
#include "kit/DeskWindow.h"
#include "panels/NookGames.h"
#include "panels/NookSettings.h"
#include "panels/NookSheets.h"
#include "panels/NookWhisper.h"
#include "session/DeskNet.h"

#include <QApplication>
#include <QDir>
#include <QEnterEvent>
#include <QJsonObject>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <cstdio>

namespace {

// grab() renders the widget itself, so this also works on a platform without a real screen. The
// canvas is 48 larger each way, which leaves a margin of 24 on all four sides, and its colour
// shows through where the window is transparent.
void save(QWidget* window, const QString& path)
{
    const QPixmap shot = window->grab();
    QImage canvas(shot.size() + QSize(48, 48), QImage::Format_ARGB32_Premultiplied);
    canvas.fill(QColor(96, 112, 128));
    QPainter p(&canvas);
    p.drawPixmap(24, 24, shot);
    // The painter must let go of the image before it is written.
    p.end();
    canvas.save(path);
    std::printf("%s\n", qPrintable(path));
}

// Sends the enter event straight to the widget, because no pointer moves here.
void hover(QWidget* w)
{
    QEnterEvent e(QPointF(1, 1), QPointF(1, 1), w->mapToGlobal(QPointF(1, 1)));
    QApplication::sendEvent(w, &e);
}

DeskNet::ChatLine line(const QString& text, bool mine)
{
    DeskNet::ChatLine l;
    l.text = text;
    l.mine = mine;
    l.at = 1700000000000.0;
    return l;
}

} // namespace

int main(int argc, char** argv)
{
    // The variables must point into the temporary directory before the application and the session
    // exist, so that paths derived from them don't lead to the user's own files. Being declared
    // first, the directory is removed last, after the panels and the session are gone.
    QTemporaryDir home;
    for (const char* var : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        qputenv(var, home.path().toUtf8());
    // Qt picks its platform plugin when QApplication is constructed, so the default has to be in
    // place by then. A value from the caller is kept.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("panel-shots");
    QDir().mkpath(out);

    DeskNet net(DeskNet::Services{});
    DeskNet::Person me;
    me.id = "me1";
    me.name = "小满";
    me.uid = "204816";
    me.coins = 128;
    me.outfit = QJsonObject{{"hair", QJsonObject{{"id", "pony"}, {"color", "#3a2a20"}}},
                            {"top", QJsonObject{{"color", "#2f6f5e"}}}};
    net.me = me;
    // The kind repeats every three items and the sender every two, so the six mails show each kind
    // from both senders.
    for (int i = 0; i < 6; ++i) {
        DeskNet::MailItem m;
        m.kind = i % 3 == 0 ? "file" : i % 3 == 1 ? "dm" : "letter";
        m.fromName = i % 2 ? "阿青" : "镇长办公室";
        m.text = i % 3 == 0 ? "周报-第三季度定稿.pdf" : "明天下午三点，茶馆见？顺便把上次借的书带来。";
        m.at = 1700000000.0 + i * 3600;
        net.mails << m;
    }
    const QStringList names = {"阿青", "老周", "Mika", "糖糖", "一只很长很长名字的猫"};
    // The ids run from f0 to f4. The search hit below refers to f1, and the chat lines are stored
    // under f0, which the whisper window opens later.
    for (int i = 0; i < names.size(); ++i)
        net.friends << DeskNet::Friend{QString("f%1").arg(i), names.at(i), QString("10000%1").arg(i),
                                       i % 2 == 0};
    net.searchQ = "老周";
    net.searchDone = true;
    net.searchHit = DeskNet::SearchHit{"f1", "老周", "100001", true, false};
    net.dms.insert("f0", {line("在吗？", false), line("在的，刚开完会", true),
                          line("晚上一起下五子棋？我新学了一个开局，想找人试试。", false),
                          line("好呀，八点？", true)});

    SettingsPanel settings(net);
    for (const QString tab : {"me", "mail", "friends", "rooms", "settings"}) {
        settings.root()->selectTab(tab);
        settings.window()->show();
        save(settings.window(), out + "/settings-" + tab + ".png");
    }

    // The end of the preferences, and a search that found nobody.
    settings.root()->selectTab("settings");
    // The scroll bar cuts the value to its maximum, so any number beyond it means the end.
    settings.root()->scroller()->verticalScrollBar()->setValue(10000);
    save(settings.window(), out + "/settings-settings-end.png");
    // From here on the session is changed for good: the pictures above need the hit and the
    // friends, so they have to be taken before this.
    net.searchHit.reset();
    net.searchQ = "没这人";
    net.friends.clear();
    settings.root()->selectTab("friends");
    save(settings.window(), out + "/settings-friends-none.png");

    AskSheet sheet;
    // The actions are left empty because no button is pressed; only the looks matter.
    sheet.show("退出登录？", "退出后桌面上就看不到朋友了，网页那边也会一起退出。",
               {{"取消", false, {}}, {"退出", true, {}}}, false, nullptr);
    save(sheet.window(), out + "/sheet-row.png");
    sheet.show(
        "黑名单（3 人）", "被拉黑的人看不到你在桌面上的状态，TA 的发言和悄悄话也不会进来。",
        {{"解除 阿青", false, {}}, {"解除 老周", false, {}}, {"解除 糖糖", false, {}}, {"关闭", false, {}}},
        true, nullptr);
    save(sheet.window(), out + "/sheet-column.png");

    GamePicker picker(net);
    picker.show(me, nullptr);
    // The highlight is set after show and just before the picture, so that one tile appears in its
    // hovered state.
    hover(picker.body()->cells().at(3));
    save(picker.window(), out + "/picker.png");

    WhisperPanel whisper(net);
    DeskNet::Person friendPerson;
    friendPerson.id = "f0";
    friendPerson.name = "阿青";
    whisper.show(friendPerson, nullptr);
    save(whisper.window(), out + "/whisper.png");
    friendPerson.id = "nobody";
    friendPerson.name = "Mika";
    // No chat lines are stored under this id, and without a person in the session the window shows
    // its empty state. This stays last, since the earlier pictures use net.me.
    net.me.reset();
    whisper.show(friendPerson, nullptr);
    save(whisper.window(), out + "/whisper-empty.png");
    return 0;
}
