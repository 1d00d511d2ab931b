// Only the std::shared_ptr interfaces of qpdf are used.
#define POINTERHOLDER_TRANSITION 4

#include "platform/PictureRows.h"

#include "platform/PictureSamples.h"

#include <algorithm>
#include <qpdf/Buffer.hh>
#include <qpdf/Pl_Buffer.hh>
#include <qpdf/Pl_Flate.hh>
#include <stdexcept>

namespace platform {

std::vector<std::string> filtersOf(QPDFObjectHandle dict)
{
    std::vector<std::string> names;
    QPDFObjectHandle filter = dict.getKey("/Filter");
    if (filter.isName())
        names.push_back(filter.getName());
    else if (filter.isArray())
        for (QPDFObjectHandle& f : filter.getArrayAsVector())
            names.push_back(f.isName() ? f.getName() : std::string("?"));
    return names;
}

bool hasName(const std::vector<std::string>& names, const char* name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

long long integerOf(QPDFObjectHandle dict, const char* key)
{
    QPDFObjectHandle v = dict.getKey(key);
    return v.isInteger() ? v.getIntValue() : 0;
}

void SmallData::write(unsigned char const* data, size_t len)
{
    if (len > cap_ - size_t(data_.size()))
        throw std::length_error("more data than expected");
    data_.append(reinterpret_cast<const char*>(data), qsizetype(len));
}

namespace {

// Undoes PNG prediction row by row on its way to `next`.
class PngRows final : public Pipeline {
public:
    PngRows(Pipeline* next, const FlateRows& rows)
        : Pipeline("png rows", next), pixelBytes_(std::max(1, (rows.colours * rows.bits + 7) / 8)),
          rowBytes_((size_t(rows.columns) * size_t(rows.colours) * size_t(rows.bits) + 7) / 8),
          row_(rowBytes_ + 1), previous_(rowBytes_)
    {
    }
    void write(unsigned char const* data, size_t len) override
    {
        for (size_t i = 0; i < len; ++i) {
            row_[filled_++] = data[i];
            if (filled_ == row_.size()) {
                unfilter();
                filled_ = 0;
            }
        }
    }
    void finish() override { getNext()->finish(); }

private:
    void unfilter()
    {
        const int type = row_[0];
        unsigned char* x = row_.data() + 1;
        for (size_t i = 0; i < rowBytes_; ++i) {
            const int a = i >= size_t(pixelBytes_) ? x[i - size_t(pixelBytes_)] : 0;
            const int b = previous_[i];
            const int c = i >= size_t(pixelBytes_) ? previous_[i - size_t(pixelBytes_)] : 0;
            int p = 0;
            if (type == 1)
                p = a;
            else if (type == 2)
                p = b;
            else if (type == 3)
                p = (a + b) / 2;
            else if (type == 4) {
                const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
                p = pa <= pb && pa <= pc ? a : (pb <= pc ? b : c);
            }
            x[i] = (unsigned char)(x[i] + p);
        }
        std::copy(x, x + rowBytes_, previous_.begin());
        getNext()->write(x, rowBytes_);
    }
    int pixelBytes_;
    size_t rowBytes_;
    std::vector<unsigned char> row_;
    std::vector<unsigned char> previous_;
    size_t filled_ = 0;
};

// Turns hex text into the bytes it spells; white space is skipped, '>' ends it, an odd last digit counts as
// followed by 0.
class HexBytes final : public Pipeline {
public:
    explicit HexBytes(Pipeline* next) : Pipeline("hex bytes", next) {}
    void write(unsigned char const* data, size_t len) override
    {
        std::vector<unsigned char> out;
        out.reserve(len / 2 + 1);
        for (size_t i = 0; i < len && !ended_; ++i) {
            const int digit = value(data[i]);
            if (data[i] == '>')
                ended_ = true;
            if (digit < 0)
                continue;
            if (high_ < 0) {
                high_ = digit;
            } else {
                out.push_back((unsigned char)(high_ * 16 + digit));
                high_ = -1;
            }
        }
        if (!out.empty())
            getNext()->write(out.data(), out.size());
    }
    void finish() override
    {
        if (high_ >= 0) {
            const unsigned char last = (unsigned char)(high_ * 16);
            getNext()->write(&last, 1);
        }
        getNext()->finish();
    }

private:
    static int value(unsigned char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        c = (unsigned char)(c | 0x20);
        return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    }
    int high_ = -1;
    bool ended_ = false;
};

} // namespace

// The filters of a stream a helper can undo: hex text and Flate (with no prediction or PNG's), in that
// order, either or both; nothing for any other (those are decoded by qpdf).
std::optional<FlateRows> helperFilters(QPDFObjectHandle dict, const std::vector<std::string>& filters)
{
    FlateRows rows;
    size_t at = 0;
    if (at < filters.size() && (filters[at] == "/ASCIIHexDecode" || filters[at] == "/AHx")) {
        rows.hex = true;
        ++at;
    }
    if (at < filters.size() && (filters[at] == "/FlateDecode" || filters[at] == "/Fl")) {
        rows.flate = true;
        ++at;
    }
    if (at != filters.size() || at == 0)
        return std::nullopt;
    QPDFObjectHandle parms = dict.getKey("/DecodeParms");
    if (parms.isArray() && size_t(parms.getArrayNItems()) == at)
        parms = parms.getArrayItem(int(at) - 1);
    if (parms.isNull() || !rows.flate)
        return rows;
    if (!parms.isDictionary())
        return std::nullopt;
    const auto value = [&parms](const char* key, long long fallback) {
        QPDFObjectHandle v = parms.getKey(key);
        return v.isInteger() ? v.getIntValue() : fallback;
    };
    rows.predictor = int(std::clamp<long long>(value("/Predictor", 1), 0, 16));
    rows.colours = int(std::clamp<long long>(value("/Colors", 1), 1, 32));
    rows.bits = int(std::clamp<long long>(value("/BitsPerComponent", 8), 1, 16));
    rows.columns = int(std::clamp<long long>(value("/Columns", 1), 1, 1 << 24));
    if (rows.predictor != 1 && rows.predictor < 10)
        return std::nullopt;
    return rows;
}

void undoFilters(const QByteArray& stored, const FlateRows& rows, Pipeline& sink)
{
    // The stages run from the stored data to the sink: hex text, Flate, PNG rows.
    Pipeline* next = &sink;
    std::unique_ptr<PngRows> png;
    std::unique_ptr<Pl_Flate> flate;
    std::unique_ptr<HexBytes> hex;
    if (rows.predictor >= 10) {
        png = std::make_unique<PngRows>(next, rows);
        next = png.get();
    }
    if (rows.flate) {
        flate = std::make_unique<Pl_Flate>("inflate", next, Pl_Flate::a_inflate);
        next = flate.get();
    }
    if (rows.hex) {
        hex = std::make_unique<HexBytes>(next);
        next = hex.get();
    }
    next->write(reinterpret_cast<const unsigned char*>(stored.constData()), size_t(stored.size()));
    next->finish();
}

SampleSink::SampleSink(const SampleUnpacker& unpacker, AreaResampler& resampler, size_t cap)
    : Pipeline("sample sink", nullptr), unpacker_(unpacker), resampler_(resampler),
      rowBytes_(size_t(unpacker.layout().rowBytes())), cap_(cap),
      unpacked_(size_t(unpacker.layout().width) * size_t(unpacker.layout().channels()))
{
}

void SampleSink::write(unsigned char const* data, size_t len)
{
    if (len > cap_ - received_)
        throw std::length_error("stream larger than its picture");
    received_ += len;
    while (len > 0 && !resampler_.isComplete()) {
        if (partial_.empty() && len >= rowBytes_) {
            row(data);
            data += rowBytes_;
            len -= rowBytes_;
            continue;
        }
        const size_t take = std::min(rowBytes_ - partial_.size(), len);
        partial_.append(reinterpret_cast<const char*>(data), take);
        data += take;
        len -= take;
        if (partial_.size() == rowBytes_) {
            row(reinterpret_cast<const unsigned char*>(partial_.data()));
            partial_.clear();
        }
    }
}

void SampleSink::row(const unsigned char* stored)
{
    unpacker_.unpack(stored, unpacked_.data());
    if (!resampler_.addRow(unpacked_.data()))
        throw std::runtime_error("encoding failed");
}

RowEncoder::RowEncoder(QSize size, JpegLayout layout, int colours, Alpha alpha, bool flate, int quality)
    : width_(size.width()), colours_(colours), jpegColours_(componentsOf(layout)),
      alpha_(alpha != Alpha::None)
{
    if (flate) {
        alphaBuffer_ = std::make_unique<Pl_Buffer>("mask");
        alphaFlate_ = std::make_unique<Pl_Flate>("mask", alphaBuffer_.get(), Pl_Flate::a_deflate);
        return;
    }
    jpeg_ = std::make_unique<JpegEncoder>(size.width(), size.height(), layout, quality);
    if (alpha_ || colours_ != jpegColours_)
        colourRow_.assign(size_t(width_) * size_t(jpegColours_), 0);
    if (alpha_)
        alphaRow_.resize(size_t(width_));
    if (alpha == Alpha::Lossy) {
        alphaJpeg_ = std::make_unique<JpegEncoder>(size.width(), size.height(), JpegLayout::Grey, quality);
    } else if (alpha == Alpha::Lossless) {
        alphaBuffer_ = std::make_unique<Pl_Buffer>("alpha");
        alphaFlate_ = std::make_unique<Pl_Flate>("alpha", alphaBuffer_.get(), Pl_Flate::a_deflate);
    }
}

RowEncoder::~RowEncoder() = default;
RowEncoder::RowEncoder(RowEncoder&&) noexcept = default;

bool RowEncoder::writeRow(const unsigned char* row)
{
    if (!jpeg_) {
        alphaFlate_->write(row, size_t(width_));
        return true;
    }
    if (colourRow_.empty())
        return jpeg_->writeRow(row);
    const size_t given = size_t(colours_) + (alpha_ ? 1 : 0);
    for (size_t x = 0; x < size_t(width_); ++x) {
        std::copy_n(row + x * given, colours_, &colourRow_[x * size_t(jpegColours_)]);
        if (alpha_)
            alphaRow_[x] = row[x * given + size_t(colours_)];
    }
    if (alphaJpeg_ && !alphaJpeg_->writeRow(alphaRow_.data()))
        return false;
    if (alphaFlate_)
        alphaFlate_->write(alphaRow_.data(), alphaRow_.size());
    return jpeg_->writeRow(colourRow_.data());
}

bool RowEncoder::finish(QByteArray& picture, QByteArray& alpha)
{
    if (alphaFlate_) {
        alphaFlate_->finish();
        const std::shared_ptr<Buffer> data = alphaBuffer_->getBufferSharedPointer();
        (jpeg_ ? alpha : picture) =
            QByteArray(reinterpret_cast<const char*>(data->getBuffer()), qsizetype(data->getSize()));
    }
    if (!jpeg_)
        return true;
    if (alphaJpeg_) {
        std::optional<QByteArray> mask = alphaJpeg_->finish();
        if (!mask)
            return false;
        alpha = std::move(*mask);
    }
    std::optional<QByteArray> encoded = jpeg_->finish();
    if (!encoded)
        return false;
    picture = std::move(*encoded);
    return true;
}

} // namespace platform
