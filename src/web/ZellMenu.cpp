/*
 * Builds the context menu from the view's last request: editing actions, link actions when a link
 * was hit, then reload and inspect. Editing goes straight to the page, link actions to the desktop
 * workspace, and the last two to the controller. Nothing runs until an entry is triggered, so each
 * handler keeps its own copy of the link or a guarded pointer.
 */
#include "web/ZellMenu.h"

#include "platform/TextRules.h"
#include "platform/Workspace.h"
#include "session/Config.h"
#include "web/NavigationPolicy.h"
#include "web/ZellWindow.h"

#include <QMenu>
#include <QPointer>
#include <QWebEngineContextMenuRequest>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace {

using Flag = QWebEngineContextMenuRequest::EditFlag;

void addEdit(QMenu* menu, QWebEnginePage* page, const QString& text, QWebEnginePage::WebAction action,
             bool enabled)
{
    QAction* item = menu->addAction(text);
    item->setEnabled(enabled);
    QObject::connect(item, &QAction::triggered, page, [page = QPointer(page), action] {
        if (page)
            page->triggerAction(action);
    });
}

} // namespace

QMenu* zellContextMenu(QWebEngineView* view, ZellWindowController* controller)
{
    // The view is the parent, so the menu goes with it at the latest; ZellView has it deleted on
    // closing.
    auto* menu = new QMenu(view);
    QWebEnginePage* page = view->page();
    const QWebEngineContextMenuRequest* request = view->lastContextMenuRequest();
    // Without a request no flag is set, and the three editing entries appear disabled.
    const QWebEngineContextMenuRequest::EditFlags flags =
        request ? request->editFlags() : QWebEngineContextMenuRequest::EditFlags();
    addEdit(menu, page, QStringLiteral("复制"), QWebEnginePage::Copy, flags.testFlag(Flag::CanCopy));
    addEdit(menu, page, QStringLiteral("粘贴"), QWebEnginePage::Paste, flags.testFlag(Flag::CanPaste));
    addEdit(menu, page, QStringLiteral("全选"), QWebEnginePage::SelectAll, flags.testFlag(Flag::CanSelectAll));

    // An empty address, from a missing request or a click beside any link, leaves out the whole
    // link section.
    const QUrl link = request ? platform::withoutUserInfo(request->linkUrl()) : QUrl();
    if (link.isValid() && !link.isEmpty()) {
        menu->addSeparator();
        QObject::connect(menu->addAction(QStringLiteral("复制链接地址")), &QAction::triggered, menu,
                         [link] { platform::Workspace::shared().copyText(link.toString(QUrl::FullyEncoded)); });
        // Asks the rule newWindowRequested() also uses, with the choice counted as the user's own.
        // Any verdict but OpenOutside leaves the entry out, while copying stays available.
        if (decideNavigation(link, Config::baseURL(), false, true) == NavigationDecision::OpenOutside) {
            QObject::connect(menu->addAction(QStringLiteral("用浏览器打开")), &QAction::triggered, menu,
                             [link] { platform::Workspace::shared().openUrl(link); });
        }
    }

    menu->addSeparator();
    const QPointer<ZellWindowController> owner(controller);
    QObject::connect(menu->addAction(QStringLiteral("重新载入")), &QAction::triggered, menu, [owner] {
        if (owner)
            owner->reload();
    });
    menu->addSeparator();
    QObject::connect(menu->addAction(QStringLiteral("检查元素")), &QAction::triggered, menu, [owner] {
        if (owner)
            owner->inspect();
    });
    return menu;
}
