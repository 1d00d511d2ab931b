#include "platform/TrayWatch.h"

#include "platform/XcbConnection.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>
#include <QGuiApplication>

#include <xcb/xcb.h>

#include <cstdlib>

namespace platform {

namespace {

const QString kWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");

// The number of the X screen the program shows on, as DISPLAY names it (":0.1" is screen 1).
QByteArray screenNumber()
{
    const QByteArray display = qgetenv("DISPLAY");
    const qsizetype dot = display.lastIndexOf('.');
    const qsizetype colon = display.lastIndexOf(':');
    return dot > colon ? display.mid(dot + 1) : QByteArray("0");
}

// Follows the tray host on the session bus and the XEmbed tray's selection. A new XEmbed tray
// announces itself to every client with a MANAGER message on the root window (which Qt listens to
// already); one that goes away destroys the window that held the selection.
class DesktopTray final : public TrayWatch, public QAbstractNativeEventFilter {
public:
    DesktopTray()
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (bus.isConnected()) {
            auto* watcher = new QDBusServiceWatcher(kWatcher, bus,
                                                    QDBusServiceWatcher::WatchForRegistration |
                                                        QDBusServiceWatcher::WatchForUnregistration,
                                                    this);
            connect(watcher, &QDBusServiceWatcher::serviceRegistered, this, [this] { setOnBus(true); });
            connect(watcher, &QDBusServiceWatcher::serviceUnregistered, this, [this] { setOnBus(false); });
            onBus_ = bus.interface() && bus.interface()->isServiceRegistered(kWatcher);
        }
        c_ = qtXcbConnection();
        if (c_) {
            selection_ = atomNamed(c_, "_NET_SYSTEM_TRAY_S" + screenNumber());
            manager_ = atomNamed(c_, "MANAGER");
            qGuiApp->installNativeEventFilter(this);
            watchOwner();
        }
        available_ = onBus_ || owner_ != XCB_NONE;
    }
    ~DesktopTray() override
    {
        if (c_)
            qGuiApp->removeNativeEventFilter(this);
    }

    bool available() const override { return available_; }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (type != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        switch (event->response_type & 0x7F) {
        case XCB_CLIENT_MESSAGE: {
            const auto* m = static_cast<const xcb_client_message_event_t*>(message);
            if (m->type == manager_ && m->format == 32 && m->data.data32[1] == selection_)
                changedOwner();
            break;
        }
        case XCB_DESTROY_NOTIFY:
            if (static_cast<const xcb_destroy_notify_event_t*>(message)->window == owner_ &&
                owner_ != XCB_NONE)
                changedOwner();
            break;
        default:
            break;
        }
        return false; // Qt's own tray icon follows the same events
    }

private:
    // Finds the selection's owner, and asks to hear of its window going.
    void watchOwner()
    {
        owner_ = XCB_NONE;
        xcb_get_selection_owner_reply_t* reply =
            xcb_get_selection_owner_reply(c_, xcb_get_selection_owner(c_, selection_), nullptr);
        if (reply) {
            owner_ = reply->owner;
            std::free(reply);
        }
        if (owner_ == XCB_NONE)
            return;
        const uint32_t mask[] = {XCB_EVENT_MASK_STRUCTURE_NOTIFY};
        xcb_change_window_attributes(c_, owner_, XCB_CW_EVENT_MASK, mask);
        // The tray may have gone before the server took the request above, and then no word of its
        // going comes: a question asked after it tells whether the window was still there.
        xcb_generic_error_t* error = nullptr;
        xcb_get_window_attributes_reply_t* still =
            xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, owner_), &error);
        if (!still)
            owner_ = XCB_NONE;
        std::free(still);
        std::free(error);
    }
    void changedOwner()
    {
        watchOwner();
        update();
    }
    void setOnBus(bool on)
    {
        onBus_ = on;
        update();
    }
    void update()
    {
        const bool now = onBus_ || owner_ != XCB_NONE;
        if (now == available_)
            return;
        available_ = now;
        Q_EMIT changed(now);
    }

    xcb_connection_t* c_ = nullptr;
    xcb_atom_t selection_ = XCB_ATOM_NONE;
    xcb_atom_t manager_ = XCB_ATOM_NONE;
    xcb_window_t owner_ = XCB_NONE;
    bool onBus_ = false;
    bool available_ = false;
};

} // namespace

std::unique_ptr<TrayWatch> TrayWatch::create()
{
    return std::make_unique<DesktopTray>();
}

} // namespace platform
