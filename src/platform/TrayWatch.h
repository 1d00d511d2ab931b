#pragma once

#include <QObject>
#include <memory>

namespace platform {

// Whether the desktop has a system tray, and when that changes: a tray can come and go while the
// program runs (a panel restarted, another desktop session), and the program offers its status menu
// elsewhere while there is none. A tray is there while a StatusNotifierItem host is on the session bus
// (the org.kde.StatusNotifierWatcher service) or an XEmbed tray holds the X display's
// _NET_SYSTEM_TRAY_S<screen> selection: the two kinds Qt's tray icon docks into. Main thread.
class TrayWatch : public QObject {
    Q_OBJECT
public:
    // The desktop's: the session bus and the X display, as far as there are any.
    static std::unique_ptr<TrayWatch> create();

    virtual bool available() const = 0;

Q_SIGNALS:
    // The answer of available() changed to `available`.
    void changed(bool available);
};

} // namespace platform
