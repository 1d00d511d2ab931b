#pragma once

#include <QPointer>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

class QObject;

namespace platform {

// The program's badge: a short text (an unread count such as "5" or "99+") that the desktop shows on
// the program's icon. The label is kept here; each change is published to the desktop and then told to
// the watchers (the tray icon paints it). Main thread only. Production code reaches it through
// AppBadge::shared(); tests install one of their own.
class AppBadge {
public:
    virtual ~AppBadge() = default;

    // Sets the label; none removes the badge. Setting the label it already has does nothing.
    void setLabel(const std::optional<QString>& label);
    std::optional<QString> label() const { return label_; }

    // Calls `fn` after every change while `context` lives.
    void watch(QObject* context, std::function<void()> fn);

    // The badge in use; a LauncherBadge made on first use unless one was installed.
    static AppBadge& shared();
    // Installs a badge (not owned); nullptr returns to the desktop's.
    static void install(AppBadge* badge);

protected:
    // Shows the label on the desktop (none: no badge).
    virtual void publish(const std::optional<QString>& label) = 0;

private:
    struct Watcher {
        QPointer<QObject> context;
        std::function<void()> fn;
    };
    std::optional<QString> label_;
    std::vector<Watcher> watchers_;
};

// The freedesktop launcher badge: the com.canonical.Unity.LauncherEntry "Update" signal on the
// session bus for the program's desktop entry, carrying the label's leading number as the count ("99+"
// counts 99). Docks and task managers that follow it show the count; without a session bus nothing is
// sent.
class LauncherBadge final : public AppBadge {
protected:
    void publish(const std::optional<QString>& label) override;
};

// A badge that keeps its label and tells nobody outside the program (tests).
class QuietBadge final : public AppBadge {
protected:
    void publish(const std::optional<QString>&) override {}
};

} // namespace platform
