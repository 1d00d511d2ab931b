#pragma once

#include "web/FileNames.h"

#include <QString>
#include <optional>

// Where a download of the town web window is written while it runs, and how it reaches its place. The
// web engine writes into a fresh hidden folder of its own inside the Downloads folder; when it has
// finished, the file moves into the Downloads folder under the cleaned, free name of its suggested
// name. Taking the name only at the end, with a move that never replaces anything, keeps two downloads
// of one name, and files that appear meanwhile, from overwriting each other. Main thread.
class DownloadLanding {
public:
    // The name of a download without a suggested name.
    static const QString kUnnamed;

    // Makes the hidden folder in the Downloads folder for a download suggested as `suggestedName`
    // (empty: "青苔坞下载"). None when the folder cannot be made; `error` then says why in Chinese.
    static std::optional<DownloadLanding> open(const QString& suggestedName, QString* error);

    DownloadLanding(DownloadLanding&& other) noexcept;
    DownloadLanding& operator=(DownloadLanding&& other) noexcept;
    DownloadLanding(const DownloadLanding&) = delete;
    DownloadLanding& operator=(const DownloadLanding&) = delete;
    // Removes the hidden folder with whatever is left in it.
    ~DownloadLanding();

    // The folder and file name the engine writes to.
    QString stagingFolder() const { return staging_; }
    QString stagingName() const { return stagingName_; }
    // The name the file is proposed under.
    QString proposedName() const { return proposed_; }

    // Moves the finished file into the Downloads folder under its free name and removes the hidden
    // folder. The result's path is the file's final place, or empty with a reason.
    PlacedFile land();

private:
    DownloadLanding(QString folder, QString staging, QString proposed);
    void discard();

    QString folder_;
    QString staging_;
    QString stagingName_;
    QString proposed_;
};
