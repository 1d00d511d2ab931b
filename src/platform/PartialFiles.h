#pragma once

#include <QString>
#include <QtGlobal>
#include <functional>

// What the program leaves in the Downloads folder while a file arrives, and clearing away what no
// running program is writing any more (a run was killed, or it crashed). Every arrival writes under a
// hidden name of its own and removes it on failure and on a normal quit. Several copies of the program
// may run at once (one per session) and share a Downloads folder, so age says nothing about whether a
// partial file is still being written: its writer marks it with an exclusive flock for as long as it
// writes, and only unmarked files are swept.
namespace platform {

// The hidden name of a file being received over the local network: ".收到的文件-" followed by the
// 16 lowercase hex digits of `random` and ".part".
QString receivingFileName(quint64 random);

// Marks the partial file just created at `path`, open at `fd`, as being written: an exclusive flock on
// the descriptor, held until the descriptor is closed (keep it open until the file has left its hidden
// name). False when the file cannot be locked, or when `path` no longer names the open file (another
// copy's sweep took it between its creation and the lock); the caller then drops the file descriptor
// and tries a new name. Any thread.
bool markBeingWritten(int fd, const QString& path);

// Removes from `folder` what no running program is writing, and nothing else:
// - regular files named exactly as receivingFileName() names them and that no process holds locked,
//   whatever their age;
// - regular files named exactly as the web window names a download's place (".青苔坞下载中-" and
//   six ASCII letters or digits) or the engine's file beside it (the same with ".download"). The web
//   engine writes these and cannot take the lock, so the web window holds it on the empty file that
//   reserves the place while the download runs. The engine replaces that file with the finished one a
//   moment before the window moves it away, so an unlocked one also has to have been last changed two
//   seconds or more before `beforeMs` (milliseconds since 1970) to go; the engine's file goes only when
//   its place is not locked and it is as old;
// - folders under the web window's name (earlier versions downloaded into one) that hold nothing but
//   regular files, with those files, when all of them were last changed as long before `beforeMs`.
// Only what belongs to this user is touched. Symbolic links are never followed or removed. Returns how
// many files and folders went. Any thread.
int removeStalePartials(const QString& folder, qint64 beforeMs);

// removeStalePartials() on the Downloads folder (DownloadsFolder::shared()) for what was changed before
// this call, on a thread of the global pool so that start-up does not wait for the disk. `removed`, if
// given, is called on that thread with the count.
void removeStalePartialsInBackground(std::function<void(int removed)> removed = {});

} // namespace platform
