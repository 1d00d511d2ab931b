// Only the std::shared_ptr interfaces of qpdf are used.
#define POINTERHOLDER_TRANSITION 4

#include "platform/DocLibs.h"

#include "platform/PicturePlacements.h"
#include "platform/WorkRelay.h"

#include <QBuffer>
#include <QIODevice>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <qpdf/Buffer.hh>
#include <qpdf/ClosedFileInputSource.hh>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <qpdf/QUtil.hh>
#include <stdexcept>

namespace platform {

// A document held by qpdf.
class QpdfFile final : public QpdfDocument {
public:
    struct State;
    explicit QpdfFile(std::unique_ptr<State> state);
    ~QpdfFile() override;

    static Opened open(const QString& path, const QStringList& passwords);
    static std::unique_ptr<QpdfDocument> createEmpty();
    static std::optional<QByteArray> rewriteTextMaps(const QByteArray& pdf, const TextMapRewrite& rewrite);

    int pageCount() const override;
    void closeFile() override;
    bool wasLocked() const override { return wasLocked_; }
    bool appendPage(const std::shared_ptr<QpdfDocument>& source, int index) override;
    bool appendJpegPage(const QByteArray& jpeg, int pixelWidth, int pixelHeight, QSizeF points) override;
    void recompressImages(double dpi, int jpegQuality, qint64 maxPixels) override;
    bool write(QIODevice& out, const WriteOptions& options) const override;

private:
    std::unique_ptr<State> d;
    bool wasLocked_ = false;
};

struct QpdfFile::State {
    std::shared_ptr<QPDF> pdf;
    // The file an opened document reads from; none for a new document.
    std::shared_ptr<ClosedFileInputSource> input;
    // The pages the document was opened with, and how many were appended since.
    std::vector<QPDFPageObjectHelper> pages;
    int appended = 0;
    // Documents whose pages were copied in: their files are read again when this one is written.
    std::vector<std::shared_ptr<QpdfDocument>> sources;
    // The document's form, made when first needed.
    std::unique_ptr<QPDFAcroFormDocumentHelper> acroForm;

