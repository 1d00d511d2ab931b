#pragma once

#include <QString>

namespace platform {

// The folder where files that arrive from outside are saved: web downloads, data links from the town
// page, files received over the local network. Any thread.
class DownloadsFolder {
public:
    virtual ~DownloadsFolder() = default;
    // The folder's path. It may not exist; it is not created (a later write fails and says so).
    virtual QString path() const = 0;

    // The folder in use: SystemDownloadsFolder unless one was installed.
    static DownloadsFolder& shared();
    // Installs a folder (not owned); nullptr returns to the system's.
    static void install(DownloadsFolder* folder);
};

// The desktop's Downloads folder (XDG_DOWNLOAD_DIR), else "Downloads" in the home folder.
class SystemDownloadsFolder final : public DownloadsFolder {
public:
    QString path() const override;
};

} // namespace platform
