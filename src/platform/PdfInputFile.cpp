// Only the std::shared_ptr interfaces of qpdf are used.
#define POINTERHOLDER_TRANSITION 4

#include "platform/PdfInputFile.h"

#include "platform/OpenFileBudget.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <qpdf/QPDFExc.hh>
#include <stdexcept>
#include <system_error>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// Small reads (qpdf reads objects a few dozen bytes at a time) are served from a buffer of this size;
// larger ones (stream data) go straight to the caller.
constexpr size_t kBufferSize = 8192;

// A quarter of the soft descriptor limit, kept between 8 and 256, so the rest of the process keeps
// descriptors for itself: a limit of 400 gives 100, 20 gives 8 and 4096 gives 256. An unreadable
// or unlimited limit gives 256.
std::size_t defaultBudget()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return 256;
    return std::clamp<std::size_t>(std::size_t(limit.rlim_cur / 4), 8, 256);
}

} // namespace

// The open files in the order they were last read, the least recent first.
class PdfInputFile::Budget {
public:
    static Budget& shared()
    {
        static Budget budget;
        return budget;
    }

    std::mutex mutex;
    std::list<PdfInputFile*> open; // all guarded by mutex
    std::size_t limit = defaultBudget();
    // Counts every adopt(), so a file closed to make room and opened again counts twice; closing
    // never lowers it.
    unsigned long long openings = 0;

    // Closes files read longest ago until one more fits; files being read are left open.
    void makeRoom()
    {
        // The iterator moves on before close(), which erases the file's node from this list. When
        // every file is being read nothing is closed, so the list can grow past the limit.
        for (auto it = open.begin(); open.size() >= limit && it != open.end();) {
            PdfInputFile* file = *it++;
            if (!file->reading_)
                file->close();
        }
    }
};

PdfInputFile::PdfInputFile(QString path, std::string name, Identity identity)
    : path_(std::move(path)), name_(std::move(name)), identity_(identity)
{
}

// Leaves the list under the mutex, so makeRoom() never meets a pointer to a destroyed file.
PdfInputFile::~PdfInputFile()
{
    const std::lock_guard<std::mutex> lock(Budget::shared().mutex);
    close();
}

// Device, inode, size and modification time in nanoseconds. descriptor() compares them after
// reopening by name, which catches both a replaced file and one changed in place.
std::optional<PdfInputFile::Identity> PdfInputFile::identify(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return Identity{st.st_dev, st.st_ino, st.st_size,
                    (long long)st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec};
}