    QPDFAcroFormDocumentHelper& forms()
    {
        if (!acroForm)
            acroForm = std::make_unique<QPDFAcroFormDocumentHelper>(*pdf);
        return *acroForm;
    }
};

namespace {

// Feeds qpdf's output into a Qt device. A failed write stops qpdf with an exception, which the
// caller catches.
class DevicePipeline final : public Pipeline {
public:
    explicit DevicePipeline(QIODevice& device) : Pipeline("qt device", nullptr), device_(device) {}
    void write(unsigned char const* data, size_t len) override
    {
        while (len > 0) {
            const qint64 n = device_.write(reinterpret_cast<const char*>(data), qint64(len));
            if (n <= 0)
                throw std::runtime_error("write failed");
            data += n;
            len -= size_t(n);
        }
    }
    void finish() override {}

private:
    QIODevice& device_;
};

std::shared_ptr<QPDF> newQpdf()
{
    auto pdf = std::make_shared<QPDF>();
    pdf->setSuppressWarnings(true);
    return pdf;
}

// The byte strings to try for one typed password: its UTF-8 form (AES-256 files), and its
// PDFDocEncoding form where that differs (older files hash the password in that encoding).
std::vector<std::string> passwordBytes(const QString& password)
{
    std::vector<std::string> forms;
    const std::string utf8 = password.toStdString();
    forms.push_back(utf8);
    std::string docEncoded;
    if (QUtil::utf8_to_pdf_doc(utf8, docEncoded) && docEncoded != utf8)
        forms.push_back(docEncoded);
    return forms;
}

bool isPasswordError(const QPDFExc& e)
{
    return e.getErrorCode() == qpdf_e_password;
}

} // namespace

QpdfFile::QpdfFile(std::unique_ptr<State> state) : d(std::move(state)) {}
QpdfFile::~QpdfFile() = default;

QpdfFile::Opened QpdfFile::open(const QString& path, const QStringList& passwords)
{
    const QByteArray file = path.toLocal8Bit();
    Opened result;
    std::shared_ptr<ClosedFileInputSource> input;
    const auto tryOpen = [&](const char* password) -> std::shared_ptr<QPDF> {
        auto pdf = newQpdf();
        input = std::make_shared<ClosedFileInputSource>(file.constData());
        input->stayOpen(true);
        pdf->processInputSource(input, password);
        return pdf;
    };
    std::shared_ptr<QPDF> pdf;
    bool locked = false;
    try {
        pdf = tryOpen(nullptr);
    } catch (const QPDFExc& e) {
        if (!isPasswordError(e))
            return result;
        locked = true;
    } catch (...) {
        return result;
    }
    if (locked) {
        for (const QString& password : passwords) {
            for (const std::string& bytes : passwordBytes(password)) {
                try {
                    pdf = tryOpen(bytes.c_str());
                    break;
                } catch (...) {
                }
            }
            if (pdf)
                break;
        }
        if (!pdf) {
            result.status = OpenStatus::Locked;
            return result;
        }
    }
    auto state = std::make_unique<State>();
    state->pdf = std::move(pdf);
    state->input = std::move(input);
    try {
        // Reading the page tree now makes a broken tree fail here rather than halfway through a copy.
        state->pages = QPDFPageDocumentHelper(*state->pdf).getAllPages();
    } catch (...) {
        return result;
    }
    auto document = std::make_unique<QpdfFile>(std::move(state));
    document->wasLocked_ = locked;
    result.document = std::move(document);
    result.status = OpenStatus::Opened;
    return result;
}

std::unique_ptr<QpdfDocument> QpdfFile::createEmpty()
{
    auto state = std::make_unique<State>();
    state->pdf = newQpdf();
    try {
        state->pdf->emptyPDF();
    } catch (...) {
        return nullptr;
    }
    return std::make_unique<QpdfFile>(std::move(state));
}

int QpdfFile::pageCount() const
{
    return int(d->pages.size()) + d->appended;
}

void QpdfFile::closeFile()
{
    if (d->input)
        d->input->stayOpen(false);
}

bool QpdfFile::appendPage(const std::shared_ptr<QpdfDocument>& other, int index)
{
    // Every document comes from this file's open() or createEmpty().
    const auto* source = static_cast<const QpdfFile*>(other.get());
    // Pages come from the file the source was opened from.
    if (!source || index < 0 || index >= int(source->d->pages.size()))
        return false;
    QPDFObjectHandle from = source->d->pages[size_t(index)].getObjectHandle();
    try {
        // qpdf moves attributes a page inherits from its page tree onto the page as it copies it.
        QPDFPageDocumentHelper(*d->pdf).addPage(from, false);
        ++d->appended;
    } catch (...) {
        return false;
    }
    // The copy shares its annotations with the source and no field of this document's form refers to
    // it: give it annotations of its own and enter their fields into this document's form, renamed
    // where a name is taken, so the copied page stays fillable. Should that fail, the page stays as
    // it was copied.
    try {
        QPDFObjectHandle annotations = from.getKey("/Annots");
        if (annotations.isArray() && annotations.getArrayNItems() > 0) {
            QPDFAcroFormDocumentHelper& sourceForms = source->d->forms();
            d->forms().fixCopiedAnnotations(d->pdf->getAllPages().back(), from, sourceForms);
            if (sourceForms.getNeedAppearances())
                d->forms().setNeedAppearances(true);
        }
    } catch (...) {
    }
    if (std::find(d->sources.begin(), d->sources.end(), other) == d->sources.end())
        d->sources.push_back(other);
    return true;
}

bool QpdfFile::appendJpegPage(const QByteArray& jpeg, int pixelWidth, int pixelHeight, QSizeF points)
{
    if (jpeg.isEmpty() || pixelWidth <= 0 || pixelHeight <= 0 || points.isEmpty())
        return false;
    try {
        QPDF& pdf = *d->pdf;
        QPDFObjectHandle image = pdf.newStream(std::string(jpeg.constData(), size_t(jpeg.size())));
        QPDFObjectHandle dict = image.getDict();
        dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
        dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
        dict.replaceKey("/Width", QPDFObjectHandle::newInteger(pixelWidth));
        dict.replaceKey("/Height", QPDFObjectHandle::newInteger(pixelHeight));
        dict.replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceRGB"));
        dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
        dict.replaceKey("/Filter", QPDFObjectHandle::newName("/DCTDecode"));

        const QString w = QString::number(points.width(), 'f', 4);
        const QString h = QString::number(points.height(), 'f', 4);
        const std::string content = QStringLiteral("q %1 0 0 %2 0 0 cm /Im0 Do Q\n").arg(w, h).toStdString();
        QPDFObjectHandle contents = pdf.newStream(content);

        QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
        xobjects.replaceKey("/Im0", image);
        QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
        resources.replaceKey("/XObject", xobjects);

        QPDFObjectHandle page = QPDFObjectHandle::newDictionary();
        page.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
        page.replaceKey("/MediaBox", QPDFObjectHandle::newArray(
                                         QPDFObjectHandle::Rectangle(0, 0, points.width(), points.height())));
        page.replaceKey("/Resources", resources);
        page.replaceKey("/Contents", contents);
        QPDFPageDocumentHelper(pdf).addPage(QPDFPageObjectHelper(pdf.makeIndirectObject(page)), false);
        ++d->appended;
    } catch (...) {
        return false;
    }
    return true;
}

namespace {

// How many colour components a picture's colour space has, when a JPEG can carry it (gray or RGB);
// 0 otherwise.
int jpegComponents(QPDFObjectHandle colorSpace)
{
    if (colorSpace.isName()) {
        const std::string name = colorSpace.getName();
        if (name == "/DeviceRGB")
            return 3;
        if (name == "/DeviceGray")
            return 1;
        return 0;
    }
    if (colorSpace.isArray() && colorSpace.getArrayNItems() == 2 && colorSpace.getArrayItem(0).isName() &&
        colorSpace.getArrayItem(0).getName() == "/ICCBased") {
        QPDFObjectHandle profile = colorSpace.getArrayItem(1);
        if (profile.isStream()) {
            QPDFObjectHandle n = profile.getDict().getKey("/N");
            if (n.isInteger() && (n.getIntValue() == 1 || n.getIntValue() == 3))
                return int(n.getIntValue());
        }
    }
    return 0;
}

bool hasFilter(QPDFObjectHandle dict, const char* name)
{
    QPDFObjectHandle filter = dict.getKey("/Filter");
    if (filter.isName())
        return filter.getName() == name;
    if (filter.isArray()) {
        for (int i = 0; i < filter.getArrayNItems(); ++i) {
            QPDFObjectHandle f = filter.getArrayItem(i);
            if (f.isName() && f.getName() == name)
                return true;
        }
    }
    return false;
}

// Counts the bytes that pass.
class ByteCount final : public Pipeline {
public:
    ByteCount() : Pipeline("byte count", nullptr) {}
    void write(unsigned char const*, size_t len) override { count_ += len; }
    void finish() override {}
    size_t count() const { return count_; }

private:
    size_t count_ = 0;
};

// Whether the stream's data is a JPEG file as it stands (one DCT filter, nothing else to undo).
bool isPlainJpeg(QPDFObjectHandle dict)
{
    QPDFObjectHandle filter = dict.getKey("/Filter");
    if (filter.isArray() && filter.getArrayNItems() == 1)
        filter = filter.getArrayItem(0);
    QPDFObjectHandle parms = dict.getKey("/DecodeParms");
    if (parms.isArray() && parms.getArrayNItems() == 1)
        parms = parms.getArrayItem(0);
    const bool noParms = parms.isNull() || (parms.isDictionary() && parms.getKeys().empty());
    return filter.isNameAndEquals("/DCTDecode") && noParms;
}

// Adds the pixels of one row to the sums of the blocks of `byX` pixels they fall in.
template <int Bytes> void sumBlocks(const uchar* row, int width, int byX, quint32* sums)
{
    for (int x = 0; x < width; ++x, sums += Bytes) {
        for (int dx = 0; dx < byX; ++dx, row += Bytes) {
            for (int c = 0; c < Bytes; ++c)
                sums[c] += row[c];
        }
    }
}

// Shrinks a picture by whole factors as its rows arrive, each new pixel the average of the `byX` × `byY`
// block it covers; pixels at the right and bottom edges that fill no whole block are left out. Much
// faster than a general scaling, and as smooth, for the large factors a photograph placed small needs,
// and a large picture never has to be held whole.
class BoxReducer {
public:
    // `bytes` per pixel: 1, 3 or 4, averaged byte by byte. The result has `format`.
    BoxReducer(int width, int height, int bytes, int byX, int byY, QImage::Format format)
        : bytes_(bytes), byX_(byX), byY_(byY), out_(width / byX, height / byY, format),
          sums_(size_t(out_.width()) * size_t(bytes))
    {
    }
    bool isValid() const { return !out_.isNull() && (bytes_ == 1 || bytes_ == 3 || bytes_ == 4); }

