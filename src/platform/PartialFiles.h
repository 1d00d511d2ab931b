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

// Partial files that must not outlive the run even when it is ended at once. Their owners remove them
// on failure and on a clean quit; a second quit signal ends the run before that (QuitSignals), and its
// handler first removes every file named here. Up to kRememberedPartialFiles at once.
constexpr int kRememberedPartialFiles = 64;
// Names the partial file at `path` (an absolute path), best before it is made, so that no signal comes
// between its making and its naming (a name that is never made is harmless: removing it fails). Returns
// a ticket for forgetPartialFile(), or -1 when every place is taken (the file is then left to its owner
// and to the next start's sweep). Any thread.
int rememberPartialFile(const QString& path);
// The file of the ticket has left its hidden name, or is gone: it is no longer removed at the end.
// Call it after the rename or the removal. A ticket of -1 does nothing. Any thread.
void forgetPartialFile(int ticket);
// Removes every remembered partial file. Safe to call in a signal handler (it only reads and unlinks);
// a place being changed at that moment is skipped. Returns how many it removed.
int removeRememberedPartialFiles() noexcept;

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

// Whether a name is one the web window gives a download's place in the Downloads folder.
bool isWebDownloadPlace(const QString& name);

// Removes one web download's place (`stagingName`, named as the web window names it; any other name is
// refused) and the engine's file beside it from `folder`, at once whatever their age, unless a running
// process still holds the place locked: for a download whose writer has ended without cleaning up.
// Only this user's regular files go; links are not followed. Returns how many files went. Any thread.
int removeWebDownload(const QString& folder, const QString& stagingName);

// removeStalePartials() on the Downloads folder (DownloadsFolder::shared()) for what was changed before
// this call, on a thread of the global pool so that start-up does not wait for the disk. `removed`, if
// given, is called on that thread with the count.
void removeStalePartialsInBackground(std::function<void(int removed)> removed = {});

// The office tools write an output under a hidden name in the folder it goes to, and their other files in
// a temporary folder of their own in the system's; both marked as being written (markBeingWritten(), on
// the file, or on the folder's descriptor) for as long as the tool uses them.
//
// The hidden name of an output being written: ".orlo-" followed by the 16 lowercase hex digits of
// `random` and ".part".
QString outputPartName(quint64 random);
// The pattern of an office tool's temporary folder, for QTemporaryDir: "orlo-office-XXXXXX".
QString officeTempPattern();
// Notes `folder` as one an office tool writes an output into, so that a start after a run that ended
// without cleaning up looks there. Any thread; any copy of the program.
void noteOutputFolder(const QString& folder);
// Removes what office tools of runs that ended without cleaning up left, and nothing else: in the noted
// folders, the regular files named as outputPartName() names them that no process holds locked; in
// `tempFolder`, the folders named as officeTempPattern() makes them that no process holds locked, with
// what is in them. Only what belongs to this user is touched; symbolic links are never followed. Folders
// where nothing is being written any more are forgotten. Returns how many files and folders went. Any
// thread.
int removeStaleOfficeLeftovers(const QString& tempFolder);
// removeStaleOfficeLeftovers() on the system's temporary folder, on a thread of the global pool.
void removeStaleOfficeLeftoversInBackground(std::function<void(int removed)> removed = {});

} // namespace platform
