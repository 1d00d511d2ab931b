// The bar's self-test aids: sample people for the floor, and the typing and door tests that drive the
// bar through events sent to its window and write what they see to the log.
#include "bar/BarNotices.h"
#include "bar/NookBar.h"
#include "floor/FloorView.h"
#include "kit/WidgetParts.h"
#include "platform/Clock.h"
#include "platform/MainQueue.h"
#include "platform/ScreenGeometry.h"
#include "platform/TextRules.h"
#include "session/Config.h"
#include "session/Log.h"

#include <QApplication>
#include <QGuiApplication>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QTextBoundaryFinder>
#include <QWindow>

namespace {

QString yes(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// The plain class name of an object, "nil" for none.
QString typeName(const QObject* object)
{
    // className() names the nearest class that has Q_OBJECT, so a subclass without it is logged
    // under its base's name.
    return object ? QString::fromLatin1(object->metaObject()->className()) : QStringLiteral("nil");
}

// Whole numbers with the fraction dropped.
QString whole(qreal value)
{
    return QString::number(qint64(value));
}

quint64 uptimeMs()
{
    return quint64(platform::Clock::shared().uptime() * 1000);
}

// Sends an event the way the window system would: to the window, which hands it to the view under the
// pointer or with the keyboard. False when the window has no native window to go through.
bool sendThrough(QWidget* window, QEvent* event)
{
    QWindow* handle = window ? window->windowHandle() : nullptr;
    if (!handle)
        return false;
    // sendEvent delivers before it returns and does not take the event over, which is why the
    // helpers below can pass events that live on their stack.
    QApplication::sendEvent(handle, event);
    return true;
}

// `at` is in the window's own coordinates and the global position is worked out from it. The
// window must not be null here, because it is used for that mapping before sendThrough looks at
// it.
void sendMouse(QWidget* window, QEvent::Type type, const QPointF& at, Qt::MouseButton button,
               Qt::MouseButtons buttons, quint64 timestamp)
{
    QMouseEvent event(type, at, window->mapToGlobal(at), button, buttons, Qt::NoModifier);
    event.setTimestamp(timestamp);
    sendThrough(window, &event);
}

// Sends a press with no release. A line edit inserts the event's text, so a plain character can go
// out with key 0.
void sendKey(QWidget* window, int key, const QString& text)
{
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, text);
    event.setTimestamp(uptimeMs());
    sendThrough(window, &event);
}

// The text being edited in the window: its focus widget when that is a text field.
QString editorText(QWidget* window)
{
    if (const auto* editor = qobject_cast<const QLineEdit*>(window->focusWidget()))
        return editor->text();
    // Logged when the focus is on something other than a line edit, or nowhere, so that it differs
    // from an empty field.
    return QStringLiteral("无");
}

// The sample people's display names, used in turn.
const char* const kNames[14] = {"小鹿", "Momo", "豆包", "Kiki", "南风", "Leo",  "糯米",
                                "Nana", "阿七", "Ivy",  "山楂", "Sam",  "米粒", "Tom"};

// Each part steps through its own table by remainder, so the same index gives the same outfit and
// neighbours differ. For i = 7 the skin is entry 1, the hair entry 3 ("pony") in colour 2, the top
// colour 7, the bottom colour 3 and the hat entry 1 ("wusha").
QJsonObject sampleOutfit(int i)
{
    static const char* const skins[] = {"#F6D7BE", "#EBC4A0", "#D9A87E"};
    static const char* const hairs[] = {"bun", "short", "long", "pony"};
    static const char* const hairColors[] = {"#2A2433", "#5A3A22", "#C9A44C", "#8C5A2E", "#3A3A4A"};
    static const char* const tops[] = {"#B23A2C", "#3F6B8E", "#C9A44C", "#4E7A5A",
                                       "#7A4A6B", "#2E4A6B", "#D9A24E", "#8C3A2E"};
    static const char* const bottoms[] = {"#3F5B7E", "#2A2A30", "#6B5B4A", "#4A3A5E"};
    // A null entry means no hat: "acc" is then still sent, as an empty object.
    static const char* const hats[] = {nullptr, "wusha", "cap", nullptr, "wusha", nullptr};
    const auto text = [](const char* s) { return QString::fromLatin1(s); };
    QJsonObject acc;
    if (const char* hat = hats[i % 6])
        acc.insert(QStringLiteral("head"), QJsonObject{{QStringLiteral("id"), text(hat)},
                                                       {QStringLiteral("color"), QStringLiteral("#22222A")}});
    return QJsonObject{
        {QStringLiteral("skin"), text(skins[i % 3])},
        {QStringLiteral("hair"), QJsonObject{{QStringLiteral("id"), text(hairs[i % 4])},
                                             {QStringLiteral("color"), text(hairColors[i % 5])}}},
        {QStringLiteral("top"), QJsonObject{{QStringLiteral("id"), QStringLiteral("ming")},
                                            {QStringLiteral("color"), text(tops[i % 8])}}},
        {QStringLiteral("bottom"), QJsonObject{{QStringLiteral("id"), QStringLiteral("mamian")},
                                               {QStringLiteral("color"), text(bottoms[i % 4])}}},
        {QStringLiteral("shoes"), QJsonObject{{QStringLiteral("id"), QStringLiteral("zaoxue")},
                                              {QStringLiteral("color"), QStringLiteral("#2A2A30")}}},
        {QStringLiteral("face"), QJsonObject{{QStringLiteral("cheek"), QStringLiteral("blush")}}},
        {QStringLiteral("acc"), acc},
    };
}

} // namespace