    // The next row, of the picture's width × `bytes`; rows past the last whole block are left out.
    void addRow(const uchar* row)
    {
        if (rows_ >= out_.height() * byY_)
            return;
        if (byX_ == 1 && byY_ == 1) {
            std::memcpy(out_.scanLine(rows_++), row, sums_.size());
            return;
        }
        if (bytes_ == 1)
            sumBlocks<1>(row, out_.width(), byX_, sums_.data());
        else if (bytes_ == 3)
            sumBlocks<3>(row, out_.width(), byX_, sums_.data());
        else
            sumBlocks<4>(row, out_.width(), byX_, sums_.data());
        if (++rows_ % byY_ != 0)
            return;
        const quint32 area = quint32(byX_ * byY_);
        uchar* line = out_.scanLine(rows_ / byY_ - 1);
        for (size_t i = 0; i < sums_.size(); ++i)
            line[i] = uchar((sums_[i] + area / 2) / area);
        std::fill(sums_.begin(), sums_.end(), 0);
    }
    // Whether every row of the result has been made.
    bool isComplete() const { return rows_ >= out_.height() * byY_; }
    const QImage& result() const { return out_; }

private:
    int bytes_;
    int byX_;
    int byY_;
    QImage out_;
    std::vector<quint32> sums_;
    int rows_ = 0;
};

QImage boxReduced(const QImage& picture, int byX, int byY)
{
    BoxReducer reducer(picture.width(), picture.height(), picture.depth() / 8, byX, byY, picture.format());
    if (!reducer.isValid())
        return picture;
    for (int y = 0; y < picture.height(); ++y)
        reducer.addRow(picture.constScanLine(y));
    return reducer.result();
}

// Hands a picture's decoded samples to a BoxReducer row by row. Gives up past `cap` bytes, so a small
// stream that inflates to gigabytes stops being read long before it fills memory.
class ReducingSink final : public Pipeline {
public:
    ReducingSink(BoxReducer& reducer, size_t rowBytes, size_t cap)
        : Pipeline("reducing sink", nullptr), reducer_(reducer), rowBytes_(rowBytes), cap_(cap)
    {
    }
    void write(unsigned char const* data, size_t len) override
    {
        if (len > cap_ - received_)
            throw std::length_error("stream larger than its picture");
        received_ += len;
        while (len > 0) {
            if (partial_.empty() && len >= rowBytes_) {
                reducer_.addRow(data);
                data += rowBytes_;
                len -= rowBytes_;
                continue;
            }
            const size_t take = std::min(rowBytes_ - partial_.size(), len);
            partial_.append(reinterpret_cast<const char*>(data), take);
            data += take;
            len -= take;
            if (partial_.size() == rowBytes_) {
                reducer_.addRow(reinterpret_cast<const uchar*>(partial_.data()));
                partial_.clear();
            }
        }
    }
    void finish() override {}
    size_t received() const { return received_; }

private:
    BoxReducer& reducer_;
    size_t rowBytes_;
    size_t cap_;
    size_t received_ = 0;
    std::string partial_;
};

// One picture to re-encode. Made and applied on the document's thread; `shrink` runs on any thread and
// touches only the fields below `image`.
struct PictureJob {
    QPDFObjectHandle image;
    int width = 0;
    int height = 0;
    int components = 0;
    size_t storedSize = 0; // bytes of the stream as stored
    QByteArray jpeg;       // the stream's own JPEG data, decoded by the helper, or
    QImage decoded;        // the picture decoded and already shrunk by whole factors
    QSize target;
    int quality = 0;
    // Set by shrink(): the new JPEG data, empty when the picture stays as it is.
    QByteArray encoded;
    QSize encodedSize;

