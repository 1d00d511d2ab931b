/*
 * Holds the badge label, sends each change to the desktop's launcher as a D-Bus signal and then
 * runs the watchers' callbacks. setLabel() drives this in a fixed order, storing the label before
 * publishing it, so watchers find the new value in place.
 */
#include "platform/AppBadge.h"

#include "platform/Installed.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QGuiApplication>
#include <QVariantMap>

namespace platform {

namespace {
Installed<AppBadge> installed;
} // namespace

void AppBadge::setLabel(const std::optional<QString>& label)
{
    if (label == label_)
        return;
    label_ = label;
    publish(label_);
    // Copied: a watcher may add another.
    const std::vector<Watcher> watchers = watchers_;
    for (const Watcher& w : watchers) {
        if (w.context)
            w.fn();
    }
    // Watchers whose context is gone are dropped only here, after the loop, thus at the next
    // change of label.
    std::erase_if(watchers_, [](const Watcher& w) { return !w.context; });
}

void AppBadge::watch(QObject* context, std::function<void()> fn)
{
    watchers_.push_back({context, std::move(fn)});
}

AppBadge& AppBadge::shared()
{
    return installed.orDefault<LauncherBadge>();
}

void AppBadge::install(AppBadge* badge)
{
    installed.install(badge);
}

void LauncherBadge::publish(const std::optional<QString>& label)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    qint64 count = 0;
    if (label) {
        qsizetype digits = 0;
        while (digits < label->size() && label->at(digits) >= u'0' && label->at(digits) <= u'9')
            ++digits;
        // Only leading digits count: "99+" gives 99, while a label without them, such as "new",
        // gives 0, as does a number too big for 64 bits. A count of 0 is sent as not visible.
        count = label->left(digits).toLongLong();
    }
    QString entry = QGuiApplication::desktopFileName();
    if (entry.isEmpty())
        entry = QStringLiteral("cn.orlo.zell");
    QDBusMessage update = QDBusMessage::createSignal(QStringLiteral("/cn/orlo/zell/LauncherEntry"),
                                                     QStringLiteral("com.canonical.Unity.LauncherEntry"),
                                                     QStringLiteral("Update"));
    update << QStringLiteral("application://") + entry + QStringLiteral(".desktop")
           << QVariantMap{{QStringLiteral("count"), count},
                          {QStringLiteral("count-visible"), label.has_value() && count > 0}};
    bus.send(update);
}

} // namespace platform
