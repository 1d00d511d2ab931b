#pragma once

#include <QString>
#include <atomic>
#include <cstddef>
#include <list>
#include <memory>
#include <optional>
#include <qpdf/InputSource.hh>
#include <string>
#include <sys/types.h>
#include <vector>

namespace platform {

// A file as qpdf reads a PDF from it. It stays open between reads; the files of all documents of the
// process share a budget of open files well under the process's limit (OpenFileBudget.h), and past it
// the file read longest ago is closed, and opened again when it is next read. So the documents whose pages a merge copies stay
// open while the merged file is written, however many there are. Reads go through a small buffer of the
// file's own, at positions kept here, so moving about the file costs no call to the system.
//
// A file opened again must be the one first opened (same file, size and time of change): a file moved,
// replaced or changed meanwhile is not read, and lost() says so.
//
// Reads come from the thread that owns the document; the budget itself may be shared by documents of
// several threads.
class PdfInputFile final : public InputSource {
public:
    // The file at `path`, opened; null when it cannot be opened or is no regular file.
    static std::shared_ptr<PdfInputFile> open(const QString& path);
    ~PdfInputFile() override;
    PdfInputFile(const PdfInputFile&) = delete;
    PdfInputFile& operator=(const PdfInputFile&) = delete;

    // The path as given to open().
    const QString& path() const { return path_; }
    // Whether a read failed because the file could no longer be opened, or was no longer the same file.
    bool lost() const { return lost_; }

    // The files' budget of open files (OpenFileBudget.h).
    class Budget;

    qpdf_offset_t findAndSkipNextEOL() override;
    std::string const& getName() const override;
    qpdf_offset_t tell() override;
    void seek(qpdf_offset_t offset, int whence) override;
    void rewind() override;
    size_t read(char* buffer, size_t length) override;
    void unreadCh(char ch) override;

private:
    struct Identity {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        long long changedNs = 0;
        bool operator==(const Identity& o) const
        {
            return device == o.device && inode == o.inode && size == o.size && changedNs == o.changedNs;
        }
    };
    friend class Budget;

    PdfInputFile(QString path, std::string name, Identity identity);
    static std::optional<Identity> identify(int fd);
    // The open file's descriptor, opening it again when it was closed for the budget; marks the file as
    // being read until done() is called.
    int descriptor();
    void done();
    // With the budget's lock held: reads from the open descriptor `fd` from now on.
    void adopt(int fd);
    // With the budget's lock held, and the file not being read.
    void close();
    // Reads up to `length` bytes at `at` from the file, past the buffer.
    size_t readAt(qpdf_offset_t at, char* into, size_t length);

    QString path_;
    std::string name_;
    Identity identity_;
    int fd_ = -1;
    std::atomic<bool> reading_ = false; // set with the budget's lock held
    bool lost_ = false;
    std::list<PdfInputFile*>::iterator place_; // in the budget's list, while open
    qpdf_offset_t position_ = 0;
    std::vector<char> buffer_;
    qpdf_offset_t bufferAt_ = 0; // the file's position of buffer_'s first byte
};

} // namespace platform
