// Only the std::shared_ptr interfaces of qpdf are used.
#define POINTERHOLDER_TRANSITION 4

#include "platform/PictureShrinker.h"

#include "platform/Jpeg2000Codec.h"
#include "platform/JpegCodec.h"
#include "platform/PicturePlacements.h"
#include "platform/PictureSamples.h"
#include "platform/WorkRelay.h"

#include <QSize>
#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <qpdf/Buffer.hh>
#include <qpdf/Pipeline.hh>
#include <qpdf/Pl_Buffer.hh>
#include <qpdf/Pl_Flate.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <stdexcept>
#include <string>

namespace platform {

namespace {

// A content stream is rewritten whole to move its inline images out, so only streams up to this size.
constexpr long long kInlineContentLimit = 32LL << 20;
// What the pictures under way on helper threads may hold together.
constexpr qint64 kHelperBudget = 96LL << 20;
// A picture whose new size holds more than this is encoded on the calling thread as its rows arrive
// instead of being gathered for a helper.
constexpr qint64 kGatheredBytes = 16LL << 20;
// What libjpeg may hold for one picture (a progressive file keeps all of its coefficients), and OpenJPEG.
constexpr long long kJpegMemory = 160LL << 20;
constexpr long long kJpeg2000Memory = 160LL << 20;
// A page is drawn instead of shrinking a picture of it only when the renderer, which decodes pictures
// whole, can hold that picture.
constexpr qint64 kDrawablePixels = 16'000'000;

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

bool has(const std::vector<std::string>& names, const char* name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

long long integerOf(QPDFObjectHandle dict, const char* key)
{
    QPDFObjectHandle v = dict.getKey(key);
    return v.isInteger() ? v.getIntValue() : 0;
}

// Counts bytes as they stream by.
class ByteCount final : public Pipeline {
public:
    ByteCount() : Pipeline("byte count", nullptr) {}
    void write(unsigned char const*, size_t len) override { count_ += len; }
    void finish() override {}
    size_t count() const { return count_; }

private:
    size_t count_ = 0;
};

// Keeps the data of a small stream, giving up past `cap` bytes.
class SmallData final : public Pipeline {
public:
    explicit SmallData(size_t cap) : Pipeline("small data", nullptr), cap_(cap) {}
    void write(unsigned char const* data, size_t len) override
    {
        if (len > cap_ - data_.size())
            throw std::length_error("more data than expected");
        data_.append(reinterpret_cast<const char*>(data), qsizetype(len));
    }
    void finish() override {}
    const QByteArray& data() const { return data_; }

private:
    size_t cap_;
    QByteArray data_;
};

struct ColourSpace {
    int components = 0;     // of a stored pixel; 0 when a JPEG cannot carry this space
    bool lab = false;       // lightness first, then two colour axes (of the table's colours when indexed)
    int baseComponents = 0; // indexed: of a colour in the table
    QByteArray palette;
    QPDFObjectHandle base; // indexed: the space the table's colours are in
};

ColourSpace withComponents(int n)
{
    ColourSpace space;
    space.components = n;
    return space;
}

ColourSpace deviceSpace(const std::string& name)
{
    if (name == "/DeviceGray" || name == "/CalGray" || name == "/Separation")
        return withComponents(1);
    if (name == "/Lab") {
        ColourSpace lab = withComponents(3);
        lab.lab = true;
        return lab;
    }
    if (name == "/DeviceRGB" || name == "/CalRGB")
        return withComponents(3);
    if (name == "/DeviceCMYK")
        return withComponents(4);
    return {};
}

ColourSpace indexedSpace(QPDFObjectHandle space);

// The colour space of a picture, when its values can travel in a JPEG: one, three or four components.
ColourSpace colourSpaceOf(QPDFObjectHandle space, bool allowIndexed)
{
    if (space.isName())
        return space.getName() == "/Separation" ? ColourSpace{} : deviceSpace(space.getName());
    if (!space.isArray() || space.getArrayNItems() < 1 || !space.getArrayItem(0).isName())
        return {};
    const std::string family = space.getArrayItem(0).getName();
    if (family == "/ICCBased") {
        QPDFObjectHandle profile = space.getArrayItem(1);
        const long long n = profile.isStream() ? integerOf(profile.getDict(), "/N") : 0;
        return n == 1 || n == 3 || n == 4 ? withComponents(int(n)) : ColourSpace{};
    }
    if (family == "/DeviceN") {
        QPDFObjectHandle inks = space.getArrayItem(1);
        const int n = inks.isArray() ? inks.getArrayNItems() : 0;
        return n == 1 || n == 3 || n == 4 ? withComponents(n) : ColourSpace{};
    }
    if (family == "/Indexed" || family == "/I")
        return allowIndexed ? indexedSpace(space) : ColourSpace{};
    return deviceSpace(family);
}

ColourSpace indexedSpace(QPDFObjectHandle space)
{
    if (space.getArrayNItems() != 4)
        return {};
    ColourSpace indexed;
    indexed.base = space.getArrayItem(1);
    const ColourSpace base = colourSpaceOf(indexed.base, false);
    QPDFObjectHandle highest = space.getArrayItem(2);
    if (base.components == 0 || !highest.isInteger() || highest.getIntValue() < 0 ||
        highest.getIntValue() > 255)
        return {};
    const qsizetype size = qsizetype(highest.getIntValue() + 1) * base.components;
    QPDFObjectHandle lookup = space.getArrayItem(3);
    if (lookup.isString()) {
        const std::string table = lookup.getStringValue();
        indexed.palette = QByteArray(table.data(), qsizetype(std::min<size_t>(table.size(), size_t(size))));
    } else if (lookup.isStream()) {
        SmallData table(size_t(size) + 4096);
        bool filtered = false;
        if (!lookup.pipeStreamData(&table, &filtered, 0, qpdf_dl_generalized, true))
            return {};
        indexed.palette = table.data().left(size);
    } else {
        return {};
    }
    // Viewers take missing entries as 0.
    indexed.palette.append(QByteArray(size - indexed.palette.size(), '\0'));
    indexed.components = 1;
    indexed.baseComponents = base.components;
    indexed.lab = base.lab;
    return indexed;
}

// How a JPEG stores colours of a space: RGB-like spaces as luminance and colour, Lab as it is with its
// colour axes at half size, CMYK with its colour at half size and its black whole.
JpegLayout layoutFor(int colours, bool lab)
{
    switch (colours) {
    case 1:
        return JpegLayout::Grey;
    case 3:
        return lab ? JpegLayout::LuminanceFirst : JpegLayout::Rgb;
    default:
        return JpegLayout::CmykHalfColour;
    }
}

// A picture side for `scale` of its pixels: never more than it has, never none. A tiny fraction over a
// whole pixel is rounding, not a pixel more.
int side(long long pixels, double scale)
{
    return int(
        std::clamp<double>(std::ceil(double(pixels) * std::min(scale, 1.0) - 1e-6), 1.0, double(pixels)));
}

// Decoders of JPEG and JPEG 2000 halve a picture's size for a fraction of the work: the most halvings (up to
// `most`) that leave at least the target, where a picture needing barely more than a halving (within 1 %)
// makes do with it; the target is brought to that size then.
int halvingsFor(long long width, long long height, QSize& target, int most)
{
    const auto halved = [](long long side, int n) { return ((side - 1) >> n) + 1; };
    int n = 0;
    while (n < most && halved(width, n + 1) >= target.width() * 0.99 &&
           halved(height, n + 1) >= target.height() * 0.99)
        ++n;
    target = QSize(int(std::min<long long>(target.width(), halved(width, n))),
                   int(std::min<long long>(target.height(), halved(height, n))));
    return n;
}

// Where the rows of a picture at its new size go: a JPEG of its colour channels and, with an alpha
// channel last, a Flate stream of that; or, for a soft mask, one Flate stream of its single channel.
class RowEncoder {
public:
    RowEncoder(QSize size, JpegLayout layout, bool alpha, bool flate, int quality)
        : width_(size.width()), colours_(componentsOf(layout)), alpha_(alpha)
    {
        if (flate) {
            alphaBuffer_ = std::make_unique<Pl_Buffer>("mask");
            alphaFlate_ = std::make_unique<Pl_Flate>("mask", alphaBuffer_.get(), Pl_Flate::a_deflate);
            return;
        }
        jpeg_ = std::make_unique<JpegEncoder>(size.width(), size.height(), layout, quality);
        if (alpha) {
            alphaBuffer_ = std::make_unique<Pl_Buffer>("alpha");
            alphaFlate_ = std::make_unique<Pl_Flate>("alpha", alphaBuffer_.get(), Pl_Flate::a_deflate);
            colourRow_.resize(size_t(width_) * size_t(colours_));
            alphaRow_.resize(size_t(width_));
        }
    }

    bool writeRow(const unsigned char* row)
    {
        if (!jpeg_) {
            alphaFlate_->write(row, size_t(width_));
            return true;
        }
        if (!alpha_)
            return jpeg_->writeRow(row);
        for (int x = 0; x < width_; ++x) {
            std::copy_n(row + size_t(x) * size_t(colours_ + 1), colours_,
                        &colourRow_[size_t(x) * size_t(colours_)]);
            alphaRow_[size_t(x)] = row[size_t(x) * size_t(colours_ + 1) + size_t(colours_)];
        }
        alphaFlate_->write(alphaRow_.data(), alphaRow_.size());
        return jpeg_->writeRow(colourRow_.data());
    }

    // The picture's data and, with alpha, the mask's; false when encoding failed.
    bool finish(QByteArray& picture, QByteArray& alpha)
    {
        if (alphaFlate_) {
            alphaFlate_->finish();
            const std::shared_ptr<Buffer> data = alphaBuffer_->getBufferSharedPointer();
            (jpeg_ ? alpha : picture) =
                QByteArray(reinterpret_cast<const char*>(data->getBuffer()), qsizetype(data->getSize()));
        }
        if (!jpeg_)
            return true;
        std::optional<QByteArray> encoded = jpeg_->finish();
        if (!encoded)
            return false;
        picture = std::move(*encoded);
        return true;
    }

private:
    int width_;
    int colours_;
    bool alpha_;
    std::unique_ptr<JpegEncoder> jpeg_;
    std::unique_ptr<Pl_Buffer> alphaBuffer_;
    std::unique_ptr<Pl_Flate> alphaFlate_;
    std::vector<unsigned char> colourRow_;
    std::vector<unsigned char> alphaRow_;
};

// Hands a picture's decoded samples row by row to an unpacker and a resampler. Gives up past `cap` bytes,
// so a small stream that inflates to gigabytes stops being read long before it fills memory.
class SampleSink final : public Pipeline {
public:
    SampleSink(const SampleUnpacker& unpacker, AreaResampler& resampler, size_t cap)
        : Pipeline("sample sink", nullptr), unpacker_(unpacker), resampler_(resampler),
          rowBytes_(size_t(unpacker.layout().rowBytes())), cap_(cap),
          unpacked_(size_t(unpacker.layout().width) * size_t(unpacker.layout().channels()))
    {
    }
    void write(unsigned char const* data, size_t len) override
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
    void finish() override {}

private:
    void row(const unsigned char* stored)
    {
        unpacker_.unpack(stored, unpacked_.data());
        if (!resampler_.addRow(unpacked_.data()))
            throw std::runtime_error("encoding failed");
    }
    const SampleUnpacker& unpacker_;
    AreaResampler& resampler_;
    size_t rowBytes_;
    size_t cap_;
    size_t received_ = 0;
    std::string partial_;
    std::vector<unsigned char> unpacked_;
};

// The filters of a stream that a helper thread undoes itself: hex text, then Flate, each optional, and how
// the rows were predicted before compression (PNG predictors only).
struct FlateRows {
    bool hex = false;
    bool flate = false;
    int predictor = 1; // 1: none; 10-15: PNG, a filter type before each row
    int colours = 1;
    int bits = 8;
    int columns = 1;
};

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

} // namespace

// One picture to re-encode. Made and applied on the calling thread; run() may go to a helper and touches
// only the fields below `image`.
struct PictureShrinker::Job {
    QPDFObjectHandle image;
    QPDFObjectHandle indexedBase; // set for an indexed picture: its colours' space
    bool mask = false;            // a soft mask: grey, kept lossless unless it was a JPEG
    bool fromJpeg = false;
    bool fromJpeg2000 = false;
    const char* deviceSpace = nullptr; // the colour space to state, for a JPEG 2000 picture that states none
    int width = 0;
    int height = 0;
    int colours = 0; // colour components written
    bool alpha = false;
    JpegLayout layout = JpegLayout::Rgb;
    bool progressive = false;
    int halvings = 0; // a JPEG or JPEG 2000 picture is decoded at its size halved so many times
    QSize target;
    int quality = 0;
    size_t storedSize = 0;
    QByteArray jpeg;                   // the picture as stored, when it is a JPEG, or
    QByteArray deflated;               // as stored, when a helper undoes its filters, or
    std::vector<unsigned char> pixels; // its rows at the new size, gathered for a helper
    SampleLayout samples;              // how the samples of a deflated picture are stored
    FlateRows rows;
    // The new data; empty when the picture stays as it is.
    QByteArray encoded;
    QByteArray encodedAlpha;

