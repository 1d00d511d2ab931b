#pragma once

#include <QString>
#include <QUrl>

namespace platform {

// What the program asks of the desktop around it: open an address in the user's browser (or the
// program that handles its scheme), show a file in the file manager, put text on the clipboard. Main
// thread only. Production code reaches it through Workspace::shared(); tests install a fake.
class Workspace {
public:
    virtual ~Workspace() = default;

    // Hands the address to the desktop (xdg-open), without its user and password (withoutUserInfo).
    // False when nothing could take it.
    virtual bool openUrl(const QUrl& url) = 0;
    // Shows the file selected in a file-manager window; where no file manager answers for that, opens
    // the file's folder instead. Returns at once.
    virtual void revealFile(const QString& path) = 0;
    // Replaces the clipboard's content with plain text.
    virtual void copyText(const QString& text) = 0;

    // The workspace in use; a DesktopWorkspace made on first use unless one was installed.
    static Workspace& shared();
    // Installs a workspace (not owned); nullptr returns to the desktop.
    static void install(Workspace* workspace);
};

// The freedesktop implementation: QDesktopServices, the org.freedesktop.FileManager1 ShowItems call on
// the session bus, and the system clipboard.
class DesktopWorkspace final : public Workspace {
public:
    bool openUrl(const QUrl& url) override;
    void revealFile(const QString& path) override;
    void copyText(const QString& text) override;
};

} // namespace platform
