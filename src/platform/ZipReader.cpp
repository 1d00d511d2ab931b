/*
 * Implements ZipReader on a libzip archive opened read-only over the caller's bytes. open() checks
 * the archive and its entry count before a reader exists, so contains() and read() can rely on a
 * valid handle. Both find entries by name without regard to case.
 */
#include "platform/DocLibs.h"

#include <zip.h>

namespace platform {

// A reader on libzip.
class Libzip final : public ZipReader {
public:
    struct Handle;
    explicit Libzip(std::unique_ptr<Handle> handle);
    ~Libzip() override;

    static std::unique_ptr<ZipReader> open(const QByteArray& bytes);

    std::optional<QByteArray> read(const QString& name, qint64 maxBytes) const override;
    bool contains(const QString& name) const override;

private:
    std::unique_ptr<Handle> handle_;
};

struct Libzip::Handle {
    zip_t* archive = nullptr;
    ~Handle()
    {
        // Discarding closes the archive without writing anything back.
        if (archive)
            zip_discard(archive);
    }
};

Libzip::Libzip(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
Libzip::~Libzip() = default;

std::unique_ptr<ZipReader> Libzip::open(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return nullptr;
    zip_error_t error;
    zip_error_init(&error);
    // The 0 leaves the buffer with the caller: libzip reads from it in place and does not free it.
    zip_source_t* source = zip_source_buffer_create(bytes.constData(), zip_uint64_t(bytes.size()), 0, &error);
    if (!source) {
        zip_error_fini(&error);
        return nullptr;
    }
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    zip_error_fini(&error);
    if (!archive) {
        // Only a successful open takes over the source; after a failure it still has to be freed
        // here.
        zip_source_free(source);
        return nullptr;
    }
    auto handle = std::make_unique<Handle>();
    // Owned before the entry count is checked, so the early return below also closes the archive.
    handle->archive = archive;
    const zip_int64_t entries = zip_get_num_entries(archive, 0);
    if (entries < 0 || entries > kMaxEntries)
        return nullptr;
    return std::make_unique<Libzip>(std::move(handle));
}

bool Libzip::contains(const QString& name) const
{
    return zip_name_locate(handle_->archive, name.toUtf8().constData(), ZIP_FL_NOCASE) >= 0;
}

std::optional<QByteArray> Libzip::read(const QString& name, qint64 maxBytes) const
{
    const zip_int64_t index = zip_name_locate(handle_->archive, name.toUtf8().constData(), ZIP_FL_NOCASE);
    if (index < 0)
        return std::nullopt;
    zip_stat_t st;
    zip_stat_init(&st);
    // Refuses an entry early when its declared size is already too large, before anything is
    // inflated.
    if (zip_stat_index(handle_->archive, zip_uint64_t(index), 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE) &&
        st.size > zip_uint64_t(maxBytes))
        return std::nullopt;
    zip_file_t* file = zip_fopen_index(handle_->archive, zip_uint64_t(index), 0);
    if (!file)
        return std::nullopt;
    // The header's size is only a claim: read in chunks and stop one byte past the limit.
    QByteArray out;
    char buffer[64 * 1024];
    bool ok = true;
    for (;;) {
        const zip_int64_t n = zip_fread(file, buffer, sizeof buffer);
        if (n < 0) {
            // Leaves the loop instead of returning, so that the entry is closed below; the partial
            // content is then dropped.
            ok = false;
            break;
        }
        if (n == 0)
            break;
        // Tested before appending, so `out` never grows past maxBytes. With a limit of 70000, a
        // full first chunk of 65536 leaves room for 4464 more; exactly 70000 is accepted.
        if (out.size() + n > maxBytes) {
            ok = false;
            break;
        }
        out.append(buffer, qsizetype(n));
    }
    zip_fclose(file);
    if (!ok)
        return std::nullopt;
    return out;
}

doclibs::Zip doclibs::zip()
{
    return {.open = &Libzip::open};
}

} // namespace platform
