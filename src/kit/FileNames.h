#pragma once

#include <QString>
#include <QUrl>

// Names for files that arrive from outside (web downloads, data links from the town page, files
// received over the local network). Every such file lands in one folder under a cleaned name and never
// replaces anything that is already there.

// Cleans a proposed name into a single, non-empty, visible file name: "/" and ":" become "-", control
// characters (NUL, line breaks, tabs, C1 …) and the bidirectional controls (U+061C, U+200E, U+200F,
// U+202A–U+202E, U+2066–U+2069) go, white space and line breaks are trimmed from both ends, and so are
// leading dots (a name from outside neither hides itself nor takes the form of the program's own hidden
// names). An empty result becomes "青苔坞下载". A name longer than 232 bytes of UTF-8 is shortened by
// whole characters from the end of its stem, keeping an extension of up to 32 bytes, so that the free
// names of uniquePath still fit the file system's 255. Nothing else changes. Any thread.
QString safeFileName(const QString& name);

// A path in the folder of `path` where nothing exists at the moment of the call: `path` itself when it
// is free, else "stem 2.ext" … "stem 999.ext", else "stem-<whole seconds since 1970>.ext" (read from
// platform::Clock), and should that exist as well, "stem-<seconds>-2.ext" and so on. A folder and a
// dangling symbolic link count as taken. Creates nothing, reserves nothing. Any thread.
QString uniquePath(const QString& path);
// The same for a file URL.
QUrl uniqueURL(const QUrl& fileUrl);

// A short Chinese reason for a file operation that failed with this errno value.
QString fileErrorText(int error);

// Moves a finished file (`from`, in the same file system) into `folder` under the free name that
// `uniquePath` gives for safeFileName(proposedName), with the mode a new file of the user's gets
// (0666 less the umask), whatever mode it was written with. The move never replaces an existing item: when
// another writer takes the name first, the next free name is tried. On success `path` is the final
// path; on failure `path` is empty, `error` says why in Chinese (also when `from` itself was removed
// meanwhile) and `from` is left in place.
struct PlacedFile {
    QString path;
    QString error;
};
PlacedFile moveToFreeName(const QString& from, const QString& folder, const QString& proposedName);

// Writes `bytes` as a new file in `folder` under the free name that `uniquePath` gives for
// safeFileName(proposedName). The file is created exclusively (never replacing anything, never
// following a symbolic link); when another writer takes the name first, the next free name is tried.
// A write that fails removes the new file. On success `path` is the file's path; on failure `path` is
// empty and `error` says why in Chinese.
PlacedFile writeToFreeName(const QByteArray& bytes, const QString& folder, const QString& proposedName);
