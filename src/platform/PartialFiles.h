#pragma once

#include <QString>
#include <QtGlobal>
#include <functional>

// What the program leaves in the Downloads folder while a file arrives, and clearing away what an
// earlier run could not remove itself (it was killed, or it crashed). Every arrival writes under a
// hidden name of its own and removes it on failure and on a normal quit; only one copy of the program
// runs per user, so such names found at start-up are stale.
namespace platform {

// The hidden name of a file being received over the local network: ".收到的文件-" followed by the
// 16 lowercase hex digits of `random` and ".part".
QString receivingFileName(quint64 random);

// Removes from `folder` what earlier runs left of their own unfinished arrivals, and nothing else:
// - regular files named exactly as receivingFileName() names them;
// - regular files named exactly as the web window names a download's place (".青苔坞下载中-" and
//   six ASCII letters or digits) or the engine's file beside it (the same with ".download");
// - folders under the web window's name (earlier versions downloaded into one) that hold nothing but
//   regular files, with those files.
// Only what belongs to this user and was last changed two seconds or more before `beforeMs`
// (milliseconds since 1970) is touched, so what this run has begun to write stays. Symbolic links are never
// followed or removed. Returns how many files and folders went. Any thread.
int removeStalePartials(const QString& folder, qint64 beforeMs);

// removeStalePartials() on the Downloads folder (DownloadsFolder::shared()) for what was changed before
// this call, on a thread of the global pool so that start-up does not wait for the disk. `removed`, if
// given, is called on that thread with the count.
void removeStalePartialsInBackground(std::function<void(int removed)> removed = {});

} // namespace platform