QList<DeskNet::Person> BarRoot::samplePeople(const std::optional<QString>& count)
{
    // A missing count, one that does not parse and one below 1 all end in an empty list.
    const std::optional<qint64> n = count ? platform::parseInteger(*count) : std::nullopt;
    QList<DeskNet::Person> people;
    if (!n || *n < 1)
        return people;
    // Limited while still 64 bits wide, so a huge count cannot overflow the int.
    const int total = int(std::min<qint64>(*n, kMaxFakes));
    for (int i = 0; i < total; ++i) {
        DeskNet::Person p;
        p.id = QStringLiteral("fake") + QString::number(i);
        // Names come round again after 14, so fake14 is called the same as fake0; only the id
        // tells them apart.
        p.name = QString::fromUtf8(kNames[i % 14]);
        p.at = QStringLiteral("desk");
        // One in five is away: of ten people, fake3 and fake8.
        p.act = i % 5 == 3 ? QStringLiteral("away") : QString();
        p.outfit = sampleOutfit(i);
        people << p;
    }
    return people;
}

// The reference is to one shared list, whose contents are replaced when a later call finds the
// variable changed.
const QList<DeskNet::Person>& BarRoot::fakes()
{
    // Made once from the environment; made again only if the variable was changed meanwhile, which
    // nothing but a test does.
    static std::optional<std::optional<QString>> madeFrom;
    static QList<DeskNet::Person> people;
    const std::optional<QString> value = Config::environment("ORLO_FAKE");
    // The outer optional means "never made", the inner one "variable not set"; without both, an
    // unset variable could not be told from the first call.
    if (!madeFrom || *madeFrom != value) {
        madeFrom = value;
        people = samplePeople(value);
    }
    return people;
}

