#pragma once

#include "kit/FileNames.h"

#include <QString>
#include <optional>
#include <sys/types.h>
#include <utility>

// Where a download of the town web window is written while it runs, and how it reaches its place. The
// web engine writes the file into the Downloads folder under a hidden name of our own: kStagingPrefix
// and six random characters, reserved by an empty file that the finished download replaces; while it
// runs, the engine's part file has kPartSuffix appended. When the engine has finished, the file moves to
// the cleaned, free name of its suggested name. Taking the name only at the end, with a move that never
// replaces anything, keeps two downloads of one name, and files that appear meanwhile, from
// overwriting each other.
//
// The reservation stays open and marked as being written (platform::markBeingWritten) until the
// download is discarded or has landed, so another copy of the program does not sweep it away.
//
// Nothing of a download is a folder: the engine may still move its part file into place for a moment
// after it has reported a failure, which would bring a removed folder back; in the Downloads folder
// itself that move leaves only the part file, which the engine removes when it drops the download.
// Main thread.
class DownloadLanding {
public:
    // The name of a download without a suggested name.
    static const QString kUnnamed;
    // How the hidden names of downloads under way begin, and what the engine appends to its part file.
    static const QString kStagingPrefix;
    static const QString kPartSuffix;

    // Reserves the hidden name in the Downloads folder for a download suggested as `suggestedName`
    // (empty: "青苔坞下载"). None when the name cannot be reserved; `error` then says why in Chinese.
    static std::optional<DownloadLanding> open(const QString& suggestedName, QString* error);

    DownloadLanding(DownloadLanding&& other) noexcept;
    DownloadLanding& operator=(DownloadLanding&& other) noexcept;
    DownloadLanding(const DownloadLanding&) = delete;
    DownloadLanding& operator=(const DownloadLanding&) = delete;
    // Removes the hidden file and the engine's part file, when they are still there.
    ~DownloadLanding();

    // The folder and file name the engine writes to.
    QString stagingFolder() const { return folder_; }
    QString stagingName() const { return stagingName_; }
    // The name the file is proposed under.
    QString proposedName() const { return proposed_; }

    // Moves the finished file to its free name in the Downloads folder and removes what is left of the
    // hidden names. The result's path is the file's final place, or empty with a reason (also when the
    // engine never put a file in the place of the reservation).
    PlacedFile land();

private:
    DownloadLanding(QString folder, QString stagingName, QString proposed);
    void discard();

    QString folder_;
    QString stagingName_; // empty once discarded
    QString proposed_;
    std::pair<dev_t, ino_t> reserved_{}; // the empty file that holds the hidden name
    int reservation_ = -1;               // open on it, marked as being written, until discarded
};
