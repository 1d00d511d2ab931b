// Only the std::shared_ptr interfaces of qpdf are used.
#define POINTERHOLDER_TRANSITION 4

#include "platform/DocLibs.h"

#include "platform/CopyDepth.h"

#include "platform/PdfInputFile.h"
#include "platform/PdfNavigation.h"
#include "platform/PictureShrinker.h"
#include "platform/RewriteBudget.h"

#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <qpdf/Buffer.hh>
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
    bool wasLocked() const override { return wasLocked_; }
    bool appendPage(const std::shared_ptr<QpdfDocument>& source, int index) override;
    bool appendPicturePage(QSizeF page, QRectF place, const JpegFile& picture, int orientation) override;
    bool replacePageWithJpeg(int index, const QByteArray& jpeg, int pixelWidth, int pixelHeight,
                             QSizeF points) override;
    std::vector<PagePictures> surveyPictures() override;
    std::vector<PagePictures> recompressImages(double dpi, int jpegQuality, qint64 maxPixels) override;
    bool write(QIODevice& out, const WriteOptions& options) const override;
    QString unreadableFile() const override { return unreadable_; }

private:
    // The path of the file of this document or of one whose pages were copied in that could not be read
    // again; empty when none.
    QString lostFile() const;
    // The path of the file of this document or of one whose pages were copied in that qpdf knows by
    // `name`; empty when none.
    QString fileNamed(const std::string& name) const;

    std::unique_ptr<State> d;
    bool wasLocked_ = false;
    mutable QString unreadable_;
};

struct QpdfFile::State {
    std::shared_ptr<QPDF> pdf;
    // The file an opened document reads from; none for a new document.
    std::shared_ptr<PdfInputFile> input;
    // The pages the document was opened with, and how many were appended since.
    std::vector<QPDFPageObjectHelper> pages;
    int appended = 0;
    // Documents whose pages were copied in: their files are read again when this one is written.
    std::vector<std::shared_ptr<QpdfDocument>> sources;
    // The document's form, made when first needed.
    std::unique_ptr<QPDFAcroFormDocumentHelper> acroForm;
    // The document's pictures, when they were looked at.
    std::unique_ptr<PictureShrinker> pictures;
    // What a compact rewrite may decode, over all the writes of the document.
    RewriteBudget rewriting{64LL << 20, 512LL << 20};
    // What the pages copied in bring of their sources' outline, destinations, labels and layers.
    std::unique_ptr<PdfNavigation> navigation;
    // This document, as a source, names its pages in its destinations by number (see PdfNavigation).
    bool numbered = false;
    // How deep copying from each source has gone.
    std::map<const QPDF*, CopyDepth> copyDepths;