// Clicks the chat field, types `text` and presses Return, logging the state before the click and
// after each of the three steps. `window` must be this widget or an ancestor of it, since the
// field's centre is mapped up to it.
void BarRoot::probe(const QString& label, QWidget* window, const QString& text, bool force)
{
    if (!window)
        return;
    const QString head = QStringLiteral("自测") + label;
    const QPointF c = QRectF(field->geometry()).translated(mapTo(window, QPoint(0, 0))).center();
    // The deepest child at the field's centre, so the log shows when something else covers the
    // field.
    const QWidget* hit = window->childAt(c.toPoint());
    Log::write(head + QStringLiteral("① isActive=") +
               yes(QGuiApplication::applicationState() == Qt::ApplicationActive) + QStringLiteral(" isKey=") +
               yes(window->isActiveWindow()) + QStringLiteral(" 可编辑=") + yes(!field->isReadOnly()) +
               QStringLiteral(" 可选中=") + yes(field->isEnabled()) + QStringLiteral(" 命中=") +
               typeName(hit) +
               // A press on the text field edits; it never moves the window.
               QStringLiteral(" 可拖=false"));

    const quint64 t = uptimeMs();
    if (window->windowHandle()) {
        // The release is stamped 50 ms after the press but sent straight after it; nothing waits
        // here.
        sendMouse(window, QEvent::MouseButtonPress, c, Qt::LeftButton, Qt::LeftButton, t);
        sendMouse(window, QEvent::MouseButtonRelease, c, Qt::LeftButton, Qt::NoButton, t + 50);
    }
    // With `force`, typing can be tried even when the click did not bring the focus to the field.
    if (force && window->focusWidget() != field)
        field->setFocus(Qt::OtherFocusReason);
    Log::write(head + QStringLiteral("② 点完 first=") + typeName(window->focusWidget()) +
               QStringLiteral(" isKey=") + yes(window->isActiveWindow()));

    // One key per character as the user sees it (a grapheme cluster).
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    // Start of the cluster not yet sent. For "a", an emoji of two UTF-16 units and "b", the
    // boundaries are 1, 3 and 4, so three keys go out and the emoji stays whole. An empty text
    // sends none.
    qsizetype from = 0;
    while (finder.toNextBoundary() != -1) {
        sendKey(window, 0, text.mid(from, finder.position() - from));
        from = finder.position();
    }
    Log::write(head + QStringLiteral("③ 打完 编辑器=") + editorText(window) + QStringLiteral(" field=") +
               field->text());
    sendKey(window, Qt::Key_Return, QStringLiteral("\r"));
    Log::write(head + QStringLiteral("④ 回车后 field=") + field->text() + QStringLiteral(" 编辑器=") +
               editorText(window));
}

// Logs where the door lies, moves the pointer onto it, and reports 0.6 s later whether it lit up
// and a tip came. The action "click" presses it as well.
void BarRoot::debugDoor(const QString& action)
{
    QWidget* window = this->window();
    // The bar must already sit inside another widget's native window, or the events would have
    // nowhere to go.
    if (window == this || !window->windowHandle()) {
        Log::write(QStringLiteral("自测门：还没窗口"));
        return;
    }
    const QRectF r = doorRectInRoot();
    const QRectF inWindow = r.translated(mapTo(window, QPoint(0, 0)));
    // The same rectangle on the screen, turned bottom-up to match the frames that BarGeometry
    // works with.
    const QRectF s =
        platform::qtToUp(QRectF(mapToGlobal(r.topLeft()), r.size()), platform::firstScreenGeometry());
    Log::write(QStringLiteral("自测门 窗口内=") + whole(r.x()) + u',' + whole(r.y()) + u' ' +
               whole(r.width()) + u'x' + whole(r.height()) + QStringLiteral(" 屏幕=") + whole(s.x()) + u',' +
               whole(s.y()));

    const QPointF p = inWindow.center();
    const quint64 t = uptimeMs();
    sendMouse(window, QEvent::MouseMove, p, Qt::NoButton, Qt::NoButton, t);
    const QPointer<BarRoot> self(this);
    // A tip from scheduleTip() starts after 0.28 s and fades in over 0.12 s, so by 0.6 s it is
    // fully there. The bar may be gone by then, hence the guarded pointer.
    platform::MainQueue::shared().after(0.6, [self] {
        if (!self)
            return;
        Log::write(QStringLiteral("自测门 悬停 doorHot=") + yes(self->floor->scene().doorHot()) +
                   QStringLiteral(" 提示=") +
                   (self->hint->isHidden() ? QStringLiteral("没弹") : QStringLiteral("弹了")));
    });
    // The click goes out at once, ahead of the delayed report above, which then describes the door
    // as it is after the click.
    if (action == QStringLiteral("click")) {
        sendMouse(window, QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton, t);
        sendMouse(window, QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton, t);
        Log::write(QStringLiteral("自测门 已点，应该去浏览器打开 ") + Config::publicSite());
    }
}
