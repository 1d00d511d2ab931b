/*
 * Reads PDFs through poppler's GLib interface and turns its C results into Qt values. open() wraps
 * the poppler document in a State that owns the reference, and the later methods all work through
 * that State. Those that take a page index fetch the page anew into a local PagePtr, so no page is
 * kept between calls and an index out of range gives an empty result. doclibs::poppler() hands out
 * open() as the way in.
 */
#include "platform/DocLibs.h"

#include <algorithm>
#include <cairo.h>
#include <cmath>
#include <glib.h>
#include <poppler.h>
#include <utility>
#include <vector>

namespace platform {

namespace {

// Owns one reference to a poppler page.
struct PagePtr {
    PopplerPage* p = nullptr;
    explicit PagePtr(PopplerPage* ptr) : p(ptr) {}
    // Empties the source, so the reference is released once, by the new holder.
    PagePtr(PagePtr&& other) noexcept : p(std::exchange(other.p, nullptr)) {}
    ~PagePtr()
    {
        if (p)
            g_object_unref(p);
    }
    PagePtr(const PagePtr&) = delete;
    PagePtr& operator=(const PagePtr&) = delete;
    PagePtr& operator=(PagePtr&&) = delete;
};

// Lets std::unique_ptr own strings that GLib allocated, which must go back through g_free.
struct GFree {
    void operator()(void* p) const { g_free(p); }
};

// Font names of embedded subsets carry a six-letter tag ("ABCDEF+Helvetica"); it names no font.
QString withoutSubsetTag(const QString& name)
{
    // The length test comes first so that at(6) exists and something is left after the tag:
    // "ABCDEF+" alone stays whole, as does "Abcdef+Arial", whose tag is not all capitals.
    if (name.size() > 7 && name.at(6) == u'+') {
        bool tag = true;
        for (int i = 0; i < 6; ++i)
            tag = tag && name.at(i) >= u'A' && name.at(i) <= u'Z';
        if (tag)
            return name.mid(7);
    }
    return name;
}

} // namespace

// A document read by poppler.
class PopplerFile final : public PopplerPdf {
public:
    struct State;
    explicit PopplerFile(std::unique_ptr<State> state);
    ~PopplerFile() override;

    static Opened open(const QString& path);

    int pageCount() const override;
    QSizeF pageSize(int index) const override;
    Rendered render(int index, double scale, qint64 maxPixels) const override;
    QString text(int index) const override;
    StyledText styledText(int index) const override;

private:
    std::unique_ptr<State> d;
};

struct PopplerFile::State {
    PopplerDocument* doc = nullptr;
    ~State()
    {
        if (doc)
            g_object_unref(doc);
    }
    PopplerDocument* raw() const { return doc; }
    // The page at a 0-based index; holds nothing when there is no such page.
    PagePtr page(int index) const
    {
        // Checked here once, so callers need only test the result for null.
        if (index < 0 || index >= poppler_document_get_n_pages(doc))
            return PagePtr(nullptr);
        return PagePtr(poppler_document_get_page(doc, index));
    }
};

PopplerFile::PopplerFile(std::unique_ptr<State> state) : d(std::move(state)) {}
PopplerFile::~PopplerFile() = default;

PopplerFile::Opened PopplerFile::open(const QString& path)
{
    Opened result;
    const QByteArray local = path.toLocal8Bit();
    GError* error = nullptr;
    // GLib accepts only an absolute path here; a relative one fails and leaves the result at its
    // default, Unreadable.
    std::unique_ptr<gchar, GFree> uri(g_filename_to_uri(local.constData(), nullptr, &error));
    if (!uri) {
        g_clear_error(&error);
        return result;
    }
    PopplerDocument* doc = poppler_document_new_from_file(uri.get(), nullptr, &error);
    if (!doc) {
        // Must be read before g_clear_error() frees the error.
        const bool locked = error && error->domain == POPPLER_ERROR && error->code == POPPLER_ERROR_ENCRYPTED;
        g_clear_error(&error);
        result.status = locked ? OpenStatus::Locked : OpenStatus::Unreadable;
        return result;
    }
    auto state = std::make_unique<State>();
    state->doc = doc;
    result.document = std::make_unique<PopplerFile>(std::move(state));
    result.status = OpenStatus::Opened;
    return result;
}

int PopplerFile::pageCount() const
{
    return poppler_document_get_n_pages(d->raw());
}

QSizeF PopplerFile::pageSize(int index) const
{
    const PagePtr page = d->page(index);
    if (!page.p)
        return {};
    double w = 0;
    double h = 0;
    poppler_page_get_size(page.p, &w, &h);
    return QSizeF(w, h);
}

PopplerFile::Rendered PopplerFile::render(int index, double scale, qint64 maxPixels) const
{
    Rendered result;
    const PagePtr page = d->page(index);
    if (!page.p)
        return result;
    double w = 0;
    double h = 0;
    poppler_page_get_size(page.p, &w, &h);
    // A page of 595.28 by 841.89 points at scale 2 gives 1190 by 1683 pixels.
    const double pw = std::trunc(w * scale);
    const double ph = std::trunc(h * scale);
    // Written as a negation so that NaN, which fails every comparison, is turned away too.
    if (!(pw >= 1 && ph >= 1))
        return result;
    // Tested while still doubles: the product cannot overflow an integer, and the casts to int
    // below only see values in range.
    if (pw > 32767 || ph > 32767 || pw * ph > double(maxPixels)) {
        result.tooLarge = true;
        return result;
    }
    // Cairo's ARGB32 is the same memory layout as Qt's premultiplied ARGB32, so cairo draws straight
    // into the QImage.
    QImage image(int(pw), int(ph), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return result;
    // The surface borrows the image's pixels without owning them, so the image has to outlive it
    // and must not be copied or resized meanwhile.
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        image.bits(), CAIRO_FORMAT_ARGB32, image.width(), image.height(), int(image.bytesPerLine()));
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return result;
    }
    cairo_t* cr = cairo_create(surface);
    // Painted before the scale is set and with no clip, so white covers the whole surface,
    // whatever the page leaves bare.
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_scale(cr, scale, scale);
    poppler_page_render(page.p, cr);
    // A cairo context keeps its first error, so one look after the drawing covers all the steps,
    // but it has to come before the context is destroyed.
    const bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    // Finishing flushes pending drawing into the image's memory and ends cairo's use of it.
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
    if (!ok)
        return result;
    // Painted over opaque white, every pixel is opaque.
    image.reinterpretAsFormat(QImage::Format_RGB32);
    result.image = std::move(image);
    return result;
}