    qint64 cost() const
    {
        const qint64 out = qint64(target.width()) * target.height() * std::max(colours, 1) * 2;
        // OpenJPEG's planes at the decoded size, 4 bytes a sample, and the decoded picture, a byte a sample.
        if (fromJpeg2000)
            return jpeg.size() +
                   (((qint64(width) - 1) >> halvings) + 1) * (((qint64(height) - 1) >> halvings) + 1) *
                       colours * 5 +
                   out;
        if (!fromJpeg)
            return qint64(pixels.size()) + deflated.size() + out;
        const qint64 coefficients = progressive ? qint64(width) * height * colours * 2 : 0;
        return jpeg.size() + coefficients + out;
    }

    RowEncoder encoder() const { return RowEncoder(target, layout, alpha, mask && !fromJpeg, quality); }

    // Keeps the result when it is smaller than what is stored.
    void take(RowEncoder& out)
    {
        QByteArray picture;
        QByteArray mask;
        if (out.finish(picture, mask) && size_t(picture.size() + mask.size()) < storedSize) {
            encoded = std::move(picture);
            encodedAlpha = std::move(mask);
        }
    }

    void run()
    {
        try {
            if (fromJpeg2000)
                decodeJpeg2000Picture();
            else if (fromJpeg)
                transcode();
            else if (!deflated.isEmpty())
                inflate();
            else if (!pixels.empty())
                encodeGathered();
        } catch (...) {
            encoded.clear();
        }
        // The input is not needed any more; its memory goes now rather than when the result is taken in.
        jpeg = QByteArray();
        deflated = QByteArray();
        pixels = std::vector<unsigned char>();
    }

