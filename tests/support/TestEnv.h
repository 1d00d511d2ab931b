#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

namespace testsupport {

// Points HOME and the XDG folders at `root` (made private), before any Qt path is read.
void isolateHome(const QString& root);

// Reads a whole file (empty when missing).
QByteArray readFile(const QString& path);

// Writes a whole file, replacing what was there; false when it cannot.
bool writeFile(const QString& path, const QByteArray& bytes);

// The names in a folder, hidden ones too, without "." and "..", sorted.
QStringList folderEntries(const QString& folder);

// Gives the item at `path` (a link itself, not what it points to) a time of last change an hour ago.
bool makeHourOld(const QString& path);

// The environment in which a test starts the program itself: on the X server of the test run, and
// without its share server, which would listen on every network.
QProcessEnvironment programEnvironment();

} // namespace testsupport