    QPDFAcroFormDocumentHelper& forms()
    {
        if (!acroForm)
            acroForm = std::make_unique<QPDFAcroFormDocumentHelper>(*pdf);
        return *acroForm;
    }
    PictureShrinker& shrinker()
    {
        if (!pictures)
            pictures = std::make_unique<PictureShrinker>(*pdf, pages);
        return *pictures;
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
    Opened result;
    std::shared_ptr<PdfInputFile> input;
    const auto tryOpen = [&](const char* password) -> std::shared_ptr<QPDF> {
        auto pdf = newQpdf();
        input = PdfInputFile::open(path);
        if (!input)
            throw std::runtime_error("cannot open");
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
                } catch (...) { // NOLINT(bugprone-empty-catch): a wrong password: the next one is tried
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

QString QpdfFile::lostFile() const
{
    if (d->input && d->input->lost())
        return d->input->path();
    for (const std::shared_ptr<QpdfDocument>& source : d->sources)
        if (QString lost = static_cast<const QpdfFile*>(source.get())->lostFile(); !lost.isEmpty())
            return lost;
    return {};
}

QString QpdfFile::fileNamed(const std::string& name) const
{
    if (d->input && d->input->getName() == name)
        return d->input->path();
    for (const std::shared_ptr<QpdfDocument>& source : d->sources)
        if (QString path = static_cast<const QpdfFile*>(source.get())->fileNamed(name); !path.isEmpty())
            return path;
    return {};
}

int QpdfFile::pageCount() const
{
    return int(d->pages.size()) + d->appended;
}

bool QpdfFile::appendPage(const std::shared_ptr<QpdfDocument>& other, int index)
{
    // Every document comes from this file's open() or createEmpty().
    auto* source = static_cast<QpdfFile*>(other.get());
    // Pages come from the file the source was opened from.
    if (!source || index < 0 || index >= int(source->d->pages.size()))
        return false;
    QPDFObjectHandle from = source->d->pages[size_t(index)].getObjectHandle();
    try {
        if (!source->d->numbered) {
            source->d->numbered = true;
            PdfNavigation::prepareSource(*source->d->pdf, source->d->pages);
        }
    } catch (...) { // NOLINT(bugprone-empty-catch): the numbering is optional, see below
        // Without it, links to pages left out lead nowhere; the pages themselves copy all the same.
    }
    CopyDepth& depth = d->copyDepths[source->d->pdf.get()];
    try {
        // qpdf moves attributes a page inherits from its page tree onto the page as it copies it; they are
        // there before the page is measured.
        source->d->pdf->pushInheritedAttributesToPage();
        if (!depth.fits(from))
            return false;
        QPDFPageDocumentHelper(*d->pdf).addPage(from, false);
        ++d->appended;
        if (!d->navigation)
            d->navigation = std::make_unique<PdfNavigation>(*d->pdf, [this](const QPDFObjectHandle& foreign) {
                return d->copyDepths[&foreign.getQPDF()].fits(foreign);
            });
        d->navigation->pageCopied(*source->d->pdf, index, d->pdf->getAllPages().back());
    } catch (...) {
        return false;
    }
    // The copy shares its annotations with the source and no field of this document's form refers to
    // it: give it annotations of its own and enter their fields into this document's form, renamed
    // where a name is taken, so the copied page stays fillable. Should that fail, the page stays as
    // it was copied.
    try {
        QPDFObjectHandle annotations = from.getKey("/Annots");
        // The form's shared resources come along with its fields.
        QPDFObjectHandle form = source->d->pdf->getRoot().getKey("/AcroForm");
        if (annotations.isArray() && annotations.getArrayNItems() > 0 &&
            (!form.isDictionary() || depth.fits(form.getKey("/DR")))) {
            QPDFAcroFormDocumentHelper& sourceForms = source->d->forms();
            d->forms().fixCopiedAnnotations(d->pdf->getAllPages().back(), from, sourceForms);
            if (sourceForms.getNeedAppearances())
                d->forms().setNeedAppearances(true);
        }
    } catch (...) { // NOLINT(bugprone-empty-catch): the page is copied without its forms
    }
    if (std::find(d->sources.begin(), d->sources.end(), other) == d->sources.end())
        d->sources.push_back(other);
    return true;
}

namespace {

// A JPEG picture XObject of the given size, its data to be set.
QPDFObjectHandle jpegImage(QPDF& pdf, int pixelWidth, int pixelHeight, int components)
{
    QPDFObjectHandle image = pdf.newStream();
    QPDFObjectHandle dict = image.getDict();
    dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
    dict.replaceKey("/Width", QPDFObjectHandle::newInteger(pixelWidth));
    dict.replaceKey("/Height", QPDFObjectHandle::newInteger(pixelHeight));
    dict.replaceKey("/ColorSpace", QPDFObjectHandle::newName(components == 1 ? "/DeviceGray" : "/DeviceRGB"));
    dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
    return image;
}

// A page of `size` points whose content `drawing` draws `image` as /Im0.
QPDFObjectHandle pageShowing(QPDF& pdf, const QPDFObjectHandle& image, QSizeF size, const QString& drawing)
{
    QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
    xobjects.replaceKey("/Im0", image);
    QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
    resources.replaceKey("/XObject", xobjects);
    QPDFObjectHandle page = QPDFObjectHandle::newDictionary();
    page.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
    page.replaceKey("/MediaBox", QPDFObjectHandle::newArray(
                                     QPDFObjectHandle::Rectangle(0, 0, size.width(), size.height())));
    page.replaceKey("/Resources", resources);
    page.replaceKey("/Contents", pdf.newStream(drawing.toStdString()));
    return page;
}

} // namespace

namespace {

// Reads a file into the document as it is written.
class FileData final : public QPDFObjectHandle::StreamDataProvider {
public:
    FileData(QString path, qint64 size) : path_(std::move(path)), size_(size) {}
    void provideStreamData(QPDFObjGen const&, Pipeline* pipeline) override
    {
        QFile file(path_);
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error("picture file gone");
        std::vector<char> buffer(1 << 16);
        qint64 total = 0;
        for (qint64 n; (n = file.read(buffer.data(), qint64(buffer.size()))) > 0; total += n)
            pipeline->write(reinterpret_cast<unsigned char*>(buffer.data()), size_t(n));
        // Every call must give the same bytes: a file changed meanwhile spoils the document.
        if (total != size_)
            throw std::runtime_error("picture file changed");
        pipeline->finish();
    }

private:
    QString path_;
    qint64 size_;
};

// How an EXIF orientation maps the stored picture's unit square onto the upright one: s = su·u + sv·v + s0,
// t = tu·u + tv·v + t0, with u and v (and s and t) running right and up.
struct Turn {
    int su, sv, s0, tu, tv, t0;
};
constexpr Turn kTurns[8] = {
    {1, 0, 0, 0, 1, 0},   // 1: as stored
    {-1, 0, 1, 0, 1, 0},  // 2: mirrored left to right
    {-1, 0, 1, 0, -1, 1}, // 3: turned half round
    {1, 0, 0, 0, -1, 1},  // 4: mirrored top to bottom
    {0, -1, 1, -1, 0, 1}, // 5: mirrored along the falling diagonal
    {0, 1, 0, -1, 0, 1},  // 6: turned a quarter clockwise
    {0, 1, 0, 1, 0, 0},   // 7: mirrored along the rising diagonal
    {0, -1, 1, 1, 0, 0},  // 8: turned a quarter anticlockwise
};

} // namespace

bool QpdfFile::appendPicturePage(QSizeF page, QRectF place, const JpegFile& picture, int orientation)
{
    const qint64 size = QFileInfo(picture.path).size();
    if (page.isEmpty() || place.isEmpty() || picture.width <= 0 || picture.height <= 0 || size <= 0 ||
        (picture.components != 1 && picture.components != 3))
        return false;
    const Turn& t = kTurns[std::clamp(orientation, 1, 8) - 1];
    const double w = place.width();
    const double h = place.height();
    const double m[6] = {w * t.su, h * t.tu, w * t.sv, h * t.tv, place.x() + w * t.s0, place.y() + h * t.t0};
    QString drawing = QStringLiteral("1 1 1 rg 0 0 %1 %2 re f q").arg(page.width()).arg(page.height());
    for (const double v : m)
        drawing += u' ' + QString::number(v, 'f', 4);
    drawing += QStringLiteral(" cm /Im0 Do Q\n");
    try {
        QPDF& pdf = *d->pdf;
        QPDFObjectHandle image = jpegImage(pdf, picture.width, picture.height, picture.components);
        image.replaceStreamData(std::make_shared<FileData>(picture.path, size),
                                QPDFObjectHandle::newName("/DCTDecode"), QPDFObjectHandle::newNull());
        QPDFObjectHandle fresh = pageShowing(pdf, image, page, drawing);
        QPDFPageDocumentHelper(pdf).addPage(QPDFPageObjectHelper(pdf.makeIndirectObject(fresh)), false);
        ++d->appended;
    } catch (...) {
        return false;
    }
    return true;
}

bool QpdfFile::replacePageWithJpeg(int index, const QByteArray& jpeg, int pixelWidth, int pixelHeight,
                                   QSizeF points)
{
    if (index < 0 || index >= int(d->pages.size()) || jpeg.isEmpty() || pixelWidth <= 0 || pixelHeight <= 0 ||
        points.isEmpty())
        return false;
    try {
        QPDFObjectHandle image = jpegImage(*d->pdf, pixelWidth, pixelHeight, 3);
        image.replaceStreamData(jpeg.toStdString(), QPDFObjectHandle::newName("/DCTDecode"),
                                QPDFObjectHandle::newNull());
        const QString drawing =
            QStringLiteral("q %1 0 0 %2 0 0 cm /Im0 Do Q\n")
                .arg(QString::number(points.width(), 'f', 4), QString::number(points.height(), 'f', 4));
        QPDFObjectHandle fresh = pageShowing(*d->pdf, image, points, drawing);
        QPDFObjectHandle page = d->pages[size_t(index)].getObjectHandle();
        // The picture shows the page as a viewer does, its annotations and turn included.
        for (const char* key : {"/CropBox", "/BleedBox", "/TrimBox", "/ArtBox", "/Rotate", "/UserUnit",
                                "/Annots", "/Group", "/Thumb"})
            page.removeKey(key);
        for (const char* key : {"/MediaBox", "/Resources", "/Contents"})
            page.replaceKey(key, fresh.getKey(key));
    } catch (...) {
        return false;
    }
    return true;
}

std::vector<PagePictures> QpdfFile::surveyPictures()
{
    try {
        return d->shrinker().survey();
    } catch (...) {
        return std::vector<PagePictures>(d->pages.size());
    }
}

std::vector<PagePictures> QpdfFile::recompressImages(double dpi, int jpegQuality, qint64 maxPixels)
{
    try {
        return d->shrinker().shrink(dpi, jpegQuality, maxPixels);
    } catch (...) {
        return std::vector<PagePictures>(d->pages.size());
    }
}

bool QpdfFile::write(QIODevice& out, const WriteOptions& options) const
{
    unreadable_.clear();
    try {
        if (d->navigation)
            d->navigation->finish();
        QPDFWriter writer(*d->pdf);
        DevicePipeline pipeline(out);
        writer.setOutputPipeline(&pipeline);
        if (options.compact) {
            writer.setObjectStreamMode(qpdf_o_generate);
            writer.setCompressStreams(true);
            writer.setRecompressFlate(true);
            writer.setDecodeLevel(qpdf_dl_generalized);
            d->rewriting.apply(*d->pdf);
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
    } catch (const QPDFExc& e) {
        // A file read for the writing that turned out unreadable is told apart from the writing failing.
        unreadable_ = fileNamed(e.getFilename());
        if (unreadable_.isEmpty())
            unreadable_ = lostFile();
        return false;
    } catch (...) {
        unreadable_ = lostFile();
        return false;
    }
    // A file that was no longer the one opened gave nothing when it was read again: what it should have
    // given is missing from what was written.
    unreadable_ = lostFile();
    return unreadable_.isEmpty();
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

doclibs::Qpdf doclibs::qpdf()
{
    return {.open = &QpdfFile::open, .createEmpty = &QpdfFile::createEmpty, .rewriteTextMaps = &QpdfFile::rewriteTextMaps};
}

} // namespace platform
