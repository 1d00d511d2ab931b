// Only the std::shared_ptr interfaces of qpdf are used.
#define POINTERHOLDER_TRANSITION 4

#include "platform/PictureShrinker.h"

#include "platform/Jpeg2000Codec.h"
#include "platform/JpegCodec.h"
#include "platform/PictureColours.h"
#include "platform/PictureJob.h"
#include "platform/PicturePlacements.h"
#include "platform/PictureRows.h"
#include "platform/PictureSamples.h"
#include "platform/WorkRelay.h"

#include <QSize>
#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <qpdf/Buffer.hh>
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
// OpenJPEG's planes up to which a JPEG 2000 picture is decoded at twice the size it needs (see
// prepareJpeg2000).
constexpr qint64 kSharperJpeg2000Planes = 64LL << 20;
// A page is drawn instead of shrinking a picture of it only when the renderer, which decodes pictures
// whole, can hold that picture.
constexpr qint64 kDrawablePixels = 16'000'000;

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

} // namespace

bool isBilevelPicture(QPDFObjectHandle image)
{
    if (!image.isStream())
        return false;
    QPDFObjectHandle dict = image.getDict();
    QPDFObjectHandle stencil = dict.getKey("/ImageMask");
    if (stencil.isBool() && stencil.getBoolValue())
        return true;
    const std::vector<std::string> filters = filtersOf(dict);
    if (hasName(filters, "/CCITTFaxDecode") || hasName(filters, "/JBIG2Decode") || hasName(filters, "/CCF"))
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
        survey_[p].contentBytes = report.contentBytes;
        survey_[p].showsText = report.showsText;
        survey_[p].showsPictures = !report.pictures.empty() || report.showsInlineImages;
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
        } catch (...) { // NOLINT(bugprone-empty-catch): inline pictures qpdf cannot move stay inline
        }
    }
    // The content changed: what the placements saw is out of date.
    if (moved)
        measureAll();
    return survey_;
}