    // Bytes a helper holds at once for this picture.
    qint64 cost() const
    {
        return jpeg.isEmpty() ? 2 * decoded.sizeInBytes() : jpeg.size() + 2LL * width * height;
    }

    void shrink()
    {
        encodeShrunk();
        // The input is not needed any more; its memory goes now rather than when the result is taken in.
        jpeg = QByteArray();
        decoded = QImage();
    }

    void encodeShrunk()
    {
        QImage picture;
        if (!jpeg.isEmpty()) {
            QBuffer buffer(&jpeg);
            buffer.open(QIODevice::ReadOnly);
            QImageReader reader(&buffer, "jpeg");
            if (reader.size() != QSize(width, height))
                return;
            // The JPEG decoder shrinks by 2, 4 or 8 almost for free while decoding; the rest is scaled
            // below. It never goes under the target.
            int by = 8;
            while (by > 1 && (width / by < target.width() || height / by < target.height()))
                by /= 2;
            if (by > 1)
                reader.setScaledSize(QSize(width / by, height / by));
            if (!reader.read(&picture))
                return;
        } else {
            picture = decoded;
        }
        // The new data must have the colour components the picture's colour space states.
        if (components == 1 && picture.format() != QImage::Format_Grayscale8)
            picture = picture.convertToFormat(QImage::Format_Grayscale8);
        else if (components == 3 && picture.format() == QImage::Format_Grayscale8)
            picture = picture.convertToFormat(QImage::Format_RGB32);
        const int byX = picture.width() / target.width();
        const int byY = picture.height() / target.height();
        if (byX >= 2 || byY >= 2)
            picture = boxReduced(picture, std::max(byX, 1), std::max(byY, 1));
        if (picture.size() != target)
            picture = picture.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        writer.setQuality(quality);
        writer.setOptimizedWrite(true);
        if (!writer.write(picture) || size_t(bytes.size()) >= storedSize)
            return;
        encoded = std::move(bytes);
        encodedSize = picture.size();
    }
};

// The picture ready for a helper to bring to `scale` of its size (at most 1), or nothing when it is of a
// kind that cannot be re-encoded faithfully as a JPEG. A JPEG stream goes to the helper as it is stored;
// any other is decoded here (qpdf's filters belong to this thread), shrunk by whole factors as it streams.
std::unique_ptr<PictureJob> pictureJob(QPDFObjectHandle image, double scale, int quality, qint64 maxPixels)
{
    QPDFObjectHandle dict = image.getDict();
    QPDFObjectHandle imageMask = dict.getKey("/ImageMask");
    if (imageMask.isBool() && imageMask.getBoolValue())
        return nullptr;
    if (dict.hasKey("/Decode") || dict.getKey("/Mask").isArray() || hasFilter(dict, "/JPXDecode") ||
        hasFilter(dict, "/JBIG2Decode"))
        return nullptr;
    QPDFObjectHandle smask = dict.getKey("/SMask");
    // A pre-blended soft mask must keep the picture's own size.
    if (smask.isStream() && smask.getDict().hasKey("/Matte"))
        return nullptr;
    QPDFObjectHandle bits = dict.getKey("/BitsPerComponent");
    QPDFObjectHandle w = dict.getKey("/Width");
    QPDFObjectHandle h = dict.getKey("/Height");
    if (!bits.isInteger() || bits.getIntValue() != 8 || !w.isInteger() || !h.isInteger())
        return nullptr;
    auto job = std::make_unique<PictureJob>();
    job->components = jpegComponents(dict.getKey("/ColorSpace"));
    const long long width = w.getIntValue();
    const long long height = h.getIntValue();
    if (job->components == 0 || width <= 0 || height <= 0 || width * height > maxPixels)
        return nullptr;
    job->image = image;
    job->width = int(width);
    job->height = int(height);
    job->quality = quality;
    // A tiny fraction over a whole pixel is rounding, not a pixel more.
    const auto side = [scale](long long pixels) {
        return int(
            std::clamp<double>(std::ceil(double(pixels) * std::min(scale, 1.0) - 1e-6), 1.0, double(pixels)));
    };
    job->target = QSize(side(width), side(height));

    if (isPlainJpeg(dict)) {
        const std::shared_ptr<Buffer> raw = image.getRawStreamData();
        job->jpeg = QByteArray(reinterpret_cast<const char*>(raw->getBuffer()), qsizetype(raw->getSize()));
        job->storedSize = raw->getSize();
        return job;
    }
    // Counted as it streams by: a large picture is not copied whole just to be measured.
    ByteCount stored;
    bool decoded = false;
    if (!image.pipeStreamData(&stored, &decoded, 0, qpdf_dl_none, true))
        return nullptr;
    job->storedSize = stored.count();
    const int byX = std::max(1, job->width / job->target.width());
    const int byY = std::max(1, job->height / job->target.height());
    BoxReducer reducer(job->width, job->height, job->components, byX, byY,
                       job->components == 3 ? QImage::Format_RGB888 : QImage::Format_Grayscale8);
    if (!reducer.isValid())
        return nullptr;
    // A little trailing data past the picture is tolerated; far more means the stream is not this picture.
    const size_t rowBytes = size_t(width) * size_t(job->components);
    const size_t expected = rowBytes * size_t(height);
    ReducingSink data(reducer, rowBytes, expected + expected / 16 + 65536);
    bool filtered = false;
    if (!image.pipeStreamData(&data, &filtered, 0, qpdf_dl_all, true) || !filtered ||
        data.received() < expected || !reducer.isComplete())
        return nullptr;
    job->decoded = reducer.result();
    return job;
}

// The scale a picture of `width` × `height` pixels needs on a page of `box` at `dpi`: its longer side
// no longer than the page's longer side. Pages that state no usable size give no measure.
double pageScale(const QPDFObjectHandle::Rectangle& box, double dpi, long long width, long long height)
{
    const double side = std::max(std::abs(box.urx - box.llx), std::abs(box.ury - box.lly)) / 72.0 * dpi;
    const long long longer = std::max(width, height);
    if (!(side >= 1) || longer <= 0)
        return std::numeric_limits<double>::infinity();
    return side / double(longer);
}

} // namespace

void QpdfFile::recompressImages(double dpi, int jpegQuality, qint64 maxPixels)
{
    try {
        // The scale each picture needs: what its largest placement needs at dpi. A picture on a page whose
        // placements could not be measured, or measured nowhere, needs what its page's size allows.
        PicturePlacements placements;
        std::map<QPDFObjGen, QPDFObjectHandle> images;
        std::map<QPDFObjGen, double> unmeasured;
        for (QPDFPageObjectHelper& page : d->pages) {
            std::map<QPDFObjGen, QPDFObjectHandle> onPage;
            // Pictures inside form XObjects count too: some scanners wrap each page's picture in one.
            page.forEachImage(true, [&](QPDFObjectHandle& image, QPDFObjectHandle&, const std::string&) {
                if (image.isIndirect())
                    onPage[image.getObjGen()] = image;
            });
            if (onPage.empty())
                continue;
            images.insert(onPage.begin(), onPage.end());
            if (placements.measure(page))
                continue;
            const QPDFObjectHandle::Rectangle box = page.getMediaBox().getArrayAsRectangle();
            for (auto& [og, image] : onPage) {
                QPDFObjectHandle dict = image.getDict();
                const long long w =
                    dict.getKey("/Width").isInteger() ? dict.getKey("/Width").getIntValue() : 0;
                const long long h =
                    dict.getKey("/Height").isInteger() ? dict.getKey("/Height").getIntValue() : 0;
                double& scale = unmeasured[og];
                scale = std::max(scale, pageScale(box, dpi, w, h));
            }
        }

        if (images.empty())
            return;
        // Pixels are decoded, scaled and encoded on helper threads; qpdf is used here only.
        WorkRelay relay;
        for (auto& [og, image] : images) {
            double scale = 0;
            if (const auto placed = placements.pixelSizes().find(og); placed != placements.pixelSizes().end())
                scale = placed->second / 72.0 * dpi;
            if (const auto page = unmeasured.find(og); page != unmeasured.end())
                scale = std::max(scale, page->second);
            if (!(scale > 0))
                continue;
            std::shared_ptr<PictureJob> job;
            try {
                job = pictureJob(image, scale, jpegQuality, maxPixels);
            } catch (...) {
                // A picture that cannot be read stays as it is.
            }
            if (!job)
                continue;
            const qint64 cost = job->cost();
            relay.submit(
                [job](int) { job->shrink(); },
                [job] {
                    if (job->encoded.isEmpty())
                        return;
                    try {
                        job->image.replaceStreamData(
                            std::string(job->encoded.constData(), size_t(job->encoded.size())),
                            QPDFObjectHandle::newName("/DCTDecode"), QPDFObjectHandle::newNull());
                        QPDFObjectHandle dict = job->image.getDict();
                        dict.replaceKey("/Width", QPDFObjectHandle::newInteger(job->encodedSize.width()));
                        dict.replaceKey("/Height", QPDFObjectHandle::newInteger(job->encodedSize.height()));
                    } catch (...) {
                    }
                },
                cost);
        }
        relay.finish();
    } catch (...) {
    }
}

bool QpdfFile::write(QIODevice& out, const WriteOptions& options) const
{
    try {
        QPDFWriter writer(*d->pdf);
        DevicePipeline pipeline(out);
        writer.setOutputPipeline(&pipeline);
        if (options.compact) {
            writer.setObjectStreamMode(qpdf_o_generate);
            writer.setCompressStreams(true);
            writer.setRecompressFlate(true);
            writer.setDecodeLevel(qpdf_dl_generalized);
        }
        switch (options.encryption) {
        case Encryption::None:
            writer.setPreserveEncryption(false);
            break;
        case Encryption::Aes256: {
            const std::string password = options.password.toStdString();
            writer.setR6EncryptionParameters(password.c_str(), password.c_str(), true, true, true, true, true,
                                             true, qpdf_r3p_full, true);
            break;
        }
        }
        writer.write();
    } catch (...) {
        return false;
    }
    return true;
}

namespace {

// The size of the glyph set a composite font's descriptor carries; -1 when it has none.
qint64 glyphSetBytes(QPDFObjectHandle font)
{
    try {
        QPDFObjectHandle set = font.getKey("/DescendantFonts").getArrayItem(0).getKey("/FontDescriptor");
        set = set.isDictionary() ? set.getKey("/CIDSet") : QPDFObjectHandle::newNull();
        return set.isStream() ? qint64(set.getStreamData(qpdf_dl_generalized)->getSize()) : -1;
    } catch (const std::exception&) {
        return -1;
    }
}

} // namespace

std::optional<QByteArray> QpdfFile::rewriteTextMaps(const QByteArray& pdf, const TextMapRewrite& rewrite)
{
    try {
        QPDF doc;
        doc.setSuppressWarnings(true);
        doc.processMemoryFile("written", pdf.constData(), size_t(pdf.size()));
        std::vector<QPDFObjectHandle> fonts;
        for (QPDFObjectHandle object : doc.getAllObjects()) {
            if (object.isDictionary() && object.getKey("/Type").isNameAndEquals("/Font") &&
                object.getKey("/Subtype").isNameAndEquals("/Type0"))
                fonts.push_back(object);
        }
        std::sort(fonts.begin(), fonts.end(),
                  [](QPDFObjectHandle& a, QPDFObjectHandle& b) { return a.getObjectID() < b.getObjectID(); });
        bool changed = false;
        for (size_t i = 0; i < fonts.size(); ++i) {
            QPDFObjectHandle map = fonts[i].getKey("/ToUnicode");
            if (!map.isStream())
                continue;
            const std::shared_ptr<Buffer> data = map.getStreamData(qpdf_dl_generalized);
            const FontTextMap font{
                int(i), int(fonts.size()), glyphSetBytes(fonts[i]),
                QByteArray(reinterpret_cast<const char*>(data->getBuffer()), qsizetype(data->getSize()))};
            if (const std::optional<QByteArray> rewritten = rewrite(font)) {
                map.replaceStreamData(rewritten->toStdString(), QPDFObjectHandle::newNull(),
                                      QPDFObjectHandle::newNull());
                changed = true;
            }
        }
        if (!changed)
            return pdf;
        QPDFWriter writer(doc);
        writer.setOutputMemory();
        // The pages are compressed already; only the new maps need it.
        writer.setDecodeLevel(qpdf_dl_none);
        writer.setCompressStreams(true);
        writer.write();
        const std::shared_ptr<Buffer> out = writer.getBufferSharedPointer();
        return QByteArray(reinterpret_cast<const char*>(out->getBuffer()), qsizetype(out->getSize()));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void doclibs::addQpdf(DocLibs& table)
{
    table.openQpdf = &QpdfFile::open;
    table.emptyQpdf = &QpdfFile::createEmpty;
    table.rewriteTextMaps = &QpdfFile::rewriteTextMaps;
}

} // namespace platform
