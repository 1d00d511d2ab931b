// Only the std::shared_ptr interfaces of qpdf are used.
#define POINTERHOLDER_TRANSITION 4

#include "platform/QpdfDocument.h"

#include <QBuffer>
#include <QIODevice>
#include <QImage>
#include <QImageWriter>
#include <algorithm>
#include <cmath>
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

struct QpdfDocument::State {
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

QpdfDocument::QpdfDocument(std::unique_ptr<State> state) : d(std::move(state)) {}
QpdfDocument::~QpdfDocument() = default;

QpdfDocument::Opened QpdfDocument::open(const QString& path, const QStringList& passwords)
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
    result.document.reset(new QpdfDocument(std::move(state)));
    result.document->wasLocked_ = locked;
    result.status = OpenStatus::Opened;
    return result;
}

std::unique_ptr<QpdfDocument> QpdfDocument::createEmpty()
{
    auto state = std::make_unique<State>();
    state->pdf = newQpdf();
    try {
        state->pdf->emptyPDF();
    } catch (...) {
        return nullptr;
    }
    return std::unique_ptr<QpdfDocument>(new QpdfDocument(std::move(state)));
}

int QpdfDocument::pageCount() const
{
    return int(d->pages.size()) + d->appended;
}

void QpdfDocument::closeFile()
{
    if (d->input)
        d->input->stayOpen(false);
}

bool QpdfDocument::appendPage(const std::shared_ptr<QpdfDocument>& source, int index)
{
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
    if (std::find(d->sources.begin(), d->sources.end(), source) == d->sources.end())
        d->sources.push_back(source);
    return true;
}

bool QpdfDocument::appendJpegPage(const QByteArray& jpeg, int pixelWidth, int pixelHeight, QSizeF points)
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

// Collects a stream's decoded bytes up to a cap and gives up past it, so a small stream that inflates
// to gigabytes stops being read long before it fills memory.
class CappedBuffer final : public Pipeline {
public:
    explicit CappedBuffer(size_t cap) : Pipeline("capped buffer", nullptr), cap_(cap) {}
    void write(unsigned char const* data, size_t len) override
    {
        if (len > cap_ - bytes_.size())
            throw std::length_error("stream larger than its picture");
        bytes_.append(reinterpret_cast<const char*>(data), len);
    }
    void finish() override {}
    const std::string& bytes() const { return bytes_; }

private:
    size_t cap_;
    std::string bytes_;
};

// The picture as a JPEG no larger than `maxSide` on its longer side, or nothing when the picture is of
// a kind this cannot re-encode faithfully, or the result would not be smaller.
std::string recompressed(QPDFObjectHandle image, double maxSide, int quality, qint64 maxPixels, int& newWidth,
                         int& newHeight)
{
    QPDFObjectHandle dict = image.getDict();
    QPDFObjectHandle imageMask = dict.getKey("/ImageMask");
    if (imageMask.isBool() && imageMask.getBoolValue())
        return {};
    if (dict.hasKey("/Decode") || dict.getKey("/Mask").isArray() || hasFilter(dict, "/JPXDecode") ||
        hasFilter(dict, "/JBIG2Decode"))
        return {};
    QPDFObjectHandle smask = dict.getKey("/SMask");
    // A pre-blended soft mask must keep the picture's own size.
    if (smask.isStream() && smask.getDict().hasKey("/Matte"))
        return {};
    QPDFObjectHandle bits = dict.getKey("/BitsPerComponent");
    QPDFObjectHandle w = dict.getKey("/Width");
    QPDFObjectHandle h = dict.getKey("/Height");
    if (!bits.isInteger() || bits.getIntValue() != 8 || !w.isInteger() || !h.isInteger())
        return {};
    const int components = jpegComponents(dict.getKey("/ColorSpace"));
    const long long width = w.getIntValue();
    const long long height = h.getIntValue();
    if (components == 0 || width <= 0 || height <= 0 || width * height > maxPixels)
        return {};

    const size_t rawSize = image.getRawStreamData()->getSize();
    // A little trailing data past the picture is tolerated; far more means the stream is not this picture.
    const size_t expected = size_t(width * height * components);
    CappedBuffer data(expected + expected / 16 + 65536);
    bool filtered = false;
    if (!image.pipeStreamData(&data, &filtered, 0, qpdf_dl_all, true) || !filtered ||
        data.bytes().size() < expected)
        return {};
    const QImage decoded(reinterpret_cast<const uchar*>(data.bytes().data()), int(width), int(height),
                         int(width * components),
                         components == 3 ? QImage::Format_RGB888 : QImage::Format_Grayscale8);
    QImage picture = decoded;
    const double longer = double(std::max(width, height));
    if (longer > maxSide) {
        const double s = maxSide / longer;
        picture = decoded.scaled(std::max(1, int(width * s)), std::max(1, int(height * s)),
                                 Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    if (!writer.write(picture) || size_t(jpeg.size()) >= rawSize)
        return {};
    newWidth = picture.width();
    newHeight = picture.height();
    return std::string(jpeg.constData(), size_t(jpeg.size()));
}

} // namespace

void QpdfDocument::recompressImages(double maxDpi, int jpegQuality, qint64 maxPixels)
{
    try {
        // The largest size a picture needs: its longest page side at maxDpi, over every page it is on.
        std::map<QPDFObjGen, double> needed;
        std::map<QPDFObjGen, QPDFObjectHandle> images;
        for (QPDFPageObjectHelper& page : d->pages) {
            QPDFObjectHandle::Rectangle box = page.getMediaBox().getArrayAsRectangle();
            double side = std::max(std::abs(box.urx - box.llx), std::abs(box.ury - box.lly)) / 72.0 * maxDpi;
            // A damaged page that states no usable size gives no measure: its pictures keep their size.
            if (!(side >= 1))
                side = std::numeric_limits<double>::infinity();
            // Pictures inside form XObjects count too: some scanners wrap each page's picture in one.
            page.forEachImage(true, [&](QPDFObjectHandle& image, QPDFObjectHandle&, const std::string&) {
                if (!image.isIndirect())
                    return;
                double& need = needed[image.getObjGen()];
                need = std::max(need, side);
                images[image.getObjGen()] = image;
            });
        }
        for (auto& [og, image] : images) {
            try {
                int width = 0;
                int height = 0;
                const std::string jpeg =
                    recompressed(image, std::max(needed[og], 1.0), jpegQuality, maxPixels, width, height);
                if (jpeg.empty())
                    continue;
                image.replaceStreamData(jpeg, QPDFObjectHandle::newName("/DCTDecode"),
                                        QPDFObjectHandle::newNull());
                QPDFObjectHandle dict = image.getDict();
                dict.replaceKey("/Width", QPDFObjectHandle::newInteger(width));
                dict.replaceKey("/Height", QPDFObjectHandle::newInteger(height));
            } catch (...) {
                // A picture that cannot be read stays as it is.
            }
        }
    } catch (...) {
    }
}

bool QpdfDocument::write(QIODevice& out, const WriteOptions& options) const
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

} // namespace platform
