#pragma once

#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <memory>

// How the office operations put files on disk: nothing that exists is ever replaced, no symbolic link
// is followed, and an output appears under its name only when it is complete.
namespace OfficeOps {

// Whether anything (a file, a folder, or a link, even a dangling one) is at the path.
bool pathExists(const QString& path);

// A new output file, written under a hidden temporary name in the folder it will live in and given
// its name only when complete. Dropped (the temporary removed) unless committed.
class StagedFile {
public:
    // `target` is the wanted path, normally from unique().
    explicit StagedFile(QString target);
    ~StagedFile();
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    // Creates the temporary file next to the target. False when the folder takes no new file.
    bool open();
    // Where to write, once open.
    QFile& device() { return file_; }
    // Flushes the data to disk and gives the file its name without replacing anything: when the name
    // was taken meanwhile, the next free one from unique(). Returns the final path, or an empty text
    // when that fails (the temporary is then removed).
    QString commit();
    // What went wrong, in the system's words, after open() or commit() failed.
    QString errorString() const { return error_; }

private:
    QString target_;
    QString error_;
    QString temporary_;
    QFile file_;
    int mark_ = -1; // holds the mark that the temporary is being written until it has its name
    bool committed_ = false;
};

// Writes `bytes` as a new file at `target` through a StagedFile: the final path, or an empty text when
// it cannot be written (nothing is left behind then).
QString writeStaged(const QString& target, const QByteArray& bytes);

// Moves a finished file (from a private temporary folder) to `target` or, when that name was taken
// meanwhile, the next free name; across file systems it copies. Never replaces anything. Returns the
// final path, or an empty text on failure, in which case `from` is left where it is.
QString placeFile(const QString& from, const QString& target);

// Creates a new file at `path` (failing when anything is there) and writes `bytes` into it; removes it
// again when writing fails.
bool writeNewFile(const QString& path, const QByteArray& bytes);

// A private folder (mode 0700) in the system's temporary folder for one operation, removed with
// everything in it when the object goes. Marked as in use while it exists (platform/PartialFiles.h), so
// one left by a run that ended without cleaning up goes at the next start.
class PrivateTemp {
public:
    PrivateTemp();
    ~PrivateTemp();
    PrivateTemp(const PrivateTemp&) = delete;
    PrivateTemp& operator=(const PrivateTemp&) = delete;
    bool isValid() const { return dir_ && dir_->isValid(); }
    // A path in the folder for the given file name.
    QString path(const QString& name) const { return dir_ ? dir_->filePath(name) : QString(); }

private:
    std::unique_ptr<QTemporaryDir> dir_;
    int mark_ = -1;
};

} // namespace OfficeOps
