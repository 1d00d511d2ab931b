// Only the std::shared_ptr interfaces of qpdf are used.
#define POINTERHOLDER_TRANSITION 4

#include "platform/RewriteBudget.h"

#include "platform/PictureRows.h"

#include <algorithm>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform {

namespace {

// Whether the writer decodes a stream of these filters at its decode level (qpdf_dl_generalized).
bool decodedOnWrite(const std::vector<std::string>& filters)
{
    static const char* const undone[] = {"/FlateDecode",     "/Fl",  "/LZWDecode",      "/LZW",
                                         "/ASCII85Decode",   "/A85", "/ASCIIHexDecode", "/AHx",
                                         "/RunLengthDecode", "/RL"};
    return !filters.empty() && std::all_of(filters.begin(), filters.end(), [](const std::string& f) {
        return std::find(std::begin(undone), std::end(undone), f) != std::end(undone);
    });
}

// Counts decoded bytes, throwing past `cap`, which ends qpdf's decoding.
class CappedCount final : public Pipeline {
public:
    explicit CappedCount(long long cap) : Pipeline("capped count", nullptr), cap_(cap) {}
    void write(unsigned char const*, size_t len) override
    {
        count_ += (long long)len;
        if (count_ > cap_)
            throw std::length_error("stream past its budget");
    }
    void finish() override {}
    long long count() const { return std::min(count_, cap_); }

private:
    long long cap_;
    long long count_ = 0;
};

} // namespace

RewriteBudget::RewriteBudget(long long streamBytes, long long totalBytes)
    : streamBytes_(streamBytes), left_(totalBytes)
{
}

void RewriteBudget::apply(QPDF& pdf)
{
    for (QPDFObjectHandle& object : pdf.getAllObjects()) {
        if (!object.isStream() || !seen_.insert(object.getObjGen()).second || !object.getFilterOnWrite())
            continue;
        if (!decodedOnWrite(filtersOf(object.getDict())))
            continue;
        CappedCount count(std::min(streamBytes_, left_));
        bool whole = false;
        try {
            bool filtered = false;
            whole = object.pipeStreamData(&count, &filtered, 0, qpdf_dl_generalized, true) && filtered;
        } catch (...) { // NOLINT(bugprone-empty-catch): a stream qpdf cannot read is counted as not whole
        }
        left_ -= count.count();
        // A stream that does not decode whole is copied as it is too: the writer would stop at the same
        // place.
        if (!whole)
            object.setFilterOnWrite(false);
    }
}

} // namespace platform
