#include "platform/Workspace.h"

#include "platform/Installed.h"
#include "platform/TextRules.h"

#include <QClipboard>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>

namespace platform {

namespace {
Installed<Workspace> installed;
} // namespace

Workspace& Workspace::shared()
{
    return installed.orDefault<DesktopWorkspace>();
}

void Workspace::install(Workspace* workspace)
{
    installed.install(workspace);
}

bool DesktopWorkspace::openUrl(const QUrl& url)
{
    // The address reaches xdg-open on its command line, which every local user can read.
    return QDesktopServices::openUrl(withoutUserInfo(url));
}

void DesktopWorkspace::revealFile(const QString& path)
{
    const QUrl folder = QUrl::fromLocalFile(QFileInfo(path).absolutePath());
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        QDesktopServices::openUrl(folder);
        return;
    }
    // File managers that implement the freedesktop interface open a window with the file selected. The
    // call is asynchronous: a bus without such a service answers with an error, and the folder opens.
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000), QGuiApplication::instance());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [folder](QDBusPendingCallWatcher* w) {
                         if (w->isError())
                             QDesktopServices::openUrl(folder);
                         w->deleteLater();
                     });
}

void DesktopWorkspace::copyText(const QString& text)
{
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(text, QClipboard::Clipboard);
}

} // namespace platform
