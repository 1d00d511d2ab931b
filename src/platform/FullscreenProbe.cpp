/*
 * Decides from a list of windows whether another application fills the screen.
 */
#include "platform/FullscreenProbe.h"

namespace platform {

bool frontAppCoversScreen(std::optional<qint64> frontPid, qint64 ownPid, const QList<ScreenWindow>& windows,
                          QSizeF screen)
{
    if (frontPid == ownPid)
        return false;
    for (const ScreenWindow& w : windows) {
        // Without frontPid only an active window can count.
        const bool front = w.active || (frontPid && w.pid == frontPid);
        if (!front || w.pid == ownPid || w.layer != 0 || !w.size)
            continue;
        // On a 1920 x 1080 screen, 1918 x 1078 is enough.
        if (w.size->width() >= screen.width() - 2 && w.size->height() >= screen.height() - 2)
            return true;
    }
    return false;
}

} // namespace platform
