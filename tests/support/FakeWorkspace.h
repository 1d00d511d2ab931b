#pragma once

#include "platform/DownloadsFolder.h"
#include "platform/Workspace.h"

#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

namespace testsupport {

// A workspace that records what the program asked of the desktop. Installs itself while it lives.
class FakeWorkspace final : public platform::Workspace {
public:
    FakeWorkspace();
    ~FakeWorkspace() override;

    bool openUrl(const QUrl& url) override;
    void revealFile(const QString& path) override;
    void copyText(const QString& text) override;

    QList<QUrl> opened;
    QStringList revealed;
    QString clipboard;
    int copies = 0;
};

// A Downloads folder of its own (a fresh temporary folder, or the given path), installed while the
// object lives.
class ScopedDownloads final : public platform::DownloadsFolder {
public:
    ScopedDownloads();
    explicit ScopedDownloads(const QString& path);
    ~ScopedDownloads() override;
    QString path() const override { return path_; }

private:
    QTemporaryDir dir_;
    QString path_;
};

} // namespace testsupport
