/*
 * Turns environment variables into timed scripts that drive the running shell and session. arm()
 * checks the variables once and queues a script for each one found; most go through expandThen(),
 * which opens the bar first and acts on it afterwards. The whisper script instead waits on the
 * session's changed signal. Steps run later from the main queue, so they hold the shell through a
 * QPointer and check it again when they fire.
 */
#include "app/SelfTests.h"

#include "app/DeskApp.h"
#include "app/Neighbours.h"
#include "bar/NookBar.h"
#include "kit/DeskWindow.h"
#include "panels/NookWhisper.h"
#include "platform/MainQueue.h"
#include "session/Config.h"
#include "session/Log.h"

#include <QPointer>
#include <memory>

namespace SelfTests {

namespace {

// A variable that exists with at least one character.
std::optional<QString> nonEmpty(const char* name)
{
    // Unset and set-but-empty both come out as none, so callers need a single test.
    std::optional<QString> value = Config::environment(name);
    if (value && value->isEmpty())
        return std::nullopt;
    return value;
}

void later(double seconds, std::function<void()> fn)
{
    platform::MainQueue::shared().after(seconds, std::move(fn));
}

// The bar's window as the anchor of a panel; none before the bar was made.
QWidget* barWindow(const QPointer<DeskApp>& app)
{
    // The QPointer reads null once the shell is destroyed, so a late step gets no anchor instead
    // of a dangling one.
    return app && app->widget() ? app->widget()->window() : nullptr;
}

void expand(const QPointer<DeskApp>& app)
{
    if (app)
        app->expand();
}

// Expands the bar after `seconds` and runs `then` 0.8 s after that.
void expandThen(const QPointer<DeskApp>& app, double seconds, std::function<void()> then)
{
    later(seconds, [app, then = std::move(then)] {
        expand(app);
        // Queued only after the expansion ran, so the gap counts from there: with 2.5 seconds,
        // `then` runs about 3.3 seconds after arming.
        later(0.8, then);
    });
}

void armLogins(DeskNet* net, const QString& account, const QString& pass)
{
    // All four steps are queued at once with fixed times and none waits for the one before: login
    // at 3 s, logout at 7, login at 9, verdict at 13. The second login thus has four seconds to
    // fill net->me, which alone decides the logged result.
    later(3, [net, account, pass] {
        Log::write(QStringLiteral("自测：① 先登录 ") + account);
        net->login(account, pass);
    });
    later(7, [net] {
        Log::write(QStringLiteral("自测：② 退出登录（socket 会被关掉）"));
        net->logout();
    });
    later(9, [net, account, pass] {
        Log::write(QStringLiteral("自测：③ 退出后再登录（这一步以前一点反应都没有）"));
        net->login(account, pass);
    });
    later(13, [net] {
        Log::write(QStringLiteral("自测：④ 结果 ") +
                   (net->me ? QStringLiteral("✅ 第二次登录成功，角色 ") + net->me->name
                            : QStringLiteral("❌ 第二次登录失败")));
    });
}

// Waits for the person to come online (blocked people count), then opens the bar and the whisper
// window for them and, when asked, whispers. At most once per run.
void armWhisper(const QPointer<DeskApp>& app, DeskNet* net, const Hooks& hooks, const QString& id)
{
    // Shared, because the slot outlives this call and the flag must persist from one signal to the
    // next.
    const auto fired = std::make_shared<bool>(false);
    QObject::connect(net, &DeskNet::changed, [app, net, hooks, id, fired] {
        if (*fired)
            return;
        const auto it = std::find_if(net->online.cbegin(), net->online.cend(),
                                     [&](const DeskNet::Person& p) { return p.id == id; });
        // Not online yet: the flag stays unset, so the next change looks again.
        if (it == net->online.cend())
            return;
        *fired = true;
        const DeskNet::Person& person = *it;
        // The person is captured by value, since the online list may change before the timers
        // fire. The whisper goes out about 2.6 seconds after the sighting (0.8 + 0.9 + 0.9).
        later(0.8, [app, net, hooks, person] {
            expand(app);
            later(0.9, [app, net, hooks, person] {
                // Calling an empty std::function throws, so a hook left unset just skips its
                // window.
                if (hooks.showWhisper)
                    hooks.showWhisper(person, barWindow(app));
                if (const std::optional<QString> text = nonEmpty("ORLO_DM_SAY"))
                    later(0.9, [net, id = person.id, text = *text] { net->whisper(id, text); });
            });
        });
    });
}

} // namespace

Hooks Hooks::desktop()
{
    Hooks h;
    h.showOffice = Neighbours::showOffice;
    h.runOffice = Neighbours::debugRunOffice;
    h.showSettings = Neighbours::showSettings;
    h.showWhisper = [](const DeskNet::Person& person, QWidget* above) {
        WhisperPanel::shared().show(person, above);
    };
    return h;
}

std::optional<std::pair<QString, QString>> splitAccount(const QString& value)
{
    const qsizetype colon = value.indexOf(u':');
    if (colon < 0)
        return std::nullopt;
    // Only the first colon splits: "a:b:c" gives "a" and "b:c".
    return std::pair{value.left(colon), value.mid(colon + 1)};
}

std::optional<std::pair<QString, QString>> splitToolAndPath(const QString& value)
{
    std::optional<std::pair<QString, QString>> parts = splitAccount(value);
    // Stricter than splitAccount(): ":x" and "x:" pass there but are refused here.
    if (!parts || parts->first.isEmpty() || parts->second.isEmpty())
        return std::nullopt;
    return parts;
}

void arm(DeskApp& desk, DeskNet& session, const Hooks& hooks)
{
    const QPointer<DeskApp> app(&desk);
    DeskNet* net = &session;

    if (Config::environment("ORLO_OFFICE")) {
        expandThen(app, 2.5, [app, hooks] {
            if (hooks.showOffice)
                hooks.showOffice(barWindow(app));
            // Read when the panel step runs, not while arming; without a usable "tool:path" the
            // panel opens and no tool runs.
            const std::optional<QString> go = Config::environment("ORLO_OFFICE_GO");
            const auto parts = go ? splitToolAndPath(*go) : std::nullopt;
            if (parts && hooks.runOffice)
                hooks.runOffice(parts->first, {parts->second});
        });
    }

    if (Config::environment("ORLO_OPEN"))
        later(2, [app] { expand(app); });

    if (const std::optional<QString> text = nonEmpty("ORLO_SAY")) {
        expandThen(app, 3, [app, text = *text] {
            if (!app || !app->widget())
                return;
            BarRoot* root = app->widget()->root();
            QWidget* window = root->window();
            // A widget that is its own window() has not been placed inside another window, so
            // there is none to probe through.
            if (window == root) {
                Log::write(QStringLiteral("自测：还没窗口"));
                return;
            }
            root->probe(QStringLiteral("甲·直接点"), window, text, false);
            root->probe(QStringLiteral("乙·点名编辑"), window, text, true);
        });
    }

    if (const std::optional<QString> action = nonEmpty("ORLO_DOOR")) {
        expandThen(app, 3, [app, action = *action] {
            if (app && app->widget())
                app->widget()->root()->debugDoor(action);
        });
    }

    if (const std::optional<QString> value = nonEmpty("ORLO_AUTOLOGIN")) {
        // A value without a colon arms nothing.
        if (const auto parts = splitAccount(*value))
            armLogins(net, parts->first, parts->second);
    }

    if (Config::environment("ORLO_PANEL")) {
        expandThen(app, 2.5, [app, net, hooks] {
            if (hooks.showSettings)
                hooks.showSettings(barWindow(app));
            // The search follows half a second after the settings step, about 3.8 seconds after
            // arming.
            if (const std::optional<QString> q = nonEmpty("ORLO_SEARCH"))
                later(0.5, [net, q = *q] { net->searchFriend(q); });
        });
    }

    if (const std::optional<QString> id = nonEmpty("ORLO_DM"))
        armWhisper(app, net, hooks, *id);
}

} // namespace SelfTests