std::shared_ptr<PdfInputFile> PdfInputFile::open(const QString& path)
{
    const QByteArray local = QFile::encodeName(path);
    // Without waiting: a named pipe in a file's place would otherwise hold the opening until something
    // writes into it. Only a regular file is read.
    const int fd = ::open(local.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return nullptr;
    const std::optional<Identity> identity = identify(fd);
    if (!identity) {
        ::close(fd);
        return nullptr;
    }
    std::shared_ptr<PdfInputFile> file(new PdfInputFile(path, local.toStdString(), *identity));
    Budget& budget = Budget::shared();
    const std::lock_guard<std::mutex> lock(budget.mutex);
    budget.makeRoom();
    file->adopt(fd);
    return file;
}

// The caller holds the budget's mutex and has called makeRoom(). The file joins at the end as the
// most recently read, and place_ keeps its node for splice() and erase().
void PdfInputFile::adopt(int fd)
{
    Budget& budget = Budget::shared();
    fd_ = fd;
    place_ = budget.open.insert(budget.open.end(), this);
    ++budget.openings;
}

// The caller holds the budget's mutex; taking it here would deadlock, since makeRoom() runs with
// it held. Does nothing when the file is already closed.
void PdfInputFile::close()
{
    if (fd_ < 0)
        return;
    ::close(fd_);
    fd_ = -1;
    Budget::shared().open.erase(place_);
}

int PdfInputFile::descriptor()
{
    Budget& budget = Budget::shared();
    const std::lock_guard<std::mutex> lock(budget.mutex);
    if (fd_ >= 0) {
        // Moves the node to the most recent end; splice() leaves place_ valid.
        budget.open.splice(budget.open.end(), budget.open, place_);
        reading_ = true;
        return fd_;
    }
    // Closed earlier to make room, so it is opened again by name. A failure is remembered in
    // lost_: later calls throw without trying again, even if the file comes back.
    if (!lost_) {
        budget.makeRoom();
        const int fd = ::open(name_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        const std::optional<Identity> now = fd < 0 ? std::nullopt : identify(fd);
        if (now && *now == identity_) {
            adopt(fd);
            reading_ = true;
            return fd_;
        }
        if (fd >= 0)
            ::close(fd);
        lost_ = true;
    }
    throw QPDFExc(qpdf_e_system, name_, "", position_, "the file is gone or changed since it was opened");
}

void PdfInputFile::done()
{
    reading_ = false;
}

size_t PdfInputFile::readAt(qpdf_offset_t at, char* into, size_t length)
{
    const int fd = descriptor();
    // Calls done() on return and on a throw alike; otherwise a failed read would leave reading_
    // set and makeRoom() could never close this file.
    struct Done {
        PdfInputFile* file;
        ~Done() { file->done(); }
    } done{this};
    size_t total = 0;
    while (total < length) {
        // The offset is passed with each call, so the descriptor's own position is neither used
        // nor moved. A short read continues where it stopped; only the end of the file makes the
        // result smaller than length.
        const ssize_t n = ::pread(fd, into + total, length - total, off_t(at) + off_t(total));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw QPDFExc(qpdf_e_system, name_, "", at, "read failed: " + std::generic_category().message(errno));
        if (n == 0)
            break;
        total += size_t(n);
    }
    return total;
}

// Takes what the buffer holds at position_, then reads the rest. With bytes 0 to 8191 buffered,
// 500 bytes at 8000 come as 192 from the buffer and 308 from a refill starting at 8192, leaving
// position_ at 8500.
size_t PdfInputFile::read(char* into, size_t length)
{
    last_offset = position_;
    size_t total = 0;
    const qpdf_offset_t bufferEnd = bufferAt_ + qpdf_offset_t(buffer_.size());
    if (position_ >= bufferAt_ && position_ < bufferEnd) {
        total = std::min(length, size_t(bufferEnd - position_));
        std::memcpy(into, buffer_.data() + (position_ - bufferAt_), total);
        position_ += qpdf_offset_t(total);
    }
    // unreadCh() at offset 0 can make position_ negative; nothing is read from there.
    if (total < length && position_ >= 0) {
        const size_t rest = length - total;
        size_t got = 0;
        if (rest >= kBufferSize) {
            got = readAt(position_, into + total, rest);
        } else {
            buffer_.resize(kBufferSize);
            buffer_.resize(readAt(position_, buffer_.data(), kBufferSize));
            bufferAt_ = position_;
            got = std::min(rest, buffer_.size());
            std::memcpy(into + total, buffer_.data(), got);
        }
        total += got;
        position_ += qpdf_offset_t(got);
    }
    // As a file read to its end does, the position moves to the end.
    if (total == 0 && length > 0) {
        position_ = identity_.size;
        last_offset = position_;
    }
    return total;
}

// Returns the offset of the next line end and leaves the position after the whole run of CR and
// LF. For "ab\r\n\ncd" read from 0 it returns 2 and leaves 5. Without a line end, both are the
// file's size.
qpdf_offset_t PdfInputFile::findAndSkipNextEOL()
{
    // Small enough to come from the buffer: the end of a line is mostly a few bytes away.
    char chunk[512];
    for (;;) {
        const qpdf_offset_t start = position_;
        const size_t n = read(chunk, sizeof chunk);
        if (n == 0)
            return position_;
        const char* end = chunk + n;
        const char* eol = std::find_if(static_cast<const char*>(chunk), end, [](char c) { return c == '\r' || c == '\n'; });
        // read() has already moved position_ past this chunk, so the next round goes on right
        // behind it.
        if (eol == end)
            continue;
        const qpdf_offset_t result = start + (eol - chunk);
        position_ = result + 1;
        char c = 0;
        while (read(&c, 1) == 1) {
            if (c != '\r' && c != '\n') {
                unreadCh(c);
                break;
            }
        }
        return result;
    }
}

std::string const& PdfInputFile::getName() const
{
    return name_;
}

qpdf_offset_t PdfInputFile::tell()
{
    return position_;
}

// Only position_ changes; no system call is made. SEEK_END counts from the size recorded at
// opening, and an offset past the end is accepted: the next read returns 0 and moves back to the
// end.
void PdfInputFile::seek(qpdf_offset_t offset, int whence)
{
    qpdf_offset_t to = offset;
    if (whence == SEEK_CUR)
        to += position_;
    else if (whence == SEEK_END)
        to += identity_.size;
    if (to < 0)
        throw std::runtime_error(name_ + ": seek to a negative offset");
    position_ = to;
}

void PdfInputFile::rewind()
{
    position_ = 0;
}

// The character is ignored, because the next read takes it from the buffer or the file again.
void PdfInputFile::unreadCh(char)
{
    position_ -= 1;
}

// Zero brings back the default. A lower limit closes nothing by itself; the next makeRoom() does.
void openFileBudget::setLimit(std::size_t files)
{
    PdfInputFile::Budget& budget = PdfInputFile::Budget::shared();
    const std::lock_guard<std::mutex> lock(budget.mutex);
    budget.limit = files == 0 ? defaultBudget() : files;
}

std::size_t openFileBudget::openCount()
{
    PdfInputFile::Budget& budget = PdfInputFile::Budget::shared();
    const std::lock_guard<std::mutex> lock(budget.mutex);
    return budget.open.size();
}

unsigned long long openFileBudget::openings()
{
    PdfInputFile::Budget& budget = PdfInputFile::Budget::shared();
    const std::lock_guard<std::mutex> lock(budget.mutex);
    return budget.openings;
}

} // namespace platform