    // The JPEG decoder shrinks by 2, 4 or 8 almost for free while decoding, never under the target; the
    // rest is averaged as the rows arrive, and each new row goes straight into the encoder.
    void transcode()
    {
        JpegDecoder decoder(jpeg, 1 << halvings, kJpegMemory);
        if (!decoder.isValid() || decoder.components() != colours)
            return;
        RowEncoder out = encoder();
        AreaResampler resampler(decoder.width(), decoder.height(), colours, target.width(), target.height(),
                                false, [&out](const unsigned char* row) { return out.writeRow(row); });
        if (!resampler.isValid())
            return;
        while (const unsigned char* row = decoder.nextRow()) {
            if (!resampler.addRow(row))
                return;
        }
        if (resampler.isComplete())
            take(out);
    }

    // Decodes the stored data, unpacks and averages the picture down as its rows come, straight into the
    // encoder.
    void inflate()
    {
        RowEncoder out = encoder();
        SampleUnpacker unpacker(samples);
        AreaResampler resampler(width, height, samples.channels(), target.width(), target.height(), alpha,
                                [&out](const unsigned char* row) { return out.writeRow(row); });
        if (!resampler.isValid())
            return;
        const size_t expected = size_t(samples.rowBytes()) * size_t(height);
        SampleSink sink(unpacker, resampler, expected + expected / 16 + 65536);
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
        next->write(reinterpret_cast<const unsigned char*>(deflated.constData()), size_t(deflated.size()));
        next->finish();
        if (resampler.isComplete())
            take(out);
    }