namespace {

// Whether the stream's data is a JPEG file as it stands (one DCT filter, nothing else to undo): the colour
// transform its parameters state (0 or 1), -1 when they state none; nothing for any other stream.
std::optional<int> plainJpegTransform(QPDFObjectHandle dict, const std::vector<std::string>& filters)
{
    if (filters.size() != 1 || filters[0] != "/DCTDecode")
        return std::nullopt;
    QPDFObjectHandle parms = dict.getKey("/DecodeParms");
    if (parms.isArray() && parms.getArrayNItems() == 1)
        parms = parms.getArrayItem(0);
    if (parms.isNull())
        return -1;
    if (!parms.isDictionary())
        return std::nullopt;
    int transform = -1;
    for (const std::string& key : parms.getKeys()) {
        QPDFObjectHandle value = parms.getKey(key);
        if (key != "/ColorTransform" || !value.isInteger())
            return std::nullopt;
        transform = value.getIntValue() != 0 ? 1 : 0;
    }
    return transform;
}

// Whether a viewer told `transform` reads the colours of a JPEG as its decoder here does. Adobe's marker
// outranks the parameter, and a single component has nothing to transform.
bool readAlike(const JpegHeader& header, int transform)
{
    return transform < 0 || header.components == 1 || header.adobeMarker ||
           header.transformed == (transform == 1);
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
        layout.decode = std::make_pair(decode.getArrayItem(0).getNumericValue(),
                                       decode.getArrayItem(1).getNumericValue());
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

std::shared_ptr<PictureJob> PictureShrinker::prepare(QPDFObjectHandle image, double scale, bool mask,
                                                     int quality, qint64 maxPixels)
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
    const std::optional<int> transform = plainJpegTransform(dict, filters);
    const bool jpeg = transform.has_value();
    if (!jpeg &&
        (hasName(filters, "/DCTDecode") || hasName(filters, "/DCT") || hasName(filters, "/JPXDecode")))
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

    auto job = std::make_shared<PictureJob>();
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
    if (space.twoInks) {
        const QPDFObjectHandle three =
            jpeg ? QPDFObjectHandle()
                 : withUnpaintedInk(pdf_, space.baseComponents ? space.base : spaceObject);
        if (!three.isInitialized())
            return nullptr;
        (space.baseComponents ? job->indexedBase : job->threeInks) = three;
    }
    if (jpeg) {
        const std::shared_ptr<Buffer> raw = image.getRawStreamData();
        job->jpeg = QByteArray(reinterpret_cast<const char*>(raw->getBuffer()), qsizetype(raw->getSize()));
        job->storedSize = raw->getSize();
        const std::optional<JpegHeader> header = doclibs::readJpegHeader(job->jpeg);
        if (!header || header->components != space.components || header->precision != 8 ||
            header->width != width || header->height != height || !readAlike(*header, *transform))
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
std::shared_ptr<PictureJob> PictureShrinker::prepareJpeg2000(QPDFObjectHandle image, double scale, bool mask,
                                                             int quality)
{
    QPDFObjectHandle dict = image.getDict();
    // Transparency inside the data is taken as it stands (1), not pre-blended with the colours (2).
    const long long maskInData = integerOf(dict, "/SMaskInData");
    if (mask || maskInData < 0 || maskInData > 1 || dict.hasKey("/Decode") ||
        dict.getKey("/SMask").isStream())
        return nullptr;
    const bool alpha = maskInData == 1;
    const std::shared_ptr<Buffer> raw = image.getRawStreamData();
    auto job = std::make_shared<PictureJob>();
    job->jpeg = QByteArray(reinterpret_cast<const char*>(raw->getBuffer()), qsizetype(raw->getSize()));
    const std::optional<Jpeg2000Header> header = readJpeg2000Header(job->jpeg);
    if (!header || header->width != integerOf(dict, "/Width") || header->height != integerOf(dict, "/Height"))
        return nullptr;
    const int colours = header->components - (alpha ? 1 : 0);
    QPDFObjectHandle stated = dict.getKey("/ColorSpace");
    const ColourSpace space = stated.isNull() ? withComponents(colours) : colourSpaceOf(stated, false);
    if ((colours != 1 && colours != 3) || space.components != colours)
        return nullptr;
    if (stated.isNull())
        job->deviceSpace = colours == 1 ? "/DeviceGray" : "/DeviceRGB";
    job->image = image;
    job->fromJpeg2000 = true;
    job->alpha = alpha;
    job->width = header->width;
    job->height = header->height;
    job->colours = colours;
    job->layout = layoutFor(job->colours, space.lab);
    job->quality = quality;
    job->target = QSize(side(header->width, scale), side(header->height, scale));
    job->halvings = halvingsFor(header->width, header->height, job->target, header->resolutions - 1);
    // JPEG 2000's own halving sharpens what it keeps; averaging keeps closer to the picture, and what it
    // makes stores smaller as JPEG. Where OpenJPEG's planes at twice the size stay small, the last halving is
    // left to the averaging.
    const auto planes = [&](int n) {
        return (((qint64(header->width) - 1) >> n) + 1) * (((qint64(header->height) - 1) >> n) + 1) *
               header->components * 4;
    };
    if (job->halvings > 0 && planes(job->halvings - 1) <= kSharperJpeg2000Planes)
        --job->halvings;
    job->storedSize = raw->getSize();
    return job;
}

// Decodes a picture that is not a JPEG here, through qpdf's filters, averaging it down to its new size as
// it streams out. A small result is gathered for a helper to encode; a large one is encoded row by row
// right away.
bool PictureShrinker::decodeSamples(PictureJob& job, const SampleLayout& layout, bool filtered)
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

void PictureShrinker::apply(PictureJob& job)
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
        if (job.threeInks.isInitialized()) {
            dict.replaceKey("/ColorSpace", job.threeInks);
            // The added ink is stored as 0 and decoded as such.
            QPDFObjectHandle decode = dict.getKey("/Decode");
            if (decode.isArray()) {
                std::vector<QPDFObjectHandle> ranges = decode.getArrayAsVector();
                ranges.push_back(QPDFObjectHandle::newInteger(0));
                ranges.push_back(QPDFObjectHandle::newInteger(1));
                dict.replaceKey("/Decode", QPDFObjectHandle::newArray(ranges));
            }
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
            m.replaceKey("/Filter",
                         QPDFObjectHandle::newName(job.fromJpeg2000 ? "/DCTDecode" : "/FlateDecode"));
            dict.replaceKey("/SMask", mask);
            dict.removeKey("/Mask");
        }
        shrunk_.insert(job.image.getObjGen());
    } catch (...) { // NOLINT(bugprone-empty-catch): a picture qpdf cannot rewrite stays as it is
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
    } catch (...) { // NOLINT(bugprone-empty-catch): pictures of a page qpdf cannot read are not shrunk
    }
    // Without pictures no helper thread is started.
    if (!scales.empty()) {
        WorkRelay relay(WorkRelay::defaultHelpers(), 0, kHelperBudget);
        for (const auto& [picture, scale] : scales) {
            std::shared_ptr<PictureJob> job;
            try {
                job = prepare(pdf_.getObjectByObjGen(picture), scale, masks.count(picture) > 0, jpegQuality,
                              maxPixels);
            } catch (...) { // NOLINT(bugprone-empty-catch): see below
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