QString PopplerFile::text(int index) const
{
    const PagePtr page = d->page(index);
    if (!page.p)
        return {};
    std::unique_ptr<char, GFree> text(poppler_page_get_text(page.p));
    return text ? QString::fromUtf8(text.get()) : QString();
}

PopplerFile::StyledText PopplerFile::styledText(int index) const
{
    StyledText result;
    const PagePtr page = d->page(index);
    if (!page.p)
        return result;
    // Both calls read the page's text layout once; poppler keeps it on the page object.
    std::unique_ptr<char, GFree> text(poppler_page_get_text(page.p));
    if (!text)
        return result;
    result.text = QString::fromUtf8(text.get());
    if (result.text.isEmpty())
        return result;

    // Poppler counts attribute positions in characters (code points); the text is UTF-16.
    std::vector<qsizetype> unitOf;
    // Entry i is the UTF-16 index where code point i starts. For "a😀b" the table becomes {0, 1, 3,
    // 4}, the last entry being the text's length.
    unitOf.reserve(size_t(result.text.size()) + 1);
    for (qsizetype i = 0; i < result.text.size(); ++i) {
        // Only the second half of a proper pair is skipped; a stray surrogate counts as a
        // character of its own.
        if (result.text.at(i).isLowSurrogate() && i > 0 && result.text.at(i - 1).isHighSurrogate())
            continue;
        unitOf.push_back(i);
    }
    unitOf.push_back(result.text.size());
    // Clamping keeps positions outside the text from reading past the table: in the example above
    // unit(2) is 3 and unit(9) is 4.
    const auto unit = [&unitOf](int chars) {
        return unitOf[size_t(std::clamp<qsizetype>(chars, 0, qsizetype(unitOf.size()) - 1))];
    };

    PopplerRectangle* rects = nullptr;
    guint count = 0;
    // Boxes are matched to characters by position alone, so they are used only when there is
    // exactly one per code point; otherwise the list stays empty and the text and runs are still
    // returned.
    if (poppler_page_get_text_layout(page.p, &rects, &count) && count + 1 == unitOf.size()) {
        result.boxes.reserve(result.text.size());
        for (guint i = 0; i < count; ++i) {
            const QRectF box(QPointF(rects[i].x1, rects[i].y1), QPointF(rects[i].x2, rects[i].y2));
            // Runs twice for a surrogate pair, which keeps boxes the same length as the text.
            for (qsizetype u = unitOf[i]; u < unitOf[i + 1]; ++u)
                result.boxes.append(box.normalized());
        }
    }
    // Freed whether or not the boxes were used; g_free accepts null.
    g_free(rects);

    GList* attributes = poppler_page_get_text_attributes(page.p);
    for (GList* l = attributes; l; l = l->next) {
        const auto* a = static_cast<PopplerTextAttributes*>(l->data);
        // The end index is inclusive.
        const qsizetype start = unit(a->start_index);
        // A run covering only the emoji above has both indexes at 1: it starts at unit 1, ends at
        // unit 3 and has length 2.
        const qsizetype end = unit(a->end_index + 1);
        // Clamping can leave a run with nothing in it.
        if (end <= start)
            continue;
        TextRun run;
        run.start = start;
        run.length = end - start;
        run.fontName = withoutSubsetTag(QString::fromUtf8(a->font_name ? a->font_name : ""));
        run.pointSize = a->font_size;
        run.underlined = a->is_underlined;
        // Poppler's channels are 16 bits wide, as fromRgba64() expects; alpha is left at opaque.
        run.color = QColor::fromRgba64(a->color.red, a->color.green, a->color.blue);
        result.runs.append(run);
    }
    // Safe for the runs, which hold their own copies of the font names.
    poppler_page_free_text_attributes(attributes);
    return result;
}

doclibs::Poppler doclibs::poppler()
{
    return {.open = &PopplerFile::open};
}

} // namespace platform