    // JPEG 2000 keeps each halving of the size apart: only those needed are decoded.
    void decodeJpeg2000Picture()
    {
        const std::optional<Jpeg2000Picture> picture = decodeJpeg2000(jpeg, halvings, kJpeg2000Memory);
        if (!picture || picture->components != colours)
            return;
        RowEncoder out = encoder();
        AreaResampler resampler(picture->width, picture->height, colours, target.width(), target.height(),
                                false, [&out](const unsigned char* row) { return out.writeRow(row); });
        if (!resampler.isValid())
            return;
        const size_t rowBytes = size_t(picture->width) * size_t(colours);
        for (size_t at = 0; at + rowBytes <= picture->samples.size(); at += rowBytes)
            if (!resampler.addRow(&picture->samples[at]))
                return;
        if (resampler.isComplete())
            take(out);
    }

    void encodeGathered()
    {
        RowEncoder out = encoder();
        const size_t rowBytes = size_t(target.width()) * size_t(colours + (alpha ? 1 : 0));
        for (size_t at = 0; at + rowBytes <= pixels.size(); at += rowBytes) {
            if (!out.writeRow(&pixels[at]))
                return;
        }
        take(out);
    }
};

bool isBilevelPicture(QPDFObjectHandle image)
{
    if (!image.isStream())
        return false;
    QPDFObjectHandle dict = image.getDict();
    QPDFObjectHandle stencil = dict.getKey("/ImageMask");
    if (stencil.isBool() && stencil.getBoolValue())
        return true;
    const std::vector<std::string> filters = filtersOf(dict);
    if (has(filters, "/CCITTFaxDecode") || has(filters, "/JBIG2Decode") || has(filters, "/CCF"))
        return true;
    if (integerOf(dict, "/BitsPerComponent") != 1)
        return false;
    QPDFObjectHandle space = dict.getKey("/ColorSpace");
    const bool indexed =
        space.isArray() && space.getArrayNItems() > 0 &&
        (space.getArrayItem(0).isNameAndEquals("/Indexed") || space.getArrayItem(0).isNameAndEquals("/I"));
    return indexed || colourSpaceOf(space, false).components == 1;
}

PictureShrinker::PictureShrinker(QPDF& pdf, std::vector<QPDFPageObjectHelper> pages)
    : pdf_(pdf), pages_(std::move(pages))
{
}

PictureShrinker::~PictureShrinker() = default;

std::vector<std::pair<QPDFObjectHandle, long long>> PictureShrinker::measureAll()
{
    placements_ = std::make_unique<PicturePlacements>();
    survey_.assign(pages_.size(), PagePictures());
    pagePictures_.assign(pages_.size(), {});
    measured_.assign(pages_.size(), false);
    std::vector<std::pair<QPDFObjectHandle, long long>> inlineImageOwners;
    for (size_t p = 0; p < pages_.size(); ++p) {
        PicturePlacements::PageReport report = placements_->measure(pages_[p]);
        survey_[p].overLimit = report.overLimit;
        survey_[p].showsText = report.showsText;
        measured_[p] = report.measured;
        pagePictures_[p] = std::move(report.pictures);
        bool bilevel = !report.showsText && report.inlineImageOwners.empty() && !pagePictures_[p].empty();
        for (const QPDFObjGen& picture : pagePictures_[p])
            bilevel = bilevel && isBilevelPicture(pdf_.getObjectByObjGen(picture));
        survey_[p].bilevelScan = bilevel;
        inlineImageOwners.insert(inlineImageOwners.end(), report.inlineImageOwners.begin(),
                                 report.inlineImageOwners.end());
    }
    return inlineImageOwners;
}

const std::vector<PagePictures>& PictureShrinker::survey()
{
    if (surveyed_)
        return survey_;
    surveyed_ = true;
    // Inline images are part of their content stream; as picture XObjects they can be measured and shrunk
    // like any other. Only streams small enough to be rewritten whole are touched.
    bool moved = false;
    for (auto& [owner, bytes] : measureAll()) {
        if (bytes > kInlineContentLimit)
            continue;
        try {
            QPDFPageObjectHelper(owner).externalizeInlineImages(PicturePlacements::kInlineImageBytes, true);
            moved = true;
        } catch (...) {
        }
    }
    // The content changed: what the placements saw is out of date.
    if (moved)
        measureAll();
    return survey_;
}

bool PictureShrinker::contentOverLimit() const
{
    return std::any_of(survey_.begin(), survey_.end(), [](const PagePictures& p) { return p.overLimit; });
}

namespace {

// Whether the stream's data is a JPEG file as it stands (one DCT filter, nothing else to undo).
bool isPlainJpeg(QPDFObjectHandle dict, const std::vector<std::string>& filters)
{
    QPDFObjectHandle parms = dict.getKey("/DecodeParms");
    if (parms.isArray() && parms.getArrayNItems() == 1)
        parms = parms.getArrayItem(0);
    const bool noParms = parms.isNull() || (parms.isDictionary() && parms.getKeys().empty());
    return filters.size() == 1 && filters[0] == "/DCTDecode" && noParms;
}

// The stored layout of a picture that is not a JPEG; invalid when it cannot be read here.
SampleLayout layoutOf(QPDFObjectHandle dict, const ColourSpace& space, long long width)
{
    SampleLayout layout;
    layout.width = int(width);
    layout.components = space.components;
    layout.bits = int(integerOf(dict, "/BitsPerComponent"));
    layout.palette = space.palette;
    layout.baseComponents = space.baseComponents;
    QPDFObjectHandle decode = dict.getKey("/Decode");
    if (space.baseComponents && decode.isArray() && decode.getArrayNItems() == 2 &&
        decode.getArrayItem(0).isNumber() && decode.getArrayItem(1).isNumber()) {
        layout.decodeLow = decode.getArrayItem(0).getNumericValue();
        layout.decodeHigh = decode.getArrayItem(1).getNumericValue();
    }
    // A soft mask, when there is one, outranks a colour key.
    QPDFObjectHandle key = dict.getKey("/Mask");
    if (key.isArray() && !dict.getKey("/SMask").isStream()) {
        for (QPDFObjectHandle& v : key.getArrayAsVector()) {
            if (!v.isInteger())
                return {};
            layout.colourKey.push_back(int(std::clamp<long long>(v.getIntValue(), -1, 65536)));
        }
    }
    return layout;
}

} // namespace

std::shared_ptr<PictureShrinker::Job> PictureShrinker::prepare(QPDFObjectHandle image, double scale,
                                                               bool mask, int quality, qint64 maxPixels)
{
    if (!image.isStream() || isBilevelPicture(image))
        return nullptr;
    QPDFObjectHandle dict = image.getDict();
    const long long width = integerOf(dict, "/Width");
    const long long height = integerOf(dict, "/Height");
    if (width <= 0 || height <= 0 || width * height > maxPixels)
        return nullptr;
    const std::vector<std::string> filters = filtersOf(dict);
    if (filters.size() == 1 && filters[0] == "/JPXDecode")
        return prepareJpeg2000(image, scale, mask, quality);
    const bool jpeg = isPlainJpeg(dict, filters);
    if (!jpeg && (has(filters, "/DCTDecode") || has(filters, "/DCT") || has(filters, "/JPXDecode")))
        return nullptr;
    // A pre-blended soft mask must keep the picture's own size.
    QPDFObjectHandle smask = dict.getKey("/SMask");
    if ((smask.isStream() && smask.getDict().hasKey("/Matte")) || (mask && dict.hasKey("/Matte")))
        return nullptr;
    QPDFObjectHandle spaceObject = dict.getKey("/ColorSpace");
    const ColourSpace space =
        mask && spaceObject.isNull() ? withComponents(1) : colourSpaceOf(spaceObject, !jpeg && !mask);
    if (space.components == 0 || (mask && space.components != 1))
        return nullptr;

    auto job = std::make_shared<Job>();
    job->image = image;
    job->mask = mask;
    job->width = int(width);
    job->height = int(height);
    job->quality = quality;
    job->target = QSize(side(width, scale), side(height, scale));
    job->colours = space.baseComponents ? space.baseComponents : space.components;
    job->layout = layoutFor(job->colours, space.lab);
    if (space.baseComponents)
        job->indexedBase = space.base;
    if (jpeg) {
        const std::shared_ptr<Buffer> raw = image.getRawStreamData();
        job->jpeg = QByteArray(reinterpret_cast<const char*>(raw->getBuffer()), qsizetype(raw->getSize()));
        job->storedSize = raw->getSize();
        const std::optional<JpegHeader> header = doclibs::readJpegHeader(job->jpeg);
        if (!header || header->components != space.components || header->precision != 8 ||
            header->width != width || header->height != height)
            return nullptr;
        job->fromJpeg = true;
        job->halvings = halvingsFor(width, height, job->target, 3);
        // A CMYK JPEG without Adobe's marker keeps going without it.
        if (job->colours == 4 && !header->adobeMarker)
            job->layout = JpegLayout::Cmyk;
        job->progressive = header->progressive;
        return job;
    }
    const SampleLayout layout = layoutOf(dict, space, width);
    if (!layout.isValid())
        return nullptr;
    job->alpha = !layout.colourKey.empty();
    // A picture stored with Flate or as hex text is decoded on a helper thread; others go through qpdf's
    // filters here.
    if (const std::optional<FlateRows> rows = helperFilters(dict, filters)) {
        const std::shared_ptr<Buffer> raw = image.getRawStreamData();
        if (raw->getSize() <= kHelperBudget) {
            job->deflated =
                QByteArray(reinterpret_cast<const char*>(raw->getBuffer()), qsizetype(raw->getSize()));
            job->storedSize = raw->getSize();
            job->samples = layout;
            job->rows = *rows;
            return job;
        }
    }
    return decodeSamples(*job, layout, !filters.empty()) ? job : nullptr;
}

// A JPEG 2000 picture of a plain kind, to be decoded at a reduced size on a helper. One whose colour space
// or mask is stated inside its data, or that states a decode array, stays as it is.
std::shared_ptr<PictureShrinker::Job> PictureShrinker::prepareJpeg2000(QPDFObjectHandle image, double scale,
                                                                       bool mask, int quality)
{
    QPDFObjectHandle dict = image.getDict();
    if (mask || integerOf(dict, "/SMaskInData") != 0 || dict.hasKey("/Decode") ||
        dict.getKey("/SMask").isStream())
        return nullptr;
    const std::shared_ptr<Buffer> raw = image.getRawStreamData();
    auto job = std::make_shared<Job>();
    job->jpeg = QByteArray(reinterpret_cast<const char*>(raw->getBuffer()), qsizetype(raw->getSize()));
    const std::optional<Jpeg2000Header> header = readJpeg2000Header(job->jpeg);
    if (!header || header->width != integerOf(dict, "/Width") || header->height != integerOf(dict, "/Height"))
        return nullptr;
    QPDFObjectHandle stated = dict.getKey("/ColorSpace");
    const ColourSpace space =
        stated.isNull() ? withComponents(header->components) : colourSpaceOf(stated, false);
    if (space.components != header->components)
        return nullptr;
    if (stated.isNull())
        job->deviceSpace = header->components == 1 ? "/DeviceGray" : "/DeviceRGB";
    job->image = image;
    job->fromJpeg2000 = true;
    job->width = header->width;
    job->height = header->height;
    job->colours = header->components;
    job->layout = layoutFor(job->colours, space.lab);
    job->quality = quality;
    job->target = QSize(side(header->width, scale), side(header->height, scale));
    job->halvings = halvingsFor(header->width, header->height, job->target, header->resolutions - 1);
    job->storedSize = raw->getSize();
    return job;
}

// Decodes a picture that is not a JPEG here, through qpdf's filters, averaging it down to its new size as
// it streams out. A small result is gathered for a helper to encode; a large one is encoded row by row
// right away.
bool PictureShrinker::decodeSamples(Job& job, const SampleLayout& layout, bool filtered)
{
    ByteCount stored;
    bool attempted = false;
    if (!job.image.pipeStreamData(&stored, &attempted, 0, qpdf_dl_none, true))
        return false;
    job.storedSize = stored.count();
    const size_t rowBytes = size_t(job.target.width()) * size_t(layout.channels());
    std::unique_ptr<RowEncoder> direct;
    if (qint64(rowBytes) * job.target.height() > kGatheredBytes)
        direct = std::make_unique<RowEncoder>(job.encoder());
    else
        job.pixels.reserve(rowBytes * size_t(job.target.height()));
    SampleUnpacker unpacker(layout);
    AreaResampler resampler(job.width, job.height, layout.channels(), job.target.width(), job.target.height(),
                            job.alpha, [&](const unsigned char* row) {
                                if (direct)
                                    return direct->writeRow(row);
                                job.pixels.insert(job.pixels.end(), row, row + rowBytes);
                                return true;
                            });
    if (!resampler.isValid())
        return false;
    // A little trailing data past the picture is tolerated; far more means the stream is not this picture.
    const size_t expected = size_t(layout.rowBytes()) * size_t(job.height);
    SampleSink sink(unpacker, resampler, expected + expected / 16 + 65536);
    if (!job.image.pipeStreamData(&sink, &attempted, 0, qpdf_dl_generalized, true) ||
        (filtered && !attempted) || !resampler.isComplete())
        return false;
    if (direct)
        job.take(*direct);
    return true;
}

void PictureShrinker::apply(Job& job)
{
    if (job.encoded.isEmpty())
        return;
    try {
        const bool flate = job.mask && !job.fromJpeg;
        job.image.replaceStreamData(job.encoded.toStdString(),
                                    QPDFObjectHandle::newName(flate ? "/FlateDecode" : "/DCTDecode"),
                                    QPDFObjectHandle::newNull());
        QPDFObjectHandle dict = job.image.getDict();
        dict.replaceKey("/Width", QPDFObjectHandle::newInteger(job.target.width()));
        dict.replaceKey("/Height", QPDFObjectHandle::newInteger(job.target.height()));
        dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
        dict.removeKey("/SMaskInData");
        if (job.deviceSpace)
            dict.replaceKey("/ColorSpace", QPDFObjectHandle::newName(job.deviceSpace));
        if (job.indexedBase.isInitialized()) {
            dict.replaceKey("/ColorSpace", job.indexedBase);
            dict.removeKey("/Decode");
        }
        if (job.alpha) {
            QPDFObjectHandle mask = pdf_.newStream(job.encodedAlpha.toStdString());
            QPDFObjectHandle m = mask.getDict();
            m.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
            m.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
            m.replaceKey("/Width", QPDFObjectHandle::newInteger(job.target.width()));
            m.replaceKey("/Height", QPDFObjectHandle::newInteger(job.target.height()));
            m.replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceGray"));
            m.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
            m.replaceKey("/Filter", QPDFObjectHandle::newName("/FlateDecode"));
            dict.replaceKey("/SMask", mask);
            dict.removeKey("/Mask");
        }
        shrunk_.insert(job.image.getObjGen());
    } catch (...) {
    }
}

const std::vector<PagePictures>& PictureShrinker::shrink(double dpi, int jpegQuality, qint64 maxPixels)
{
    survey();
    // The scale each picture needs: what its largest placement needs at dpi; a soft mask needs what its
    // picture's placement needs of its own pixels.
    std::map<QPDFObjGen, double> scales;
    std::set<QPDFObjGen> masks;
    try {
        for (const auto& [picture, size] : placements_->measuredPictures()) {
            if (!(size > 0))
                continue;
            const double scale = size / 72.0 * dpi;
            scales[picture] = std::max(scales[picture], scale);
            QPDFObjectHandle dict = pdf_.getObjectByObjGen(picture).getDict();
            QPDFObjectHandle smask = dict.getKey("/SMask");
            if (!smask.isStream())
                continue;
            const double w = double(integerOf(dict, "/Width"));
            const double h = double(integerOf(dict, "/Height"));
            const double mw = double(integerOf(smask.getDict(), "/Width"));
            const double mh = double(integerOf(smask.getDict(), "/Height"));
            if (mw > 0 && mh > 0) {
                double& maskScale = scales[smask.getObjGen()];
                maskScale = std::max(maskScale, scale * std::max(w / mw, h / mh));
                masks.insert(smask.getObjGen());
            }
        }
    } catch (...) {
    }
    // Without pictures no helper thread is started.
    if (!scales.empty()) {
        WorkRelay relay(WorkRelay::defaultHelpers(), 0, kHelperBudget);
        for (const auto& [picture, scale] : scales) {
            std::shared_ptr<Job> job;
            try {
                job = prepare(pdf_.getObjectByObjGen(picture), scale, masks.count(picture) > 0, jpegQuality,
                              maxPixels);
            } catch (...) {
                // A picture that cannot be read stays as it is.
            }
            if (!job)
                continue;
            tried_.insert(picture);
            relay.submit([job](int) { job->run(); }, [this, job] { apply(*job); }, job->cost());
        }
        relay.finish();
    }
    markKeptPictures(scales);
    return survey_;
}

void PictureShrinker::markKeptPictures(const std::map<QPDFObjGen, double>& scales)
{
    for (size_t p = 0; p < pages_.size(); ++p) {
        // A page not followed to its end holds something this reader does not know; it is left alone.
        if (!measured_[p])
            continue;
        for (const QPDFObjGen& picture : pagePictures_[p]) {
            const auto scale = scales.find(picture);
            QPDFObjectHandle image = pdf_.getObjectByObjGen(picture);
            const qint64 pixels =
                integerOf(image.getDict(), "/Width") * integerOf(image.getDict(), "/Height");
            if (scale != scales.end() && scale->second < 0.999 && !tried_.count(picture) &&
                pixels <= kDrawablePixels && !isBilevelPicture(image))
                survey_[p].keptPictures = true;
        }
    }
}

} // namespace platform
