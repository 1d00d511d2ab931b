// Merge and split against every kind of input, judged by qpdf's JSON: what each input brings (page
// labels, outline, named destinations, a form) survives in any combination and order, and an input
// without one of them never takes the program down.
#include "OfficeTest.h"
#include "PdfBuilder.h"
#include "PdfNavigationJson.h"
#include "documents/OfficeOps.h"

#include <QFile>

using namespace OfficeOps;
using fixtures::OfficeTest;
using fixtures::PdfBuilder;

namespace {

enum class Labels {
    None,
    Roman,      // i, ii, iii… from the first page
    FromSecond, // the first page without a label, then 1, 2…
    Broken,     // a label tree that is no tree
};

struct Kind {
    const char* what;
    int pages;
    Labels labels = Labels::None;
    bool outline = false; // an entry to the first page with one below it to the last
    bool names = false;   // named destinations of the first page (name tree) and the last (older dictionary)
    bool form = false;    // a text field on the first page
};

const QList<Kind>& kinds()
{
    static const QList<Kind> all = {
        {"plain, 1 page", 1},
        {"plain, 3 pages", 3},
        {"labels, 1 page", 1, Labels::Roman},
        {"labels, 3 pages", 3, Labels::Roman},
        {"labels from page 2, 3 pages", 3, Labels::FromSecond},
        {"broken labels, 2 pages", 2, Labels::Broken},
        {"outline, 2 pages", 2, Labels::None, true},
        {"names, 3 pages", 3, Labels::None, false, true},
        {"form, 2 pages", 2, Labels::None, false, false, true},
        {"everything, 3 pages", 3, Labels::Roman, true, true, true},
    };
    return all;
}

// An input of the kind; `tag` makes its titles and names its own.
QByteArray inputOf(const Kind& kind, const QByteArray& tag)
{
    PdfBuilder b;
    const QByteArray font = "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>";
    const int widget = kind.form ? b.reserve() : 0;
    QList<int> pages;
    for (int p = 1; p <= kind.pages; ++p) {
        const QByteArray text = "BT /F1 24 Tf 72 700 Td (" + tag + " page " + QByteArray::number(p) + ") Tj ET";
        pages.append(b.page(text, font, {595, 842}, p == 1 && widget ? "/Annots [" + PdfBuilder::ref(widget) + "]" : ""));
    }
    const auto dest = [&](int page) { return "[" + PdfBuilder::ref(pages[page - 1]) + " /Fit]"; };
    QByteArray catalog;
    switch (kind.labels) {
    case Labels::None:
        break;
    case Labels::Roman:
        catalog += " /PageLabels << /Nums [0 << /S /r >>] >>";
        break;
    case Labels::FromSecond:
        catalog += " /PageLabels << /Nums [1 << /S /D >>] >>";
        break;
    case Labels::Broken:
        catalog += " /PageLabels 7";
        break;
    }
    if (kind.outline) {
        const int outline = b.reserve(), chapter = b.reserve(), section = b.reserve();
        b.set(section, "<< /Title (" + tag + " section) /Parent " + PdfBuilder::ref(chapter) + " /Dest " +
                           dest(kind.pages) + " >>");
        b.set(chapter, "<< /Title (" + tag + " chapter) /Parent " + PdfBuilder::ref(outline) + " /Dest " +
                           dest(1) + " /First " + PdfBuilder::ref(section) + " /Last " + PdfBuilder::ref(section) +
                           " /Count 1 >>");
        b.set(outline, "<< /Type /Outlines /First " + PdfBuilder::ref(chapter) + " /Last " +
                           PdfBuilder::ref(chapter) + " /Count 2 >>");
        catalog += " /Outlines " + PdfBuilder::ref(outline);
    }
    if (kind.names)
        catalog += " /Names << /Dests << /Names [(" + tag + "-first) " + dest(1) + "] >> >> /Dests << /" + tag +
                   "-last " + dest(kind.pages) + " >>";
    if (kind.form) {
        b.set(widget, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (" + tag + "-field) /V (" + tag +
                          ") /Rect [72 600 300 630] /P " + PdfBuilder::ref(pages[0]) + " >>");
        catalog += " /AcroForm << /Fields [" + PdfBuilder::ref(widget) + "] >>";
    }
    b.setCatalog(catalog);
    return b.pdf();
}

// The label of page `page` of the input; empty when the input gives it none.
QString labelOf(const Kind& kind, int page)
{
    switch (kind.labels) {
    case Labels::Roman:
        return QStringList{"i", "ii", "iii"}.value(page - 1);
    case Labels::FromSecond:
        return page > 1 ? QString::number(page - 1) : QString();
    case Labels::None:
    case Labels::Broken:
        break;
    }
    return {};
}

// What qpdf should find in the document made of the given pages: each a page (1-based) of an input.
struct Taken {
    const Kind* kind;
    QString tag;
    int page;
};

void expectMade(const QString& pdf, const QList<Taken>& taken, const std::string& what)
{
    bool anyLabels = false;
    for (const Taken& t : taken)
        anyLabels = anyLabels || t.kind->labels != Labels::None;
    // Where the first copy of an input's page went (1-based).
    const auto at = [&taken](const QString& tag, int page) {
        for (int i = 0; i < taken.size(); ++i)
            if (taken[i].tag == tag && taken[i].page == page)
                return i + 1;
        return 0;
    };
    fixtures::Navigation expected;
    QList<fixtures::FormField> fields;
    QStringList tags;
    for (int i = 0; i < taken.size(); ++i) {
        const Taken& t = taken[i];
        // A page its input gives no label, among labelled ones, is counted on in decimal.
        const QString label = labelOf(*t.kind, t.page);
        expected.labels << (!anyLabels ? QString() : !label.isEmpty() ? label : QString::number(i + 1));
        if (tags.contains(t.tag))
            continue;
        tags << t.tag;
        const int first = at(t.tag, 1);
        const int last = at(t.tag, t.kind->pages);
        if (t.kind->outline)
            expected.outline << t.tag + " chapter → " + QString::number(first)
                             << "  " + t.tag + " section → " + QString::number(last);
        if (t.kind->names) {
            expected.names[t.tag + "-first"] = first;
            expected.names[t.tag + "-last"] = last;
        }
        if (t.kind->form)
            fields.append({t.tag + "-field", t.tag, first});
    }
    const fixtures::Navigation n = fixtures::navigationOf(pdf);
    EXPECT_EQ(n.labels, expected.labels) << what;
    EXPECT_EQ(n.outline, expected.outline) << what;
    EXPECT_EQ(n.names, expected.names) << what;
    EXPECT_EQ(fixtures::formFields(pdf), fields) << what;
    EXPECT_TRUE(fixtures::qpdfCheck(pdf)) << what;
}

} // namespace

TEST_F(OfficeTest, MergeTakesEveryPairOfInputKindsInEitherOrder)
{
    for (const Kind& first : kinds()) {
        for (const Kind& second : kinds()) {
            const std::string what = std::string(first.what) + " + " + second.what;
            const QString a = file("a.pdf", inputOf(first, "A"));
            const QString b = file("b.pdf", inputOf(second, "B"));
            const Result result = pdfMerge({a, b}, [](const QString&) {});
            ASSERT_EQ(result.done.size(), 1) << what;
            EXPECT_TRUE(result.failed.isEmpty()) << what;
            QList<Taken> taken;
            for (int p = 1; p <= first.pages; ++p)
                taken.append({&first, "A", p});
            for (int p = 1; p <= second.pages; ++p)
                taken.append({&second, "B", p});
            expectMade(result.done[0], taken, what);
            QFile::remove(result.done[0]);
        }
    }
    expectNoLeftovers();
}

TEST_F(OfficeTest, SplitTakesEveryInputKindInAnyOrderOfPages)
{
    for (const Kind& kind : kinds()) {
        const QString a = file("a.pdf", inputOf(kind, "A"));
        // The last page, then the first: the pages change places and one may come twice.
        const QString range = QString::number(kind.pages) + ",1";
        const Result result = pdfSplit({a}, {range, {}}, [](const QString&) {});
        ASSERT_EQ(result.done.size(), 1) << kind.what;
        EXPECT_TRUE(result.failed.isEmpty()) << kind.what;
        expectMade(result.done[0], {{&kind, "A", kind.pages}, {&kind, "A", 1}}, kind.what);
        QFile::remove(result.done[0]);
    }
    expectNoLeftovers();
}
