#pragma once

class QMenu;
class QWebEngineView;
class ZellWindowController;

// The web window's context menu, in Chinese, with only what works there: 复制, 粘贴 and 全选 (each
// enabled when the engine can do it where the user clicked), on a link 复制链接地址 (the link's address
// without its user and password) and, for an address the desktop may open, 用浏览器打开 (the user's own
// choice of that address, handed to the browser as a click on it would be), then 重新载入 and, last,
// 检查元素 (the developer tools). Nothing that would only be refused (new windows, saving pages or
// links, the page source) is offered. Built for the view's last context-menu request; the menu is the
// caller's. Main thread.
QMenu* zellContextMenu(QWebEngineView* view, ZellWindowController* controller);
